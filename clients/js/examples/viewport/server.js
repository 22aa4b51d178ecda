// The viewport's server, on this machine only: serves the page and three.js from its npm
// package, takes the page's edits over a WebSocket and sends back quorrin's frames, one at a
// time, each acknowledged to quorrin only once the page has drawn it.
//
//   node server.js [--port 8080] [--samples 256] [scene.glb]
//
// quorrin is QUORRIN_BINARY, else this repository's build/release/quorrin, else `quorrin` on
// the PATH.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { WebSocketServer } from 'ws';

import { Session } from './session.js';

const here = dirname(fileURLToPath(import.meta.url));
const { values: options, positionals } = parseArgs({
  options: { port: { type: 'string', default: '8080' }, samples: { type: 'string', default: '256' } },
  allowPositionals: true,
});

function quorrinBinary() {
  if (process.env.QUORRIN_BINARY) return process.env.QUORRIN_BINARY;
  const built = join(here, '../../../../build/release/quorrin');
  return existsSync(built) ? built : 'quorrin';
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.glb': 'model/gltf-binary', '.json': 'application/json' };
const roots = {
  '/three/': join(dirname(fileURLToPath(import.meta.resolve('three'))), '..'),
  '/': join(here, 'public'),
};

// A file under one of the roots, or null; nothing outside them is served.
function staticFile(urlPath) {
  const [prefix, root] = Object.entries(roots).find(([p]) => urlPath.startsWith(p));
  const path = normalize(join(root, decodeURIComponent(urlPath.slice(prefix.length)) || 'index.html'));
  return path.startsWith(root + sep) ? path : null;
}

const session = new Session({ binary: quorrinBinary(), samples: Number(options.samples) });
await session.open(readFileSync(positionals[0] ?? join(here, 'scene.glb')));

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks)));
    request.on('error', reject);
  });
}

async function respond(request, response) {
  const url = new URL(request.url, 'http://localhost');
  if (url.pathname === '/scene' && request.method === 'GET') {
    response.writeHead(200, { 'content-type': 'model/gltf-binary' }).end(session.sceneBytes);
  } else if (url.pathname === '/scene' && request.method === 'PUT') {
    const answer = await session.open(await readBody(request)).then((opened) => [200, opened], (error) => [400, { error: error.message }]);
    response.writeHead(answer[0], { 'content-type': 'application/json' }).end(JSON.stringify(answer[1]));
  } else if (url.pathname === '/recording' && request.method === 'GET') {
    const folder = mkdtempSync(join(tmpdir(), 'quorrin-viewport-'));
    try {
      session.record(join(folder, 'scene.bin'));
      response.writeHead(200, { 'content-type': 'application/octet-stream' }).end(readFileSync(join(folder, 'scene.bin')));
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  } else {
    const path = staticFile(url.pathname);
    const body = path && await readFile(path).catch(() => null);
    if (!body) return response.writeHead(404).end();
    response.writeHead(200, { 'content-type': TYPES[extname(path)] ?? 'application/octet-stream' }).end(body);
  }
}

const server = createServer((request, response) => {
  respond(request, response).catch((error) => response.writeHead(500).end(error.message));
});

// One page drives the viewport at a time: a new one takes over from the last. Only pages this
// server served may connect (a socket is open to any site's scripts otherwise).
let page = null;
const sockets = new WebSocketServer({
  server,
  path: '/socket',
  verifyClient: ({ origin, req }) => origin === undefined || new URL(origin).host === req.headers.host,
});
sockets.on('connection', (socket) => {
  page?.close();
  page = socket;
  socket.on('message', (data, binary) => {
    if (binary || socket !== page) return;
    try {
      const edit = JSON.parse(data.toString());
      if (edit.type === 'ack') session.acknowledge(edit.sequence);
      else session.apply(edit);
    } catch (error) {
      socket.send(JSON.stringify({ type: 'status', error: `edit not applied: ${error.message}` }));
    }
  });
  socket.on('close', () => {
    if (page === socket) page = null;
  });
  socket.send(JSON.stringify({ type: 'status', ...session.state }));
  const last = session.pageChanged();
  if (last) socket.send(last);
});
session.on('frame', (message) => page?.send(message));
session.on('status', (fields) => page?.send(JSON.stringify({ type: 'status', ...fields })));

server.listen(Number(options.port), 'localhost', () => {
  console.log(`quorrin viewport on http://localhost:${server.address().port}/`);
});

async function quit() {
  await session.stop();
  process.exit(0);
}
process.on('SIGINT', quit);
process.on('SIGTERM', quit);
