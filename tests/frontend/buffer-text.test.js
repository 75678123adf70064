import test from 'node:test';
import assert from 'node:assert/strict';
import * as BufferTextLogic from '../../frontend/editor/buffer-text-logic.js';

// Two tabs; tab 0 has rows in areas 0 and 1 and area text in area 1.
function twoTabBuffer() {
  return [
    {
      master: { albumTitle: 'Альбом', albumArtist: '' },
      tracksByArea: { 1: [{ title: 'Песня' }], 0: [{ title: 'Song', performer: 'Иван' }, undefined, { title: '' }] },
      areaTextByArea: { 1: { description: 'Описание', descriptionPhonetic: 'Фонетика' } },
    },
    { master: { discTitle: 'Диск' }, tracksByArea: {}, areaTextByArea: {} },
  ];
}

test('cells: every non-empty text, slot by slot, master then rows then area text, areas ascending; set writes through', () => {
  const buf = twoTabBuffer();
  const cells = BufferTextLogic.collectTextCells(buf);
  assert.deepEqual(
    cells.map((c) => c.val),
    ['Альбом', 'Song', 'Иван', 'Песня', 'Описание', 'Фонетика', 'Диск'],
  );
  cells[3].set('Pesnya');
  assert.equal(buf[0].tracksByArea[1][0].title, 'Pesnya');
  assert.deepEqual(BufferTextLogic.collectTextCells('no buffer'), []);
  assert.deepEqual(BufferTextLogic.collectTextCells([null, { master: 7 }]), []);
});

test('a transliteration is applied all or nothing, and only where the reply gives a text', () => {
  const cases = [
    // reply, result, values after
    [{ texts: ['Albom', 'Song2', 'Ivan'], unsupported: true }, { unsupported: true }, ['Альбом', 'Song', 'Иван']],
    [{ texts: ['Albom', 7], unsupported: false }, { done: true }, ['Albom', 'Song', 'Иван']],
    [{ texts: ['A', 'B', 'C', 'D'] }, { done: true }, ['A', 'B', 'C']],
    ['garbage', { done: false }, ['Альбом', 'Song', 'Иван']],
  ];
  for (const [reply, want, after] of cases) {
    const buf = [{ master: { albumTitle: 'Альбом' }, tracksByArea: { 0: [{ title: 'Song', performer: 'Иван' }] } }];
    const cells = BufferTextLogic.collectTextCells(buf);
    assert.deepEqual(BufferTextLogic.applyTransliteration(cells, reply), want, JSON.stringify(reply));
    assert.deepEqual([buf[0].master.albumTitle, buf[0].tracksByArea[0][0].title, buf[0].tracksByArea[0][0].performer], after);
  }
});

test('seeding fills only what is absent, for every slot, area and track, and counts what it put', () => {
  const buf = [{ master: { albumTitle: 'typed', albumArtist: '' }, tracksByArea: { 0: [{ title: 'mine' }] }, areaTextByArea: {} }];
  const spec = {
    slots: 2,
    masterBases: ['albumTitle', 'albumArtist'],
    trackBases: ['title', 'performer'],
    areaBases: ['description'],
    areas: [{ idx: 0, tracks: 2 }, { idx: 1, tracks: 1 }],
    masterBaseline: (slot, f) => `m${slot}.${f}`,
    trackBaseline: (slot, area, track, f) => `t${slot}.${area}.${track}.${f}`,
    areaBaseline: (slot, area, f) => `a${slot}.${area}.${f}`,
  };
  // slot 0: 0 master + 3 of area 0's 4 track values + 2 of area 1 + 2 area texts; slot 1: 2 + 4 + 2 + 2.
  assert.equal(BufferTextLogic.seedAllText(buf, spec), 7 + 10);
  assert.deepEqual(buf[0].master, { albumTitle: 'typed', albumArtist: '' });
  assert.deepEqual(buf[0].tracksByArea[0], [
    { title: 'mine', performer: 't0.0.0.performer' },
    { title: 't0.0.1.title', performer: 't0.0.1.performer' },
  ]);
  assert.deepEqual(buf[1].areaTextByArea[1], { description: 'a1.1.description' });
  assert.equal(BufferTextLogic.seedAllText(buf, spec), 0);
  assert.equal(BufferTextLogic.seedAllText(null, spec), 0);
});

test('buffered Cyrillic entries leave out what the screen shows and label like the live advisory', () => {
  const ctx = {
    buf: twoTabBuffer(),
    selLocale: 0,
    activeArea: 0,
    masterLabel: (f) => f,
    localeSuffix: (slot) => ` [${['ru', 'en'][slot]}]`,
    trackLabel: (f, n) => `${f} (track ${n})`,
    trackAreaSuffix: (area) => (area === 1 ? ' (Multichannel)' : ' (Stereo)'),
    areaTextLabel: (f) => f,
    areaTextSuffix: (area, phonetic) => (phonetic ? ` (area ${area}, phonetic)` : ` (area ${area})`),
  };
  assert.deepEqual(BufferTextLogic.bufferedCyrillicEntries(ctx), [
    { label: 'title (track 1) (Multichannel) [ru]', value: 'Песня' },
    { label: 'description (area 1) [ru]', value: 'Описание' },
    { label: 'discTitle [en]', value: 'Диск' },
  ]);
  // With the other tab selected, tab 0's master, rows of every area and its phonetic area text are buffered.
  const other = BufferTextLogic.bufferedCyrillicEntries({ ...ctx, selLocale: 1 }).map((e) => e.label);
  assert.deepEqual(other, [
    'albumTitle [ru]',
    'performer (track 1) (Stereo) [ru]',
    'title (track 1) (Multichannel) [ru]',
    'description (area 1) [ru]',
    'descriptionPhonetic (area 1, phonetic) [ru]',
  ]);
  assert.deepEqual(BufferTextLogic.bufferedCyrillicEntries(undefined), []);
});

test('Cyrillic is U+0400..U+052F; duplicates fold by label and value', () => {
  for (const [s, want] of [['Ж', true], ['\u0400', true], ['\u052F', true], ['\u0530', false], ['\u03FF', false], ['abc', false], [null, false]])
    assert.equal(BufferTextLogic.hasCyrillic(s), want, JSON.stringify(s));
  const a = { label: 'Title', value: 'Да' };
  assert.deepEqual(BufferTextLogic.dedupeEntries([a, { label: 'Title', value: 'Да' }, { label: 'Artist', value: 'Да' }, null]), [
    a,
    { label: 'Artist', value: 'Да' },
  ]);
});
