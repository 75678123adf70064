// Where a box of the editor belongs: the area it shows or writes, the
// character set its text is stored in, and the place in the store a
// channel text box writes what is typed into it.

import { activeArea, selectedLocale, state, textTyped, workingLocales } from '../core/store.js';
import { CHARSET_CODES } from './editor-names.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';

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

export function diskCharsetCode() {
  const entry = selectedLocale();
  return entry ? CHARSET_CODES[entry.charSet] || 1 : 1;
}

// The set in which area `areaIdx` stores the selected tab's text: the
// area's own channel for the tab's pair, else the tab's set.
export function areaCharsetName(areaIdx) {
  const entry = selectedLocale();
  if (!entry) return null;
  const areas = state.editable && Array.isArray(state.editable.areas) ? state.editable.areas : [];
  const own = areas[areaIdx] && Array.isArray(areas[areaIdx].locales) ? areas[areaIdx].locales : [];
  if (entry.sourceIndex === null || entry.sourceIndex === undefined || own.length === 0) return entry.charSet;
  const ch = DiscIdentity.areaChannelIndex(own, entry.language, entry.charSet, entry.sourceIndex, state.editable.locales);
  return ch !== null && own[ch] ? own[ch].charSet : entry.charSet;
}

export function areaCharsetCode(areaIdx) {
  return CHARSET_CODES[areaCharsetName(areaIdx)] || diskCharsetCode();
}

// A text box of the selected tab written into the store as it now reads;
// false for a box that holds no channel text.
export function recordTextBox(box) {
  if (!state.editable || !(box instanceof HTMLInputElement) || box.disabled) return false;
  const slot = state.selLocale;
  if (slot < 0 || slot >= Math.max(1, workingLocales().length)) return false;
  if (box.dataset.master !== undefined && box.closest('#master-fields')) textTyped(slot, { master: box.dataset.master }, box.value);
  else if (box.dataset.track !== undefined && box.dataset.key !== undefined && box.closest('#track-list'))
    textTyped(slot, { area: activeArea(), track: Number(box.dataset.track), key: box.dataset.key }, box.value);
  else if (box.dataset.areaText !== undefined && box.closest('#area-text-fields')) textTyped(slot, { area: areaOfBox(box), areaText: box.dataset.areaText }, box.value);
  else return false;
  return true;
}
