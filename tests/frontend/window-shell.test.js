import test from 'node:test';
import assert from 'node:assert/strict';
import * as CoverLogic from '../../frontend/core/cover-logic.js';
import * as HelpSectionLogic from '../../frontend/core/help-section-logic.js';
import * as SaveProgressLogic from '../../frontend/core/save-progress-logic.js';
import * as NewDiscLogic from '../../frontend/shared/new-disc-logic.js';
import * as WindowFaultLogic from '../../frontend/shared/window-fault-logic.js';

test('refusalText reads texts, records and anything else', () => {
  const cases = [
    [null, ''], [undefined, ''], ['', ''], ['   ', ''], ['not an SACD image', 'not an SACD image'],
    [{ message: 'save refused', unverified: {} }, 'save refused'], [{ message: '  ' }, ''], [42, '42'],
  ];
  for (const [refusal, want] of cases) assert.equal(WindowFaultLogic.refusalText(refusal), want, JSON.stringify(refusal));
});

test('only the page runtime\'s own error shapes count as window faults', () => {
  assert.ok(WindowFaultLogic.isWindowFault("TypeError: renderEditor is not a function"));
  assert.ok(WindowFaultLogic.isWindowFault("Cannot read properties of null (reading 'tracks')"));
  assert.ok(WindowFaultLogic.isWindowFault('undefined is not an object (evaluating \'a.b\')'));
  assert.ok(!WindowFaultLogic.isWindowFault('This file is not a SACD disc image - it has no SACD master directory.'));
  assert.ok(!WindowFaultLogic.isWindowFault(''));
  assert.ok(!WindowFaultLogic.isWindowFault(null));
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
  for (const [stack, want] of cases) assert.equal(WindowFaultLogic.windowFaultPlace(stack), want, String(stack));
});

test('the fault report is one line with version, title, error and place', () => {
  const error = { message: 'a is not a function\n  while opening', stack: 'at openIso (x/main.js:1:2)' };
  assert.equal(WindowFaultLogic.windowFaultReport('2.12.0', 'Could not open ISO', error), 'Orvisk 2.12.0 | Could not open ISO | a is not a function while opening | main.js:1, openIso');
  assert.equal(WindowFaultLogic.windowFaultReport('', 'T', 'x is not defined'), 'Orvisk | T | x is not defined');
});

test('a dialog covers everything but itself and the help panel; the veil covers the help panel too', () => {
  const parts = (veil, dialog) => [
    { key: 'run-bar' }, { key: 'topbar' }, { key: 'help-panel' }, { key: 'content' }, { key: 'charset-live-warn' },
    { key: 'footer' }, { key: 'drag-overlay' }, { key: 'modal-scrim', cover: dialog ? 'dialog' : null },
    { key: 'busy', cover: veil ? 'veil' : null },
  ];
  assert.deepEqual(CoverLogic.coveredParts(parts(false, false)), []);
  assert.deepEqual(CoverLogic.coveredParts(parts(false, true)), [0, 1, 3, 4, 5, 6, 8]);
  assert.deepEqual(CoverLogic.coveredParts(parts(true, false)), [0, 1, 2, 3, 4, 5, 6, 7]);
  assert.deepEqual(CoverLogic.coveredParts(parts(true, true)), [0, 1, 2, 3, 4, 5, 6, 7]);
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
  for (const [payload, stageKey, width] of cases) assert.deepEqual(SaveProgressLogic.saveProgressBar(payload), { stageKey, width }, JSON.stringify(payload));
});

test('help sections follow the screen unless the person picked one', () => {
  assert.equal(HelpSectionLogic.helpSectionToShow(null, false), 'start');
  assert.equal(HelpSectionLogic.helpSectionToShow(null, true), 'edit');
  assert.equal(HelpSectionLogic.helpSectionToShow('extract', true), 'extract');
  assert.equal(HelpSectionLogic.helpSectionToShow('nonsense', false), 'start');
  assert.equal(HelpSectionLogic.helpSectionToShow(HelpSectionLogic.helpSectionAfterClose(), true), 'edit');
  assert.equal(HelpSectionLogic.helpSectionForModal('restoreBackup'), 'backup');
  assert.equal(HelpSectionLogic.helpSectionForModal('settings'), 'settings');
  assert.equal(HelpSectionLogic.helpSectionForModal('toString'), null);
  assert.equal(HelpSectionLogic.helpSectionForModal(undefined), null);
});

test('a new disc clears its own state and never the run\'s', () => {
  const cleared = { ...NewDiscLogic.clearedForNewDisc(), ...NewDiscLogic.clearedMarkEdits(), ...NewDiscLogic.clearedTrackOffsets() };
  assert.deepEqual(cleared.localeOps, { added: [], removed: [], changed: {} });
  for (const kept of Object.keys(NewDiscLogic.keptAcrossDiscs())) assert.ok(!(kept in cleared), kept);
  assert.deepEqual(NewDiscLogic.areaChannelPickAfter({ '0/en': 1 }, 'open'), {});
  assert.deepEqual(NewDiscLogic.areaChannelPickAfter({ '0/en': 1 }, 'other'), { '0/en': 1 });
});
