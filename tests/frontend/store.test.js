// The state store: the view the screens read refuses every write, at any
// depth, while reading, spreading and serialising it work as on plain data;
// the named functions are the only way in, and what they do shows through
// the view.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  state,
  copyOf,
  allTextsSet,
  discOpened,
  discChosen,
  discClosed,
  discSaved,
  discFieldTyped,
  editorReset,
  textTyped,
  trackFieldTyped,
  localeOpsChanged,
  localeTextsSet,
  modalCloseSet,
  scanListed,
  settingsLoaded,
  titleCaseSnapshotTaken,
} from '../../frontend/core/store.js';

const ops = { added: [{ language: [101, 110], charSet: 2 }], removed: [1], changed: { 0: { language: 'de' } } };

function seed() {
  settingsLoaded({ language: 'ru', checkUpdates: false });
  localeOpsChanged(structuredClone(ops));
  allTextsSet([{ master: { albumTitle: 'A' }, tracksByArea: { 0: [, { title: 'B' }] }, areaTextByArea: {} }]);
}

test('every way of writing through the view throws and names the property', () => {
  seed();
  const writes = [
    ['top-level set', () => { state.busy = true; }, 'busy'],
    ['new property', () => { state.invented = 1; }, 'invented'],
    ['delete', () => { delete state.settings; }, 'settings'],
    ['nested set', () => { state.settings.language = 'en'; }, 'language'],
    ['deep set in an array row', () => { state.buf[0].tracksByArea[0][1].title = 'C'; }, 'title'],
    ['alias of a nested object', () => { const b = state.buf[0]; b.master = {}; }, 'master'],
    ['array index', () => { state.localeOps.removed[0] = 5; }, '0'],
    ['array push', () => state.localeOps.added.push({}), '1'],
    ['array splice', () => state.buf.splice(0, 1), '0'],
    ['array length', () => { state.localeOps.removed.length = 0; }, 'length'],
    ['Object.assign onto the state', () => Object.assign(state, { busy: true }), 'busy'],
    ['defineProperty', () => Object.defineProperty(state.localeOps, 'x', { value: 1 }), 'x'],
    ['freeze', () => Object.freeze(state.settings), ''],
  ];
  for (const [what, write, prop] of writes)
    // The view names the property in double quotes; typed values, frozen,
    // are refused by the engine itself, which names it in single ones.
    assert.throws(write, (e) => e instanceof TypeError && (e.message.includes(`"${prop}`) || e.message.includes(`'${prop}'`)), what);
  // Nothing of it went through.
  assert.equal(state.busy, false);
  assert.equal(state.settings.language, 'ru');
  assert.deepEqual(JSON.parse(JSON.stringify(state.localeOps)), ops);
  assert.equal(state.buf.length, 1);
  assert.equal(state.buf[0].tracksByArea[0][1].title, 'B');
  assert.equal(Object.isFrozen(copyOf(state.settings)), false);
});

test('reading the view works as on plain data', () => {
  seed();
  assert.equal(state.localeOps, state.localeOps, 'the same object gives the same view');
  assert.equal(state.buf[0], state.buf[0]);
  assert.deepEqual({ ...state.settings }, { language: 'ru', checkUpdates: false });
  assert.equal(JSON.stringify(state.localeOps), JSON.stringify(ops));
  assert.ok(Array.isArray(state.localeOps.added));
  assert.deepEqual(state.localeOps.added.map((a) => a.charSet), [2]);
  assert.ok(state.localeOps.removed.includes(1));
  assert.deepEqual([...state.localeOps.removed], [1]);
  assert.deepEqual(Object.keys(state.localeOps), ['added', 'removed', 'changed']);
  assert.equal(1 in state.buf[0].tracksByArea[0], true);
  assert.equal(0 in state.buf[0].tracksByArea[0], false);
});

test('what a named function changes is seen through the view', () => {
  seed();
  discOpened('/d/one.iso', { title: 'One' }, { locales: [] });
  assert.equal(state.isoPath, '/d/one.iso');
  assert.equal(state.album.title, 'One');
  localeTextsSet(0, { master: { albumTitle: 'Z' } });
  assert.equal(state.buf[0].master.albumTitle, 'Z');
  localeOpsChanged({ ...state.localeOps, removed: [...state.localeOps.removed, 2] });
  assert.deepEqual([...state.localeOps.removed], [1, 2]);
  discClosed();
  assert.equal(state.isoPath, null);
  assert.equal(state.album, null);
});

