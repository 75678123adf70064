// The edits the program makes for the person (Title Case and its undo, a
// text copied to every track, a release applied), worked out on the typed
// values and the disc, never on the boxes: each gives the values to record,
// place by place, so a value reaches the store whether or not its box is on
// screen. Pure functions of their arguments.
//
// A place of a channel text is {master: key}, {area, track, key} (a
// track's text) or {area, areaText: key}; `slotTexts` is one tab's typed
// texts ({master, tracksByArea, areaTextByArea}, each part optional).

import * as EditPlanLogic from '../shared/edit-plan-logic.js';

const own = (map, key) => map !== null && typeof map === 'object' && Object.prototype.hasOwnProperty.call(map, key);

// What was typed at `place` (undefined: nothing).
export function typedAt(slotTexts, place) {
  const s = slotTexts && typeof slotTexts === 'object' ? slotTexts : {};
  if (place.master !== undefined) return own(s.master, place.master) ? s.master[place.master] : undefined;
  if (place.areaText !== undefined) {
    const texts = s.areaTextByArea && s.areaTextByArea[place.area];
    return own(texts, place.areaText) ? texts[place.areaText] : undefined;
  }
  const rows = s.tracksByArea && s.tracksByArea[place.area];
  const row = Array.isArray(rows) ? rows[place.track] : undefined;
  return own(row, place.key) ? row[place.key] : undefined;
}

// What the box of `place` shows: the typed value, else the tab's text on
// the disc.
export function shownAt(editable, entry, slotTexts, place) {
  const typed = typedAt(slotTexts, place);
  if (typed !== undefined) return typed;
  if (place.master !== undefined) return EditPlanLogic.masterBaselineFor(editable, entry)[place.master];
  if (place.areaText !== undefined) return EditPlanLogic.areaTextBaselineFor(editable, entry, place.area, place.areaText);
  return EditPlanLogic.trackBaselineFor(editable, entry, place.area, place.track, place.key);
}

// The tracks of `area` that take text: none where the area's track text
// cannot be read.
export function writableTrackCount(editable, area) {
  const areas = editable && Array.isArray(editable.areas) ? editable.areas : [];
  if (areas[area] && areas[area].trackTextUnreadable === true) return 0;
  const tracks = editable && Array.isArray(editable.tracks) ? editable.tracks[area] : null;
  return Array.isArray(tracks) ? tracks.length : 0;
}

export const TITLE_CASE_MASTER = ['albumTitle', 'albumArtist', 'discTitle', 'discArtist'];
export const TITLE_CASE_TRACK = ['title', 'performer', 'songwriter', 'composer', 'arranger'];

// Title Case of the titles and names the tab shows in `area`: for each
// place whose text it changes, {place, value, was}, `was` what was typed
// there before (undefined: nothing).
export function titleCaseChanges(editable, entry, slotTexts, area, titleCase) {
  const places = [
    ...TITLE_CASE_MASTER.map((key) => ({ master: key })),
    ...Array.from({ length: writableTrackCount(editable, area) }, (_, track) => TITLE_CASE_TRACK.map((key) => ({ area, track, key }))).flat(),
  ];
  const out = [];
  for (const place of places) {
    const now = shownAt(editable, entry, slotTexts, place);
    const value = titleCase(now);
    if (value !== now) out.push({ place, value, was: typedAt(slotTexts, place) });
  }
  return out;
}

// What puts the places of `changes` back as they were typed.
export function undoOf(changes) {
  return changes.map(({ place, was }) => ({ place, value: was }));
}

// `value` in the field `key` of every track of `area` that takes text.
export function copyToEveryTrack(editable, area, key, value) {
  return Array.from({ length: writableTrackCount(editable, area) }, (_, track) => ({ place: { area, track, key }, value }));
}

// The rows of a release ({area, rows: [{row, from, title, credits: [[key,
// value]]}]}) as values to record, for the areas the editor edits
// (`areasEdited`: the shown area alone when the areas are edited together).
// A row past the tracks that take text gets nothing; an empty title leaves
// the title as it was. `placed`: the release tracks (`from`) placed, in order.
export function releaseTrackChanges(editable, fillAreas, areasEdited) {
  const changes = [];
  const placed = new Set();
  for (const { area, rows } of fillAreas) {
    if (!areasEdited.includes(area)) continue;
    const tracks = writableTrackCount(editable, area);
    for (const { row, from, title, credits } of rows) {
      placed.add(from);
      if (row >= tracks) continue;
      if (title !== '') changes.push({ place: { area, track: row, key: 'title' }, value: title });
      for (const [key, value] of credits) changes.push({ place: { area, track: row, key }, value });
    }
  }
  return { changes, placed: [...placed].sort((a, b) => a - b) };
}
