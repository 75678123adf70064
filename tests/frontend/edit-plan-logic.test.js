import test from 'node:test';
import assert from 'node:assert/strict';
import * as EditPlanLogic from '../../frontend/shared/edit-plan-logic.js';
import * as DiscIdentity from '../../frontend/shared/disc-identity-logic.js';

const EN = { language: 'en', charSet: 'Iso646' };
const JA = { language: 'ja', charSet: 'RisShiftJis' };
const DE = { language: 'de', charSet: 'Iso8859_1' };

// A two-area disc; its multichannel area keeps the languages in the other order.
function disc({ locales = [EN, JA], mchLocales = [JA, EN], tracks = 2 } = {}) {
  const row = (titles) => ({ textByLocale: titles.map((title, locale) => ({ locale, title })) });
  const areaTracks = (order) =>
    Array.from({ length: tracks }, (_, t) => row(order.map((l) => `${l.language} ${t + 1}`)));
  return {
    locales,
    masterText: locales.map((l, locale) => ({ locale, albumTitle: `album ${l.language}` })),
    areas: [
      { kind: 'Stereo', locales: locales.length ? locales : [] },
      { kind: 'MultiChannel', locales: locales.length ? mchLocales : [] },
    ],
    tracks: [areaTracks(locales), areaTracks(locales.length ? mchLocales : [])],
    areaText: [locales.map(() => ({ description: null, copyright: null })), []],
  };
}
const noOps = () => ({ added: [], removed: [], changed: {} });
const ops = (plan) => plan.edits.map((e) => [e.op, e.locale, e.area, e.track, e.field, e.value].filter((x) => x !== undefined).join(' '));

test('collectPlan emits each change once, in its fixed order', () => {
  const rows = [
    {
      name: 'nothing typed, or typed back to the disc value',
      ed: disc(),
      buf: [{ master: { albumTitle: 'album en' }, tracksByArea: { 0: [{ title: 'en 1' }] } }],
      want: [],
    },
    {
      name: 'an absent value and an empty one are the same; a trailing space is a change',
      ed: disc(),
      buf: [{ master: { albumArtist: '', albumTitle: 'album en ' } }],
      want: ['SetMasterTextField 0 AlbumTitle album en '],
    },
    {
      name: 'a title typed in the multichannel area reaches only that area, through its own channel order',
      ed: disc(),
      buf: [{}, { tracksByArea: { 1: [undefined, { title: 'ja two' }] } }],
      want: ['EnsureAreaTextChannels', 'SetTrackField 1 1 2 Title ja two'],
    },
    {
      name: 'clearing a title needs no alignment',
      ed: disc(),
      buf: [{ tracksByArea: { 0: [{ title: '' }] } }],
      want: ['SetTrackField 0 0 1 Title '],
    },
    {
      name: 'master, master phonetic, track, area text per channel; removals descending at the end',
      ed: disc({ locales: [EN, JA, DE], mchLocales: [EN, JA, DE] }),
      localeOps: { added: [], removed: [0, 2], changed: {} },
      // The one tab left is ja, the disc's channel 1.
      buf: [
        {
          master: { albumTitlePhonetic: 'p', discTitle: 'd', albumTitle: 'a' },
          tracksByArea: { 0: [{ performerPhonetic: 'pp', title: 't' }] },
          areaTextByArea: { 1: { copyright: 'c' } },
        },
      ],
      want: [
        'EnsureAreaTextChannels',
        'SetMasterTextField 1 AlbumTitle a',
        'SetMasterTextField 1 DiscTitle d',
        'SetMasterTextPhonetic 1 AlbumTitlePhonetic p',
        'SetTrackField 1 0 1 Title t',
        'SetTrackPhonetic 1 0 1 PerformerPhonetic pp',
        'SetAreaTextField 1 1 Copyright c',
        'RemoveLocale 2',
        'RemoveLocale 0',
      ],
    },
    {
      name: 'header changes, then additions, then text in the added channel, then removals',
      ed: disc(),
      localeOps: { added: [{ language: [100, 101], charSet: 'Iso8859_1' }], removed: [1], changed: { 0: { language: 'fr', charSet: 'Iso8859_1' } } },
      buf: [{}, { tracksByArea: { 0: [{ title: 'Titel' }] } }],
      want: ['EnsureAreaTextChannels', 'SetLocaleHeader 0', 'AddLocale', 'SetTrackField 2 0 1 Title Titel', 'RemoveLocale 1'],
    },
    {
      name: 'one pair added twice: text under the second copy gets the second index',
      ed: disc(),
      localeOps: { added: [{ language: [100, 101], charSet: 'Iso8859_1' }, { language: [100, 101], charSet: 'Iso8859_1' }], removed: [], changed: {} },
      buf: [{}, {}, { master: { albumTitle: 'first' } }, { master: { albumTitle: 'second' } }],
      want: ['AddLocale', 'AddLocale', 'SetMasterTextField 2 AlbumTitle first', 'SetMasterTextField 3 AlbumTitle second'],
    },
    {
      name: 'a disc without languages gets a synthetic channel for a title typed in an area not shown',
      ed: disc({ locales: [] }),
      buf: [{ tracksByArea: { 1: [{ title: 'x' }] } }],
      want: ['EnsureAreaTextChannels', 'AddLocale', 'SetTrackField 0 1 1 Title x'],
    },
    {
      name: 'a disc without languages: area text alone is sent against channel 0 for the engine to refuse',
      ed: disc({ locales: [] }),
      buf: [{ areaTextByArea: { 0: { description: 'd' } } }],
      want: ['EnsureAreaTextChannels', 'SetAreaTextField 0 0 Description d'],
    },
  ];
  for (const row of rows) {
    const plan = EditPlanLogic.collectPlan(row.ed, row.localeOps || noOps(), row.buf);
    assert.deepEqual(ops(plan), row.want, row.name);
    assert.deepEqual(EditPlanLogic.collectPlan(row.ed, row.localeOps || noOps(), row.buf), plan, `${row.name}: built twice`);
  }
  const synthetic = EditPlanLogic.collectPlan(disc({ locales: [] }), noOps(), [{ tracksByArea: { 1: [{ title: 'x' }] } }]);
  assert.deepEqual(synthetic.edits[1], { op: 'AddLocale', language: 'en', char_set: 'Iso646' });
});

