import test from 'node:test';
import assert from 'node:assert/strict';
import * as DiscFieldsLogic from '../../frontend/editor/disc-fields-logic.js';
import * as AreaLogic from '../../frontend/shared/area-logic.js';

const disc = {
  discVersion: '1.30',
  albumCatalog: 'ORV-0001',
  discCatalog: '',
  discWeblink: 'https://example.org/a',
  date: { year: 2024, month: 5, day: 17 },
  albumSet: { sequence: 1, size: 2 },
  albumGenre: [{ table: 1, index: 7 }],
  discGenre: [{ table: 1, index: 0 }],
};
const untouched = {
  albumCatalog: 'ORV-0001',
  discCatalog: '',
  discWeblink: 'https://example.org/a',
  year: '2024',
  month: '05',
  day: '17',
  setSequence: '1',
  setSize: '2',
  albumGenre: [{ table: 1, index: 7 }],
  discGenre: [{ table: 1, index: 0 }],
};

test('the disc fields give an edit exactly where a value differs, in plan order', () => {
  const cases = [
    // changed values, edits, boxes counted
    [{}, [], 0],
    [{ albumCatalog: ' ORV-0001  ' }, [], 0],
    [{ albumCatalog: 'ORV-0002 ', discCatalog: 'X1' }, [{ op: 'SetAlbumCatalogNumber', value: 'ORV-0002' }, { op: 'SetDiscCatalogNumber', value: 'X1' }], 2],
    [{ discWeblink: '  ' }, [{ op: 'SetDiscWebLink', value: null }], 1],
    [{ discWeblink: ' https://example.org/b' }, [{ op: 'SetDiscWebLink', value: 'https://example.org/b' }], 1],
    [{ year: '', month: '', day: '' }, [{ op: 'SetDiscDate', year: 0, month: 0, day: 0 }], 3],
    [{ day: '18' }, [{ op: 'SetDiscDate', year: 2024, month: 5, day: 18 }], 1],
    [{ setSequence: '2' }, [{ op: 'SetAlbumSet', size: 2, sequence: 2 }], 1],
    // A stored code kept by its "ro" option is no change; padding to four slots is none either.
    [{ discGenre: [{ table: 1, index: 0 }, { table: 0, index: 0 }] }, [], 0],
    [
      { albumGenre: [{ table: 0, index: 0 }, { table: 1, index: 14 }], discGenre: [{ table: 1, index: 5 }] },
      [
        { op: 'SetAlbumGenre', value: [{ table: 1, index: 14 }, { table: 0, index: 0 }, { table: 0, index: 0 }, { table: 0, index: 0 }] },
        { op: 'SetDiscGenre', value: [{ table: 1, index: 5 }, { table: 0, index: 0 }, { table: 0, index: 0 }, { table: 0, index: 0 }] },
      ],
      2,
    ],
  ];
  for (const [change, edits, count] of cases) {
    const values = { ...untouched, ...change };
    assert.deepEqual(DiscFieldsLogic.discFieldOps(values, disc), edits, JSON.stringify(change));
    assert.equal(DiscFieldsLogic.discFieldChangeCount(values, disc), count, JSON.stringify(change));
  }
  // A field not on screen gives nothing; a disc before 1.30 never gets a web link edit.
  assert.deepEqual(DiscFieldsLogic.discFieldOps({ discWeblink: 'https://x.org' }, { ...disc, discVersion: '1.20' }), []);
  assert.deepEqual(DiscFieldsLogic.discFieldOps({}, disc), []);
  assert.deepEqual(DiscFieldsLogic.discFieldOps(null, null), []);
});

test('version 1.30 and later carry web links; a version that does not parse does not', () => {
  for (const [v, want] of [['1.20', false], ['1.30', true], ['1.31', true], ['2.00', true], ['0.99', false], ['', false], ['1.3x', false], [undefined, false]])
    assert.equal(DiscFieldsLogic.discSupportsV13({ discVersion: v }), want, String(v));
});

