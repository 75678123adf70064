// The save's area-channel rules: reading the engine's refusal record, the
// question it turns into, moving the writes to the chosen area channel,
// remembered answers, two tabs writing one place, and a language change
// that needs two saves.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as AreaChannelLogic from '../../frontend/shared/area-channel-logic.js';
import * as PlanChannelLogic from '../../frontend/editor/plan-channel-logic.js';
import * as NewDiscLogic from '../../frontend/shared/new-disc-logic.js';

// The refusal record as the engine sends it (the contract rows of
// tests/data/engine_refusals.json hold one of each form from real discs).
const ambiguous = (area, language, candidates, tabs) => ({
  kind: 'AreaChannelAmbiguous',
  args: { area, language, candidates: candidates.map(([channel, charsetCode]) => ({ channel, charsetCode })), tabs },
});
const refusals = {
  choice: ambiguous(1, 'de', [[0, 1], [2, 3]], 1),
  choice_bytes: ambiguous(0, [32, 32], [[1, 2], [2, 1], [3, 6]], 0),
  contested: ambiguous(1, 'de', [[2, 3]], 2),
  per_tab: ambiguous(0, 'en', [[1, 2], [3, 3]], 2),
  per_tab_many: ambiguous(1, 'zh', [[0, 5], [1, 6], [4, 2]], 3),
};
const inArea = (refusal, area) => ({ ...refusal, args: { ...refusal.args, area } });
const inLanguage = (refusal, language) => ({ ...refusal, args: { ...refusal.args, language } });
const plain = (v) => JSON.parse(JSON.stringify(v));

test('the refusal is read into its question by the tabs and channels it names', () => {
  const asked = (r) => plain(AreaChannelLogic.areaChannelAsked(r));
  assert.deepEqual(asked(refusals.choice), { form: 'choice', area: 1, language: 'de', channels: [{ channel: 0, charset: 1 }, { channel: 2, charset: 3 }] });
  assert.deepEqual(asked(refusals.choice_bytes), {
    form: 'choice',
    area: 0,
    language: '[32, 32]',
    channels: [{ channel: 1, charset: 2 }, { channel: 2, charset: 1 }, { channel: 3, charset: 6 }],
  });
  assert.deepEqual(asked(refusals.contested), { form: 'contested', area: 1, language: 'de', tabs: 2, channel: { channel: 2, charset: 3 } });
  assert.deepEqual(asked(refusals.per_tab), { form: 'perTab', area: 0, language: 'en', tabs: 2, channels: [{ channel: 1, charset: 2 }, { channel: 3, charset: 3 }] });
  assert.equal(asked(refusals.per_tab_many).channels.length, 3);
  for (const [name, area, language] of [['choice', 1, 'de'], ['contested', 1, 'de'], ['per_tab', 0, 'en'], ['per_tab_many', 1, 'zh']])
    assert.deepEqual(plain(AreaChannelLogic.areaChannelRefusal(refusals[name])), { area, language }, name);
});

test('a form with too few channels, another kind, or no refusal at all asks nothing', () => {
  assert.equal(AreaChannelLogic.areaChannelAsked(ambiguous(1, 'de', [[2, 3]], 1)), null);
  assert.equal(AreaChannelLogic.areaChannelAsked(ambiguous(0, 'de', [], 2)), null);
  assert.equal(AreaChannelLogic.areaChannelAsked({ kind: 'CharacterNotInCharset', args: refusals.choice.args }), null);
  for (const odd of [null, undefined, 7, {}, '', 'area 1 declares language "de"', { kind: 'AreaChannelAmbiguous' }, { kind: 'AreaChannelAmbiguous', args: { area: 'x', tabs: 1 } }])
    assert.equal(AreaChannelLogic.areaChannelRefusal(odd), null);
});

// Disc: de/ISO 8859-1 and en/ISO 646; stereo area holds de in ISO 646 and RIS 506, and en in ISO 646.
const locales = [{ language: 'de', charSet: 'Iso8859_1' }, { language: 'en', charSet: 'Iso646' }];
const areas = [
  { kind: 'Stereo', trackCount: 3, locales: [{ language: 'de', charSet: 'Iso646' }, { language: 'de', charSet: 'RisShiftJis' }, { language: 'en', charSet: 'Iso646' }] },
  { kind: 'Multichannel', trackCount: 3, locales: [{ language: 'de', charSet: 'Iso8859_1' }] },
];
const title = (area, track, locale, value) => ({ op: 'SetTrackField', field: 'Title', value, area, track, locale });

