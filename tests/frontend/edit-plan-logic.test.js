'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const EditPlanLogic = require('../../frontend/edit-plan-logic.js');
const DiscIdentity = require('../../frontend/disc-identity-logic.js');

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
  const lines = EditPlanLogic.reviewLines(ed, localeOps, plan).map((l) => `${l.field} ${l.area ?? '-'} ${l.old} -> ${l.value}`);
  assert.deepEqual(lines, ['AlbumTitle - album en -> New', 'Title 1 ja 1 -> ja one!']);
  assert.equal(EditPlanLogic.changeCount(plan, localeOps), 2);
  assert.equal(EditPlanLogic.changeCount({ edits: [] }, { added: [EN], removed: [1, 2], changed: {} }), 2);
  const marks = { op: 'SetAreaIndexMarks', area: 0, marks: [[75]] };
  assert.equal(EditPlanLogic.changeCount({ edits: [marks, { ...marks, area: 1 }, { op: 'EnsureAreaTextChannels' }] }, {}), 2);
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
