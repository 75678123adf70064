// The online lookup's rules: title matching, the import rules of areas, the
// hit list's order, the addresses a release may hand the window, and the
// cleaning of imported text.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as MatchLogic from '../../frontend/lookup/match-logic.js';
import * as LookupLogic from '../../frontend/lookup/lookup-logic.js';
import * as AreaLogic from '../../frontend/shared/area-logic.js';
import * as DiscIdentity from '../../frontend/shared/disc-identity-logic.js';

test('title keys: numbering, white space, case; loose keys fold dashes and brackets', () => {
  for (const s of ['01 If', '2. If', '03 - If', '4) If', '  IF ']) assert.equal(MatchLogic.matchKey(s), 'if', s);
  for (const s of ['1979', '50', '12 - -']) assert.equal(MatchLogic.matchKey(s), s);
  assert.equal(MatchLogic.normTitle(null), '');
  assert.equal(MatchLogic.normTitle('A\u00a0 b\tC'), 'a b c');
  const loose = ['sea-nature', 'sea nature', 'sea - nature', 'Sea\u2013Nature'].map(MatchLogic.matchKeyLoose);
  assert.deepEqual(new Set(loose), new Set(['sea nature']));
  assert.equal(MatchLogic.matchKeyLoose('Hero(Live Version)'), MatchLogic.matchKeyLoose('Hero (Live Version)'));
  assert.notEqual(MatchLogic.matchKeyLoose('a.b'), MatchLogic.matchKeyLoose('a b'));
});

