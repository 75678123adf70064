// The window's words and cards for a refusal, by its kind and values.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as RefusalLogic from '../../frontend/editor/refusal-logic.js';

// Area 0 is stereo and area 1 multichannel; sets are named by code.
const names = { area: (i) => (i === 0 ? 'Stereo' : 'Multichannel'), charset: (n) => `set ${n}` };
const plain = (v) => JSON.parse(JSON.stringify(v));
const line = (kind, args, factOnly = false) => plain(RefusalLogic.refusalLine({ kind, args }, 'the back end says so', factOnly, names));
const char = (field, locale = null) => ({ field, character: '№', charsetCode: 2, locale, catalogNumber: field.includes('Catalog') });

test('each kind with the window\'s own words gets them, with the values it carries', () => {
  const rows = [
    ['CharacterNotInCharset', char('Album_Title'), false, 'save.charErr', { ch: '№', cs: 'set 2' }],
    ['CharacterNotInCharset', char('TrackText.Title', 1), true, 'save.charFact', { ch: '№', cs: 'set 2' }],
    ['CharacterNotInCharset', char('Album_Catalog_Number'), false, 'save.charErrCatalog', { ch: '№' }],
    ['EmptyTextChannelsRequireNormalizeFirst', { area: 0 }, false, 'save.normalizeErr', {}],
    ['NonStandardTextCannotNormalize', {}, false, 'save.normalizeCarriesTextErr', {}],
    ['RequiredRegionMissing', { what: 'TrackText (TOC-1)', region: 'noTrackTextBlock' }, false, 'save.noTrackTextBlock', {}],
    ['RequiredRegionMissing', { what: 'TrackText (TOC-2 mirror)', region: 'brokenMirror' }, false, 'save.brokenMirror', {}],
    ['TrackTextUnreadable', { area: 1 }, false, 'save.trackTextUnreadable', {}],
    ['AliasedPositionsRequireRepairFirst', {}, false, 'save.aliasedErr', {}],
    ['MasterChannelHasNoText', {}, false, 'err.masterChannelNoText', {}],
    ['AreaChannelAmbiguous', { area: 1, language: 'ja', candidates: [], tabs: 1 }, false, 'save.areaChannelUndecided', { area: 'Multichannel', lang: 'ja' }],
    ['AreaChannelAmbiguous', { area: 0, language: [32, 32], candidates: [], tabs: 2 }, false, 'save.areaChannelUndecided', { area: 'Stereo', lang: '[32, 32]' }],
  ];
  for (const [kind, args, factOnly, key, want] of rows) assert.deepEqual(line(kind, args, factOnly), { key, args: want }, `${kind} ${key}`);
});

test('every other refusal shows the back end\'s sentence as it came', () => {
  for (const [kind, args] of [['InvalidIsrc', { value: 'USABC05' }], ['RequiredRegionMissing', { what: 'Manuf', region: 'other' }], ['Other', {}], ['NoSuchKind', {}], ['toString', {}]])
    assert.deepEqual(line(kind, args), { text: 'the back end says so' }, kind);
  assert.deepEqual(plain(RefusalLogic.refusalLine(null, null, false, names)), { text: '' });
});

test('the record is read from a reply or a refused call, and nothing else', () => {
  const record = { kind: 'TrackTextUnreadable', args: { area: 1 } };
  assert.deepEqual(plain(RefusalLogic.refusalOf({ refused: 'x', refusal: record })), record);
  assert.deepEqual(plain(RefusalLogic.refusalOf({ message: 'x', refusal: { kind: 'Other' } })), { kind: 'Other', args: {} });
  for (const odd of [null, 'a sentence', { refusal: null }, { refusal: { args: {} } }, { refusal: 'Other' }, { refusal: { kind: 7 } }])
    assert.equal(RefusalLogic.refusalOf(odd), null);
  assert.equal(RefusalLogic.refusalLocale({ kind: 'CharacterNotInCharset', args: char('x', 3) }), 3);
  assert.equal(RefusalLogic.refusalLocale({ kind: 'CharacterNotInCharset', args: char('x') }), null);
  assert.equal(RefusalLogic.refusalLocale({ kind: 'InvalidIsrc', args: { locale: 3 } }), null);
});

test('the card follows the kind, unless the plan already holds its cure', () => {
  const none = () => false;
  const yes = () => true;
  const rows = [
    [{ kind: 'EmptyTextChannelsRequireNormalizeFirst', args: {} }, none, yes, 'normalize'],
    [{ kind: 'EmptyTextChannelsRequireNormalizeFirst', args: {} }, (op) => op === 'NormalizeEmptyTextChannels', yes, null],
    [{ kind: 'AliasedPositionsRequireRepairFirst', args: {} }, none, yes, 'repair'],
    [{ kind: 'AliasedPositionsRequireRepairFirst', args: {} }, (op) => op === 'RepairAliasedPositions', yes, null],
    [{ kind: 'CharacterNotInCharset', args: char('Album_Title') }, none, yes, 'charset'],
    [{ kind: 'CharacterNotInCharset', args: char('Album_Title') }, none, none, null],
    [{ kind: 'CharacterNotInCharset', args: char('Album_Catalog_Number') }, none, yes, null],
    [{ kind: 'InvalidIsrc', args: {} }, none, yes, null],
    [null, none, yes, null],
  ];
  for (const [refusal, holds, onTab, want] of rows) assert.equal(RefusalLogic.cardKind(refusal, holds, onTab), want, JSON.stringify(refusal));
});