test('album set: only a changed pair is judged, and only a number beyond the size is refused', () => {
  const cases = [
    // sequence, size, disc {sequence, size}, ok
    ['3', '2', { sequence: 1, size: 2 }, false],
    ['0', '2', { sequence: 1, size: 2 }, true],
    ['2', '', { sequence: 1, size: 2 }, true],
    ['2', '2', { sequence: 1, size: 2 }, true],
    ['3', '2', { sequence: 3, size: 2 }, true],
  ];
  for (const [seq, size, set, ok] of cases)
    assert.equal(DiscFieldsLogic.albumSetOk({ setSequence: seq, setSize: size }, { albumSet: set }), ok, `${seq} of ${size}`);
});

test('numeric boxes keep digits cut to their width; a genre value reads back as its code', () => {
  assert.equal(DiscFieldsLogic.digitsOnly('2a0-2 45', 4), '2024');
  assert.equal(DiscFieldsLogic.digitsOnly(null, 2), '');
  assert.deepEqual(DiscFieldsLogic.genreCodeFromValue('ro', { table: 2, index: 5 }), { table: 2, index: 5 });
  assert.deepEqual(DiscFieldsLogic.genreCodeFromValue('0', { table: 2, index: 5 }), { table: 0, index: 0 });
  assert.deepEqual(DiscFieldsLogic.genreCodeFromValue('14', null), { table: 1, index: 14 });
  assert.equal(DiscFieldsLogic.byteLen('ABC–1'), 7);
});

test('track genre and ISRC edits come from the captured areas only, in area and track order', () => {
  const editable = {
    tracks: [
      [{ genre: { table: 1, index: 7 }, isrc: 'XXORV2400001' }, { genre: { table: 2, index: 5 }, isrc: '' }],
      [{ genre: { table: 1, index: 7 }, isrc: 'XXORV2400003' }],
    ],
  };
  const gi = {
    0: { genre: { 0: { table: 1, index: 7 }, 1: { table: 1, index: 14 } }, isrc: { 0: '', 1: 'USABC0512345' } },
  };
  assert.deepEqual(AreaLogic.genreIsrcOps(gi, editable), [
    { op: 'SetTrackIsrc', area: 0, track: 1, value: null },
    { op: 'SetTrackGenre', area: 0, track: 2, value: { table: 1, index: 14 } },
    { op: 'SetTrackIsrc', area: 0, track: 2, value: 'USABC0512345' },
  ]);
  // The same values as stored give nothing; area 1 was never shown.
  assert.deepEqual(AreaLogic.genreIsrcOps({ 0: { genre: { 1: { table: 2, index: 5 } }, isrc: { 0: 'XXORV2400001' } } }, editable), []);
  assert.deepEqual(AreaLogic.genreIsrcOps(undefined, editable), []);
});

test('track web links: the whole list of an area when one link changed', () => {
  const editable = { tracks: [[{}, {}, {}], []], trackWeblinks: [['https://a.org', '', 'https://c.org'], []] };
  assert.deepEqual(AreaLogic.areaWebLinkOps({ 0: { weblink: { 1: ' https://b.org ' } } }, editable), [
    { op: 'SetAreaWebLinks', area: 0, links: ['https://a.org', 'https://b.org', 'https://c.org'] },
  ]);
  assert.deepEqual(AreaLogic.areaWebLinkOps({ 0: { weblink: { 0: '' } } }, editable), [{ op: 'SetAreaWebLinks', area: 0, links: [null, null, 'https://c.org'] }]);
  assert.deepEqual(AreaLogic.areaWebLinkOps({ 0: { weblink: { 2: 'https://c.org' } }, 1: { weblink: {} } }, editable), []);
  assert.equal(AreaLogic.countsAsOwnEdit('a', 'b'), true);
  assert.equal(AreaLogic.countsAsOwnEdit({ table: 1 }, { table: 1 }, (x, y) => x.table === y.table), false);
});
