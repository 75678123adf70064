import test from 'node:test';
import assert from 'node:assert/strict';
import * as AreaLabelLogic from '../../frontend/editor/area-label-logic.js';
import * as DiscFieldsLogic from '../../frontend/editor/disc-fields-logic.js';
import * as TrackNumberLogic from '../../frontend/shared/track-number-logic.js';
import * as IsrcLogic from '../../frontend/editor/isrc-logic.js';
import * as DateLogic from '../../frontend/shared/date-logic.js';
import * as GenreLogic from '../../frontend/editor/genre-logic.js';
import * as WebLinkLogic from '../../frontend/shared/weblink-logic.js';

test('ISRC faults while typing and once the field is left', () => {
  const cases = [
    // text, committed, fault
    ['', true, null],
    ['   ', true, null],
    ['U1', false, 'country'],
    ['1', false, 'country'],
    ['USA', false, null],
    ['US-AB', false, null],
    ['US_', false, 'owner'],
    ['USABC0', false, null],
    ['USABC05', false, null],
    ['USABC05', true, 'incomplete'],
    ['USABCX', false, 'digits'],
    ['USABC051234A', false, 'digits'],
    ['USABC0512345', true, null],
    ['USABC05123456', false, 'tooLong'],
    ['USABC0512345X', false, 'tooLong'],
    ['isrc us-abc-05-12345', true, null],
    ['ÜSABC0512345', false, 'country'],
  ];
  for (const [text, committed, want] of cases) assert.equal(IsrcLogic.isrcFault(text, committed), want, `${text} ${committed}`);
  assert.equal(IsrcLogic.normalizeIsrc(null), '');
});

test('the disc calendar names its fault', () => {
  const cases = [
    [2023, 2, 29, 'dayOfMonth'],
    [2024, 2, 29, null],
    [1900, 2, 29, 'dayOfMonth'],
    [2000, 2, 29, null],
    [2000, 0, 15, 'dayWithoutMonth'],
    [2000, 13, 1, 'month'],
    [2000, 1, 32, 'day'],
    [2000, 6, 31, 'dayOfMonth'],
    [2000, 7, 0, null],
  ];
  for (const [y, m, d, want] of cases) assert.equal(DateLogic.discDateFault(y, m, d), want, `${y}-${m}-${d}`);
  assert.deepEqual([1900, 2000, 2024, 2100].map(DateLogic.isLeapYear), [false, true, true, false]);
});

test('entered dates: the window limits, and a date on the disc is never judged', () => {
  const base = { year: 1985, month: 5, day: 13 };
  const cases = [
    // year, month, day, base, ok, and which boxes are bad
    ['1899', '', '', base, false, ['year']],
    ['1900', '', '', base, true, []],
    ['2099', '12', '31', base, true, []],
    ['2100', '', '', base, false, ['year']],
    ['199', '', '', base, false, ['year']],
    ['', '0', '0', base, true, []],
    ['2023', '2', '29', base, false, ['day']],
    ['2023', '13', '', base, false, ['month']],
    ['2023', '', '5', base, false, ['day']],
    ['1899', '2', '30', { year: 1899, month: 2, day: 30 }, true, []],
    ['1899', '', '', { year: 1899 }, true, []],
  ];
  for (const [y, m, d, b, ok, bad] of cases) {
    const v = DateLogic.enteredDateVerdict(y, m, d, b);
    assert.equal(v.ok, ok, `${y}-${m}-${d}`);
    assert.deepEqual(['year', 'month', 'day'].filter((k) => !v[k]), bad, `${y}-${m}-${d}`);
  }
});

test('a release date merges into the disc date', () => {
  const disc = { year: 1985, month: 5, day: 13 };
  const cases = [
    [{ year: 2006 }, { year: 2006, month: 0, day: 0 }],
    [{ year: 1985 }, null],
    [{ year: 2006, month: 4, day: 31 }, { year: 2006, month: 4, day: 0 }],
    [{ year: 2006, month: 4, day: 30 }, { year: 2006, month: 4, day: 30 }],
    [{ year: 2006, month: 13, day: 1 }, { year: 2006, month: 0, day: 0 }],
    [{ year: 1985, month: 5, day: 13 }, null],
    [{ year: 1899 }, null],
    [{ year: 2100, month: 1, day: 1 }, null],
    [{}, null],
  ];
  for (const [rel, want] of cases) assert.deepEqual(DateLogic.mergeReleaseDate(disc, rel), want, JSON.stringify(rel));
});

