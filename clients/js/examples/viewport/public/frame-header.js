// The header in front of each frame on the socket, little-endian, then 8-bit sRGB RGBA, rows
// from the top: width x height pixels, what the page puts on its canvas as it is, or for a
// preview made of blocks of block x block pixels of one colour, one pixel a block.
export const HEADER_BYTES = 40;

// The pixels that follow a header: one a block.
export function sentSize({ width, height, block }) {
  return { columns: Math.ceil(width / block), rows: Math.ceil(height / block) };
}

export function writeHeader(view, { sequence, width, height, samples, msPerSample, tag, denoised, toneMapMs, answerMs, block }) {
  view.setUint32(0, sequence, true);
  view.setUint32(4, width, true);
  view.setUint32(8, height, true);
  view.setUint32(12, samples, true);
  view.setFloat32(16, msPerSample, true);
  retag(view, tag);
  view.setUint32(24, denoised ? 1 : 0, true);
  view.setFloat32(28, toneMapMs, true);
  view.setFloat32(32, answerMs, true);  // from the server's sending of the edit to this frame; 0 if it answers none
  view.setUint32(36, block, true);
}

// The page's last edit that the picture surely shows.
export function retag(view, tag) {
  view.setUint32(20, tag, true);
}

export function readHeader(view) {
  return {
    sequence: view.getUint32(0, true),
    width: view.getUint32(4, true),
    height: view.getUint32(8, true),
    samples: view.getUint32(12, true),
    msPerSample: view.getFloat32(16, true),
    tag: view.getUint32(20, true),
    denoised: view.getUint32(24, true) === 1,
    toneMapMs: view.getFloat32(28, true),
    answerMs: view.getFloat32(32, true),
    block: view.getUint32(36, true),
  };
}