test('the question names the tabs whose writes move, and only when a write would move', () => {
  const edits = [{ op: 'EnsureAreaTextChannels' }, title(0, 3, 0, 'Götter'), title(0, 1, 1, 'Gods')];
  const q = AreaChannelLogic.areaChannelQuestion(inArea(refusals.choice, 0), locales, edits, areas);
  assert.equal(q.kind, 'choice');
  assert.deepEqual(q.tabs, [0]);
  // The multichannel area holds de/ISO 8859-1 itself: the tab is placed by the engine.
  assert.equal(AreaChannelLogic.areaChannelQuestion(refusals.choice, locales, edits, areas), null);
  // Removing the language writes nothing to move.
  assert.equal(AreaChannelLogic.areaChannelQuestion(inArea(refusals.choice, 0), locales, [{ op: 'RemoveLocale', locale: 0 }], areas), null);
  const twoTabs = [...locales, { language: 'de', charSet: 'Iso646' }];
  const perTab = AreaChannelLogic.areaChannelQuestion(inLanguage(refusals.per_tab, 'de'), twoTabs, [title(0, 1, 0, 'A')], [{ locales: [{ language: 'de', charSet: 'RisShiftJis' }, { language: 'de', charSet: 'Big5' }] }]);
  assert.equal(perTab.kind, 'perTab');
  assert.deepEqual(perTab.tabs, [0]);
});

test('the question\'s sentence follows the engine\'s count of sets, not the number of tabs moved', () => {
  // de in three sets on the disc; the area holds de/ISO 646 itself, so two tabs move.
  const threeDe = [{ language: 'de', charSet: 'Iso8859_1' }, { language: 'de', charSet: 'Big5' }, { language: 'de', charSet: 'Iso646' }];
  const area = [{ trackCount: 3, locales: [{ language: 'de', charSet: 'Iso646' }] }, { trackCount: 3, locales: [{ language: 'de', charSet: 'Iso646' }, { language: 'x', charSet: 'Iso646' }, { language: 'de', charSet: 'RisShiftJis' }] }];
  const writes = [title(1, 0, 0, 'A'), title(1, 0, 1, 'B')];
  const three = AreaChannelLogic.areaChannelQuestion(ambiguous(1, 'de', [[2, 3]], 3), threeDe, writes, area);
  assert.deepEqual([three.kind, three.tabs.length], ['contested', 2]);
  assert.equal(AreaChannelLogic.areaChannelBodyKey(three), 'areaChannel.bodyContestedMany');
  // Two sets on the disc, one tab writing: still the sentence about two.
  const two = AreaChannelLogic.areaChannelQuestion(refusals.contested, locales.concat([{ language: 'de', charSet: 'Big5' }]), [title(1, 0, 0, 'A')], area);
  assert.equal(AreaChannelLogic.areaChannelBodyKey(two), 'areaChannel.bodyContested');
  const perTab = AreaChannelLogic.areaChannelQuestion(inLanguage(refusals.per_tab, 'de'), [...locales, { language: 'de', charSet: 'Iso646' }], [title(0, 1, 0, 'A')], [{ locales: [{ language: 'de', charSet: 'RisShiftJis' }, { language: 'de', charSet: 'Big5' }] }]);
  assert.equal(AreaChannelLogic.areaChannelBodyKey(perTab), 'areaChannel.bodyPerTab');
  assert.equal(AreaChannelLogic.areaChannelBodyKey({ ...perTab, perTab: { ...perTab.perTab, tabs: 3 } }), 'areaChannel.bodyPerTabMany');
  assert.equal(AreaChannelLogic.areaChannelBodyKey({ kind: 'choice' }), 'areaChannel.body');
  assert.equal(AreaChannelLogic.areaChannelBodyKey(null), null);
});

