// The bytes of every message the library encodes, written out field by field from the tables
// of docs/protocol.md, and the outbound side read back from streams cut anywhere. No quorrin
// needed.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { frameMessage, Kind, messages, MessageSplitter, parseFrame } from '../src/index.js';

// Little-endian fields, as the tables list them: ['u32', 7], ['u8', 1], ['f32', 0.5], ['f16', h].
function fields(...list) {
  const parts = list.map(([type, value]) => {
    const size = { u8: 1, f16: 2, u32: 4, f32: 4 }[type];
    const b = Buffer.alloc(size);
    if (type === 'u8') b.writeUInt8(value);
    if (type === 'f16') b.writeUInt16LE(value);
    if (type === 'u32') b.writeUInt32LE(value);
    if (type === 'f32') b.writeFloatLE(value);
    return b;
  });
  return Buffer.concat(parts);
}
const u32s = (...v) => v.map((x) => ['u32', x]);
const f32s = (...v) => v.map((x) => ['f32', x]);

function same(actual, expected, what) {
  assert.equal(Buffer.from(actual).toString('hex'), Buffer.from(expected).toString('hex'), what);
}

test('every inbound message the library sends has the bytes of its table', () => {
  const identity = [1, 0, 0, 0, 1, 0];
  const slot = (texture, transform, wrap) => [['u32', texture], ...f32s(...transform), ['u32', wrap]];
  const noMap = slot(0xffffffff, identity, 0);
  const cases = [  // what, encoded, expected payload
    ['hello', messages.hello(), fields(['u32', 3])],
    ['mesh with normals and uvs', messages.mesh(9, { positions: [0, 0, 0, 1, 0, 0, 0, 1, 0], normals: [0, 0, 1, 0, 0, 1, 0, 0, 1], uvs: [0, 0, 1, 0, 0, 1], indices: [0, 1, 2] }),
     fields(...u32s(9, 3, 3), ['u8', 3], ...f32s(0, 0, 0, 1, 0, 0, 0, 1, 0), ...f32s(0, 0, 1, 0, 0, 1, 0, 0, 1), ...f32s(0, 0, 1, 0, 0, 1), ...u32s(0, 1, 2))],
    ['mesh of positions only', messages.mesh(1, { positions: [0, 0, 0, 1, 0, 0, 0, 1, 0], indices: [2, 1, 0] }),
     fields(...u32s(1, 3, 3), ['u8', 0], ...f32s(0, 0, 0, 1, 0, 0, 0, 1, 0), ...u32s(2, 1, 0))],
    ['mesh with colours (kind 19)', messages.mesh(2, { positions: [0, 0, 0, 1, 0, 0, 0, 1, 0], uvs: [0, 0, 1, 0, 0, 1], colours: [1, 0, 0, 1, 0, 1, 0, 0.5, 0, 0, 1, 0], indices: [0, 1, 2] }),
     fields(...u32s(2, 3, 3), ['u8', 6], ...f32s(0, 0, 0, 1, 0, 0, 0, 1, 0), ...f32s(0, 0, 1, 0, 0, 1), ...f32s(1, 0, 0, 1, 0, 1, 0, 0.5, 0, 0, 1, 0), ...u32s(0, 1, 2))],
    ['removal', messages.removal(0xdeadbeef), Buffer.from('efbeadde', 'hex')],
    ['texture, sRGB bytes', messages.texture(4, { width: 2, height: 1, format: 0, texels: new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]) }),
     Buffer.concat([fields(...u32s(4, 2, 1), ['u8', 0]), Buffer.from([1, 2, 3, 4, 5, 6, 7, 8])])],
    ['texture, floats', messages.texture(5, { width: 1, height: 1, format: 2, texels: new Float32Array([0.5, 1, 2, 1]) }),
     fields(...u32s(5, 1, 1), ['u8', 2], ...f32s(0.5, 1, 2, 1))],
    ['material, defaults', messages.material(3),
     fields(['u32', 3], ...f32s(1, 1, 1, 1), ...f32s(0, 0, 0, 0), ...f32s(1, 0, 0, 1.5), ['f32', 0], ['u32', 0],
            ...f32s(1, 1), ...f32s(0, 0, 1), ...f32s(1, 1, 1), ...Array(8).fill(noMap).flat())],
    ['material, every field', messages.material(7, {
      baseColour: [0.5, 0.25, 0.125, 0.75], emissive: [1, 2, 3, 4], params: [0.3, 0.6, 0.1, 1.33], alphaTest: 0.5, flags: 3,
      normalScale: [2, -1], clearcoat: 0.2, clearcoatRoughness: 0.4, specular: 0.9, specularColour: [1, 0.5, 0],
      maps: [undefined, { texture: 11, transform: [2, 0, 0.5, 0, 3, 0.25], wrap: [1, 2] }],
    }), fields(['u32', 7], ...f32s(0.5, 0.25, 0.125, 0.75), ...f32s(1, 2, 3, 4), ...f32s(0.3, 0.6, 0.1, 1.33), ['f32', 0.5], ['u32', 3],
               ...f32s(2, -1), ...f32s(0.2, 0.4, 0.9), ...f32s(1, 0.5, 0), ...noMap, ...slot(11, [2, 0, 0.5, 0, 3, 0.25], 0x0201),
               ...Array(6).fill(noMap).flat())],
    ['instances', messages.instances([{ mesh: 2, material: 3, transform: [1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7] }, { mesh: 4, material: 1, transform: Array(12).fill(0.5) }]),
     fields(['u32', 2], ...u32s(2, 3), ...f32s(1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7), ...u32s(4, 1), ...f32s(...Array(12).fill(0.5)))],
    ['no instances', messages.instances([]), fields(['u32', 0])],
    ['lights, full form', messages.lights([
      { kind: 2, radiance: [10, 20, 30], position: [1, 2, 3], direction: [0, -1, 0], range: 8, cosInner: 0.9, cosOuter: 0.8, radius: 0.1, decay: 1.5 },
      { kind: 3, radiance: [1, 1, 1], position: [0, 5, 0], direction: [0, -1, 0], halfWidth: [1, 0, 0], halfHeight: [0, 0, 2], seen: true },
    ]), fields(['u32', 2],
               ['u32', 2], ...f32s(10, 20, 30), ...f32s(1, 2, 3), ...f32s(0, -1, 0), ...f32s(8, 0.9, 0.8, 0.1), ['f32', 1.5], ...f32s(0, 0, 0), ...f32s(0, 0, 0), ['u32', 0],
               ['u32', 3], ...f32s(1, 1, 1), ...f32s(0, 5, 0), ...f32s(0, -1, 0), ...f32s(0, 1, 0, 0), ['f32', 2], ...f32s(1, 0, 0), ...f32s(0, 0, 2), ['u32', 1])],
    ['camera', messages.camera(Array.from({ length: 16 }, (_, i) => i), Array.from({ length: 16 }, (_, i) => -i / 4)),
     fields(...f32s(...Array.from({ length: 16 }, (_, i) => i)), ...f32s(...Array.from({ length: 16 }, (_, i) => -i / 4)))],
    ['environment, picture', messages.environment({ colour: [1, 0.5, 0.25], intensity: 2, texture: 6, rotation: 1.5 }),
     fields(...f32s(1, 0.5, 0.25), ['f32', 2], ['u32', 6], ['f32', 1.5])],
    ['environment, colour', messages.environment({ colour: [0.2, 0.3, 0.4] }), fields(...f32s(0.2, 0.3, 0.4), ['f32', 1], ['u32', 0xffffffff], ['f32', 0])],
    ['view', messages.view(640, 360), Buffer.from('8002000068010000', 'hex')],
    ['lens', messages.lens({ aperture: 0.025, focus: 3 }), fields(['f32', 0.025], ['f32', 3])],
    ['lens, a pinhole', messages.lens(), fields(['f32', 0], ['f32', 0])],
    ['settings, defaults of the library', messages.settings(),
     fields(...u32s(6, 4096, 33), ['u32', 0b1110], ['f32', 24], ['f32', 0.03])],
    ['settings, transparent and nothing else', messages.settings({ bounces: 3, samples: 64, frameInterval: 16, transparentBackdrop: true, normalMaps: false, clearcoat: false, alpha: false, brightest: 0, minRoughness: 0.1 }),
     fields(...u32s(3, 64, 16), ['u32', 1], ['f32', 0], ['f32', 0.1])],
    ['frame acknowledgement', messages.frameAck(258), Buffer.from('02010000', 'hex')],
  ];
  for (const [what, encoded, expected] of cases) same(encoded, expected, what);
  assert.equal(messages.meshKind({ colours: [1, 1, 1, 1] }), Kind.MESH_COLOURED);
  assert.equal(messages.meshKind({}), Kind.MESH);
  assert.equal(messages.material(1).length, 348);

  // The framing: length (kind byte included), kind, payload; quit has no payload.
  same(frameMessage(Kind.QUIT), Buffer.from('010000000f', 'hex'), 'quit');
  same(frameMessage(Kind.VIEW, messages.view(1, 2)), Buffer.from('090000000c0100000002000000', 'hex'), 'framed view');
  const kinds = [[Kind.HELLO, 1], [Kind.MESH, 2], [Kind.REMOVE_MESH, 3], [Kind.REMOVE_MATERIAL, 5], [Kind.TEXTURE, 6],
                 [Kind.REMOVE_TEXTURE, 7], [Kind.INSTANCES, 8], [Kind.CAMERA, 10], [Kind.ENVIRONMENT, 11], [Kind.VIEW, 12],
                 [Kind.FRAME_ACK, 14], [Kind.QUIT, 15], [Kind.MATERIAL_FULL, 16], [Kind.LIGHTS_FULL, 17], [Kind.SETTINGS_FULL, 18],
                 [Kind.READY, 101], [Kind.FRAME, 102], [Kind.ERROR, 103]];
  for (const [kind, number] of kinds) assert.equal(kind, number);
});

