import test from 'node:test';
import assert from 'node:assert/strict';
import * as DiscIdentity from '../../frontend/shared/disc-identity-logic.js';
import * as AreaLogic from '../../frontend/shared/area-logic.js';
import * as ConformanceLogic from '../../frontend/checks/conformance-logic.js';
import * as HelpLogic from '../../frontend/core/help-logic.js';

test('disc identity compares paths exactly as the file system names them', () => {
  const cases = [
    ['/discs/a.iso', '/discs/a.iso', true],
    ['/discs/a.iso', '/discs/A.ISO', false],
    ['/discs/a\\b.iso', '/discs/a/b.iso', false],
    ['', '', false],
    [null, null, false],
    ['/x.iso', '', false],
  ];
  for (const [a, b, want] of cases) assert.equal(DiscIdentity.samePath(a, b), want, `${a} ~ ${b}`);
  assert.equal(DiscIdentity.stillSameDisc('/d/a.iso', '/d/b.iso'), false);
  assert.deepEqual(DiscIdentity.openedDisc('/p', 1, 2), { isoPath: '/p', album: 1, editable: 2 });
});

test('the stereo area is shown first; two areas get tabs', () => {
  const stereo = { kind: 'Stereo' };
  const mch = { kind: 'MultiChannel' };
  assert.deepEqual(AreaLogic.areaViewForNewDisc([mch, stereo]), { selArea: 1, separate: true });
  assert.deepEqual(AreaLogic.areaViewForNewDisc([mch]), { selArea: 0, separate: false });
  assert.deepEqual(AreaLogic.areaViewForNewDisc([]), { selArea: 0, separate: false });
});

test('the conformance banner takes the strongest state', () => {
  const finding = (category, extra) => ({ category, code: 'X', title: `t${category}`, detail: `d${category}`, damage: false, ...extra });
  const cases = [
    [{ conformance: [finding('B'), finding('C'), finding('A')], failedChecks: ['x'] }, 'broken'],
    [{ conformance: [finding('B'), finding('A')], failedChecks: ['x'] }, 'repairable'],
    [{ conformance: [finding('B')], failedChecks: ['x'] }, 'checksFailed'],
    [{ conformance: [finding('B')], failedChecks: [], conformant: true }, 'ok'],
    // Not every check ran: no verdict, so neither green nor failed.
    [{ conformance: [finding('B')], failedChecks: [], conformant: null }, 'unsettled'],
    [{}, 'unsettled'],
  ];
  for (const [album, want] of cases) assert.equal(ConformanceLogic.bannerState(album), want);
  assert.equal(ConformanceLogic.bannerClass('broken'), 'banner-broken');
  assert.equal(ConformanceLogic.bannerClass('checksFailed'), 'banner-neutral');
  assert.equal(ConformanceLogic.bannerClass('unsettled'), 'banner-neutral');
  assert.deepEqual(['ok', 'unsettled', 'checksFailed'].map(ConformanceLogic.showsUnsettledLine), [false, true, false]);
  const blocks = ConformanceLogic.brokenBlocks([
    finding('C', { damage: true, detail: 'gone' }),
    finding('C', { code: 'NonStandardTextNoAutoFix', title: 'odd text', detail: 'why' }),
    finding('C', { damage: true, detail: 'also gone' }),
  ]);
  assert.deepEqual(blocks, [
    { headingKey: 'conf.brokenTitle', details: ['gone', 'also gone'] },
    { heading: 'odd text', details: ['why'] },
  ]);
  assert.ok(ConformanceLogic.showsAudioLine({ audioDamaged: true }));
  assert.ok(!ConformanceLogic.showsAudioLine({ audioDamaged: 'yes' }));
});

test('help text blocks: paragraphs, headings, samples and separate lists', () => {
  const text = 'First line\nsecond line\n\n# Head\n- one\n- two\n\n- three\n    sample 1\n    sample 2\n  trailing   ';
  assert.deepEqual(HelpLogic.blocks(text), [
    { kind: 'para', text: 'First line second line' },
    { kind: 'head', text: 'Head' },
    { kind: 'item', text: 'one', list: 1 },
    { kind: 'item', text: 'two', list: 1 },
    { kind: 'item', text: 'three', list: 2 },
    { kind: 'pre', text: 'sample 1\nsample 2' },
    { kind: 'para', text: 'trailing' },
  ]);
  assert.deepEqual(HelpLogic.blocks(null), []);
});

test('titles equal in both areas on the disc and now different are listed once per track', () => {
  // [slot][area][track]
  const onDisc = [
    [['A', 'B', '', 'x'], ['A', 'B', '', 'y']],
    [['a', 'b', '', 'x'], ['a', 'c', '', 'y']],
  ];
  const now = structuredClone(onDisc);
  now[0][0][0] = 'A2'; // was equal in tab 0: listed
  now[1][1][1] = 'b'; // was different in tab 1, equal in tab 0 and unchanged there: not listed
  now[1][0][2] = 'new'; // both empty on the disc
  now[0][0][3] = 'y'; // differed on the disc
  const base = (s, a, t) => onDisc[s][a][t];
  const cur = (s, a, t) => now[s][a][t];
  assert.deepEqual(AreaLogic.titlesDivergedTracks([4, 4], [{}, {}], base, cur, true), [0, 2]);
  // Areas of different programmes: two empty titles are not equal.
  assert.deepEqual(AreaLogic.titlesDivergedTracks([4, 4], [{}, {}], base, cur, false), [0]);
  // Only tracks both areas have; one area gives nothing.
  assert.deepEqual(AreaLogic.titlesDivergedTracks([4, 1], [{}, {}], base, cur, true), [0]);
  assert.deepEqual(AreaLogic.titlesDivergedTracks([4], [{}, {}], base, cur, true), []);
});