test('a save that renumbers the channels, a "bring to standard" included, forgets the remembered answers', () => {
  const picks = { '0/de': 1 };
  for (const op of ['NormalizeEmptyTextChannels', 'AddLocale', 'RemoveLocale', 'SetLocaleHeader'])
    assert.deepEqual(AreaChannelLogic.areaChannelPicksAfterSave(picks, [{ op }, title(0, 1, 0, 'A')]), {}, op);
  assert.deepEqual(AreaChannelLogic.areaChannelPicksAfterSave(picks, [{ op: 'EnsureAreaTextChannels' }, title(0, 1, 0, 'A')]), picks);
});

test('after EnsureAreaTextChannels a tab whose pair the step adds has its own channel', () => {
  const shortArea = [{ trackCount: 2, locales: [{ language: 'de', charSet: 'Iso646' }] }];
  const disc = [{ language: 'de', charSet: 'Iso646' }, { language: 'de', charSet: 'Iso8859_1' }];
  assert.deepEqual(AreaChannelLogic.areaLocalesOf(shortArea, 0, disc, [{ op: 'EnsureAreaTextChannels' }]), disc);
  assert.deepEqual(AreaChannelLogic.tabsWithoutTheirOwn(disc, 'de', AreaChannelLogic.areaLocalesOf(shortArea, 0, disc, [{ op: 'EnsureAreaTextChannels' }])), []);
  assert.deepEqual(AreaChannelLogic.tabsWithoutTheirOwn(disc, 'de', AreaChannelLogic.areaLocalesOf(shortArea, 0, disc, [])), [1]);
  assert.deepEqual(AreaChannelLogic.areaLocalesOf([{ trackCount: 0, locales: [] }], 0, disc, [{ op: 'EnsureAreaTextChannels' }]), []);
  assert.equal(AreaChannelLogic.areaLocalesOf([], 0, disc, []), undefined);
});

test('retargeting moves only the named tabs\' writes into the area, in place', () => {
  const master = { op: 'SetMasterTextField', field: 'AlbumTitle', value: 'X', locale: 0 };
  const edits = [master, title(0, 2, 0, 'Zwei'), title(0, 2, 1, 'Two'), title(1, 2, 0, 'Zwei'), { op: 'SetAreaTextField', field: 'Copyright', value: 'C', area: 0, locale: 0 }, { op: 'SetTrackPhonetic', field: 'TitlePhonetic', value: 'p', area: 0, track: 1, locale: 0 }];
  const out = AreaChannelLogic.retargetToAreaChannel(edits, 0, 1, [0]);
  assert.equal(out.length, edits.length);
  assert.equal(out[0], master);
  assert.deepEqual(out[1], { op: 'SetTrackFieldInAreaChannel', area: 0, track: 2, area_locale: 1, field: 'Title', value: 'Zwei' });
  assert.equal(out[2], edits[2]);
  assert.equal(out[3], edits[3]);
  assert.deepEqual(out[4], { op: 'SetAreaTextFieldInAreaChannel', area: 0, area_locale: 1, field: 'Copyright', value: 'C' });
  assert.deepEqual(out[5], { op: 'SetTrackPhoneticInAreaChannel', area: 0, track: 1, area_locale: 1, field: 'TitlePhonetic', value: 'p' });
  assert.deepEqual(AreaChannelLogic.retargetToAreaChannel(edits, 0, 1), edits);
});

