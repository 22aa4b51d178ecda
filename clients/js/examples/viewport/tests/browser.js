// Drives the viewport in Debian's Chromium, headless: the server started as a child process,
// the page loaded, and the pixels of its two canvases read back.
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
export const QUORRIN = process.env.QUORRIN_BINARY ?? fileURLToPath(new URL('../../../../../build/release/quorrin', import.meta.url));
const SERVER = fileURLToPath(new URL('../server.js', import.meta.url));

// Chromium without a GPU, a sandbox or anything that reaches the network; a fresh profile.
export async function launchChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'quorrin-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1320, height: 480 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  // Chromium may still be writing to the profile as it goes: a profile left behind in the
  // temporary folder does no harm.
  context.on('close', () => rm(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }).catch(() => {}));
  return context;
}

// The viewport's server on a free port; resolves with { url, close }.
export function startServer(args = []) {
  const child = spawn(process.execPath, [SERVER, '--port', '0', ...args], {
    env: { ...process.env, QUORRIN_BINARY: QUORRIN },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let output = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => {
      output += text;
      const url = output.match(/http:\/\/\S+/)?.[0];
      if (url) resolve({ url, close: () => new Promise((done) => { child.once('exit', done); child.kill('SIGTERM'); }) });
    });
    child.once('exit', (status) => reject(new Error(`the server exited with ${status}: ${output}`)));
  });
}

// Resolves with the page's state once `test(state)` holds for it (checked in the page).
export async function waitForState(page, test, timeout) {
  const handle = await page.waitForFunction(test, undefined, { timeout, polling: 100 });
  await handle.dispose();
  return page.evaluate(() => structuredClone(window.quorrinViewport.state));
}

// Means of the RGB bytes in `blocks` x `blocks` cells of an RGBA picture, row by row.
export function blockMeans(rgba, width, height, blocks) {
  const sums = new Float64Array(blocks * blocks * 3);
  const counts = new Float64Array(blocks * blocks);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const cell = Math.floor(y * blocks / height) * blocks + Math.floor(x * blocks / width);
      for (let c = 0; c < 3; c++) sums[3 * cell + c] += rgba[4 * (y * width + x) + c];
      counts[cell] += 1;
    }
  }
  return Array.from(sums, (sum, i) => sum / counts[Math.floor(i / 3)]);
}

// The two canvases' pixels (path-traced and rasterised, RGBA) with the frame they show, read in
// one go so that they belong together.
export async function canvases(page) {
  const read = await page.evaluate(() => {
    const base64 = (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
      return btoa(text);
    };
    const traced = document.getElementById('traced');
    const { width, height } = traced;
    const copy = document.createElement('canvas');
    Object.assign(copy, { width, height });
    copy.getContext('2d').drawImage(document.getElementById('raster'), 0, 0, width, height);
    return {
      width, height, frame: window.quorrinViewport.state.frame,
      traced: base64(new Uint8Array(traced.getContext('2d').getImageData(0, 0, width, height).data.buffer)),
      raster: base64(new Uint8Array(copy.getContext('2d').getImageData(0, 0, width, height).data.buffer)),
    };
  });
  return { ...read, traced: Buffer.from(read.traced, 'base64'), raster: Buffer.from(read.raster, 'base64') };
}

// Mean of the three channels over all cells.
export const meanColour = (means) => [0, 1, 2].map((c) => means.filter((_, i) => i % 3 === c).reduce((a, b) => a + b) / (means.length / 3));
// Mean absolute difference of two lists of means.
export const difference = (a, b) => a.reduce((sum, v, i) => sum + Math.abs(v - b[i]), 0) / a.length;
// How two RGBA pictures of one size differ: the mean absolute difference of their RGB bytes,
// and the share of pixels with a channel more than 32 apart.
export function pixelDifference(a, b) {
  let sum = 0;
  let far = 0;
  for (let i = 0; i < a.length; i += 4) {
    const d = [0, 1, 2].map((c) => Math.abs(a[i + c] - b[i + c]));
    sum += d[0] + d[1] + d[2];
    if (Math.max(...d) > 32) far += 1;
  }
  return { mean: sum / (a.length / 4 * 3), far: far / (a.length / 4) };
}
