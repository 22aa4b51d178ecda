// A glTF from the page must carry everything it needs: a file it names beside itself would be
// read from the server's disk. Throws unless every buffer and image is inside the file (the
// binary chunk, a buffer view or a data: uri).
const GLB = 0x46546c67;
const JSON_CHUNK = 0x4e4f534a;

function description(bytes) {
  if (bytes.length >= 20 && bytes.readUInt32LE(0) === GLB) {
    if (bytes.readUInt32LE(16) !== JSON_CHUNK) throw new Error('a binary glTF whose first chunk is not JSON');
    return bytes.subarray(20, 20 + bytes.readUInt32LE(12)).toString('utf8');
  }
  return bytes.toString('utf8');
}

export function selfContained(bytes) {
  let json;
  try {
    json = JSON.parse(description(bytes));
  } catch (error) {
    throw new Error(`not a glTF file (${error.message})`);
  }
  for (const { uri } of [...(json.buffers ?? []), ...(json.images ?? [])]) {
    if (uri !== undefined && !uri.startsWith('data:')) throw new Error(`${uri} is a separate file: open a .glb or a self-contained .gltf`);
  }
}