test('the review names each changed box with the value it had', () => {
  const ed = disc();
  const localeOps = noOps();
  const plan = EditPlanLogic.collectPlan(ed, localeOps, [{ master: { albumTitle: 'New' } }, { tracksByArea: { 1: [{ title: 'ja one!' }] } }]);
  const lines = EditPlanLogic.reviewLines(ed, plan).map((l) => `${l.field} ${l.area ?? '-'} ${l.channel.language} ${l.old} -> ${l.value}`);
  // Latin in a double-byte channel is reviewed as the channel stores it.
  assert.deepEqual(lines, ['AlbumTitle - en album en -> New', 'Title 1 ja ja 1 -> ｊａ　ｏｎｅ！']);
  assert.equal(EditPlanLogic.changeCount(plan, localeOps), 2);
  assert.equal(EditPlanLogic.changeCount({ edits: [] }, { added: [EN], removed: [1, 2], changed: {} }), 2);
  const marks = { op: 'SetAreaIndexMarks', area: 0, marks: [[75]] };
  assert.equal(EditPlanLogic.changeCount({ edits: [marks, { ...marks, area: 1 }, { op: 'EnsureAreaTextChannels' }] }, {}), 2);
});

test('the review reads each text edit against the channel the plan writes it to', () => {
  // One German channel on the disc; its area holds German twice, in sets
  // that match none of the disc's, with these titles on track 1.
  const ambiguous = {
    locales: [DE],
    masterText: [{ locale: 0, albumTitle: 'Zweideutig' }],
    areas: [{ kind: 'Stereo', locales: [{ language: 'de', charSet: 'RisShiftJis' }, { language: 'de', charSet: 'Iso646' }] }],
    tracks: [[{ textByLocale: [{ locale: 0, title: 'Japanisch' }, { locale: 1, title: 'Lateinisch' }] }]],
    areaText: [[{ description: 'eins' }, { description: 'zwei' }]],
  };
  const blank = (locales) => ({
    locales,
    masterText: [],
    areas: [{ kind: 'Stereo', locales }],
    tracks: [[{ textByLocale: [] }]],
    areaText: [locales.map(() => ({}))],
  });
  const line = (l) => [l.field, l.track ?? '-', (l.areaChannel || l.channel || {}).language, (l.areaChannel || l.channel || {}).charSet, l.old, l.value].join(' ');
  const rows = [
    {
      name: 'a title re-addressed to the chosen area channel reads that channel',
      ed: ambiguous,
      edits: [{ op: 'SetTrackFieldInAreaChannel', area: 0, track: 1, area_locale: 1, field: 'Title', value: 'Goetter' }],
      want: ['Title 1 de Iso646 Lateinisch Goetter'],
    },
    {
      name: 'area text re-addressed likewise',
      ed: ambiguous,
      edits: [{ op: 'SetAreaTextFieldInAreaChannel', area: 0, area_locale: 0, field: 'Description', value: 'drei' }],
      want: ['Description - de RisShiftJis eins ｄｒｅｉ'],
    },
    {
      name: 'after normalising, text typed under the second language lands in that language, re-declared first',
      ed: blank([{ language: 'en', charSet: 'Iso8859_1' }, JA]),
      edits: [
        { op: 'NormalizeEmptyTextChannels' },
        { op: 'AddLocale', language: 'ja', char_set: 'RisShiftJis' },
        { op: 'SetTrackField', area: 0, track: 1, locale: 0, field: 'Title', value: 'Kami' },
      ],
      want: ['Title 1 ja RisShiftJis  Ｋａｍｉ'],
      removed: ['en', 'ja'],
      added: ['ja'],
    },
    {
      name: 'a text edit after a header change and an addition: the index space of the plan',
      ed: disc(),
      edits: [
        { op: 'SetLocaleHeader', locale: 0, language: 'en', char_set: 'Iso8859_1' },
        { op: 'AddLocale', language: 'de', char_set: 'Iso8859_1' },
        { op: 'SetMasterTextField', locale: 0, field: 'AlbumTitle', value: 'A' },
        { op: 'SetMasterTextField', locale: 2, field: 'AlbumTitle', value: 'B' },
        { op: 'RemoveLocale', locale: 1 },
      ],
      want: ['AlbumTitle - en Iso8859_1 album en A', 'AlbumTitle - de Iso8859_1  B'],
      removed: ['ja'],
      added: ['de'],
    },
  ];
  for (const row of rows) {
    assert.deepEqual(EditPlanLogic.reviewLines(row.ed, { edits: row.edits }).map(line), row.want, row.name);
    const channels = EditPlanLogic.planChannels(row.ed, row.edits);
    assert.deepEqual(channels.removed.map((c) => c.language), row.removed || [], `${row.name}: removed`);
    assert.deepEqual(channels.added.map((c) => c.language), row.added || [], `${row.name}: added`);
  }
  // Normalising removes channels that held no text; a removal may drop text.
  const emptied = (edits) => EditPlanLogic.planChannels(disc(), edits).removed.map((c) => Boolean(c.empty));
  assert.deepEqual(emptied([{ op: 'NormalizeEmptyTextChannels' }]), [true, true]);
  assert.deepEqual(emptied([{ op: 'RemoveLocale', locale: 1 }]), [false]);
  const fix = EditPlanLogic.planChannels(disc(), [{ op: 'SetLocaleHeader', locale: 0, language: 'en', char_set: null }]);
  assert.deepEqual(fix.redeclared, [{ was: { sourceIndex: 0, language: 'en', charSet: 'Iso646' }, language: 'en' }]);
  assert.equal(EditPlanLogic.keepsChannels([{ op: 'SetLocaleHeader', locale: 0, char_set: null }, { op: 'RealignAccessLists' }]), true);
  for (const op of ['AddLocale', 'RemoveLocale', 'NormalizeEmptyTextChannels']) assert.equal(EditPlanLogic.keepsChannels([{ op: 'RepairMirrorCopies' }, { op }]), false, op);
});

