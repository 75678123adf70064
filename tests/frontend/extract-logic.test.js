import test from 'node:test';
import assert from 'node:assert/strict';
import * as ExtractLogic from '../../frontend/extract/extract-logic.js';

const plainStereoDstMch = { stereo: { willReencodeDst: true }, mch: { willReencodeDst: false } };

test('areas offered and the one chosen first', () => {
  assert.deepEqual(ExtractLogic.areaOffers(plainStereoDstMch), { list: ['stereo', 'mch', 'all'], fallback: 'all' });
  assert.deepEqual(ExtractLogic.areaOffers({ stereo: null, mch: {} }), { list: ['mch'], fallback: 'mch' });
  assert.deepEqual(ExtractLogic.areaOffers({}), { list: [], fallback: 'stereo' });
});

test('formats follow whether the area would be re-encoded', () => {
  const keys = (area) => ExtractLogic.formatOffers(plainStereoDstMch, area).map((f) => `${f.fmt}=${f.key}`);
  const compress = ['dsf=extract.fmtDsf', 'dsdiff=extract.fmtDsdiff', 'dsdiff-dst=extract.fmtDsdiffDstCompress',
    'edit-master=extract.fmtEditMasterDsd', 'edit-master-dst=extract.fmtEditMasterDst'];
  assert.deepEqual(keys('all'), compress);
  assert.deepEqual(keys('stereo'), compress);
  assert.deepEqual(keys('mch'), ['dsf=extract.fmtDsf', 'dsdiff=extract.fmtDsdiff', 'dsdiff-dst=extract.fmtDsdiffDst', 'edit-master=extract.fmtEditMaster']);
  // An Edited Master in DST that the new area no longer offers falls back to ".dff (DSD)".
  const offered = ExtractLogic.formatOffers(plainStereoDstMch, 'mch').map((f) => f.fmt);
  assert.equal(ExtractLogic.extractDialogDefaults(offered, { fmt: 'edit-master-dst' }).fmt, 'dsdiff');
});

test('dialog defaults', () => {
  const cases = [
    [['dsf', 'dsdiff'], undefined, { fmt: 'dsdiff', pause: 'with-pause' }],
    [['dsf', 'dsdiff'], { fmt: 'dsf', pause: 'track-only' }, { fmt: 'dsf', pause: 'track-only' }],
    [['dsf'], { fmt: 'flac', pause: 'maybe' }, { fmt: 'dsf', pause: 'with-pause' }],
    [[], {}, { fmt: 'dsdiff', pause: 'with-pause' }],
  ];
  for (const [offered, prefill, want] of cases) assert.deepEqual(ExtractLogic.extractDialogDefaults(offered, prefill), want);
});

test('rows shown per format and area', () => {
  assert.deepEqual(ExtractLogic.rowsShown(plainStereoDstMch, 'stereo', 'dsdiff-dst'), { tracks: true, pause: true, compression: true });
  assert.deepEqual(ExtractLogic.rowsShown(plainStereoDstMch, 'mch', 'dsdiff-dst'), { tracks: true, pause: true, compression: false });
  assert.deepEqual(ExtractLogic.rowsShown(plainStereoDstMch, 'all', 'edit-master-dst'), { tracks: false, pause: false, compression: true });
  assert.deepEqual(ExtractLogic.rowsShown(plainStereoDstMch, 'all', 'dsf'), { tracks: true, pause: false, compression: false });
});

