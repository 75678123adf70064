// The verdict on the fields beside the channel texts, read from what the
// store holds of them: modified and invalid per field, the problem lines and
// the Save gate, for a two-area disc with web links and one without.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as FieldVerdict from '../../frontend/editor/field-verdict-logic.js';

const NONE = { table: 0, index: 0 };

const DISC = {
  discVersion: '1.30',
  albumCatalog: 'CAT-1',
  discCatalog: '',
  discWeblink: 'http://disc.example/',
  date: { year: 2001, month: 5, day: 0 },
  albumSet: { sequence: 1, size: 2 },
  albumGenre: [{ table: 1, index: 3 }, NONE, NONE, NONE],
  discGenre: [NONE, NONE, NONE, NONE],
  areas: [
    { kind: 'Stereo', trackOffset: 0 },
    { kind: 'Multichannel', trackOffset: 2 },
  ],
  tracks: [
    [
      { genre: { table: 1, index: 4 }, isrc: 'USABC0100001' },
      { genre: NONE, isrc: '' },
    ],
    [{ genre: NONE, isrc: '' }],
  ],
  trackWeblinks: [['http://track.example/1', ''], ['']],
};

// A disc from before web links: whatever stands in a link box is not judged.
const OLD_DISC = { ...DISC, discVersion: '1.20', discWeblink: '', trackWeblinks: [] };

// A disc whose own album set is out of order: untouched, it is never judged.
const ODD_SET_DISC = { ...DISC, albumSet: { sequence: 3, size: 2 } };

const disc = (typed) => ({ discTyped: typed });
const tracks = (area, capture) => ({ giByArea: { [area]: capture } });

