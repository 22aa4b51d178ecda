// The viewport in a real browser: the path-traced canvas shows what `quorrin --render` makes of
// the same scene, an orbit restarts the picture with a coarse frame, and a colour edit changes
// the picture where the object is. Set QUORRIN_VIEWPORT_SCREENSHOTS to a folder to keep the
// page's screenshots there (viewport.png, viewport-edit.png).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { PNG } from 'pngjs';

import { blockMeans, canvases, difference, launchChromium, meanColour, pixelDifference, QUORRIN, startServer, waitForState } from './browser.js';

const FIRST_FRAME_MS = 600_000;  // an empty shader cache on a loaded machine compiles for minutes
const FRAME_MS = 120_000;
const BLOCKS = 64;  // cells of 10 x 6 pixels at 640 x 360
const shots = process.env.QUORRIN_VIEWPORT_SCREENSHOTS ?? mkdtempSync(join(tmpdir(), 'quorrin-viewport-shots-'));

let browser = null;
let whyNot = null;
let server = null;
let page = null;

before(async () => {
  try {
    browser = await launchChromium();
  } catch (error) {
    whyNot = `Chromium cannot start here: ${error.message.split('\n')[0]}`;
    return;
  }
  server = await startServer();
  page = await browser.newPage();
  page.on('pageerror', (error) => console.error(`page: ${error.message}`));
  await page.goto(server.url);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test('the viewport path-traces, answers an orbit and a colour edit', { timeout: FIRST_FRAME_MS + 6 * FRAME_MS }, async (t) => {
  if (whyNot) return t.skip(whyNot);

  // The first picture with 16 samples, against the command line's of the same scene.
  const started = Date.now();
  await waitForState(page, () => window.quorrinViewport?.state.frame?.samples >= 16, FIRST_FRAME_MS);
  const firstMs = Date.now() - started;
  await page.screenshot({ path: join(shots, 'viewport.png') });
  const shown = await canvases(page);
  const { width, height, frame } = shown;

  const folder = mkdtempSync(join(tmpdir(), 'quorrin-viewport-'));
  let reference;
  try {
    writeFileSync(join(folder, 'scene.bin'), Buffer.from(await (await fetch(new URL('/recording', server.url))).arrayBuffer()));
    execFileSync(QUORRIN, ['--render', join(folder, 'scene.bin'), '--samples', String(frame.samples), '--size', `${width}x${height}`,
                           '--out', join(folder, 'reference.png')], { stdio: ['ignore', 'ignore', 'inherit'] });
    reference = PNG.sync.read(readFileSync(join(folder, 'reference.png')), { colorType: 6 });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  const traced = blockMeans(shown.traced, width, height, BLOCKS);
  const raster = blockMeans(shown.raster, width, height, BLOCKS);
  const expected = blockMeans(reference.data, width, height, BLOCKS);
  const tracedMean = meanColour(traced);
  const expectedMean = meanColour(expected);
  t.diagnostic(`first frame with 16 samples after ${firstMs} ms; ${frame.samples} samples, ${frame.msPerSample.toFixed(1)} ms a sample`);
  t.diagnostic(`mean colour: page ${tracedMean.map((v) => v.toFixed(1))}, quorrin --render ${expectedMean.map((v) => v.toFixed(1))}`);
  const [tracedOff, rasterOff] = [shown.traced, shown.raster].map((picture) => pixelDifference(picture, reference.data));
  t.diagnostic(`difference to --render, blocks of ${width / BLOCKS} x ${height / BLOCKS}: page ${difference(traced, expected).toFixed(2)}, raster view ${difference(raster, expected).toFixed(2)}; ` +
               `pixels: page ${tracedOff.mean.toFixed(2)} (${(100 * tracedOff.far).toFixed(2)} % far off), raster view ${rasterOff.mean.toFixed(2)} (${(100 * rasterOff.far).toFixed(2)} % far off)`);
  for (let c = 0; c < 3; c++) assert.ok(Math.abs(tracedMean[c] - expectedMean[c]) <= 0.04 * expectedMean[c] + 1, `channel ${c}`);
  assert.ok(Math.max(...tracedMean) > 40, 'the path-traced picture is not black');
  assert.ok(difference(traced, expected) < 4, 'the blocks agree with --render');
  assert.ok(tracedOff.far < 0.01, 'the pixels agree with --render');
  // The raster view is made to look alike; it still differs from --render where a path
  // tracer differs from a rasteriser (reflections, soft light, noise).
  assert.ok(difference(raster, expected) > 3 * difference(traced, expected) && rasterOff.far > 3 * tracedOff.far,
            'the path-traced canvas is not the raster view');

  // An orbit: a drag across the raster view; the frame that answers it is coarse.
  const box = await page.locator('#raster').boundingBox();
  const from = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let step = 1; step <= 10; step++) await page.mouse.move(from.x + 12 * step, from.y + 2 * step);
  await page.mouse.up();
  const orbited = await waitForState(page, () => {
    const { state } = window.quorrinViewport;
    return state.latencies.some((l) => l.tag === state.lastTag);
  }, FRAME_MS);
  const answer = orbited.latencies.at(-1);
  t.diagnostic(`orbit: first frame ${answer.ms.toFixed(0)} ms after the last camera move, ${answer.samples} samples`);
  assert.ok(answer.samples <= 2 && answer.samples < frame.samples, 'the orbit restarts the picture with a coarse frame');

  // A colour edit: the blue ball picked in the path-traced view and turned red.
  await waitForState(page, () => window.quorrinViewport.state.frame.samples >= 16, FRAME_MS);
  const point = await page.evaluate(() => window.quorrinViewport.pagePoint('blue_ball'));
  await page.mouse.click(point.x, point.y);
  assert.match(await page.locator('#selection').textContent(), /blue_ball/);
  const beforeEdit = await canvases(page);
  await page.locator('#colour').fill('#ff2000');
  await waitForState(page, () => {
    const { state } = window.quorrinViewport;
    return state.shownTag === state.lastTag && state.frame.samples >= 16;
  }, FRAME_MS);
  await page.screenshot({ path: join(shots, 'viewport-edit.png') });
  const afterEdit = await canvases(page);

  // Mean RGB of a patch around the ball's centre, and of the sky at the top left.
  const tracedBox = await page.locator('#traced').boundingBox();
  const scale = width / tracedBox.width;
  const patch = (rgba, cx, cy) => {
    const sum = [0, 0, 0];
    for (let y = cy - 6; y < cy + 6; y++) for (let x = cx - 6; x < cx + 6; x++) for (let c = 0; c < 3; c++) sum[c] += rgba[4 * (y * width + x) + c];
    return sum.map((v) => v / 144);
  };
  const ball = [Math.round((point.x - tracedBox.x) * scale), Math.round((point.y - tracedBox.y) * scale)];
  const [ballBefore, ballAfter] = [beforeEdit, afterEdit].map((shot) => patch(shot.traced, ...ball));
  const [skyBefore, skyAfter] = [beforeEdit, afterEdit].map((shot) => patch(shot.traced, 8, 8));
  t.diagnostic(`ball before ${ballBefore.map(Math.round)}, after ${ballAfter.map(Math.round)}; sky before ${skyBefore.map(Math.round)}, after ${skyAfter.map(Math.round)}`);
  assert.ok(ballAfter[0] - ballBefore[0] > 40 && ballBefore[2] - ballAfter[2] > 20, 'the ball turned red');
  assert.ok(difference(skyBefore, skyAfter) < 8, 'the sky stayed');
});