test('remembered answers re-address later saves until the languages change', () => {
  const edits = [title(0, 1, 0, 'Eins'), title(0, 1, 1, 'One'), title(1, 1, 0, 'Eins')];
  const picks = { [AreaChannelLogic.areaChannelPickKey(0, 'de')]: 1, '0/en#x': 0, nonsense: 2, 'a/de': 0 };
  const out = AreaChannelLogic.applyAreaChannelPicks(edits, picks, locales, areas);
  assert.equal(out[0].op, 'SetTrackFieldInAreaChannel');
  assert.equal(out[0].area_locale, 1);
  assert.equal(out[1], edits[1]);
  assert.equal(out[2], edits[2]);
  assert.deepEqual(AreaChannelLogic.applyAreaChannelPicks([...edits, { op: 'AddLocale', language: 'ja', char_set: 'RisShiftJis' }], picks, locales, areas).slice(0, 3), edits);
  // A per-tab answer moves that tab only.
  const twoDe = [{ language: 'de', charSet: 'Iso8859_1' }, { language: 'de', charSet: 'Big5' }];
  const both = [title(0, 1, 0, 'A'), title(0, 1, 1, 'B')];
  const perTab = AreaChannelLogic.applyAreaChannelPicks(both, { [AreaChannelLogic.areaChannelPickKey(0, 'de', 1)]: 0 }, twoDe, areas);
  assert.equal(perTab[0], both[0]);
  assert.equal(perTab[1].area_locale, 0);
  assert.equal(AreaChannelLogic.areaChannelPickKey(1, 'de', 2), '1/de#2');
  assert.deepEqual(NewDiscLogic.areaChannelPickAfter({ '0/de': 1 }, 'open'), {});
  assert.deepEqual(NewDiscLogic.areaChannelPickAfter({ '0/de': 1 }, 'languages'), {});
  assert.deepEqual(NewDiscLogic.areaChannelPickAfter({ '0/de': 1 }, 'saved'), { '0/de': 1 });
});

test('two tabs writing different values into one area channel collide; one value does not', () => {
  const before = [title(0, 3, 0, 'Götter'), title(0, 3, 2, 'Goetter'), title(0, 3, 2, 'Goetter')];
  const after = AreaChannelLogic.retargetToAreaChannel(before, 0, 1, [0, 2]);
  const hits = AreaChannelLogic.areaChannelCollisions(after, before);
  assert.equal(hits.length, 1);
  assert.deepEqual(hits[0], { area: 0, channel: 1, track: 3, field: 'Title', op: 'SetTrackFieldInAreaChannel', values: ['Götter', 'Goetter'], tabs: [{ locale: 0, value: 'Götter' }, { locale: 2, value: 'Goetter' }] });
  assert.deepEqual(AreaChannelLogic.areaChannelCollisionTabs(hits[0], ['de - ISO 8859-1', 'en - ISO 646', 'de - RIS 506']), [
    { label: 'de - ISO 8859-1', value: 'Götter' },
    { label: 'de - RIS 506', value: 'Goetter' },
  ]);
  assert.equal(AreaChannelLogic.areaChannelCollisionTabs(hits[0], ['de', 'en', 'de']), null);
  assert.equal(AreaChannelLogic.areaChannelCollisionTabs(hits[0], ['de']), null);
  assert.equal(AreaChannelLogic.areaChannelCollisionWhyKey([{}, {}]), 'save.areaChannelCollisionWhyTwo');
  assert.equal(AreaChannelLogic.areaChannelCollisionWhyKey(null), 'save.areaChannelCollisionWhyMany');
  // Tabs unknown when the plan as typed does not line up.
  assert.equal(AreaChannelLogic.areaChannelCollisions(after, after)[0].tabs, null);
  const same = [title(0, 3, 0, 'Götter'), title(0, 3, 2, 'Götter')];
  assert.deepEqual(AreaChannelLogic.areaChannelCollisions(AreaChannelLogic.retargetToAreaChannel(same, 0, 1, [0, 2]), same), []);
  // Writes still addressed by tab are the engine's to place.
  assert.deepEqual(AreaChannelLogic.areaChannelCollisions(before, before), []);
});

test('a collision is placed by its field label, shown track number and Russian gender', () => {
  const rows = [
    [{ field: 'Title', track: 3 }, 2, { key: 'save.areaChannelCollisionTrack', labelKey: 'track.title', gender: 'n', track: '05' }],
    [{ field: 'ExtraMessage', track: 1 }, 0, { key: 'save.areaChannelCollisionTrack', labelKey: 'track.extraMessage', gender: 'n', track: '01' }],
    [{ field: 'TitlePhonetic', track: 1, op: 'SetTrackPhoneticInAreaChannel' }, 0, { key: 'save.areaChannelCollisionTrack', labelKey: 'track.titlePh', gender: 'n', track: '01' }],
    [{ field: 'Composer', track: 12 }, 0, { key: 'save.areaChannelCollisionTrack', labelKey: 'track.composer', gender: 'm', track: '12' }],
    [{ field: 'CopyrightPhonetic' }, 0, { key: 'save.areaChannelCollisionArea', labelKey: 'area.copyrightPh', gender: 'pl' }],
    [{ field: 'Description' }, 0, { key: 'save.areaChannelCollisionArea', labelKey: 'area.description', gender: 'n' }],
  ];
  for (const [hit, offset, want] of rows) assert.deepEqual(AreaChannelLogic.areaChannelCollisionPlace(hit, offset), want, hit.field);
});