// Each row: what the store holds (`area` defaults to 0), and the parts of
// the verdict that must read so. A path is dotted: "disc.year.invalid".
const ROWS = [
  {
    name: 'nothing typed: nothing modified, nothing invalid, Save may open',
    typed: {},
    expect: {
      'disc.albumCatalog.modified': false,
      'disc.discWeblink.modified': false,
      'disc.year.modified': false,
      'disc.month.modified': false,
      'disc.day.modified': false,
      'disc.setSequence.modified': false,
      'disc.albumGenre.modified': false,
      'tracks.0.genre.modified': false,
      'tracks.0.isrc.modified': false,
      'tracks.0.weblink.modified': false,
      'trackOffset.modified': false,
      'trackOffset.invalid': false,
      'problems.date': false,
      'problems.albumSet': false,
      'problems.discWeblink': false,
      'problems.trackOffset': false,
      'problems.trackWeblinks': [],
      saveOpen: true,
    },
  },
  {
    name: 'a catalogue number typed is modified',
    typed: disc({ albumCatalog: 'CAT-2' }),
    expect: { 'disc.albumCatalog.modified': true, 'disc.albumCatalog.invalid': false, 'values.albumCatalog': 'CAT-2', saveOpen: true },
  },
  {
    name: 'a catalogue number typed back, spaces around it, is not modified',
    typed: disc({ albumCatalog: ' CAT-1 ' }),
    expect: { 'disc.albumCatalog.modified': false, saveOpen: true },
  },
  {
    name: 'a month past 12 is invalid and holds Save shut',
    typed: disc({ month: '13' }),
    expect: { 'disc.month.modified': true, 'disc.month.invalid': true, 'disc.year.invalid': false, 'problems.date': true, saveOpen: false },
  },
  {
    name: 'a day past the end of its month is invalid',
    typed: disc({ month: '2', day: '30' }),
    expect: { 'disc.day.invalid': true, 'disc.month.invalid': false, 'problems.date': true, saveOpen: false },
  },
  {
    name: 'a year before 1900 is invalid',
    typed: disc({ year: '1899' }),
    expect: { 'disc.year.modified': true, 'disc.year.invalid': true, 'problems.date': true, saveOpen: false },
  },
  {
    name: 'a day without a month is invalid',
    typed: disc({ month: '', day: '4' }),
    expect: { 'disc.day.invalid': true, 'problems.date': true, saveOpen: false },
  },
  {
    name: 'a date typed back (a leading zero, the empty day) is not modified',
    typed: disc({ year: '2001', month: '05', day: '' }),
    expect: { 'disc.year.modified': false, 'disc.month.modified': false, 'disc.day.modified': false, 'problems.date': false, saveOpen: true },
  },
  {
    name: 'an album set whose number passes its size is invalid in both boxes',
    typed: disc({ setSequence: '3' }),
    expect: {
      'disc.setSequence.modified': true,
      'disc.setSequence.invalid': true,
      'disc.setSize.modified': false,
      'disc.setSize.invalid': true,
      'problems.albumSet': true,
      saveOpen: false,
    },
  },
  {
    name: 'an album set changed within its size is modified and valid',
    typed: disc({ setSequence: '2' }),
    expect: { 'disc.setSequence.modified': true, 'disc.setSequence.invalid': false, 'problems.albumSet': false, saveOpen: true },
  },
  {
    name: "the disc's own odd album set, untouched, is not judged",
    editable: ODD_SET_DISC,
    typed: {},
    expect: { 'disc.setSequence.invalid': false, 'problems.albumSet': false, saveOpen: true },
  },
  {
    name: 'a disc web link that is no web address is invalid with its line',
    typed: disc({ discWeblink: 'disc.example' }),
    expect: { 'disc.discWeblink.modified': true, 'disc.discWeblink.invalid': true, 'problems.discWeblink': true, saveOpen: false },
  },
  {
    name: 'a disc web link emptied is modified and valid',
    typed: disc({ discWeblink: '' }),
    expect: { 'disc.discWeblink.modified': true, 'disc.discWeblink.invalid': false, saveOpen: true },
  },
  {
    name: 'on a disc without web links a link box is not judged',
    editable: OLD_DISC,
    typed: { ...disc({ discWeblink: 'junk' }), ...tracks(0, { weblink: { 0: 'junk' } }) },
    expect: { 'disc.discWeblink.invalid': false, 'problems.discWeblink': false, 'tracks.0.weblink': undefined, 'problems.trackWeblinks': [], saveOpen: true },
  },
  {
    name: "a track's web link that is no web address is invalid with its line",
    typed: tracks(0, { weblink: { 1: 'ftp://track.example/' } }),
    expect: { 'tracks.1.weblink.modified': true, 'tracks.1.weblink.invalid': true, 'tracks.0.weblink.invalid': false, 'problems.trackWeblinks': [1], saveOpen: false },
  },
  {
    name: 'a link the disc already carries is never judged, wherever it is typed',
    typed: tracks(0, { weblink: { 1: 'http://track.example/1' } }),
    expect: { 'tracks.1.weblink.modified': true, 'tracks.1.weblink.invalid': false, saveOpen: true },
  },
  {
    name: 'a bad link typed in the area not on screen holds Save shut without a line here',
    typed: tracks(1, { weblink: { 0: 'nowhere' } }),
    expect: { 'problems.trackWeblinks': [], 'tracks.0.weblink.invalid': false, saveOpen: false },
  },
  {
    name: 'an album genre changed is modified',
    typed: disc({ albumGenre: [{ table: 1, index: 5 }] }),
    expect: { 'disc.albumGenre.modified': true, 'disc.discGenre.modified': false, saveOpen: true },
  },
  {
    name: 'an album genre typed back (an unused list before it) is not modified',
    typed: disc({ albumGenre: [NONE, { table: 1, index: 3 }] }),
    expect: { 'disc.albumGenre.modified': false },
  },
  {
    name: "a track's genre changed is modified, typed back it is not",
    typed: tracks(0, { genre: { 0: { table: 1, index: 4 }, 1: { table: 1, index: 7 } } }),
    expect: { 'tracks.0.genre.modified': false, 'tracks.1.genre.modified': true, saveOpen: true },
  },
  {
    name: 'an ISRC changed is modified; typed back in small letters it is not',
    typed: tracks(0, { isrc: { 0: 'usabc0100001', 1: 'USABC0100002' } }),
    expect: { 'tracks.0.isrc.modified': false, 'tracks.1.isrc.modified': true, 'tracks.1.isrc.invalid': false, saveOpen: true },
  },
  {
    name: "the area's track offset changed is modified",
    typed: { area: 1, trackOffsetByArea: { 1: '5' } },
    expect: { 'trackOffset.value': '5', 'trackOffset.modified': true, 'trackOffset.invalid': false, saveOpen: true },
  },
  {
    name: "the area's track offset typed back is not modified",
    typed: { area: 1, trackOffsetByArea: { 1: '2' } },
    expect: { 'trackOffset.modified': false, 'trackOffset.invalid': false, saveOpen: true },
  },
  {
    name: 'a track offset that is no number is invalid with its line',
    typed: { area: 1, trackOffsetByArea: { 1: 'x' } },
    expect: { 'trackOffset.invalid': true, 'problems.trackOffset': true, saveOpen: false },
  },
  {
    name: 'a bad offset of the area not on screen holds Save shut without a line here',
    typed: { area: 0, trackOffsetByArea: { 1: '300' } },
    expect: { 'trackOffset.value': '0', 'trackOffset.invalid': false, 'problems.trackOffset': false, saveOpen: false },
  },
  {
    name: "the shown area's rows are judged from that area's typed values",
    typed: { area: 1, giByArea: { 0: { isrc: { 0: '' } }, 1: { isrc: { 0: 'USABC0100003' } } } },
    expect: { 'tracks.0.isrc.modified': true, 'tracks.1': undefined },
  },
];

function at(value, dotted) {
  return dotted.split('.').reduce((v, key) => (v === undefined || v === null ? undefined : v[key]), value);
}

test('the verdict of each field, its problem line and the Save gate come from the typed values', () => {
  for (const row of ROWS) {
    const verdict = FieldVerdict.fieldsVerdict(row.editable || DISC, { area: 0, ...row.typed });
    for (const [dotted, expected] of Object.entries(row.expect)) assert.deepEqual(at(verdict, dotted), expected, `${row.name}: ${dotted}`);
  }
});

test('untyped boxes show what the disc holds; typed ones what was typed', () => {
  assert.deepEqual(FieldVerdict.discValuesShown(DISC, {}), {
    albumCatalog: 'CAT-1',
    discCatalog: '',
    discWeblink: 'http://disc.example/',
    year: '2001',
    month: '5',
    day: '',
    setSequence: '1',
    setSize: '2',
    albumGenre: [{ table: 1, index: 3 }],
    discGenre: [],
  });
  const typed = FieldVerdict.discValuesShown(DISC, { day: '7', discGenre: [{ table: 1, index: 2 }] });
  assert.equal(typed.day, '7');
  assert.equal(typed.month, '5');
  assert.deepEqual(typed.discGenre, [{ table: 1, index: 2 }]);
  assert.deepEqual(FieldVerdict.trackFieldsShown(DISC, { isrc: { 0: 'GBXYZ9900001' } }, 0, 0), {
    genre: { table: 1, index: 4 },
    isrc: 'GBXYZ9900001',
    weblink: 'http://track.example/1',
  });
});