test('matching a disc area to a release', () => {
  const m = MatchLogic.matchAreaToRelease;
  // exact keys, then loose keys; a release track is used once
  assert.deepEqual(m(['01 If', 'SEA NATURE', '1979', 'If'], ['If', 'Sea-Nature', '1979 (Remix)']), [0, 1, null, null]);
  // untitled area: by position only with equal counts
  assert.deepEqual(m(['', ' ', ''], ['a', 'b', 'c', 'd', 'e']), [null, null, null]);
  assert.deepEqual(m(['', '', ''], ['a', 'b', 'c']), [0, 1, 2]);
  const release = ['t1', 't2', 't3', 't4', 't5', 't6', 't7', 't8', 't9', 't10'];
  // 9 in place and one mislabelled: filled by position
  const nine = [...release];
  nine[4] = 'wrong';
  assert.deepEqual(m(nine, release), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  // shifted by one: no positional fill
  const shifted = ['x', ...release.slice(0, 9)];
  assert.deepEqual(m(shifted, release), [null, 0, 1, 2, 3, 4, 5, 6, 7, 8]);
  // 4 of 10: only a chosen disc fills by position
  const four = release.map((t, i) => (i < 4 ? t : `other ${i}`));
  assert.deepEqual(m(four, release), [0, 1, 2, 3, null, null, null, null, null, null]);
  assert.deepEqual(m(four, release, true), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
});

test('partial catalogue numbers are named once, in hit order', () => {
  const hits = [
    { catalogPartial: true, catalog: ' ABC-1 ' },
    { catalogPartial: false, catalog: 'X' },
    { catalogPartial: true, catalog: 'ABC-1' },
    { catalogPartial: true, catalog: '' },
    { catalogPartial: true, catalog: 'ABC-2' },
  ];
  assert.deepEqual(MatchLogic.partialCatalogNumbers(hits), ['ABC-1', 'ABC-2']);
});

test('import rules of the areas', () => {
  // The count of the area the release fills, never the areas together.
  const total = [
    [[10, 10], [0, 1], 0, 10],
    [[], [], 0, 0],
    [[8, 17], [0], 1, 8],
    [[8, 17], [1], 0, 17],
    [[8, 17], [], 1, 17],
    [[8, 17], [5, 1], 0, 17],
    [[12], [], 0, 12],
  ];
  for (const [counts, filled, shown, want] of total) assert.equal(AreaLogic.importTrackTotal(counts, filled, shown), want, JSON.stringify([counts, filled, shown]));
  assert.equal(AreaLogic.importCountBlocks('different'), false);
  for (const r of ['single', 'identical', 'identical_nameless']) assert.equal(AreaLogic.importCountBlocks(r), true);
  assert.equal(AreaLogic.namelessTitles([]), true);
  assert.equal(AreaLogic.namelessTitles([null, ' ', '']), true);
  assert.equal(AreaLogic.namelessTitles(['', 'x']), false);
  const row = (...a) => {
    const r = AreaLogic.importAreaRow(...a);
    return [r.ticked, r.enabled, r.key];
  };
  assert.deepEqual(row(0, 3, 5, true), [false, false, 'import.areaNoneNameless']);
  assert.deepEqual(row(0, 5, 5, true), [false, false, 'import.areaNoneSameCount']);
  assert.deepEqual(row(0, 5, 5, false), [false, false, 'import.areaNoneSameCount']);
  assert.deepEqual(row(0, 3, 5, false), [false, false, 'import.areaNone']);
  assert.deepEqual(row(2, 5, 5, false), [true, true, 'import.areaSome']);
  assert.deepEqual(row(5, 5, 6, false), [true, true, 'import.areaAll']);
  assert.deepEqual(AreaLogic.importAreaRow(2, 5, 7, false).params, { n: 2, of: 5, release: 7, rest: 3 });
});

test('a lookup is bound to the disc it started on', () => {
  const bound = { isoPath: '/d/a.iso', ...DiscIdentity.lookupBoundTo('/d/a.iso') };
  assert.equal(DiscIdentity.lookupStillForOpenDisc(bound), true);
  assert.equal(DiscIdentity.lookupStillForOpenDisc({ ...bound, isoPath: '/d/b.iso' }), false);
  assert.equal(DiscIdentity.lookupStillForOpenDisc({ ...bound, isoPath: null }), false);
  assert.equal(DiscIdentity.lookupStillForOpenDisc({ isoPath: '/d/a.iso' }), false);
});

test('catalogue numbers of a search: an edited box first, blanks and repeats dropped', () => {
  const base = { albumCatalog: 'A1', discCatalog: 'D1' };
  assert.deepEqual(LookupLogic.searchCatalogs('A1', 'D1', base), ['A1', 'D1']);
  assert.deepEqual(LookupLogic.searchCatalogs('A1', 'D2 ', base), ['D2', 'A1']);
  assert.deepEqual(LookupLogic.searchCatalogs('A2', 'D2', base), ['A2', 'D2']);
  assert.deepEqual(LookupLogic.searchCatalogs('X', 'X', base), ['X']);
  assert.deepEqual(LookupLogic.searchCatalogs(' ', '', base), []);
  assert.deepEqual(LookupLogic.searchCatalogs('A', 'D', null), ['A', 'D']);
  assert.deepEqual(LookupLogic.searchCatalogs('', 'D', {}), ['D']);
});

test('hits ordered by tier, the service order kept within one', () => {
  const h = (id, extra) => ({ id, year: 0, catalogMatch: false, sacdMatch: false, ...extra });
  const hits = [h('rest'), h('year', { year: 2004 }), h('sacd', { sacdMatch: true }), h('cat', { catalogMatch: true }), h('sacd2', { sacdMatch: true })];
  assert.deepEqual(LookupLogic.orderHits(hits, 2004).map((x) => x.id), ['cat', 'sacd', 'sacd2', 'year', 'rest']);
  assert.deepEqual(LookupLogic.orderHits(hits, 0).map((x) => x.id), ['cat', 'sacd', 'sacd2', 'rest', 'year']);
  assert.equal(LookupLogic.hitBadgeKey(h('x', { catalogMatch: true, sacdMatch: true })), 'counter.catalogMatch');
  assert.equal(LookupLogic.hitBadgeKey(h('x', { sacdMatch: true })), 'counter.sacdMatch');
  assert.equal(LookupLogic.hitBadgeKey(h('x')), null);
  assert.deepEqual(LookupLogic.hitDetailParts({ year: 2004, catalog: 'C', format: '', country: 'Japan' }, 2004), [
    ['2004', true],
    ['C', false],
    ['Japan', false],
  ]);
  assert.deepEqual(LookupLogic.hitDetailParts({ year: 0, catalog: '', format: '', country: '' }, 0), []);
  // A site's text shows its direction controls and C1/DEL written out.
  assert.deepEqual(LookupLogic.hitDetailParts({ year: 0, catalog: 'AB\u202e12', format: 'SACD\u0085', country: 'Ja\u007fpan' }, 0), [
    ['AB[U+202E]12', false],
    ['SACD[U+0085]', false],
    ['Ja[U+007F]pan', false],
  ]);
});

test('only https cover addresses of the Discogs image hosts or the Cover Art Archive pass', () => {
  const ok = ['https://i.discogs.com/a.jpg', 'HTTPS://img.Discogs.com/x', 'https://coverartarchive.org/release/x/front'];
  for (const u of ok) assert.equal(LookupLogic.safeCoverUrl(u), u, u);
  const bad = [
    'http://i.discogs.com/a.jpg',
    'https://discogs.com/a.jpg',
    'https://i.discogs.com.evil.test/a.jpg',
    'https://evil.test/?x=.discogs.com/',
    'https://i.discogs.com@evil.test/a.jpg',
    'https://www.coverartarchive.org/x',
    'https://coverartarchive.org.evil.test/',
    'javascript:alert(1)',
    '',
    null,
    42,
  ];
  for (const u of bad) assert.equal(LookupLogic.safeCoverUrl(u), '', String(u));
});

test('imported text: the Latin side of a bilingual title, typographic punctuation folded', () => {
  assert.equal(LookupLogic.cleanImportText('Latin Name = Кириллица'), 'Latin Name');
  assert.equal(LookupLogic.cleanImportText('Кириллица = Latin Name'), 'Кириллица = Latin Name');
  assert.equal(LookupLogic.cleanImportText(' = Кириллица'), ' = Кириллица');
  assert.equal(LookupLogic.cleanImportText('Symphony \u2116 5 \u2013 \u201CLive\u201D \u2018x\u2019\u2026'), 'Symphony No. 5 - "Live" \'x\'...');
  assert.equal(LookupLogic.cleanImportText(''), '');
  assert.equal(LookupLogic.cleanImportText(null), null);
  assert.equal(LookupLogic.isMostlyCyrillic('Ab Вгд'), true);
  assert.equal(LookupLogic.isMostlyCyrillic('Abc Вг'), false);
  assert.equal(LookupLogic.isMostlyCyrillic('123'), false);
  assert.equal(LookupLogic.isCatalogClean('ABC-123 x~'), true);
  assert.equal(LookupLogic.isCatalogClean('ABC\u00e9'), false);
});

test('an imported release and its tracks: names, titles and credits cleaned, every other field kept', () => {
  const rel = { artist: 'Latin Name = Кириллица', album: 'Op. \u2116 5', country: 'JP', year: '1999' };
  assert.deepEqual(LookupLogic.cleanedRelease(rel), { artist: 'Latin Name', album: 'Op. No. 5', country: 'JP', year: '1999' });
  const tracks = [
    { title: 'A \u2013 B', performer: 'P = Кириллица', songwriter: 'S\u2026', composer: 'C', arranger: '\u201CX\u201D', isrc: 'US\u2013X', position: '1' },
    { title: 'Only' },
  ];
  assert.deepEqual(LookupLogic.cleanedTracks(tracks), [
    { title: 'A - B', performer: 'P', songwriter: 'S...', composer: 'C', arranger: '"X"', isrc: 'US\u2013X', position: '1' },
    { title: 'Only', performer: undefined, songwriter: undefined, composer: undefined, arranger: undefined },
  ]);
  assert.deepEqual(LookupLogic.cleanedTracks(null), []);
  assert.deepEqual(LookupLogic.releaseTitlesOf([{ title: 'T = Кириллица' }, { title: 7 }, null, {}]), ['T', '', '', '']);
  assert.deepEqual(LookupLogic.releaseTitlesOf(undefined), []);
});

// The region a country names is the library's rule (its cases in
// tests/data/rules/release_country.json); the page hands the text on as it is.
test('release country as the detector hint', () => {
  const c = (country) => LookupLogic.importReleaseCountry({ country });
  for (const country of ['JP', ' jp ', 'Hong Kong', 'Korea, Republic of', 'Germany']) assert.equal(c(country), country);
  for (const blank of ['', '  ', null, undefined]) assert.equal(c(blank), null, String(blank));
  assert.equal(LookupLogic.importReleaseCountry(null), null);
});

test('the channel a release fills: a tab whose sets hold it, its titles matching best, the tab on screen first', () => {
  const cases = [
    // holds, matched, shown, chosen
    [[true, true], [0, 0], 1, 1],
    [[true, false], [0, 0], 1, 0],
    [[false, false, true], [0, 0, 0], 0, 2],
    [[false, false], [3, 3], 1, 1],
    [[], [], 0, 0],
    // A Japanese tab on screen holds a Latin release too; the Latin tab,
    // whose titles are the release's, is the one filled.
    [[true, true], [8, 0], 1, 0],
    [[true, true, true], [0, 5, 5], 2, 2],
    [[true, true, true], [0, 5, 5], 0, 1],
    // Titles that match in a tab that cannot hold the release do not count.
    [[true, false], [0, 8], 1, 0],
  ];
  for (const [holds, matched, shown, want] of cases) assert.equal(LookupLogic.importChannelDefault(holds, matched, shown), want, JSON.stringify([holds, matched, shown]));
});

test('the review of a release against the disc', () => {
  const r = LookupLogic.singleDiscReview;
  assert.deepEqual(r(10, 10, true, true), { blocked: false, warnings: [], reviewAfter: false });
  assert.deepEqual(r(10, 12, true, true), { blocked: true, warnings: ['discogs.lists', 'discogs.blockedSingle'], reviewAfter: false });
  assert.deepEqual(r(10, 12, false, true), { blocked: false, warnings: ['discogs.lists', 'discogs.slotsPast'], reviewAfter: true });
  assert.deepEqual(r(12, 10, true, false), { blocked: false, warnings: ['discogs.lists', 'discogs.extraDropped'], reviewAfter: true });
  const discs = [
    { number: 1, tracks: [1, 2, 3] },
    { number: 2, tracks: [1, 2] },
    { number: 3, tracks: [1, 2, 3] },
  ];
  assert.deepEqual(
    LookupLogic.discButtons(discs, 3, 2, true).map((b) => [b.enabled, b.suggested]),
    [
      [true, false],
      [false, false],
      [true, false],
    ],
  );
  assert.deepEqual(
    LookupLogic.discButtons(discs, 3, 2, false).map((b) => [b.enabled, b.suggested]),
    [
      [true, false],
      [true, true],
      [true, false],
    ],
  );
  assert.deepEqual(
    LookupLogic.discButtons(discs, 3, 0, false).map((b) => b.suggested),
    [true, false, true],
  );
  assert.equal(LookupLogic.hasCredits({ discs: [{ tracks: [{ title: 'x', composer: 'C' }] }] }), true);
  assert.equal(LookupLogic.hasCredits({ discs: [{ tracks: [{ title: 'x', performer: '' }] }] }), false);
  assert.equal(LookupLogic.needsToken('discogs', { discogsToken: ' ' }), true);
  assert.equal(LookupLogic.needsToken('musicbrainz', null), false);
  assert.equal(LookupLogic.trackCheckOn(null), true);
  assert.equal(LookupLogic.trackCheckOn({ blockTrackMismatch: false }), false);
});