test('with a language added, every tab reads and writes the area channel the engine will use after the addition', () => {
  // The disc declares German in ISO 8859-1; its area holds German in RIS 506
  // and ISO 646. Without an addition the tab's channel cannot be told; once
  // German in ISO 646 is added, ISO 646 is that tab's own and the RIS 506
  // channel is the only one left for the first tab.
  const ambiguous = {
    locales: [DE],
    masterText: [{ locale: 0, albumTitle: 'Zweideutig' }],
    areas: [{ kind: 'Stereo', locales: [{ language: 'de', charSet: 'RisShiftJis' }, { language: 'de', charSet: 'Iso646' }] }],
    tracks: [[{ textByLocale: [{ locale: 0, title: 'Japanisch' }, { locale: 1, title: 'Lateinisch' }] }]],
    areaText: [[{}, {}]],
  };
  // A generated disc whose area carries French, which the disc does not.
  const foreign = {
    locales: [EN],
    masterText: [{ locale: 0, albumTitle: 'Album' }],
    areas: [{ kind: 'Stereo', locales: [EN, { language: 'fr', charSet: 'Iso8859_1' }] }],
    tracks: [[{ textByLocale: [{ locale: 0, title: 'One' }, { locale: 1, title: 'Un' }] }]],
    areaText: [[{}, { description: 'Notes' }]],
  };
  const addDe = { added: [{ language: [0x64, 0x65], charSet: 'Iso646' }], removed: [], changed: {} };
  const addFr = { added: [{ language: [0x66, 0x72], charSet: 'Iso8859_1' }], removed: [], changed: {} };
  const line = (l) => [l.field, (l.areaChannel || l.channel).charSet, l.old, l.value].join(' ');
  const rows = [
    {
      name: 'typed under the old tab: the RIS 506 channel, its old title, the stored form',
      ed: ambiguous,
      localeOps: addDe,
      buf: [{ tracksByArea: { 0: [{ title: 'Goetter' }] } }],
      baselines: ['Japanisch', 'Lateinisch'],
      want: ['Title RisShiftJis Japanisch Ｇｏｅｔｔｅｒ'],
    },
    {
      name: 'typed under the new tab: the ISO 646 channel and the title it held',
      ed: ambiguous,
      localeOps: addDe,
      buf: [{}, { master: { albumTitle: 'Neu' }, tracksByArea: { 0: [{ title: 'Goetter' }] } }],
      baselines: ['Japanisch', 'Lateinisch'],
      want: ['AlbumTitle Iso646  Neu', 'Title Iso646 Lateinisch Goetter'],
    },
    {
      name: 'a language the area carries and the disc does not: the new tab holds its text',
      ed: foreign,
      localeOps: addFr,
      buf: [{}, { tracksByArea: { 0: [{ title: 'Deux' }] }, areaTextByArea: { 0: { description: 'Notes' } } }],
      baselines: ['One', 'Un'],
      want: ['Title Iso8859_1 Un Deux'],
    },
  ];
  for (const row of rows) {
    const working = EditPlanLogic.plannedEntries(row.ed, row.localeOps, true);
    assert.deepEqual(working.map((e) => EditPlanLogic.trackBaselineFor(row.ed, e, 0, 0, 'title')), row.baselines, `${row.name}: the boxes`);
    const plan = EditPlanLogic.collectPlan(row.ed, row.localeOps, row.buf);
    assert.deepEqual(EditPlanLogic.reviewLines(row.ed, plan).map(line), row.want, row.name);
  }
});

