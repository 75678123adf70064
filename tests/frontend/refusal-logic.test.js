'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const RefusalLogic = require('../../frontend/refusal-logic.js');

// Area 0 is stereo and area 1 multichannel; sets are named by code.
const names = { area: (i) => (i === 0 ? 'Stereo' : 'Multichannel'), charset: (n) => `set ${n}` };
const friendly = (raw, factOnly) => JSON.parse(JSON.stringify(RefusalLogic.friendlyEditError(raw, factOnly, names)));

test('every refusal a person can reach is worded by the window', () => {
  const rows = [
    ["edit #0 in plan failed: character '№' cannot be encoded in charset code 2 (field AlbumTitle)", false, 'save.charErr', { ch: '№', cs: 'set 2' }],
    ["character '№' cannot be encoded in charset code 2 (field AlbumTitle) (language 1)", true, 'save.charFact', { ch: '№', cs: 'set 2' }],
    ["character 'é' cannot be encoded in charset code 1 (field AlbumCatalogNumber)", false, 'save.charErrCatalog', { ch: 'é' }],
    ["character 'Ж' cannot be encoded in charset code 1", false, 'save.charErr', { ch: 'Ж', cs: 'set 1' }],
    ['the disc declares an empty text channel - bring the disc to standard first', false, 'save.normalizeErr', {}],
    ['the disc carries other text, so it cannot be brought to standard automatically', false, 'save.normalizeCarriesTextErr', {}],
    ['Required TrackText (TOC-1) region is missing from the disc model', false, 'save.noTrackTextBlock', {}],
    ['area 0 HAS A TRACK TITLE TABLE, BUT THE PROGRAM CANNOT READ IT, so track titles cannot be edited', false, 'save.trackTextUnreadable', {}],
    ['required AreaToc (TOC-2 mirror) region is missing from the disc model', false, 'save.brokenMirror', {}],
    ['required IsrcGenreList region is missing from the disc model', false, 'save.brokenMirror', {}],
    ['area 1 declares a used text channel with no title or area text, which would make the disc', false, 'err.strandedChannel', { area: 'Multichannel' }],
    ['area 1: the last per-track title was cleared - the title table cannot be left empty', false, 'err.trackTextTableEmptied', { area: 'Multichannel' }],
    ['A language has no disc-level text', false, 'err.masterChannelNoText', {}],
    ['fields share bytes - run a RepairAliasedPositions edit first', false, 'save.aliasedErr', {}],
    ['cannot add another text field to track 3 - it already has 10 text item(s), and the spec maximum', false, 'save.overCapErr', { track: '3', n: 10 }],
    ['refused: the spec maximum is 10 items per track per text channel', false, 'save.overCapErrGeneric', {}],
    ['invalid Disc_Date: year = 2023, month = 2, day = 29', false, 'err.invalidDate', { year: '2023', month: '2', day: '29' }],
    ['invalid Album_Set: size = 1, sequence = 2', false, 'err.invalidAlbumSet', { size: '1', sequence: '2' }],
    ['"a\\"b\\\\c\\nd\\u{7}" is not a valid 12-character ISRC (ISO 3901 format CCXXXYYNNNNN)', false, 'err.invalidIsrc', { value: 'a"b\\c\nd\u0007' }],
    ['repair would push the heap to 2100 bytes - exceeds the spec maximum of 1984 bytes; cannot de-alias', false, 'err.repairExceedsHeap', { used: 2100, budget: 1984 }],
    ['cannot add locale - disc already has the spec maximum of 8 text channel(s)', false, 'err.localeLimitReached', { current: 8 }],
    ['cannot add/remove a locale - area 0 has tracks (AreaToc.track_count > 0) but its TrackText block', false, 'err.opaqueTrackText', { area: 'Stereo' }],
    ['required Manuf region is missing from the disc model', false, 'err.requiredRegionMissing', { what: 'Manuf' }],
    ['the backup Area TOC (TOC-2) of area 2 could not be brought into agreement with the main one', false, 'err.mirrorRepairIncomplete', { area: 'Multichannel' }],
    ['the backup Area TOC (TOC-2) slot is too small to rebuild', false, 'err.mirrorSlotTooSmall', {}],
    ['the Manuf_Info region declares an implausible size (99999999 bytes) - this image is damaged', false, 'err.regionImplausiblyLarge', { bytes: 99999999 }],
    ['the Area TOC list region declares an implausible size (5 bytes) - this image is damaged', false, 'err.regionImplausiblyLarge', { bytes: 5 }],
    ['the source image could not be read while repairing it', false, 'err.sourceImageUnreadable', {}],
    ['area 1 declares language "ja" in more than one character set and in none of them: channel 0 (character set 3), channel 1 (character set 4)', false, 'save.areaChannelUndecided', { area: 'Multichannel', lang: 'ja' }],
    ['the disc declares language en in 2 character sets and area 0 declares it once, in another one: channel 1 (character set 6)', false, 'save.areaChannelUndecided', { area: 'Stereo', lang: 'en' }],
    ['the disc declares language [32, 32] in 2 character sets and area 1 declares it in 2 others (channel 0 (character set 5), channel 2 (character set 6)), so', false, 'save.areaChannelUndecided', { area: 'Multichannel', lang: '[32, 32]' }],
    ['the character set of text channel "de" (Character_Set_Code 9) cannot be worked out: its text does not', false, 'err.setLocaleNoSingleByteFit', { lang: 'de', cs: 'set 9' }],
    ['the character set of text channel [1, 2] (Character_Set_Code 2) cannot be worked out', false, 'err.setLocaleNoSingleByteFit', { lang: '[1, 2]', cs: 'set 2' }],
    ["a language cannot be added to area 1: its text channels stand in another order than the disc's", false, 'err.areaTextChannelsOutOfOrder', { area: 'Multichannel' }],
  ];
  for (const [raw, factOnly, key, args] of rows) assert.deepEqual(friendly(raw, factOnly), { key, args }, raw);
});

test('anything else is shown as it came', () => {
  for (const raw of ['', 'текст уже по-русски', 'layout validation failed (1): x', 'area 1 declares language "ja" in more than one character set: channel 0 (character set 3)'])
    assert.deepEqual(friendly(raw, false), { text: raw });
  assert.deepEqual(friendly(null, false), { text: '' });
});

test('the engine quoting is undone whatever the input', () => {
  const cases = [
    ['plain', 'plain'],
    ['a\\"b', 'a"b'],
    ['a\\\\b', 'a\\b'],
    ['\\n\\r\\t\\0', '\n\r\t\0'],
    ['\\u{1F600}', '\u{1F600}'],
    ['\\u{110000}', '\\u{110000}'],
    ['\\u{zz}', '\\u{zz}'],
    ['\\u{41', '\\u{41'],
    ['\\q', 'q'],
    ['end\\', 'end\\'],
  ];
  for (const [input, want] of cases) assert.equal(RefusalLogic.unescapeEngineQuoted(input), want, input);
});

test('the one-click fixes are recognised by their fragments', () => {
  assert.ok(RefusalLogic.isAliasedPositionsError('x - run a RepairAliasedPositions edit first'));
  assert.ok(RefusalLogic.isNormalizeNeededError('bring the disc to standard first'));
  assert.ok(RefusalLogic.isNormalizeCarriesTextError('so it cannot be brought to standard automatically'));
  assert.ok(!RefusalLogic.isAliasedPositionsError(null));
  assert.equal(RefusalLogic.charsetRefusalKey(true), 'save.charFact');
  assert.equal(RefusalLogic.charsetRefusalKey(false), 'save.charErr');
});