// An outbound stream as quorrin writes it: ready, two frames, an error.
function outboundStream() {
  const text = (s) => Buffer.concat([fields(['u32', Buffer.byteLength(s)]), Buffer.from(s)]);
  const frame = (sequence, samples, halves) => Buffer.concat([
    fields(...u32s(sequence, 2, 1, samples), ['f32', 3.5]), Buffer.alloc(3), fields(...halves.map((h) => ['f16', h])),
  ]);
  const payloads = [
    [Kind.READY, Buffer.concat([fields(['u32', 2]), text('lavapipe (LLVM)')])],
    [Kind.FRAME, frame(1, 1, [0x3c00, 0x3800, 0x0000, 0x3c00, 0x4000, 0x3555, 0x7bff, 0x3c00])],
    [Kind.FRAME, frame(2, 9, [0, 0, 0, 0, 0x3c00, 0x3c00, 0x3c00, 0x3c00])],
    [Kind.ERROR, text('view 0x10')],
  ];
  return Buffer.concat(payloads.map(([kind, payload]) => frameMessage(kind, payload)));
}

function split(stream, cuts) {
  const received = [];
  const splitter = new MessageSplitter();
  let at = 0;
  for (const cut of [...cuts, stream.length]) {
    // Each chunk in a buffer of its own, shifted so that no payload starts aligned.
    const chunk = Buffer.concat([Buffer.alloc(1), stream.subarray(at, cut)]).subarray(1);
    splitter.push(chunk, (kind, payload) => received.push({ kind, payload: Buffer.from(payload) }));
    at = cut;
  }
  return received;
}

