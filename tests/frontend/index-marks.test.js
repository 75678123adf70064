import test from 'node:test';
import assert from 'node:assert/strict';
import * as IndexMarksLogic from '../../frontend/editor/index-marks-logic.js';
import * as NewDiscLogic from '../../frontend/shared/new-disc-logic.js';

test('a typed mark time is read or named as a fault', () => {
  const cases = [
    ['2:15', { frames: 10125 }],
    [' 4:03:40 ', { frames: 18265 }],
    ['255:59:74', { frames: (255 * 60 + 59) * 75 + 74 }],
    ['0:00:01', { frames: 1 }],
    ['0:00', { error: 'atStart' }],
    ['0:0:0', { error: 'atStart' }],
    ['1:60', { error: 'seconds' }],
    ['1:00:75', { error: 'frames' }],
    ['256:00', { error: 'shape' }],
    ['2:5:1:1', { error: 'shape' }],
    ['1000:00', { error: 'shape' }],
    ['2:150', { error: 'shape' }],
    ['2.15', { error: 'shape' }],
    ['-1:00', { error: 'shape' }],
    ['', { error: 'empty' }],
    ['   ', { error: 'empty' }],
  ];
  for (const [text, want] of cases) assert.deepEqual(IndexMarksLogic.parseMarkTime(text), want, JSON.stringify(text));
});

test('marks are shown as times and echoed', () => {
  assert.deepEqual(IndexMarksLogic.indexMarkTimes([9000, 9040, 10125, 75, null, undefined, -5, 'x']), ['2:00', '2:00:40', '2:15', '0:01', '?', '?', '?', '?']);
  assert.deepEqual(IndexMarksLogic.markEcho(9040), { minutes: 2, seconds: 0.5 });
  assert.deepEqual(IndexMarksLogic.markEcho(10125), { minutes: 2, seconds: 15 });
  assert.deepEqual(IndexMarksLogic.markEcho(4500 + 74), { minutes: 1, seconds: 1 });
  assert.equal(IndexMarksLogic.markEcho(null), null);
});

test('fit, order and the frames of an unknown length', () => {
  const fits = [
    [13499, 13500, true],
    [13500, 13500, false],
    [20000, 0, true],
    [20000, undefined, true],
    [20000, 'x', true],
    [null, 13500, false],
  ];
  for (const [mark, len, want] of fits) assert.equal(IndexMarksLogic.markFitsTrack(mark, len), want, `${mark}/${len}`);
  const order = [
    [[4500, 2250], 1],
    [[2250, 4500], -1],
    [[2250, 2250], 1],
    [[2250, null, 9000], 1],
    [[0], -1],
    [[], -1],
  ];
  for (const [marks, want] of order) assert.equal(IndexMarksLogic.firstMarkOutOfOrder(marks), want, JSON.stringify(marks));
});

test('the index list size and what saving would cost', () => {
  assert.equal(IndexMarksLogic.indexListSectors([254]), 1);
  assert.equal(IndexMarksLogic.indexListSectors([254, 254]), 2);
  assert.equal(IndexMarksLogic.indexListSectors([255]), null);
  assert.equal(IndexMarksLogic.indexListSectors([0, 0]), 0);
  // Ten sectors hold 20480 bytes: 26 full tracks (26 * 763 + 524 = 20362) fit, 27 do not.
  assert.equal(IndexMarksLogic.indexListSectors(Array(26).fill(254)), 10);
  assert.equal(IndexMarksLogic.indexListSectors(Array(27).fill(254)), null);
  const cases = [
    [null, [1], { kind: 'blocked' }],
    [undefined, [1], { kind: 'blocked' }],
    [1, [255], { kind: 'impossible' }],
    [1, [254], { kind: 'inPlace' }],
    [1, [2, 0, 1], { kind: 'inPlace' }],
    [1, [254, 254], { kind: 'rebuild', have: 1, want: 2 }],
    [1, [0, 0], { kind: 'removeAll', have: 1 }],
    // A list that needs less room than its region is written there, padded.
    [2, [1], { kind: 'inPlace' }],
    [3, [254, 254], { kind: 'inPlace' }],
  ];
  for (const [have, counts, want] of cases) assert.deepEqual(IndexMarksLogic.marksEditCost(have, counts), want, `${have} ${counts}`);
  assert.equal(IndexMarksLogic.markCostKey({ kind: 'removeAll' }), 'track.markCostRemoveAll');
});