test('what Extract sends', () => {
  const base = { area: 'all', outDir: '/out', overwrite: false, compression: 'fast', pause: 'with-pause' };
  const dsf = ExtractLogic.extractArgs('/d.iso', { ...base, fmt: 'dsf', tracks: ' 2-3 ' }, 7);
  assert.deepEqual(dsf, { isoPath: '/d.iso', format: 'dsf', area: 'all', tracks: '2-3', outDir: '/out', overwrite: false, compression: 'fast', withPauses: false, token: 7 });
  const em = ExtractLogic.extractArgs('/d.iso', { ...base, fmt: 'edit-master', tracks: '2' }, 8);
  assert.equal(em.tracks, null);
  assert.equal(em.withPauses, false);
  const dff = ExtractLogic.extractArgs('/d.iso', { ...base, fmt: 'dsdiff', tracks: '   ' }, 9);
  assert.equal(dff.tracks, null);
  assert.equal(dff.withPauses, true);
  assert.equal(ExtractLogic.extractArgs('/d.iso', { ...base, fmt: 'dsdiff', pause: 'track-only' }, 1).withPauses, false);
});

test('durations', () => {
  const cases = [[0, '0s'], [-3, '0s'], [NaN, '0s'], [Infinity, '0s'], [0.2, '<1s'], [1.4, '1s'], [59.6, '1:00'], [125, '2:05']];
  for (const [secs, want] of cases) assert.equal(ExtractLogic.fmtDuration(secs), want, String(secs));
});

test('progress lines', () => {
  const p = ExtractLogic.progressOf({ area: 'stereo', phase: 'decode', title: 'Song', track: 5, position: 2, tracks: 3, framesDone: 150, framesTotal: 300 });
  assert.deepEqual(ExtractLogic.trackLine('dsf', p), { key: 'extract.stageSubset', args: { trackNo: 5, pos: 2, total: 3 }, title: 'Song' });
  assert.equal(ExtractLogic.trackLine('edit-master', p).key, 'extract.stageEm');
  assert.equal(ExtractLogic.barPercent(p), 50);
  const parts = ExtractLogic.statParts(p, 1);
  assert.deepEqual(parts[0], { key: 'extract.statFrames', args: { d: 150, n: 300 }, after: '2s / 4s' });
  assert.deepEqual(parts[1], { text: '2.0x' });
  assert.deepEqual(parts[2], { key: 'extract.eta', args: { t: '1s' } });
  const bare = ExtractLogic.progressOf({});
  assert.deepEqual([bare.position, bare.total, bare.trackNo, bare.framesTotal], [1, 1, 1, 0]);
  assert.deepEqual(ExtractLogic.statParts(bare, 0), []);
  assert.equal(ExtractLogic.trackLine('dsf', bare).key, 'extract.stage');
  // The disc's title shows its direction controls and C1/DEL written out.
  const odd = ExtractLogic.progressOf({ title: 'Kind of Blue \u202eosi.txt\u0085\u007f', track: 1, position: 1, tracks: 1 });
  assert.equal(ExtractLogic.trackLine('dsf', odd).title, 'Kind of Blue [U+202E]osi.txt[U+0085][U+007F]');
});

test('summary head, warnings and folders', () => {
  assert.deepEqual(ExtractLogic.summaryHead({ total: 3, frames: 750, elapsedSecs: 2 }), { key: 'extract.doneFull', args: { n: 3, audio: '10s', t: '2s', x: '5.0' } });
  assert.equal(ExtractLogic.summaryHead({ total: 1, frames: 750, elapsedSecs: 0.3 }).key, 'extract.doneFullNoRate');
  const summary = { areas: [
    { area: 'stereo', folder: '/o/A/Stereo [DSF]', skippedTracks: [2, 3], pauseSoundTracks: [] },
    null,
    { area: 'mch', folder: '', skippedTracks: [], pauseSoundTracks: [4] },
  ] };
  assert.deepEqual(ExtractLogic.summaryWarnings(summary), [
    { key: 'extract.skippedTracks', area: 'stereo', list: '2, 3', n: 2 },
    { key: 'extract.pauseSoundTracks', area: 'mch', list: '4', n: 1 },
  ]);
  assert.deepEqual(ExtractLogic.summaryWarnings(null), []);
  assert.deepEqual(ExtractLogic.summaryFolders(summary), ['/o/A/Stereo [DSF]']);
});