test('a value typed as its channel already stores it is no change', () => {
  const ed = disc();
  ed.tracks[0][0].textByLocale[1].title = 'Ａｂｃ　１２';
  const typed = (title) => EditPlanLogic.collectPlan(ed, noOps(), [{}, { tracksByArea: { 0: [{ title }] } }]).edits;
  assert.deepEqual(typed('Abc 12'), []);
  assert.deepEqual(ops({ edits: typed('Abc 13') }), ['EnsureAreaTextChannels', 'SetTrackField 1 0 1 Title Abc 13']);
  assert.equal(EditPlanLogic.isChanged('Abc 12', 'Ａｂｃ　１２', 'RisShiftJis'), false);
  assert.equal(EditPlanLogic.isChanged('Abc 12', 'Ａｂｃ　１２', 'Iso646'), true);
});

// An area whose one channel only the lined-up list lets the first tab find
// (its other copy of the language is then the padding's): the box shows that
// channel's text, so clearing it is a change the plan writes and counts.
test('a box cleared in a channel found through the lined-up area list is written and counted', () => {
  const DE646 = { language: 'de', charSet: 'Iso646' };
  const FR = { language: 'fr', charSet: 'Iso646' };
  const DEESC = { language: 'de', charSet: 'Iso8859_1Esc' };
  const ed = {
    locales: [DE646, FR, DE],
    masterText: [],
    areas: [{ kind: 'Stereo', locales: [DEESC] }],
    tracks: [[{ textByLocale: [{ locale: 0, title: 'Größe', performer: 'Chor' }] }]],
    areaText: [[{ description: 'Aufnahme', copyright: null }]],
  };
  const tab = EditPlanLogic.plannedEntries(ed, noOps(), true)[0];
  assert.equal(EditPlanLogic.trackBaselineFor(ed, tab, 0, 0, 'title'), 'Größe');
  assert.equal(EditPlanLogic.areaTextBaselineFor(ed, tab, 0, 'description'), 'Aufnahme');
  const rows = [
    { buf: [{ tracksByArea: { 0: [{ title: '' }] } }], want: ['EnsureAreaTextChannels', 'SetTrackField 0 0 1 Title '] },
    { buf: [{ areaTextByArea: { 0: { description: '' } } }], want: ['EnsureAreaTextChannels', 'SetAreaTextField 0 0 Description '] },
    { buf: [{ tracksByArea: { 0: [{ title: '', performer: 'Chor' }] } }], want: ['EnsureAreaTextChannels', 'SetTrackField 0 0 1 Title '] },
    { buf: [{ tracksByArea: { 0: [{ title: 'Größe', performer: '' }] } }], want: ['EnsureAreaTextChannels', 'SetTrackField 0 0 1 Performer '] },
  ];
  for (const { buf, want } of rows) {
    const plan = EditPlanLogic.collectPlan(ed, noOps(), buf);
    assert.deepEqual(ops(plan), want, JSON.stringify(buf));
    assert.equal(EditPlanLogic.changeCount(plan, noOps()), want.length - 1, JSON.stringify(buf));
    // The review reads the clear against the text the box showed.
    const lines = EditPlanLogic.reviewLines(ed, plan);
    assert.ok(JSON.stringify(lines).includes(want[1].endsWith('Performer ') ? 'Chor' : want[1].startsWith('SetArea') ? 'Aufnahme' : 'Größe'), JSON.stringify(lines));
  }
});

