// The edits the program makes for the person are worked out on the store
// and the disc, never on the boxes: Title Case and its undo put back exactly
// what was typed, a copy reaches every track that takes text, a release
// fills the areas the editor edits, shown or not.
import test from 'node:test';
import assert from 'node:assert/strict';
import { allTextsSet, discOpened, state, textsTyped } from '../../frontend/core/store.js';
import * as ProgramEditLogic from '../../frontend/editor/program-edit-logic.js';
import * as TitleCaseLogic from '../../frontend/editor/title-case-logic.js';
import * as EditPlanLogic from '../../frontend/shared/edit-plan-logic.js';

const EN = { language: 'en', charSet: 'Iso8859_1' };

// A two-area disc of three tracks, its texts lower case.
function disc({ unreadable = false } = {}) {
  const row = (t) => ({ textByLocale: [{ locale: 0, title: `song number ${t + 1}`, performer: 'the band' }] });
  return {
    locales: [EN],
    masterText: [{ locale: 0, albumTitle: 'the album', albumArtist: 'Already Cased', albumPublisher: 'a label' }],
    areas: [
      { kind: 'Stereo', locales: [EN] },
      { kind: 'MultiChannel', locales: [EN], trackTextUnreadable: unreadable },
    ],
    tracks: [0, 1].map(() => Array.from({ length: 3 }, (_, t) => row(t))),
    areaText: [[{ description: null, copyright: null }], [{ description: null, copyright: null }]],
  };
}

const entryOf = (ed) => EditPlanLogic.plannedEntries(ed, { added: [], removed: [], changed: {} }, true)[0];

test('Title Case records only what it changes, and its undo puts back exactly what was typed', () => {
  const ed = disc();
  discOpened('/x.iso', {}, ed);
  const typed = { master: { discTitle: 'typed disc' }, tracksByArea: { 0: [{ title: 'i typed this' }, , { performer: 'Kept Exactly' }] }, areaTextByArea: {} };
  allTextsSet([typed]);
  const noOps = { added: [], removed: [], changed: {} };
  // Every place's typed value (undefined: nothing typed) and the plan.
  const everyPlace = [
    ...[...EditPlanLogic.MASTER_FIELDS, ...EditPlanLogic.MASTER_PHONETIC_FIELDS].map(([, key]) => ({ master: key })),
    ...[0, 1].flatMap((area) => [0, 1, 2].flatMap((track) => [EditPlanLogic.TITLE, ...EditPlanLogic.TRACK_FIELDS].map(([, key]) => ({ area, track, key })))),
  ];
  const typedNow = () => everyPlace.map((place) => ProgramEditLogic.typedAt(state.buf[0], place));
  const planNow = () => EditPlanLogic.collectPlan(state.editable, noOps, state.buf).edits;
  const before = { typed: typedNow(), plan: planNow() };
  const changes = ProgramEditLogic.titleCaseChanges(state.editable, entryOf(ed), state.buf[0], 0, TitleCaseLogic.titleCase);
  const at = (c) => JSON.stringify(c.place);
  assert.deepEqual(
    changes.map((c) => [at(c), c.value, c.was]),
    [
      ['{"master":"albumTitle"}', 'The Album', undefined],
      ['{"master":"discTitle"}', 'Typed Disc', 'typed disc'],
      ['{"area":0,"track":0,"key":"title"}', 'I Typed This', 'i typed this'],
      ['{"area":0,"track":0,"key":"performer"}', 'The Band', undefined],
      ['{"area":0,"track":1,"key":"title"}', 'Song Number 2', undefined],
      ['{"area":0,"track":1,"key":"performer"}', 'The Band', undefined],
      ['{"area":0,"track":2,"key":"title"}', 'Song Number 3', undefined],
    ],
    'the publisher is no title, a cased name and the other area are left alone',
  );
  textsTyped(0, changes);
  assert.equal(ProgramEditLogic.shownAt(state.editable, entryOf(ed), state.buf[0], { area: 0, track: 1, key: 'title' }), 'Song Number 2');
  assert.notDeepEqual(planNow(), before.plan);
  textsTyped(0, ProgramEditLogic.undoOf(changes));
  assert.deepEqual({ typed: typedNow(), plan: planNow() }, before);
});

test('a copy to every track and a release reach every track that takes text, in the areas the editor edits', () => {
  const ed = disc({ unreadable: true });
  const places = (list) => list.map(({ place, value }) => `${place.area}/${place.track}/${place.key}=${value}`);
  assert.deepEqual(places(ProgramEditLogic.copyToEveryTrack(ed, 0, 'composer', 'Bach')), ['0/0/composer=Bach', '0/1/composer=Bach', '0/2/composer=Bach']);
  assert.deepEqual(ProgramEditLogic.copyToEveryTrack(ed, 1, 'composer', 'Bach'), [], 'an unreadable track table takes nothing');

  const rows = [
    { row: 0, from: 2, title: 'First', credits: [['performer', 'Pia']] },
    { row: 1, from: 0, title: '', credits: [] },
    { row: 3, from: 1, title: 'Past the end', credits: [] },
  ];
  const fill = [
    { area: 0, rows },
    { area: 1, rows },
  ];
  const both = ProgramEditLogic.releaseTrackChanges(disc(), fill, [0, 1]);
  assert.deepEqual(places(both.changes), ['0/0/title=First', '0/0/performer=Pia', '1/0/title=First', '1/0/performer=Pia']);
  assert.deepEqual(both.placed, [0, 1, 2]);
  const shownOnly = ProgramEditLogic.releaseTrackChanges(disc(), fill, [1]);
  assert.deepEqual(places(shownOnly.changes), ['1/0/title=First', '1/0/performer=Pia']);
  assert.deepEqual(ProgramEditLogic.releaseTrackChanges(disc(), fill, []), { changes: [], placed: [] });
});
