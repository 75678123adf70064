import test from 'node:test';
import assert from 'node:assert/strict';
import PlanLogic from '../../frontend/shared/plan-logic.js';

test('refusalText reads texts, records and anything else', () => {
  const cases = [
    [null, ''], [undefined, ''], ['', ''], ['   ', ''], ['not an SACD image', 'not an SACD image'],
    [{ message: 'save refused', unverified: {} }, 'save refused'], [{ message: '  ' }, ''], [42, '42'],
  ];
  for (const [refusal, want] of cases) assert.equal(PlanLogic.refusalText(refusal), want, JSON.stringify(refusal));
});

test('only the page runtime\'s own error shapes count as window faults', () => {
  assert.ok(PlanLogic.isWindowFault("TypeError: renderEditor is not a function"));
  assert.ok(PlanLogic.isWindowFault("Cannot read properties of null (reading 'tracks')"));
  assert.ok(PlanLogic.isWindowFault('undefined is not an object (evaluating \'a.b\')'));
  assert.ok(!PlanLogic.isWindowFault('This file is not a SACD disc image - it has no SACD master directory.'));
  assert.ok(!PlanLogic.isWindowFault(''));
  assert.ok(!PlanLogic.isWindowFault(null));
});

test('the fault place is the first stack line that names a file', () => {
  const cases = [
    ['TypeError: x\n    at openIso (orvisk://app/main.js:640:12)\n    at init (orvisk://app/main.js:9:1)', 'main.js:640, openIso'],
    ['Error\n    at new Promise (<anonymous>)\n    at async openIso (http://127.0.0.1:5/t/main.js:33:4)', 'main.js:33, openIso'],
    ['Error\n    at http://127.0.0.1:5/t/main.js:7:3', 'main.js:7'],
    ['openIso@orvisk://app/main.js:640:12\ninit@orvisk://app/main.js:9:1', 'main.js:640, openIso'],
    ['orvisk://app/main.js:12:5', 'main.js:12'],
    ['Error: boom\n    at <anonymous>', ''],
    [undefined, ''],
  ];
  for (const [stack, want] of cases) assert.equal(PlanLogic.windowFaultPlace(stack), want, String(stack));
});

test('the fault report is one line with version, title, error and place', () => {
  const error = { message: 'a is not a function\n  while opening', stack: 'at openIso (x/main.js:1:2)' };
  assert.equal(PlanLogic.windowFaultReport('2.12.0', 'Could not open ISO', error), 'Orvisk 2.12.0 | Could not open ISO | a is not a function while opening | main.js:1, openIso');
  assert.equal(PlanLogic.windowFaultReport('', 'T', 'x is not defined'), 'Orvisk | T | x is not defined');
});

test('a dialog covers everything but itself and the help panel; the veil covers the help panel too', () => {
  const parts = (veil, dialog) => [
    { key: 'run-bar' }, { key: 'topbar' }, { key: 'help-panel' }, { key: 'content' }, { key: 'charset-live-warn' },
    { key: 'footer' }, { key: 'drag-overlay' }, { key: 'modal-scrim', cover: dialog ? 'dialog' : null },
    { key: 'busy', cover: veil ? 'veil' : null },
  ];
  assert.deepEqual(PlanLogic.coveredParts(parts(false, false)), []);
  assert.deepEqual(PlanLogic.coveredParts(parts(false, true)), [0, 1, 3, 4, 5, 6, 8]);
  assert.deepEqual(PlanLogic.coveredParts(parts(true, false)), [0, 1, 2, 3, 4, 5, 6, 7]);
  assert.deepEqual(PlanLogic.coveredParts(parts(true, true)), [0, 1, 2, 3, 4, 5, 6, 7]);
});

test('the save bar rounds to the nearest percent within 0..100 and sweeps when a phase has no total', () => {
  const cases = [
    [{ phase: 'assembling', done: 2, total: 3 }, 'save.phase_assembling', 67],
    [{ phase: 'verifying', done: 1, total: 200 }, 'save.phase_verifying', 1],
    [{ phase: 'backingUp', done: 0, total: 0 }, 'save.phase_backingUp', null],
    [{ phase: 'finalizing', done: 5 }, 'save.phase_finalizing', null],
    [{ phase: 'assembling', done: 9, total: 4 }, 'save.phase_assembling', 100],
    [{ phase: 'assembling', done: -3, total: 4 }, 'save.phase_assembling', 0],
    [{ done: 1, total: 2 }, null, 50],
    [null, null, null],
  ];
  for (const [payload, stageKey, width] of cases) assert.deepEqual(PlanLogic.saveProgressBar(payload), { stageKey, width }, JSON.stringify(payload));
});