test('an area finds a tab by its pair, its order of copies, or its one free channel', () => {
  const cases = [
    // [area list, disc list, tab index, want]
    [[], [EN, JA], 1, 1],
    [[JA, EN], [EN, JA], 0, 1],
    [[EN, EN], [EN, EN], 1, 1],
    [[EN], [EN, EN], 1, null],
    [[{ language: 'EN', charSet: 'Iso646' }], [EN], 0, 0],
    [[JA], [EN], 0, null],
    [[{ language: 'en', charSet: 'Big5' }], [EN], 0, 0],
    [[{ language: 'en', charSet: 'Big5' }, { language: 'en', charSet: 'GbChinese' }], [EN], 0, null],
  ];
  for (const [area, discs, tab, want] of cases) {
    const pair = discs[tab];
    assert.equal(DiscIdentity.areaChannelIndex(area, pair.language, pair.charSet, tab, discs), want, JSON.stringify([area, tab]));
  }
});

test('the unverified facts and what each choice calls', () => {
  const u = { editLine: 'e', backupLine: 'b', rollbackLine: 'r', isoPath: '/d.iso', backupPath: '/b', isoSizeExpected: 7 };
  assert.equal(EditPlanLogic.unverifiedSaveFacts({ message: 'm', unverified: u }), u);
  for (const e of ['text', null, undefined, { message: 'm' }, { unverified: { ...u, rollbackLine: '' } }])
    assert.equal(EditPlanLogic.unverifiedSaveFacts(e), null, JSON.stringify(e));
  assert.deepEqual(EditPlanLogic.unverifiedAction('recheck', u), { cmd: 'recheck_saved_iso', args: { isoPath: '/d.iso', expectedSize: 7 } });
  assert.deepEqual(EditPlanLogic.unverifiedAction('rollback', u), { cmd: 'backup_kind', args: { backupFolder: '/b' } });
  assert.equal(EditPlanLogic.unverifiedAction('leave', u), null);
});

test('small rules of the save', () => {
  assert.ok(EditPlanLogic.localeSwapNeedsTwoSaves(8, 1, 1));
  assert.ok(!EditPlanLogic.localeSwapNeedsTwoSaves(7, 1, 1));
  assert.ok(!EditPlanLogic.localeSwapNeedsTwoSaves(8, 1, 0));
  assert.ok(EditPlanLogic.saveAddsTrackText([{ op: 'SetTrackPhonetic', value: ' x ' }]));
  assert.ok(!EditPlanLogic.saveAddsTrackText([{ op: 'SetTrackField', value: '  ' }, { op: 'SetTrackIsrc', value: 'USABC0512345' }]));
});

test('a damaged master position names its box for the tab of that channel only', () => {
  const ed = disc();
  ed.masterText[1].damaged = [{ field: 'AlbumTitle', position: 3 }, { field: 'DiscArtistPhonetic', position: 4000 }, { field: 'NoSuchField', position: 9 }];
  assert.deepEqual(EditPlanLogic.damagedMasterKeys(ed, { sourceIndex: 1 }), [
    { key: 'albumTitle', position: 3 },
    { key: 'discArtistPhonetic', position: 4000 },
  ]);
  assert.deepEqual(EditPlanLogic.damagedMasterKeys(ed, { sourceIndex: 0 }), []);
  // A staged tab has no channel on the disc.
  assert.deepEqual(EditPlanLogic.damagedMasterKeys(ed, { sourceIndex: null }), []);
  assert.deepEqual(EditPlanLogic.damagedMasterKeys(null, { sourceIndex: 1 }), []);
});

test('edits not on screen are counted for the area that holds them', () => {
  const plan = {
    edits: [
      { op: 'SetTrackField', area: 0, track: 1, locale: 0, field: 'Title', value: 'on screen' },
      { op: 'SetTrackField', area: 1, track: 1, locale: 0, field: 'Title', value: 'other area' },
      { op: 'SetTrackPhonetic', area: 0, track: 2, locale: 1, field: 'TitlePhonetic', value: 'other tab' },
      { op: 'SetAreaTextField', area: 1, locale: 0, field: 'DescriptionPhonetic', value: 'phonetic: on screen for every area' },
      { op: 'SetAreaTextField', area: 1, locale: 0, field: 'Description', value: 'base of the other area' },
      { op: 'SetTrackIsrc', area: 0, track: 1, value: 'USABC0512345' },
      { op: 'SetTrackGenre', area: 1, track: 1, value: { table: 1, index: 3 } },
      { op: 'SetAreaWebLinks', area: 1, links: [null] },
      { op: 'SetAreaIndexMarks', area: 1, marks: [[]] },
      { op: 'SetTrackOffset', area: 1, value: 3 },
      { op: 'SetMasterTextField', locale: 1, field: 'AlbumTitle', value: 'x' },
    ],
  };
  assert.deepEqual(EditPlanLogic.hiddenAreaEdits(plan, 0, 0, 2), [1, 4]);
  // From the multichannel area the stereo edits of the same tab are hidden.
  assert.deepEqual(EditPlanLogic.hiddenAreaEdits(plan, 1, 0, 2), [3, 0]);
  assert.deepEqual(EditPlanLogic.hiddenAreaEdits({ edits: [] }, 0, 0, 2), [0, 0]);
});

