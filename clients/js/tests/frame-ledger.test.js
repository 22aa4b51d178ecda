// Which scene a frame shows, from the order of edits, acknowledgements and frames alone.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { FrameLedger } from '../src/frame-ledger.js';

// Steps: 'edit', 'ack', 'restart', or [sequence, samples] for a frame, which is checked
// against [generation, exact].
function play(steps) {
  const ledger = new FrameLedger();
  const seen = [];
  for (const step of steps) {
    if (step === 'edit') ledger.edited();
    else if (step === 'ack') ledger.acknowledging();
    else if (step === 'restart') ledger.restarting();
    else {
      const { generation, exact } = ledger.received({ sequence: step[0], samples: step[1] });
      seen.push([generation, exact]);
    }
  }
  return seen;
}

test('a frame shows what was sent before the last acknowledgement, and more when it restarted', () => {
  const cases = [  // what happens, the frames' generations and exactness
    ['the first frame shows the first sync', ['edit', [1, 1]], [[1, true]]],
    ['edits while the first frame is awaited', ['edit', 'edit', 'edit', [1, 1], 'ack', [2, 4]], [[1, false], [3, true]]],
    ['an edit while a frame is held', ['edit', [1, 1], 'edit', 'ack', [2, 1]], [[1, true], [2, true]]],
    // The edit after the acknowledgement: a frame of one sample after a frame of several is a
    // restarted picture, so it shows the edit; more samples mean the older picture went on.
    ['edit after the acknowledgement, restarted', ['edit', [1, 4], 'ack', 'edit', [2, 1]], [[1, true], [2, true]]],
    ['edit after the acknowledgement, a preview', ['edit', [1, 4], 'ack', 'edit', [2, 0]], [[1, true], [2, true]]],
    ['edit after the acknowledgement, not yet in', ['edit', [1, 4], 'ack', 'edit', [2, 8], 'ack', [3, 1]], [[1, true], [1, false], [2, true]]],
    ['two edits after it: only the first is sure', ['edit', [1, 4], 'ack', 'edit', 'edit', [2, 1], 'ack', [3, 1]], [[1, true], [2, false], [3, true]]],
    // After a preview or a one-sample frame, one sample proves nothing.
    ['after a preview', ['edit', [1, 0], 'ack', 'edit', [2, 1], 'ack', [3, 1]], [[1, true], [1, false], [2, true]]],
    // The same settings sent again restart the picture without an edit.
    ['after a restart of ours', ['edit', [1, 4], 'restart', 'ack', 'edit', [2, 1], 'ack', [3, 1]], [[1, true], [1, false], [2, true]]],
    // An edit sent before a frame arrived that the frame may not show.
    ['an edit the held frame may lack', ['edit', [1, 4], 'ack', 'edit', [2, 6], 'ack', 'edit', [3, 1]], [[1, true], [1, false], [2, false]]],
    ['nothing edited: every frame exact', ['edit', [1, 1], 'ack', [2, 3], 'ack', [3, 9]], [[1, true], [1, true], [1, true]]],
  ];
  for (const [what, steps, expected] of cases) assert.deepEqual(play(steps), expected, what);
});
