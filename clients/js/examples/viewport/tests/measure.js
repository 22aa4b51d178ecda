// Prints what the viewport delivers to the page at each size: the time from a camera move to
// the first frame that shows it, the frames per second reaching the page while orbiting and
// while converging, and the bytes a frame takes on the socket.
//
//   node tests/measure.js [640x360 1280x720 ...]
import { launchChromium, startServer, waitForState } from './browser.js';

const sizes = process.argv.length > 2 ? process.argv.slice(2) : ['640x360', '1280x720'];
const MOVES = 8;
const SECONDS = 6;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await startServer();
const browser = await launchChromium();
try {
  for (const size of sizes) {
    const page = await browser.newPage();
    await page.goto(`${server.url}?size=${size}`);
    const started = Date.now();
    await waitForState(page, () => window.quorrinViewport?.state.frame?.samples >= 1, 600_000);
    console.log(`${size}: first frame ${Date.now() - started} ms after the page loaded`);

    // Single moves, each once the picture has two samples again.
    const moves = [];
    for (let i = 0; i < MOVES; i++) {
      await waitForState(page, () => window.quorrinViewport.state.shownTag === window.quorrinViewport.state.lastTag && window.quorrinViewport.state.frame.samples >= 2, 120_000);
      await page.evaluate(() => window.quorrinViewport.orbit(0.05));
      const state = await waitForState(page, () => window.quorrinViewport.state.latencies.at(-1)?.tag === window.quorrinViewport.state.lastTag, 120_000);
      moves.push(state.latencies.at(-1));
    }
    const ms = moves.map((m) => m.ms);
    console.log(`  move -> first frame: median ${median(ms).toFixed(0)} ms, min ${Math.min(...ms).toFixed(0)}, max ${Math.max(...ms).toFixed(0)} ms ` +
                `(quorrin's part: median ${median(moves.map((m) => m.quorrinMs)).toFixed(0)} ms); samples in it ${moves.map((m) => m.samples).join(' ')}`);

    // A drag: a small move on every animation frame for some seconds.
    const drag = await page.evaluate((seconds) => new Promise((resolve) => {
      const { state } = window.quorrinViewport;
      const frames = state.frames;
      const answered = state.latencies.length;
      const end = performance.now() + seconds * 1000;
      let ticks = 0;
      const step = () => {
        if (performance.now() < end) {
          ticks += 1;
          window.quorrinViewport.orbit(0.01);
          requestAnimationFrame(step);
        } else {
          resolve({ frames: state.frames - frames, ticks, latencies: state.latencies.slice(answered) });
        }
      };
      requestAnimationFrame(step);
    }), SECONDS);
    console.log(`  while orbiting (${(drag.ticks / SECONDS).toFixed(1)} page frames/s with the raster view drawn in each): ` +
                `${(drag.frames / SECONDS).toFixed(1)} frames/s reach the page; move -> frame median ${median(drag.latencies.map((l) => l.ms))?.toFixed(0)} ms, ` +
                `quorrin's part ${median(drag.latencies.map((l) => l.quorrinMs))?.toFixed(0)} ms`);

    // Converging: frames and samples over the next seconds.
    const before = await waitForState(page, () => window.quorrinViewport.state.shownTag === window.quorrinViewport.state.lastTag, 120_000);
    await page.waitForTimeout(SECONDS * 1000);
    const after = await page.evaluate(() => structuredClone(window.quorrinViewport.state));
    console.log(`  while converging: ${((after.frames - before.frames) / SECONDS).toFixed(1)} frames/s, ` +
                `${after.frame.samples - before.frame.samples} samples in ${SECONDS} s, ${after.frame.msPerSample.toFixed(0)} ms a sample, ` +
                `${after.bytesPerFrame} bytes a frame, tone map ${after.frame.toneMapMs.toFixed(1)} ms`);
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