test('every change that is not channel text is reviewed old → new', () => {
  const ed = {
    albumCatalog: 'ORV-1',
    discCatalog: '',
    discWeblink: null,
    date: { year: 2001, month: 0, day: 0 },
    albumSet: { sequence: 1, size: 1 },
    albumGenre: [{ table: 1, index: 5 }, { table: 0, index: 0 }],
    discGenre: [],
    areas: [{ kind: 'Stereo', trackOffset: 0 }, { kind: 'MultiChannel', trackOffset: 2 }],
    tracks: [[{ genre: { table: 2, index: 5 }, isrc: 'USABC0512345', indexMarks: [750] }, { indexMarks: [] }], []],
    trackWeblinks: [['https://a.example', null]],
  };
  const plan = {
    edits: [
      { op: 'SetTrackField', area: 0, track: 1, locale: 0, field: 'Title', value: 'not listed here' },
      { op: 'SetAlbumCatalogNumber', value: 'ORV-2' },
      { op: 'SetDiscCatalogNumber', value: 'D-1' },
      { op: 'SetDiscWebLink', value: 'https://disc.example' },
      { op: 'SetDiscDate', year: 2023, month: 2, day: 28 },
      { op: 'SetAlbumSet', sequence: 2, size: 3 },
      { op: 'SetAlbumGenre', value: [{ table: 1, index: 14 }, { table: 0, index: 0 }] },
      { op: 'SetTrackGenre', area: 0, track: 1, value: { table: 1, index: 29 } },
      { op: 'SetTrackIsrc', area: 0, track: 1, value: null },
      { op: 'SetAreaWebLinks', area: 0, links: ['https://a.example', 'https://b.example'] },
      { op: 'SetAreaIndexMarks', area: 0, marks: [[750], [375, 1500]] },
      { op: 'SetTrackOffset', area: 1, value: 0 },
    ],
  };
  assert.deepEqual(
    EditPlanLogic.fieldReviewLines(ed, plan).map((l) => [l.labelKey, l.kind, l.area, l.track, l.old, l.value]),
    [
      ['editor.catalogAlbum', 'text', undefined, undefined, 'ORV-1', 'ORV-2'],
      ['editor.catalogDisc', 'text', undefined, undefined, '', 'D-1'],
      ['editor.discWeblink', 'text', undefined, undefined, '', 'https://disc.example'],
      ['editor.date', 'date', undefined, undefined, { year: 2001, month: 0, day: 0 }, { year: 2023, month: 2, day: 28 }],
      ['editor.albumSet', 'set', undefined, undefined, { sequence: 1, size: 1 }, { sequence: 2, size: 3 }],
      ['editor.genreAlbum', 'genres', undefined, undefined, [{ table: 1, index: 5 }, { table: 0, index: 0 }], [{ table: 1, index: 14 }, { table: 0, index: 0 }]],
      ['track.genre', 'genre', 0, 1, { table: 2, index: 5 }, { table: 1, index: 29 }],
      ['track.isrc', 'text', 0, 1, 'USABC0512345', ''],
      // Only the link and the marks of the track that changed.
      ['track.weblink', 'text', 0, 2, '', 'https://b.example'],
      ['track.marks', 'marks', 0, 2, [], [375, 1500]],
      ['editor.trackOffset', 'number', 1, undefined, 2, 0],
    ],
  );
  assert.deepEqual(EditPlanLogic.fieldReviewLines(null, null), []);
});