test('the marks of an area become one edit, only when they changed', () => {
  const onDisc = [{ indexMarks: [4500] }, { indexMarks: [] }, {}];
  assert.deepEqual(IndexMarksLogic.marksOfTrack({}, 0, 0, onDisc[0].indexMarks), [4500]);
  assert.deepEqual(IndexMarksLogic.marksOfTrack({ 0: { 0: [9000, null] } }, 0, 0, [4500]), [9000, null]);
  assert.deepEqual(IndexMarksLogic.marksOfTrack({}, 0, 2, undefined), []);
  const same = { 0: { 0: [4500], 1: [] } };
  assert.equal(IndexMarksLogic.areaMarksChanged(same, 0, onDisc), false);
  const edited = { 0: { 1: [750] }, 1: { 0: [9000] } };
  assert.equal(IndexMarksLogic.areaMarksChanged(edited, 0, onDisc), true);
  assert.equal(IndexMarksLogic.areaMarksChanged(edited, 2, onDisc), false);
  assert.deepEqual(IndexMarksLogic.marksOpFor(edited, 0, onDisc), { op: 'SetAreaIndexMarks', area: 0, marks: [[4500], [750], []] });
  assert.equal(IndexMarksLogic.firstIncompleteMark(edited), null);
  assert.deepEqual(IndexMarksLogic.firstIncompleteMark({ 0: { 1: [750] }, 1: { 3: [750, null] } }), { area: 1, track: 3 });
  assert.deepEqual(IndexMarksLogic.firstIncompleteMark({ 1: { 0: [NaN] } }), { area: 1, track: 0 });
  assert.equal(IndexMarksLogic.marksReserveText('indexes:', [{ indexMarks: [1, 2] }, { indexMarks: [1, 2, 3] }]), 'indexes: 3');
  assert.equal(IndexMarksLogic.marksReserveText('indexes:', onDisc.slice(1)), null);
  assert.deepEqual(NewDiscLogic.clearedMarkEdits(), { marksByArea: {} });
});

test('the plan carries every changed area, and nothing while a mark is untyped', () => {
  const tracksByArea = [[{ indexMarks: [4500] }, { indexMarks: [] }], [{ indexMarks: [750] }]];
  const cases = [
    [{}, []],
    [{ 0: { 0: [4500] } }, []],
    [{ 1: { 0: [900] } }, [{ op: 'SetAreaIndexMarks', area: 1, marks: [[900]] }]],
    [
      { 1: { 0: [900] }, 0: { 1: [75] } },
      [
        { op: 'SetAreaIndexMarks', area: 0, marks: [[4500], [75]] },
        { op: 'SetAreaIndexMarks', area: 1, marks: [[900]] },
      ],
    ],
    [{ 1: { 0: [900] }, 0: { 1: [null] } }, []],
  ];
  for (const [edits, want] of cases) assert.deepEqual(IndexMarksLogic.marksPlanEdits(edits, tracksByArea), want, JSON.stringify(edits));
});

test('an area whose marks change is written whole: a disc mark that cannot be written back is found first', () => {
  // Track 1 holds a mark at its very start on the disc; track 0 is edited.
  const tracks = [{ indexMarks: [750], lengthFrames: 9000 }, { indexMarks: [0, 750], lengthFrames: 9000 }, { indexMarks: [], lengthFrames: 9000 }];
  const rows = [
    ['nothing changed: the disc list stays as it is', {}, null],
    ['another track changed: the start mark is refused', { 0: { 0: [760] } }, { track: 1, k: 0, why: 'atStart' }],
    ['the start mark itself moved on', { 0: { 1: [1, 750] } }, null],
    ['a disc mark past the end of its track', { 0: { 0: [760], 2: [9000] } }, { track: 1, k: 0, why: 'atStart' }],
    ['a mark past the end of its track', { 0: { 1: [1, 750], 2: [9000] } }, { track: 2, k: 0, why: 'pastEnd' }],
    ['marks out of order', { 0: { 1: [800, 750] } }, { track: 1, k: 1, why: 'order' }],
    ['only the other area changed', { 1: { 0: [5] } }, null],
    // A mark still being typed is held as its text: what is wrong with the
    // text itself is named, not where the mark stands.
    ['a typed mark with 99 seconds', { 0: { 1: [1, 750], 0: ['2:99'] } }, { track: 0, k: 0, why: 'seconds' }],
    ['a typed mark with 80 frames', { 0: { 1: [1, 750], 0: [75, '1:00:80'] } }, { track: 0, k: 1, why: 'frames' }],
    ['a typed mark that is no time', { 0: { 1: [1, 750], 0: ['2.15'] } }, { track: 0, k: 0, why: 'shape' }],
    ['a mark box left empty', { 0: { 1: [1, 750], 0: [' '] } }, { track: 0, k: 0, why: 'empty' }],
    ['a typed mark at the start', { 0: { 1: [1, 750], 0: ['0:00'] } }, { track: 0, k: 0, why: 'atStart' }],
    ['a typed mark past the end', { 0: { 1: [1, 750], 0: ['2:00'] } }, { track: 0, k: 0, why: 'pastEnd' }],
    ['a typed mark held for its order', { 0: { 1: [1, 750], 0: [800, '0:10'] } }, { track: 0, k: 1, why: 'order' }],
  ];
  for (const [name, edits, want] of rows) assert.deepEqual(IndexMarksLogic.firstUnwritableMark(edits, 0, tracks), want, name);
});