test('a save that changes a tab\'s language and meets the refusal is done in two saves', () => {
  const edits = [
    { op: 'SetLocaleHeader', locale: 1, language: 'DE', char_set: 'Iso646' },
    { op: 'EnsureAreaTextChannels' },
    title(0, 2, 1, 'Zwei'),
    { op: 'SetAreaTextField', field: 'Copyright', value: 'C', area: 1, locale: 1 },
    title(0, 1, 0, 'Eins'),
    { op: 'SetMasterTextField', field: 'AlbumTitle', value: 'X', locale: 1 },
  ];
  const steps = AreaChannelLogic.languageChangeSaveSteps(refusals.choice, locales, edits, (area) => (area === 0 ? 4 : 0));
  assert.deepEqual(steps, {
    changedTabs: [1],
    areas: [0, 1],
    groups: [
      { tab: 1, items: [{ area: 0, labelKey: 'track.title', track: '06', value: 'Zwei' }, { area: 1, labelKey: 'area.copyright', track: undefined, value: 'C' }] },
      { tab: 0, items: [{ area: 0, labelKey: 'track.title', track: '05', value: 'Eins' }] },
    ],
  });
  assert.equal(AreaChannelLogic.languageChangeSaveSteps(refusals.choice, locales, edits.slice(1), () => 0), null);
  assert.equal(AreaChannelLogic.languageChangeSaveSteps({ kind: 'Other', args: {} }, locales, edits, () => 0), null);
  assert.equal(AreaChannelLogic.languageChangeSaveSteps(refusals.choice, locales, [edits[0]], () => 0), null);
});

test('bringing to standard declares again the languages text was typed in and renumbers', () => {
  const disc = [{ language: 'en', charSet: 'Iso646' }, { language: 'de', charSet: 'Iso8859_1' }, { language: 'ja', charSet: 'RisShiftJis' }];
  const edits = [
    { op: 'SetLocaleHeader', locale: 2, language: 'ja', char_set: 'Iso8859_1' },
    { op: 'AddLocale', language: 'fr', char_set: 'Iso8859_1' },
    { op: 'SetMasterTextField', field: 'AlbumTitle', value: 'A', locale: 0 },
    title(0, 1, 2, 'T'),
    { op: 'SetMasterTextField', field: 'AlbumTitle', value: 'F', locale: 3 },
    { op: 'RemoveLocale', locale: 1 },
    { op: 'SetDiscDate', year: 2020 },
    { op: 'NormalizeEmptyTextChannels' },
  ];
  assert.deepEqual(PlanChannelLogic.planForNormalizing(edits, disc), [
    { op: 'NormalizeEmptyTextChannels' },
    { op: 'AddLocale', language: 'en', char_set: 'Iso646' },
    { op: 'AddLocale', language: 'ja', char_set: 'Iso8859_1' },
    { op: 'AddLocale', language: 'fr', char_set: 'Iso8859_1' },
    { op: 'SetMasterTextField', field: 'AlbumTitle', value: 'A', locale: 0 },
    title(0, 1, 1, 'T'),
    { op: 'SetMasterTextField', field: 'AlbumTitle', value: 'F', locale: 2 },
    { op: 'SetDiscDate', year: 2020 },
  ]);
  assert.equal(PlanChannelLogic.planForNormalizing([{ op: 'SetTrackFieldInAreaChannel', area: 0, track: 1, area_locale: 0, field: 'Title', value: 'x' }], disc), null);
  assert.equal(PlanChannelLogic.planForNormalizing([{ op: 'SetTrackIsrc', locale: 1 }], disc), null);
});

