// Rules of the editor's text-channel actions: which area a removal would
// leave without another channel, when and where the character-set
// correction acts, and which tab a character refusal concerns.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as DiscIdentity from '../../frontend/shared/disc-identity-logic.js';

test('character sets by wire name; an unknown name is no match', () => {
  const rows = [['Iso646', 1], ['Iso8859_1', 2], ['RisShiftJis', 3], ['KscKorean', 4], ['GbChinese', 5], ['Big5', 6], ['Iso8859_1Esc', 7], ['iso646', null], ['Reserved', null], [undefined, null], ['toString', null]];
  for (const [wire, code] of rows) assert.equal(DiscIdentity.charsetCode(wire), code, String(wire));
});

test('a removal that leaves an area with one channel names that area', () => {
  const disc = [{ language: 'en', charSet: 'Iso646' }, { language: 'ja', charSet: 'RisShiftJis' }, { language: 'de', charSet: 'Iso8859_1' }];
  const areas = [
    { locales: [{ language: 'en', charSet: 'Iso646' }, { language: 'ja', charSet: 'RisShiftJis' }] },
    { locales: [{ language: 'en', charSet: 'Iso646' }] },
  ];
  // "en" is the multichannel area's only channel.
  assert.equal(DiscIdentity.soleAreaOfLocale(areas, disc, 0, []), 1);
  assert.equal(DiscIdentity.soleAreaOfLocale(areas, disc, 1, []), null);
  // With "ja" staged for removal, "en" is the stereo area's last one too (area 0 comes first).
  assert.equal(DiscIdentity.soleAreaOfLocale([areas[0]], disc, 0, [1]), 0);
  // "de" has no channel in either area, and an area without a list is skipped.
  assert.equal(DiscIdentity.soleAreaOfLocale([...areas, { locales: [] }], disc, 2, []), null);
  assert.equal(DiscIdentity.soleAreaOfLocale(areas, disc, 7, []), null);
});

const id = 'text_channels.text_fits_declared_charset';
const masterLine = (n) => `[${id}] text channel ${n} declares Character_Set_Code 1 but AlbumTitle contains the byte $E9, which that character set cannot hold`;
const areaLine = `[${id}] area 1's text channel 1 declares Character_Set_Code 1 but track 1 Title contains the byte $E9`;

test('the correction is offered for a disc channel only and acts on the channel the line names', () => {
  assert.equal(DiscIdentity.charsetRepairOffered([areaLine]), false);
  assert.equal(DiscIdentity.charsetRepairOffered(['[other.check] text channel 1 declares Character_Set_Code 1']), false);
  assert.equal(DiscIdentity.charsetRepairOffered([areaLine, masterLine(1)]), true);
  assert.equal(DiscIdentity.failedChecksBodyKey([masterLine(1)]), 'conf.failedBodyCharset');
  assert.equal(DiscIdentity.failedChecksBodyKey([areaLine]), 'conf.failedBody');
  const tabs = [{ sourceIndex: 1 }, { sourceIndex: 0 }, { sourceIndex: null }];
  assert.deepEqual(DiscIdentity.charsetRepairTarget([areaLine, masterLine(1)], tabs, 0), { sourceIndex: 0, tab: 1 });
  // A channel whose removal is staged has no tab.
  assert.deepEqual(DiscIdentity.charsetRepairTarget([masterLine(3)], tabs, 0), { sourceIndex: 2, tab: -1 });
  // A line naming no channel falls back to the selected tab, when it is on the disc.
  assert.deepEqual(DiscIdentity.charsetRepairTarget([`[${id}] the text does not fit`], tabs, 1), { sourceIndex: 0, tab: 1 });
  assert.equal(DiscIdentity.charsetRepairTarget([`[${id}] the text does not fit`], tabs, 2), null);
  assert.equal(DiscIdentity.charsetRepairTarget([], tabs, 0), null);
});

test('the conformance panel points at the correction whatever state the disc is shown in', () => {
  const plain = ['[other.check] the Master TOC is late'];
  const cases = [
    ['checksFailed', [masterLine(1)], { heading: true, bodyKey: 'conf.failedBodyCharset' }],
    ['checksFailed', plain, { heading: true, bodyKey: 'conf.failedBody' }],
    ['checksFailed', [areaLine], { heading: true, bodyKey: 'conf.failedBody' }],
    ['repairable', [...plain, masterLine(2)], { heading: false, bodyKey: 'conf.failedBodyCharset' }],
    ['broken', [masterLine(1)], { heading: false, bodyKey: 'conf.failedBodyCharset' }],
    ['repairable', plain, null],
    ['broken', [areaLine], null],
    ['ok', [], null],
  ];
  for (const [state, failed, want] of cases) assert.deepEqual(DiscIdentity.failedChecksBlock(state, failed), want, `${state} ${failed.join()}`);
});

test('the correction dialog offers a channel\'s own code first when it is not among the ten', () => {
  const ten = [{ label: 'English', code: 'en' }, { label: 'Deutsch', code: 'de' }];
  assert.deepEqual(DiscIdentity.fixCharsetLanguageChoices(ten, 'sv'), { options: [{ label: 'sv', code: 'sv' }, ...ten], selected: 0 });
  assert.deepEqual(DiscIdentity.fixCharsetLanguageChoices(ten, 'de'), { options: ten, selected: 1 });
  assert.deepEqual(DiscIdentity.fixCharsetLanguageChoices(ten, ''), { options: ten, selected: 0 });
  assert.deepEqual(DiscIdentity.fixCharsetLanguageChoices(ten, [115, 118]).selected, 0);
});

test('which tab a character refusal concerns', () => {
  assert.equal(DiscIdentity.repairMayActOnSelectedLocale('Iso646', 2), false);
  assert.equal(DiscIdentity.repairMayActOnSelectedLocale('Iso646', 1), true);
  assert.equal(DiscIdentity.repairMayActOnSelectedLocale('Odd', 2), true);
  assert.equal(DiscIdentity.repairMayActOnSelectedLocale('Iso646', null), true);
  // The named language decides when the selected tab's index is known, equal or not.
  assert.equal(DiscIdentity.repairTargetsSelectedTab(2, 2, 'Iso8859_1', 1), true);
  assert.equal(DiscIdentity.repairTargetsSelectedTab(2, 0, 'Iso646', 1), false);
  assert.equal(DiscIdentity.repairTargetsSelectedTab(2, null, 'Iso8859_1', 1), false);
  assert.equal(DiscIdentity.repairTargetsSelectedTab(null, 0, 'Iso646', 1), true);
});
