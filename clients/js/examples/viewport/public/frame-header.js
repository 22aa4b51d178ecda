// The header in front of each frame on the socket, little-endian, then width x height x 4 bytes
// of 8-bit sRGB RGBA, rows from the top: what the page puts on its canvas as it is.
export const HEADER_BYTES = 36;

export function writeHeader(view, { sequence, width, height, samples, msPerSample, tag, denoised, toneMapMs, answerMs }) {
  view.setUint32(0, sequence, true);
  view.setUint32(4, width, true);
  view.setUint32(8, height, true);
  view.setUint32(12, samples, true);
  view.setFloat32(16, msPerSample, true);
  retag(view, tag);
  view.setUint32(24, denoised ? 1 : 0, true);
  view.setFloat32(28, toneMapMs, true);
  view.setFloat32(32, answerMs, true);  // from the server's sending of the edit to this frame; 0 if it answers none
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
  };
}
