import test from 'node:test';
import assert from 'node:assert/strict';
import * as ScanLogic from '../../frontend/shared/scan-logic.js';
import * as DiscIdentity from '../../frontend/shared/disc-identity-logic.js';

// A readable row that matches no filter, with `over` laid on it.
const clean = (path, over) => ({
  path,
  name: path.split('/').pop(),
  artist: 'Artist',
  album: 'Album',
  isMch: false,
  trackCount: 3,
  hasTrackText: true,
  hasGenre: true,
  isRepairable: false,
  hasCaps: false,
  error: '',
  errorSpec: null,
  ...over,
});
const broken = (path) => ({
  ...clean(path, { artist: '', album: '', trackCount: 0, hasTrackText: false, hasGenre: false }),
  error: 'unreadable',
  errorSpec: { t: 'keyed', c: { key: 'scan.folder_unreadable', args: [] } },
});
const ids = (filters) => filters.map((f) => f.id);

test('each filter matches its rows and never a row with an error', () => {
  const cases = [
    [{ hasTrackText: false }, ['scan-f-titles']],
    [{ artist: '' }, ['scan-f-artist']],
    [{ artist: '   ' }, ['scan-f-artist']],
    [{ artist: ' x ' }, []],
    [{ hasCaps: true }, ['scan-f-caps']],
    [{ hasGenre: false }, ['scan-f-genre']],
    [{ isRepairable: true }, ['scan-f-repair']],
    [{ hasTrackText: false, hasGenre: false, isRepairable: true }, ['scan-f-titles', 'scan-f-genre', 'scan-f-repair']],
    [{}, []],
  ];
  for (const [over, want] of cases) assert.deepEqual(ids(ScanLogic.matchingFilters(clean('/a.iso', over))), want, JSON.stringify(over));
  assert.deepEqual(ids(ScanLogic.matchingFilters(broken('/dir'))), []);
  assert.deepEqual(ScanLogic.SCAN_FILTERS.map((f) => [f.labelKey, f.tagKey, f.cls]), [
    ['scan.filterNoTitles', 'scan.tagNoTitles', 'dcat-titles'],
    ['scan.filterNoArtist', 'scan.tagNoArtist', 'dcat-artist'],
    ['scan.filterCaps', 'scan.tagCaps', 'dcat-caps'],
    ['scan.filterNoGenre', 'scan.tagNoGenre', 'dcat-genre'],
    ['scan.filterRepairable', 'scan.tagRepairable', 'dcat-repair'],
  ]);
});

test('a filter is offered only when it splits the list, error rows counted', () => {
  const cases = [
    ['one untitled of two', [clean('/a', { hasTrackText: false }), clean('/b')], ['scan-f-titles']],
    ['every row untitled', [clean('/a', { hasTrackText: false }), clean('/b', { hasTrackText: false })], []],
    ['every readable row without genre, beside an error row', [clean('/a', { hasGenre: false }), broken('/d')], ['scan-f-genre']],
    ['one untitled readable row and an unreadable folder', [clean('/a', { hasTrackText: false }), broken('/d')], ['scan-f-titles']],
    ['a single row', [clean('/a', { hasCaps: true })], []],
    ['nothing', [], []],
  ];
  for (const [name, rows, want] of cases) assert.deepEqual(ids(ScanLogic.offeredFilters(rows)), want, name);
});

test('ticked filters combine with AND and only hide rows', () => {
  const rows = [
    clean('/a', { hasTrackText: false, hasGenre: false }),
    clean('/b', { hasTrackText: false }),
    clean('/c', { hasGenre: false }),
    broken('/d'),
  ];
  const cases = [
    [[], [true, true, true, true], false],
    [['scan-f-titles'], [true, true, false, false], false],
    [['scan-f-titles', 'scan-f-genre'], [true, false, false, false], false],
    [['scan-f-caps'], [false, false, false, false], true],
  ];
  for (const [ticked, want, none] of cases) {
    assert.deepEqual(ScanLogic.visibleRows(rows, ticked), want, ticked.join('+'));
    assert.equal(ScanLogic.noneMatch(rows, ticked), none, ticked.join('+'));
  }
});