test('the texts detection judges are the selected channel\'s, else the whole plan\'s', () => {
  const plan = {
    edits: [
      { op: 'EnsureAreaTextChannels' },
      { op: 'SetMasterTextField', field: 'AlbumTitle', value: 'ソラ', locale: 1 },
      title(0, 1, 1, 'ソラ'),
      title(0, 2, 1, ''),
      title(0, 1, 0, 'Sky'),
      { op: 'SetAreaTextField', field: 'Copyright', value: '©', area: 0, locale: 1 },
      { op: 'SetTrackIsrc', area: 0, track: 1, value: 'JPK120400001' },
    ],
  };
  assert.deepEqual(PlanChannelLogic.planLocaleTexts(plan, 1), ['ソラ', '©']);
  assert.deepEqual(PlanChannelLogic.planLocaleTexts(plan, 0), ['Sky']);
  assert.deepEqual(PlanChannelLogic.planLocaleTexts(plan, 5), ['ソラ', 'Sky', '©']);
  assert.deepEqual(PlanChannelLogic.planLocaleTexts(plan, null), ['ソラ', 'Sky', '©']);
  assert.deepEqual(PlanChannelLogic.planLocaleTexts(null, 0), []);
});

test('a refusal of texts together is settled by what each text is by itself', () => {
  // Detector replies as detect_charset gives them, cut to what is read here.
  const decided = (charset) => ({ noSingleCharset: false, unsupportedScript: false, charset, confidence: 'High' });
  const cyrillic = { noSingleCharset: false, unsupportedScript: true, badChars: ['З'] };
  const mixed = { noSingleCharset: true, mixedScripts: true, badChars: [] };
  const nowhere = { noSingleCharset: true, mixedScripts: false, badChars: ['\u{1F3B5}'] };
  const rows = [
    // [why, joined reply, each text's reply, what the card acts on]
    ['a Cyrillic title beside a Latin-1 one: the Cyrillic card', mixed, [decided('Iso8859_1'), cyrillic], cyrillic],
    ['Cyrillic wins over a text no set holds', mixed, [nowhere, cyrillic], cyrillic],
    ['a text no set holds by itself gives its own reason', mixed, [decided('Iso8859_1'), nowhere], nowhere],
    ['kana and hangul each fit a set, together none', mixed, [decided('RisShiftJis'), decided('KscKorean')], { ...mixed, textsApart: true }],
    ['one text: its verdict is the joined one', mixed, [mixed], mixed],
    ['a decided reply stays', decided('Iso8859_1'), [decided('Iso8859_1'), decided('Iso646')], decided('Iso8859_1')],
    ['a joined Cyrillic reply stays', cyrillic, [cyrillic, decided('Iso646')], cyrillic],
    ['no replies of each: the joined one', mixed, undefined, mixed],
  ];
  for (const [why, joined, each, want] of rows) assert.deepEqual(PlanChannelLogic.judgedTexts(joined, each), want, why);
});

test('a channel created for typed text takes the first disc-level text its set surely holds, and none when it has its own', () => {
  const first = { albumTitle: '', albumArtist: 'Café Trio', discTitle: 'Latin Only', discArtist: 'Band' };
  const take = (typed, from, to, master = first) => PlanChannelLogic.discTextForNewChannel(typed, master, from, to);
  const rows = [
    // [typed master, first set, target set, expected]
    [{}, 'Iso646', 'RisShiftJis', { field: 'DiscTitle', key: 'discTitle', value: 'Latin Only' }],
    [{}, 'Iso8859_1', 'RisShiftJis', { field: 'DiscTitle', key: 'discTitle', value: 'Latin Only' }],
    [{}, 'Iso8859_1', 'Iso8859_1Esc', { field: 'AlbumArtist', key: 'albumArtist', value: 'Café Trio' }],
    [{}, 'Iso8859_1', 'Iso8859_1', { field: 'AlbumArtist', key: 'albumArtist', value: 'Café Trio' }],
    [{}, 'Iso8859_1', 'Iso646', { field: 'DiscTitle', key: 'discTitle', value: 'Latin Only' }],
    [{ albumTitle: '' }, 'Iso646', 'KscKorean', { field: 'DiscTitle', key: 'discTitle', value: 'Latin Only' }],
    // What moves in carries a disc-level text: nothing is taken.
    [{ discCopyright: 'ひかり' }, 'Iso646', 'RisShiftJis', null],
    // A phonetic text is not disc-level text the engine counts.
    [{ albumTitlePhonetic: 'ヒカリ' }, 'Iso646', 'RisShiftJis', { field: 'DiscTitle', key: 'discTitle', value: 'Latin Only' }],
  ];
  for (const [typed, from, to, want] of rows) assert.deepEqual(take(typed, from, to), want, `${JSON.stringify(typed)} ${from} → ${to}`);
  // Nothing the set surely holds, or nothing at all: null.
  assert.equal(take({}, 'Iso8859_1', 'RisShiftJis', { albumTitle: 'Façade', discTitle: 'Über' }), null);
  assert.equal(take({}, 'Iso646', 'RisShiftJis', {}), null);
  assert.equal(take(null, 'Iso646', 'RisShiftJis', null), null);
  // A control character is not taken across sets.
  assert.equal(take({}, 'Iso646', 'RisShiftJis', { albumTitle: 'A\u0007B' }), null);
});