test('genre slots: kinds, preserving and the copy button', () => {
  const cases = [
    // slot, kind, preserved, may be overwritten by a copy to all tracks
    [{ table: 0, index: 0 }, 'unused', false, true],
    [{ table: 1, index: 1 }, 'named', false, true],
    [{ table: 1, index: 29 }, 'named', false, true],
    [{ table: 1, index: 0 }, 'defect', true, true],
    [{ table: 1, index: 30 }, 'defect', true, true],
    [{ table: 2, index: 5 }, 'foreign', true, false],
    [{ table: 3, index: 1 }, 'defect', true, true],
    [{ table: 0, index: 7 }, 'defect', true, true],
  ];
  for (const [slot, kind, keep, fill] of cases) {
    assert.equal(GenreLogic.classifyGenreSlot(slot), kind, JSON.stringify(slot));
    assert.equal(GenreLogic.genreSlotNeedsPreserving(slot), keep, JSON.stringify(slot));
    assert.equal(GenreLogic.mayBulkFillGenreSlot(slot), fill, JSON.stringify(slot));
    assert.equal(GenreLogic.genreSlotIsReadOnly(slot), false);
  }
  assert.equal(GenreLogic.storedCodeLabel({ table: 1, index: 0 }), 'table 1 / index 0');
  const hints = [
    ['ro', { table: 2, index: 5 }, 'track.fillAllForeignGenre'],
    ['ro', { table: 1, index: 0 }, 'track.fillAllNoGenre'],
    [undefined, { table: 1, index: 0 }, 'track.fillAllNoGenre'],
    ['0', { table: 2, index: 5 }, 'track.fillAll'],
    ['7', { table: 1, index: 0 }, 'track.fillAll'],
  ];
  for (const [value, slot, key] of hints) assert.equal(GenreLogic.fillButtonHintKey(value, slot), key, `${value}`);
  assert.deepEqual([0, 1, 3, 4].map(GenreLogic.canAddGenre), [true, true, true, false]);
  assert.deepEqual([0, 1, 2, 4].map(GenreLogic.canRemoveGenre), [false, false, true, true]);
  assert.deepEqual(GenreLogic.genre4([{ table: 0, index: 0 }, { table: 1, index: 5 }, { table: 2, index: 9 }]), [
    { table: 1, index: 5 },
    { table: 2, index: 9 },
    { table: 0, index: 0 },
    { table: 0, index: 0 },
  ]);
});

test('a genre list shows a typed code by its number, a preserved stored code as kept', () => {
  const foreign = { table: 2, index: 5 };
  const defect = { table: 1, index: 30 };
  const named = { table: 1, index: 7 };
  const cases = [
    // code shown, code stored on the disc, option value
    [foreign, foreign, 'ro'],
    [defect, defect, 'ro'],
    [named, named, '7'],
    [named, foreign, '7'],
    [{ table: 2, index: 6 }, foreign, '0'],
    [defect, foreign, '0'],
    [{ table: 0, index: 0 }, foreign, '0'],
  ];
  for (const [code, stored, want] of cases) assert.equal(GenreLogic.genreValueFor(code, stored), want, JSON.stringify([code, stored]));
});

test('typed web links: links the disc carries are never judged', () => {
  const known = ['not a link', 'https://old.example'];
  const cases = [
    ['', null],
    ['not a link', null],
    ['https://new.example', null],
    ['www.example.com', 'notWeb'],
    ['https://', 'notWeb'],
  ];
  for (const [value, want] of cases) assert.equal(WebLinkLogic.typedWebLinkFault(value, known), want, value);
  const editable = { discWeblink: 'not a link', trackWeblinks: [['', 'ftp://track'], ['https://b.example']] };
  const onDisc = WebLinkLogic.webLinksOnDisc(editable);
  assert.deepEqual(onDisc, ['not a link', 'ftp://track', 'https://b.example']);
  // A track's odd link moved to another track is still the disc's own.
  assert.equal(WebLinkLogic.firstRefusedWebLink(['https://a', 'ftp://track', 'mailto:x', 'bad'], onDisc), 'mailto:x');
  assert.deepEqual(WebLinkLogic.bufferedWebLinks({ 0: { weblink: { 0: 'a ' } }, 1: { weblink: { 0: ' b', 2: 'c' } } }, 0), ['b', 'c']);
  const edits = [
    { op: 'SetDiscWebLink', value: 'https://ok.example' },
    { op: 'SetAreaWebLinks', area: 0, links: ['', 'https://x', 'x.example'] },
  ];
  assert.equal(WebLinkLogic.refusedWebLinkInEdits(edits, onDisc), 'x.example');
  assert.equal(WebLinkLogic.refusedWebLinkInEdits(edits.slice(0, 1), onDisc), null);
});

test('catalogue numbers: the first character the disc cannot hold', () => {
  const cases = [
    ['ABC-123', null],
    ['ABC\u2013123', '\u2013'],
    ['ABC 123   ', null],
    ['  ABC\u00a0', null],
    ['CAT\u00e9', '\u00e9'],
    ['A\u{1F3B5}B', '\u{1F3B5}'],
    ['A\tB', '\t'],
    ['', null],
  ];
  for (const [value, want] of cases) assert.equal(DiscFieldsLogic.catalogBadChar(value), want, JSON.stringify(value));
});