// The store freezes every typed row and replaces only the one a key changes;
// the plan keeps the edits of the rows that stayed. Whatever is kept, the
// plan is the one built from scratch out of the same values unfrozen.
test('the plan kept between keys is the plan built afresh, whatever else changed', () => {
  const freeze = (v) => {
    if (v && typeof v === 'object') {
      for (const k of Object.keys(v)) freeze(v[k]);
      Object.freeze(v);
    }
    return v;
  };
  const thaw = (v) => JSON.parse(JSON.stringify(v));
  const fresh = (ed, localeOps, buf) => EditPlanLogic.collectPlan(thaw(ed), thaw(localeOps), thaw(buf));
  const ed = freeze(disc({ tracks: 4 }));
  const rows0 = [{ title: 'One' }, { title: 'Two', performer: 'P' }, undefined, { title: 'ja 4' }];
  let buf = freeze([{ tracksByArea: { 0: rows0 } }, { tracksByArea: { 1: [{ title: 'ソラ' }] } }]);
  let localeOps = freeze(noOps());
  const check = (why, editable = ed) => assert.deepEqual(EditPlanLogic.collectPlan(editable, localeOps, buf), fresh(editable, localeOps, buf), why);
  check('first build');
  check('the same again, every row kept');
  // One key in track 2 of the first tab: a new row object, the others the same.
  const typed = [...rows0];
  typed[1] = freeze({ ...rows0[1], title: 'Two!' });
  buf = freeze([{ tracksByArea: { 0: typed } }, buf[1]]);
  check('one row replaced');
  // A staged language and a header change move the channels the rows land in
  // and the set they are stored in, with the rows themselves unchanged.
  localeOps = freeze({ added: [{ language: [100, 101], charSet: 'Iso8859_1' }], removed: [], changed: {} });
  check('a language added');
  localeOps = freeze({ added: [], removed: [], changed: { 0: { language: 'en', charSet: 'RisShiftJis' } } });
  check('the first channel now double-byte');
  const plan = EditPlanLogic.collectPlan(ed, localeOps, buf);
  assert.ok(plan.edits.some((e) => e.op === 'SetTrackField' && e.value === 'Two!' && e.locale === 0));
  localeOps = freeze({ added: [], removed: [0], changed: {} });
  buf = freeze([buf[1]]);
  check('the first channel removed, the second tab now first');
  // Another disc with the same typed rows: read against its own texts.
  localeOps = freeze(noOps());
  buf = freeze([{ tracksByArea: { 0: typed } }]);
  const other = thaw(ed);
  other.tracks[0][0].textByLocale[0].title = 'One';
  check('another disc, whose first title is the one typed', freeze(other));
  assert.ok(!EditPlanLogic.collectPlan(freeze(other), localeOps, buf).edits.some((e) => e.value === 'One'));
  check('the first disc again');
  // The same row object under two tabs: each read against its own channel.
  const shared = freeze([{ title: 'ja 1' }]);
  buf = freeze([{ tracksByArea: { 0: shared } }, { tracksByArea: { 0: shared } }]);
  check('one row under two tabs');
  assert.deepEqual(ops(EditPlanLogic.collectPlan(ed, localeOps, buf)), ['EnsureAreaTextChannels', 'SetTrackField 0 0 1 Title ja 1']);
  // The same row object at two tracks and in both areas of one tab: each
  // place read against its own baseline (the first track of either area
  // already holds it) and written to its own place.
  const everywhere = freeze({ title: 'en 1' });
  buf = freeze([{ tracksByArea: { 0: [everywhere, everywhere], 1: [everywhere, everywhere] } }]);
  check('one row at two tracks in two areas');
  assert.deepEqual(ops(EditPlanLogic.collectPlan(ed, localeOps, buf)), [
    'EnsureAreaTextChannels',
    'SetTrackField 0 0 2 Title en 1',
    'SetTrackField 0 1 2 Title en 1',
  ]);
  // One row read first where its tab has no area channel, then, once a
  // language is added, against the channel that already holds its value.
  const twice = freeze({
    locales: [DE],
    masterText: [{ locale: 0, albumTitle: 'Zweideutig' }],
    areas: [{ kind: 'Stereo', locales: [{ language: 'de', charSet: 'RisShiftJis' }, { language: 'de', charSet: 'Iso646' }] }],
    tracks: [[{ textByLocale: [{ locale: 0, title: 'Japanisch' }, { locale: 1, title: 'Lateinisch' }] }]],
    areaText: [[{}, {}]],
  });
  buf = freeze([{ tracksByArea: { 0: [freeze({ title: 'Japanisch' })] } }]);
  check('a row where its tab has no channel', twice);
  localeOps = freeze({ added: [{ language: [100, 101], charSet: 'Iso646' }], removed: [], changed: {} });
  check('the same row once the channel holding its value is the tab\'s', twice);
  localeOps = freeze(noOps());
  // The kept edits are the plan's own: changing one changes no later plan.
  EditPlanLogic.collectPlan(ed, localeOps, buf).edits.forEach((e) => {
    e.value = 'changed by the caller';
  });
  check('after a caller changed its copy');
});