test('functions, collections and frozen rows are handed out as they are', () => {
  const onClose = () => 'closed';
  modalCloseSet(onClose);
  assert.equal(state.modalOnClose, onClose);
  const box = new Map([['value', 'x']]);
  titleCaseSnapshotTaken([{ box, value: 'old' }]);
  assert.equal(state.titleCaseSnapshot[0].box, box);
  state.titleCaseSnapshot[0].box.set('value', 'y');
  assert.equal(box.get('value'), 'y');
  // A frozen object's properties must read back as themselves.
  const rows = Object.freeze([Object.freeze({ path: '/d/a.iso', tracks: Object.freeze([1]) })]);
  scanListed(rows);
  assert.equal(state.scanEntries[0], rows[0]);
  assert.deepEqual(state.scanEntries.map((r) => r.path), ['/d/a.iso']);
  assert.deepEqual({ ...state.scanEntries[0] }, { path: '/d/a.iso', tracks: [1] });
  modalCloseSet(null);
});

test('copyOf gives a writable deep copy that leaves the state alone', () => {
  seed();
  const draft = copyOf(state.buf);
  draft[0].tracksByArea[0][1].title = 'changed';
  draft.push({ master: {} });
  assert.equal(state.buf[0].tracksByArea[0][1].title, 'B');
  assert.equal(state.buf.length, 1);
  assert.equal(0 in draft[0].tracksByArea[0], false, 'holes stay holes');
  assert.deepEqual(structuredClone(draft)[0].master, { albumTitle: 'A' });
  allTextsSet(draft);
  assert.equal(state.buf[0].tracksByArea[0][1].title, 'changed');
  assert.equal(state.buf.length, 2);
});

test('each typed value is kept by its named function, and only a repair saved alone keeps them across the re-read', () => {
  const editable = { locales: [], areas: [{ kind: 'Stereo', locales: [] }], tracks: [[{}, {}]] };
  const typeSome = () => {
    textTyped(0, { master: 'albumTitle' }, 'A');
    textTyped(0, { area: 0, track: 1, key: 'title' }, 'T');
    textTyped(0, { area: 0, areaText: 'description' }, 'D');
    discFieldTyped('year', '1999');
    trackFieldTyped(0, 'isrc', 1, 'USRC17607839');
  };
  const typed = () => JSON.parse(JSON.stringify({ buf: state.buf, disc: state.discTyped, gi: state.giByArea }));
  const want = {
    buf: [{ master: { albumTitle: 'A' }, tracksByArea: { 0: [null, { title: 'T' }] }, areaTextByArea: { 0: { description: 'D' } } }],
    disc: { year: '1999' },
    gi: { 0: { genre: {}, isrc: { 1: 'USRC17607839' }, weblink: {} } },
  };
  const empty = { buf: [], disc: {}, gi: {} };
  discChosen('/a.iso', {}, editable);
  editorReset();
  typeSome();
  assert.deepEqual(typed(), want);
  // The disc's record is frozen: it cannot be changed behind the editor.
  assert.throws(() => {
    state.editable.tracks[0][0].title = 'x';
  }, TypeError);
  const rows = [
    ['a repair saved alone, re-read', () => discSaved('/a.iso', [], false, true), want],
    ['a save of the typed values', () => discSaved('/a.iso', [], true, false), empty],
    ['a repair saved alone, then another disc opened', () => {
      discSaved('/a.iso', [], false, true);
      discChosen('/b.iso', {}, editable);
    }, empty],
    ['a repair of one disc, then another disc re-read', () => {
      discSaved('/a.iso', [], false, true);
      discOpened('/b.iso', {}, editable);
    }, empty],
  ];
  for (const [name, step, after] of rows) {
    discChosen('/a.iso', {}, editable);
    editorReset();
    typeSome();
    step();
    editorReset();
    assert.deepEqual(typed(), after, name);
    // Kept once: the next drawing of the editor starts clean.
    editorReset();
    assert.deepEqual(typed(), empty, `${name}, drawn again`);
  }
  discClosed();
});