test('messages cut across chunks anywhere come out whole, and frames parse from them', () => {
  const stream = outboundStream();
  const whole = split(stream, []);
  assert.deepEqual(whole.map((m) => m.kind), [Kind.READY, Kind.FRAME, Kind.FRAME, Kind.ERROR]);
  // Every single cut, every pair of cuts one byte apart, and one byte at a time.
  const cutsList = [];
  for (let c = 1; c < stream.length; c++) cutsList.push([c], [c, Math.min(c + 1, stream.length)]);
  cutsList.push(Array.from({ length: stream.length - 1 }, (_, i) => i + 1));
  for (const cuts of cutsList) assert.deepEqual(split(stream, cuts), whole, `cut at ${cuts.slice(0, 2)}`);

  const first = parseFrame(whole[1].payload.subarray(0));
  assert.deepEqual({ ...first, pixels: Array.from(first.pixels) }, {
    sequence: 1, width: 2, height: 1, samples: 1, msPerSample: 3.5,
    pixels: [0x3c00, 0x3800, 0x0000, 0x3c00, 0x4000, 0x3555, 0x7bff, 0x3c00],
  });
  // A payload that starts at an odd offset in its buffer.
  const odd = Buffer.concat([Buffer.alloc(1), whole[2].payload]).subarray(1);
  assert.deepEqual(Array.from(parseFrame(odd).pixels), [0, 0, 0, 0, 0x3c00, 0x3c00, 0x3c00, 0x3c00]);
  assert.equal(whole[3].payload.toString('utf8', 4), 'view 0x10');
});