test('the head line counts all rows, the untitled readable ones and the errors; the dot tells the state', () => {
  const rows = [clean('/a', { hasTrackText: false }), broken('/d'), clean('/b'), clean('/c', { hasGenre: false })];
  assert.deepEqual(ScanLogic.foundCounts(rows), { n: 4, u: 1, e: 1 });
  assert.deepEqual(ScanLogic.foundCounts([]), { n: 0, u: 0, e: 0 });
  assert.deepEqual(rows.map(ScanLogic.rowState), ['todo', 'err', 'ok', 'todo']);
});

test('the next untitled disc is the first later untitled readable row of the open disc', () => {
  const rows = [
    clean('/lib/A.iso', { hasTrackText: false }),
    clean('/lib/b.iso'),
    broken('/lib/locked'),
    clean('/lib/c.iso', { hasTrackText: false }),
    clean('/lib/d.iso', { hasTrackText: false }),
  ];
  const cases = [
    ['/lib/b.iso', '/lib/c.iso'],
    ['/lib/A.iso', '/lib/c.iso'],
    ['/lib/c.iso', '/lib/d.iso'],
    ['/lib/d.iso', null], // the last row: earlier untitled rows do not count
    ['/lib/a.iso', null], // the same file named in another letter case is no row
    ['/lib/x.iso', null],
    ['', null],
    [null, null],
  ];
  for (const [open, want] of cases) assert.equal(ScanLogic.nextUntitledDisc(rows, open), want, String(open));
  assert.equal(ScanLogic.nextUntitledDisc(null, '/lib/b.iso'), null);
  assert.equal(ScanLogic.remainingUntitled(rows), 3);
  assert.equal(ScanLogic.remainingUntitled(null), 0);
});

test('a save that put track text marks only its own row', () => {
  const rows = [clean('/lib/a.iso', { hasTrackText: false }), clean('/lib/b.iso', { hasTrackText: false })];
  const after = ScanLogic.withTrackText(rows, '/lib/a.iso');
  assert.deepEqual(after.map((r) => r.hasTrackText), [true, false]);
  assert.equal(rows[0].hasTrackText, false, 'the old list is left as it was');
  assert.equal(ScanLogic.nextUntitledDisc(after, '/lib/a.iso'), '/lib/b.iso');
  assert.deepEqual(ScanLogic.withTrackText(rows, '/lib/A.iso').map((r) => r.hasTrackText), [false, false]);
});

test('a refreshed row replaces the row of the same file in place', () => {
  const rows = [clean('/lib/a.iso', { hasGenre: false }), clean('/lib/b.iso', { hasGenre: false })];
  const fresh = clean('/lib/b.iso');
  assert.deepEqual(DiscIdentity.withRefreshedEntry(rows, fresh), [rows[0], fresh]);
  for (const none of [null, undefined, { path: '' }, clean('/lib/B.iso'), clean('/lib/z.iso')])
    assert.deepEqual(DiscIdentity.withRefreshedEntry(rows, none), rows, JSON.stringify(none));
  const gone = broken('/lib/a.iso');
  assert.deepEqual(DiscIdentity.withRefreshedEntry(rows, gone), [gone, rows[1]]);
});

test('error texts are rendered anew from their messages after a language switch', () => {
  const rows = [broken('/lib/x'), clean('/lib/a.iso'), broken('/lib/y')];
  assert.deepEqual(ScanLogic.errorSpecs(rows), [rows[0].errorSpec, rows[2].errorSpec]);
  const after = ScanLogic.withErrorTexts(rows, ['первая', 'вторая']);
  assert.deepEqual(after.map((r) => r.error), ['первая', '', 'вторая']);
  assert.deepEqual(ScanLogic.withErrorTexts(rows, ['one']), rows, 'an answer of the wrong length changes nothing');
});

test('a row gives each area its own track count when the two areas differ', () => {
  const cases = [
    [{ isMch: false, trackCount: 3, mchTrackCount: 0 }, [{ key: 'counter.tracksN', args: { n: 3 } }]],
    [{ isMch: true, trackCount: 5, mchTrackCount: 5 }, [{ key: 'counter.tracksN', args: { n: 5 } }, { text: 'MCH' }]],
    [{ isMch: true, trackCount: 3, mchTrackCount: 2 }, [{ key: 'scan.stereoTracks', args: { n: 3 } }, { key: 'scan.mchTracks', args: { n: 2 } }]],
  ];
  for (const [over, parts] of cases) assert.deepEqual(ScanLogic.trackCountParts(clean('/x.iso', over)), parts, JSON.stringify(over));
});