test('track numbering and the offset box', () => {
  assert.equal(TrackNumberLogic.trackNumberOnDisc(0, 12), '13');
  assert.equal(TrackNumberLogic.trackNumberOnDisc(4, 'x'), '05');
  assert.equal(TrackNumberLogic.trackNumberOnDisc(0, -3), '01');
  const parse = [[' 12 ', 12], ['0', 0], ['255', 255], ['12.5', null], ['12abc', null], ['-1', null], ['256', null], ['', null]];
  for (const [text, want] of parse) assert.equal(TrackNumberLogic.parseTrackOffset(text), want, JSON.stringify(text));
  const typed = { 0: '', 1: '7' };
  assert.equal(TrackNumberLogic.trackOffsetForNumbering(typed, 0, 3), 3);
  assert.equal(TrackNumberLogic.trackOffsetForNumbering(typed, 1, 3), 7);
  assert.equal(TrackNumberLogic.trackOffsetShown(typed, 0, 3), '');
  assert.equal(TrackNumberLogic.trackOffsetShown(typed, 2, 4.7), '4');
  assert.equal(TrackNumberLogic.trackOffsetShown({}, 0, -2), '0');
  assert.equal(TrackNumberLogic.firstBadTrackOffset(typed), 0);
  assert.equal(TrackNumberLogic.firstBadTrackOffset({ 1: '7' }), null);
  assert.deepEqual(TrackNumberLogic.trackOffsetOps({ 1: '7', 0: '3', 2: 'x' }, [3, 0, 0]), [{ op: 'SetTrackOffset', area: 1, value: 7 }]);
});
// A key in the offset box numbers the rows being drawn; a row the browser
// skips keeps its number until it is drawn again, and is then numbered for
// the offset typed by then.
test('a new offset numbers the rows being drawn now and each skipped row when it is drawn', () => {
  const rows = [0, 1, 253, 254].map((track) => ({ track, shown: TrackNumberLogic.trackNumberOnDisc(track, 0), skipped: track > 100 }));
  assert.deepEqual(
    TrackNumberLogic.numbersToWrite(rows, 12).map((r) => [r.track, r.text]),
    [
      [0, '13'],
      [1, '14'],
    ],
  );
  // Drawn again later, after the offset became 120: the last rows show 374, 375.
  const drawn = rows.map((r) => ({ ...r, skipped: false }));
  assert.deepEqual(
    TrackNumberLogic.numbersToWrite(drawn, 120).map((r) => [r.track, r.text]),
    [
      [0, '121'],
      [1, '122'],
      [253, '374'],
      [254, '375'],
    ],
  );
  // A row already showing its number is not written again; an offset that
  // is no number numbers as the disc does.
  assert.deepEqual(TrackNumberLogic.numbersToWrite([{ track: 4, shown: '17', skipped: false }], 12), []);
  assert.deepEqual(TrackNumberLogic.numbersToWrite([{ track: 4, shown: '17', skipped: false }], 'x').map((r) => r.text), ['05']);
  // What the row carries comes back with its number.
  const num = {};
  assert.equal(TrackNumberLogic.numbersToWrite([{ num, track: 0, shown: '01' }], 1)[0].num, num);
});


test('area coding, layout and track numbers', () => {
  assert.deepEqual([0, 2, 3, 1].map(AreaLabelLogic.areaCoding), ['DST', 'DSD', 'DSD', null]);
  const cases = [
    [{ layout: 'quadro', channelCount: 4 }, { key: 'meta.layoutQuadro' }],
    [{ layout: 'stereo', channelCount: 2 }, { key: 'meta.layoutStereo' }],
    [{ layout: '5.1', channelCount: 6 }, { text: '5.1' }],
    [{ layout: null, channelCount: 6 }, { text: '5.1' }],
    [{ layout: null, channelCount: 3 }, { text: '3.0' }],
    [{ layout: null, channelCount: 8 }, { text: '8ch' }],
    [{ layout: null }, null],
  ];
  for (const [area, want] of cases) assert.deepEqual(AreaLabelLogic.areaLayoutLabel(area), want, JSON.stringify(area));
  assert.equal(TrackNumberLogic.trackNumberOnDisc(0, 12), '13');
  assert.equal(TrackNumberLogic.trackNumberOnDisc(4, 'x'), '05');
  assert.equal(TrackNumberLogic.trackNumberOnDisc(0, -3), '01');
  assert.equal(TrackNumberLogic.trackOffsetForNumbering({}, 0, 7), 7);
  assert.equal(TrackNumberLogic.trackOffsetForNumbering({ 0: '' }, 0, 7), 7);
  assert.equal(TrackNumberLogic.trackOffsetForNumbering({ 0: '12' }, 0, 7), 12);
  assert.deepEqual(['12', ' 3 ', '12.5', '-1', '256', ''].map(TrackNumberLogic.parseTrackOffset), [12, 3, null, null, null, null]);
});
