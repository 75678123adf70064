// Where a box of the editor belongs: the area it shows or writes, the
// character set its text is stored in, and the place in the store a
// channel text box writes what is typed into it.

import { activeArea, selectedLocale, state, textTyped, textsTyped, workingLocales } from '../core/store.js';
import { CHARSET_CODES } from './editor-names.js';
import * as ProgramEditLogic from './program-edit-logic.js';
import * as EditPlanLogic from '../shared/edit-plan-logic.js';

// The area an area-text box writes into.
export function areaOfBox(box) {
  return box.dataset.area !== undefined ? Number(box.dataset.area) : activeArea();
}

// How many track rows the area shows.
export function trackCountOnScreen(area) {
  const album = state.album || {};
  if (state.separate) {
    const tracks = state.editable && Array.isArray(state.editable.tracks) ? state.editable.tracks[area] : null;
    return Array.isArray(tracks) ? tracks.length : 0;
  }
  if (album.stereo) return album.stereo.trackCount;
  if (album.mch) return album.mch.trackCount;
  return Array.isArray(album.tracks) ? album.tracks.length : 0;
}

// The set the selected tab's album and disc texts are written in, once
// the staged channel changes are made.
export function diskCharsetCode() {
  return CHARSET_CODES[EditPlanLogic.charSetOf(state.editable, selectedLocale())] || 1;
}

// The set in which area `areaIdx` stores the selected tab's text: the area
// channel the save writes it to once the staged additions, removals and
// changes are made (an addition can take over the area channel the tab
// read before), else the tab's set.
export function areaCharsetName(areaIdx) {
  const entry = selectedLocale();
  if (!entry) return null;
  return EditPlanLogic.charSetOf(state.editable, entry, areaIdx) || entry.charSet;
}

export function areaCharsetCode(areaIdx) {
  return CHARSET_CODES[areaCharsetName(areaIdx)] || diskCharsetCode();
}

// The place in the store of a channel text box of the selected tab
// ({master: key}, {area, track, key} or {area, areaText: key}); null for
// a box that holds no channel text.
export function placeOfBox(box) {
  if (!(box instanceof HTMLInputElement)) return null;
  if (box.dataset.master !== undefined && box.closest('#master-fields')) return { master: box.dataset.master };
  if (box.dataset.track !== undefined && box.dataset.key !== undefined && box.closest('#track-list'))
    return { area: activeArea(), track: Number(box.dataset.track), key: box.dataset.key };
  if (box.dataset.areaText !== undefined && box.closest('#area-text-fields')) return { area: areaOfBox(box), areaText: box.dataset.areaText };
  return null;
}

function slotShown() {
  const slot = state.selLocale;
  return slot >= 0 && slot < Math.max(1, workingLocales().length) ? slot : null;
}

// A text box of the selected tab written into the store as it now reads;
// false for a box that holds no channel text.
export function recordTextBox(box) {
  if (!state.editable || !(box instanceof HTMLInputElement) || box.disabled) return false;
  const slot = slotShown();
  const place = slot === null ? null : placeOfBox(box);
  if (!place) return false;
  textTyped(slot, place, box.value);
  return true;
}

// Values the program works out for the shown tab ([{place, value}]) put
// into the store, then every channel text box on screen drawn again from
// it.
export function textsRecorded(entries) {
  const slot = slotShown();
  if (!state.editable || slot === null) return;
  if (entries.length > 0) textsTyped(slot, entries);
  const entry = selectedLocale();
  for (const box of document.querySelectorAll('#master-fields input[data-master], #track-list input[data-track][data-key], #area-text-fields input[data-area-text]')) {
    const value = ProgramEditLogic.shownAt(state.editable, entry, state.buf[slot], placeOfBox(box));
    if (box.value !== value) box.value = value;
  }
}