test('a tab whose area channel an added language takes over lands nowhere there, ', () => {
  // Swedish on the disc in ISO 8859-1, in its area in ISO 646 (the one
  // Swedish channel of the area, so the tab's). Adding Swedish in ISO 646
  // gives that area channel to the new tab; the old tab has none left.
  const SV1 = { language: 'sv', charSet: 'Iso8859_1' };
  const SV0 = { language: 'sv', charSet: 'Iso646' };
  const ed = {
    locales: [SV1, EN],
    masterText: [{ locale: 0, albumTitle: 'Sommar' }, { locale: 1, albumTitle: 'Summer' }],
    areas: [{ kind: 'Stereo', locales: [SV0, EN] }],
    tracks: [[{ textByLocale: [{ locale: 0, title: 'Natt' }, { locale: 1, title: 'Night' }] }]],
    areaText: [[{ description: 'Om' }, {}]],
  };
  const addSv = { added: [{ language: [0x73, 0x76], charSet: 'Iso646' }], removed: [], changed: {} };
  const rows = [
    { name: 'nothing staged', localeOps: noOps(), buf: [{ tracksByArea: { 0: [{ title: 'Dag' }] } }], nowhere: [false, false] },
    {
      name: 'typed under the old tab once Swedish in ISO 646 is added',
      localeOps: addSv,
      buf: [{ tracksByArea: { 0: [{ title: 'Dag' }] }, areaTextByArea: { 0: { description: 'Mer' } } }],
      nowhere: [true, false, false],
    },
    { name: 'cleared under the old tab: nothing is written', localeOps: addSv, buf: [{ tracksByArea: { 0: [{ title: '' }] } }], nowhere: [true, false, false] },
    { name: 'typed under the new tab: it lands in the area channel', localeOps: addSv, buf: [{}, {}, { tracksByArea: { 0: [{ title: 'Dag' }] } }], nowhere: [true, false, false] },
  ];
  for (const row of rows) {
    const working = EditPlanLogic.plannedEntries(ed, row.localeOps, true);
    assert.deepEqual(working.map((e) => EditPlanLogic.landsNowhere(ed, e, 0)), row.nowhere, `${row.name}: the boxes`);
  }
  // The disc's Swedish tab had the area channel the addition takes over.
  assert.equal(EditPlanLogic.hadAreaChannel(ed, 0, 0), true);
  // German on the disc in ISO 8859-1, twice in its area in other sets: which
  // one is the tab's is asked, so its text lands somewhere.
  const asked = {
    locales: [DE],
    masterText: [{ locale: 0, albumTitle: 'Zweideutig' }],
    areas: [{ kind: 'Stereo', locales: [{ language: 'de', charSet: 'RisShiftJis' }, { language: 'de', charSet: 'Iso646' }] }],
    tracks: [[{ textByLocale: [{ locale: 0, title: 'Japanisch' }, { locale: 1, title: 'Lateinisch' }] }]],
    areaText: [[{}, {}]],
  };
  const [tab] = EditPlanLogic.plannedEntries(asked, noOps(), true);
  assert.equal(EditPlanLogic.areaChannelOf(asked, tab, 0), null);
  assert.equal(EditPlanLogic.landsNowhere(asked, tab, 0), false);
});

test('a second copy of a pair lands nowhere in an area no save can give another copy, ', () => {
  // The k-th disc copy of a repeated pair writes to the k-th area copy, with
  // no other channel to fall back on: where the area holds fewer copies and
  // is not filled up from the disc's list, the later copy has none.
  const SV1 = { language: 'sv', charSet: 'Iso8859_1' };
  const SV0 = { language: 'sv', charSet: 'Iso646' };
  const FR = { language: 'fr', charSet: 'Iso8859_1' };
  const disc = (locales, areaLocales, titles) => ({
    locales,
    masterText: locales.map((_, locale) => ({ locale, albumTitle: 'Album' })),
    areas: [{ kind: 'Stereo', locales: areaLocales }],
    tracks: [[{ textByLocale: titles.map((title, locale) => ({ locale, title })) }]],
    areaText: [areaLocales.map(() => ({}))],
  });
  const add = (pair) => ({ added: [{ language: [...pair.language].map((c) => c.charCodeAt(0)), charSet: pair.charSet }], removed: [], changed: {} });
  const typedUnder = (slot) => Object.assign([{}, {}], { [slot]: { tracksByArea: { 0: [{ title: 'Dag' }] } } });
  const rows = [
    {
      name: 'the disc pair added again beside an area channel of another set: the addition takes the one copy made',
      ed: disc([SV1], [SV0], ['Natt']),
      localeOps: add(SV1),
      slot: 1,
      nowhere: [false, true],
    },
    {
      name: 'the disc pair added again to an area that also lists a language the disc does not',
      ed: disc([EN], [EN, FR], ['One', 'Un']),
      localeOps: add(EN),
      slot: 1,
      nowhere: [false, true],
    },
    {
      name: 'a pair the disc already names twice, once in a shorter area: the save adds the copy',
      ed: disc([EN, EN], [EN], ['One']),
      localeOps: noOps(),
      slot: 1,
      nowhere: [false, false],
    },
  ];
  for (const row of rows) {
    const working = EditPlanLogic.plannedEntries(row.ed, row.localeOps, true);
    assert.deepEqual(working.map((e) => EditPlanLogic.landsNowhere(row.ed, e, 0)), row.nowhere, `${row.name}: the boxes`);
    // No channel of this tab was taken over: it never had one there.
    assert.equal(EditPlanLogic.hadAreaChannel(row.ed, working[row.slot].sourceIndex, 0), false, `${row.name}: the reason`);
  }
});