test('a detected Latin channel keeps the tab language, and a tab already in that set is told as such', () => {
  const rows = [
    // [detector's answer, the tab, the channel created, whether the tab already is it]
    [{ charset: 'Iso8859_1', language: 'en' }, { language: 'nl', charSet: 'Iso646' }, 'nl Iso8859_1', false],
    [{ charset: 'Iso8859_1', language: 'en' }, { language: 'nl', charSet: 'Iso8859_1' }, 'nl Iso8859_1', true],
    [{ charset: 'Iso646', language: 'en' }, { language: 'SV', charSet: 'Iso8859_1' }, 'sv Iso646', false],
    [{ charset: 'RisShiftJis', language: 'ja' }, { language: 'en', charSet: 'Iso646' }, 'ja RisShiftJis', false],
    [{ charset: 'RisShiftJis', language: 'ja' }, { language: 'ja', charSet: 'RisShiftJis' }, 'ja RisShiftJis', true],
    [{ charset: 'KscKorean', language: 'ko' }, { language: 'ja', charSet: 'KscKorean' }, 'ko KscKorean', false],
    [{ charset: 'Iso8859_1', language: 'en' }, null, 'en Iso8859_1', false],
    [{ charset: 'Iso8859_1', language: 'en' }, { language: '', charSet: 'Iso8859_1' }, 'en Iso8859_1', false],
  ];
  for (const [found, tab, want, same] of rows) {
    const got = PlanChannelLogic.detectedChannel(found, tab);
    assert.deepEqual([`${got.language} ${got.charSet}`, got.same], [want, same], JSON.stringify([found, tab]));
  }
});

test('Latin text under a tab of a double-byte set goes to the tab whose set holds it, or asks the language', () => {
  const bilingual = [
    { language: 'ja', charSet: 'RisShiftJis' },
    { language: 'en', charSet: 'Iso8859_1' },
  ];
  const rows = [
    // [detector's answer, the tab, the working tabs, the channel (language null: asked), an existing tab]
    [{ charset: 'Iso8859_1', language: 'en' }, bilingual[0], bilingual, 'en Iso8859_1', true],
    [{ charset: 'Iso646', language: 'en' }, bilingual[0], bilingual, 'en Iso8859_1', true],
    [{ charset: 'Iso8859_1', language: 'en' }, bilingual[0], [bilingual[0], { language: 'en', charSet: 'Iso646' }], 'null Iso8859_1', false],
    [{ charset: 'Iso8859_1', language: 'en' }, { language: 'ko', charSet: 'KscKorean' }, [{ language: 'ko', charSet: 'KscKorean' }], 'null Iso8859_1', false],
    // A Latin tab keeps its language, a kana text still names its own.
    [{ charset: 'Iso8859_1', language: 'en' }, { language: 'nl', charSet: 'Iso646' }, bilingual, 'nl Iso8859_1', false],
    [{ charset: 'RisShiftJis', language: 'ja' }, bilingual[1], bilingual, 'ja RisShiftJis', false],
  ];
  for (const [found, tab, tabs, want, existing] of rows) {
    const got = PlanChannelLogic.detectedChannel(found, tab, tabs);
    assert.deepEqual([`${got.language} ${got.charSet}`, got.existing, got.same], [want, existing, false], JSON.stringify([found, tab, tabs]));
  }
});