test('an area left out for damaged audio is named with the reason and sends no folder to the check', () => {
  const summary = { areas: [
    { area: 'stereo', files: 0, folder: '', skippedTracks: [], pauseSoundTracks: [], skipped: 'could not read this area\'s audio' },
    { area: 'mch', files: 1, folder: '/o/A/Multichannel [DFF-DSD]', skippedTracks: [], pauseSoundTracks: [] },
  ] };
  assert.deepEqual(ExtractLogic.summaryWarnings(summary), [
    { key: 'extract.skippedArea', area: 'stereo', why: 'could not read this area\'s audio' },
  ]);
  assert.deepEqual(ExtractLogic.summaryFolders(summary), ['/o/A/Multichannel [DFF-DSD]']);
});

// Whether the other areas were extracted, and whether the intact tracks
// were, is said only where true.
test('an area left out is said alone when no other area was extracted, and its skipped tracks claim no intact ones', () => {
  const stereoOut = (skippedTracks) => ({ area: 'stereo', files: 0, folder: '', skippedTracks, pauseSoundTracks: [], skipped: 'why' });
  const mchOut = { area: 'mch', files: 0, folder: '', skippedTracks: [], pauseSoundTracks: [], skipped: 'why too' };
  const mchDone = { area: 'mch', files: 2, folder: '/o/A/Multichannel [DSF]', skippedTracks: [1], pauseSoundTracks: [] };
  const cases = [
    ['the only area asked for', [stereoOut([])], [{ key: 'extract.skippedAreaAlone', area: 'stereo', why: 'why' }]],
    ['both areas left out', [stereoOut([]), mchOut], [
      { key: 'extract.skippedAreaAlone', area: 'stereo', why: 'why' },
      { key: 'extract.skippedAreaAlone', area: 'mch', why: 'why too' },
    ]],
    ['every track asked for skipped', [stereoOut([2, 3])], [
      { key: 'extract.skippedAreaAlone', area: 'stereo', why: 'why' },
      { key: 'extract.skippedTracksAll', area: 'stereo', list: '2, 3', n: 2 },
    ]],
    ['the other area written around a skipped track', [stereoOut([2]), mchDone], [
      { key: 'extract.skippedArea', area: 'stereo', why: 'why' },
      { key: 'extract.skippedTracksAll', area: 'stereo', list: '2', n: 1 },
      { key: 'extract.skippedTracks', area: 'mch', list: '1', n: 1 },
    ]],
  ];
  for (const [name, areas, lines] of cases) assert.deepEqual(ExtractLogic.summaryWarnings({ areas }), lines, name);
});

test('check of extracted files: outcome and labels', () => {
  const cases = [
    [null, false, 'failed'], [{ files: [] }, false, 'failed'], [{ files: [{}] }, true, 'failed'],
    [{ files: [{}, {}, {}] }, false, 'clean'], [{ files: [{}, {}, {}], withProblems: 1 }, false, 'problems'],
  ];
  for (const [res, failed, want] of cases) assert.equal(ExtractLogic.extractVerifyOutcome(res, failed), want);
  assert.equal(ExtractLogic.extractedFileLabel({ path: ' /a/Edit Master.dff ', name: 'Edit Master.dff' }), '/a/Edit Master.dff');
  assert.equal(ExtractLogic.extractedFileLabel({ path: '  ', name: 'x.dsf' }), 'x.dsf');
  assert.equal(ExtractLogic.extractedFileLabel('x'), '');
});

test('name example joins folder and file with "/"', () => {
  assert.deepEqual(ExtractLogic.nameExample({ folder: 'A/Stereo [DSF]', file: '01 - a.dsf', tooLong: '' }), { example: 'A/Stereo [DSF]/01 - a.dsf', warn: '' });
  assert.deepEqual(ExtractLogic.nameExample({ folder: '', file: 'f.dsf', tooLong: 'too long' }), { example: 'f.dsf', warn: 'too long' });
  assert.deepEqual(ExtractLogic.nameExample({ folder: 'x', file: '' }), { example: '', warn: '' });
});