test('help sections follow the screen unless the person picked one', () => {
  assert.equal(PlanLogic.helpSectionToShow(null, false), 'start');
  assert.equal(PlanLogic.helpSectionToShow(null, true), 'edit');
  assert.equal(PlanLogic.helpSectionToShow('extract', true), 'extract');
  assert.equal(PlanLogic.helpSectionToShow('nonsense', false), 'start');
  assert.equal(PlanLogic.helpSectionToShow(PlanLogic.helpSectionAfterClose(), true), 'edit');
  assert.equal(PlanLogic.helpSectionForModal('restoreBackup'), 'backup');
  assert.equal(PlanLogic.helpSectionForModal('settings'), 'settings');
  assert.equal(PlanLogic.helpSectionForModal('toString'), null);
  assert.equal(PlanLogic.helpSectionForModal(undefined), null);
});

test('area coding, layout and track numbers', () => {
  assert.deepEqual([0, 2, 3, 1].map(PlanLogic.areaCoding), ['DST', 'DSD', 'DSD', null]);
  const cases = [
    [{ layout: 'quadro', channelCount: 4 }, { key: 'meta.layoutQuadro' }],
    [{ layout: 'stereo', channelCount: 2 }, { key: 'meta.layoutStereo' }],
    [{ layout: '5.1', channelCount: 6 }, { text: '5.1' }],
    [{ layout: null, channelCount: 6 }, { text: '5.1' }],
    [{ layout: null, channelCount: 3 }, { text: '3.0' }],
    [{ layout: null, channelCount: 8 }, { text: '8ch' }],
    [{ layout: null }, null],
  ];
  for (const [area, want] of cases) assert.deepEqual(PlanLogic.areaLayoutLabel(area), want, JSON.stringify(area));
  assert.equal(PlanLogic.trackNumberOnDisc(0, 12), '13');
  assert.equal(PlanLogic.trackNumberOnDisc(4, 'x'), '05');
  assert.equal(PlanLogic.trackNumberOnDisc(0, -3), '01');
  assert.equal(PlanLogic.trackOffsetForNumbering({}, 0, 7), 7);
  assert.equal(PlanLogic.trackOffsetForNumbering({ 0: '' }, 0, 7), 7);
  assert.equal(PlanLogic.trackOffsetForNumbering({ 0: '12' }, 0, 7), 12);
  assert.deepEqual(['12', ' 3 ', '12.5', '-1', '256', ''].map(PlanLogic.parseTrackOffset), [12, 3, null, null, null, null]);
});

test('repair plan and card from the repairable findings', () => {
  const f = (code, extra) => ({ category: 'A', code, detail: '', ...extra });
  const plan = (findings) => PlanLogic.repairPlanFor(findings.map((x) => x.code), findings).map((e) => e.op);
  const drift = [f('AreaTocCopyDrift')];
  assert.deepEqual(plan(drift), ['RepairMirrorCopies']);
  assert.equal(PlanLogic.repairCardFor(['AreaTocCopyDrift'], drift).title, 'discWarn.title');
  const seek = [f('AccessListOutOfArea'), f('MasterTocCopyDrift')];
  assert.deepEqual(plan(seek), ['RealignAccessLists', 'RepairMirrorCopies']);
  assert.equal(PlanLogic.repairCardFor(seek.map((x) => x.code), seek).title, 'confSeekIndex.title');
  const empty = [f('NeedsTextNormalization'), f('EmptyDeclaredTextChannel', { repairLocale: 1 })];
  assert.deepEqual(PlanLogic.repairPlanFor(empty.map((x) => x.code), empty), [{ op: 'RemoveLocale', locale: 1 }, { op: 'NormalizeEmptyTextChannels' }]);
  const noChannel = [f('EmptyDeclaredTextChannel', { repairLocale: null })];
  assert.equal(PlanLogic.repairCardFor(['EmptyDeclaredTextChannel'], noChannel), null);
  const lists = [f('ListPointerToMissingList', { detail: 'one' }), f('ListPointerToMissingList', { detail: ' ' }), f('ListPointerToMissingList', { detail: 'two' })];
  const card = PlanLogic.repairCardFor(lists.map((x) => x.code), lists);
  assert.deepEqual(PlanLogic.repairCardBodyLines(card, lists), ['one', 'two']);
});

test('a new disc clears its own state and never the run\'s', () => {
  const cleared = { ...PlanLogic.clearedForNewDisc(), ...PlanLogic.clearedMarkEdits(), ...PlanLogic.clearedTrackOffsets() };
  assert.deepEqual(cleared.localeOps, { added: [], removed: [], changed: {} });
  for (const kept of Object.keys(PlanLogic.keptAcrossDiscs())) assert.ok(!(kept in cleared), kept);
  assert.deepEqual(PlanLogic.areaChannelPickAfter({ '0/en': 1 }, 'open'), {});
  assert.deepEqual(PlanLogic.areaChannelPickAfter({ '0/en': 1 }, 'other'), { '0/en': 1 });
});
