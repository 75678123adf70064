// Which audio area the editor shows and whether the disc gets area tabs.

import { isObject } from './is-object.js';

const list = (areas) => (Array.isArray(areas) ? areas : []);

// The first area whose kind is "Stereo", else the first area.
const displayAreaIndex = (areas) => {
  const i = list(areas).findIndex((a) => a !== null && typeof a === 'object' && a.kind === 'Stereo');
  return i < 0 ? 0 : i;
};

const byAreaTabs = (areas) => list(areas).length >= 2;

const areaViewForNewDisc = (areas) => ({ selArea: displayAreaIndex(areas), separate: byAreaTabs(areas) });

// ---- importing a release ----

// The track total a release is held against: the count of the area it
// fills (the first of `filled`, else the area on screen `shown`), never
// the areas added together.
const importTrackTotal = (counts, filled, shown) => {
  const c = Array.isArray(counts) ? counts.map((n) => Number(n) || 0) : [];
  const inRange = (i) => Number.isInteger(i) && i >= 0 && i < c.length;
  const first = (Array.isArray(filled) ? filled : []).find(inRange);
  const area = first !== undefined ? first : shown;
  return inRange(area) ? c[area] : 0;
};
// Areas of different programmes hold no count a release could miss.
const importCountBlocks = (relationship) => relationship !== 'different';
const namelessTitles = (titles) =>
  (Array.isArray(titles) ? titles : []).every((t) => t === null || t === undefined || String(t).trim() === '');
const importAreaRow = (matched, total, releaseCount, nameless) => {
  const params = { n: matched, of: total, release: releaseCount, rest: total - matched };
  if (!(matched > 0)) {
    const key = nameless && total !== releaseCount ? 'import.areaNoneNameless' : total === releaseCount ? 'import.areaNoneSameCount' : 'import.areaNone';
    return { ticked: false, enabled: false, key, params };
  }
  return { ticked: true, enabled: true, key: matched < total ? 'import.areaSome' : 'import.areaAll', params };
};

// ---- genre, ISRC and web link of each track ----
// `giByArea[area]` is what the area's controls held when it was last on
// screen: {genre, isrc, weblink}, each a map track index → value. An area
// never shown has no capture and gives nothing.

const text = (v) => (v === null || v === undefined ? '' : String(v));
const has = (map, key) => isObject(map) && Object.prototype.hasOwnProperty.call(map, key);
const code = (g) => ({
  table: isObject(g) && Number.isInteger(g.table) ? g.table : 0,
  index: isObject(g) && Number.isInteger(g.index) ? g.index : 0,
});
const sameGenre = (a, b) => code(a).table === code(b).table && code(a).index === code(b).index;

// A buffered value counts as an edit when it differs from its own area's.
const countsAsOwnEdit = (value, baseline, same) => !(typeof same === 'function' ? same : (x, y) => x === y)(value, baseline);

const tracksOf = (editable, area) => list(isObject(editable) ? list(editable.tracks)[area] : null);
const capturedAreas = (giByArea, editable) =>
  list(isObject(editable) ? editable.tracks : null)
    .map((_, area) => area)
    .filter((area) => has(giByArea, area) && isObject(giByArea[area]));

const genreIsrcOps = (giByArea, editable) => {
  const out = [];
  for (const area of capturedAreas(giByArea, editable)) {
    const gi = giByArea[area];
    tracksOf(editable, area).forEach((stored, t) => {
      const s = isObject(stored) ? stored : {};
      if (has(gi.genre, t) && !sameGenre(gi.genre[t], s.genre)) out.push({ op: 'SetTrackGenre', area, track: t + 1, value: code(gi.genre[t]) });
      if (has(gi.isrc, t) && text(gi.isrc[t]) !== text(s.isrc))
        out.push({ op: 'SetTrackIsrc', area, track: t + 1, value: text(gi.isrc[t]) === '' ? null : text(gi.isrc[t]) });
    });
  }
  return out;
};

// The whole list of an area's links whenever one of them changed: the
// disc writes the list as a unit.
const areaWebLinkOps = (giByArea, editable) => {
  const out = [];
  for (const area of capturedAreas(giByArea, editable)) {
    const tracks = tracksOf(editable, area);
    if (tracks.length === 0) continue;
    const stored = list(list(editable.trackWeblinks)[area]);
    const typed = giByArea[area].weblink;
    const links = tracks.map((_, t) => (has(typed, t) ? text(typed[t]).trim() : text(stored[t])));
    if (links.some((l, t) => l !== text(stored[t]))) out.push({ op: 'SetAreaWebLinks', area, links: links.map((l) => (l === '' ? null : l)) });
  }
  return out;
};

// ---- titles of the two areas ----

// The tracks whose title was equal in both areas on the disc in some tab
// and now differs there. `baselineTitle(slot, area, track)` and
// `currentTitle(slot, area, track)` give the titles; with `emptyIsSame`
// false two empty titles on the disc are not equal.
const titlesDivergedTracks = (counts, locales, baselineTitle, currentTitle, emptyIsSame) => {
  const c = list(counts);
  if (c.length < 2) return [];
  const n = Math.min(Number(c[0]) || 0, Number(c[1]) || 0);
  const slots = list(locales).length;
  const out = [];
  for (let track = 0; track < n; track += 1) {
    for (let slot = 0; slot < slots; slot += 1) {
      const b0 = text(baselineTitle(slot, 0, track));
      const b1 = text(baselineTitle(slot, 1, track));
      if (b0 !== b1 || (!emptyIsSame && b0 === '')) continue;
      if (text(currentTitle(slot, 0, track)) !== text(currentTitle(slot, 1, track))) {
        out.push(track);
        break;
      }
    }
  }
  return out;
};

export { displayAreaIndex, titlesDivergedTracks, byAreaTabs, areaViewForNewDisc, countsAsOwnEdit, genreIsrcOps, areaWebLinkOps, importTrackTotal, importCountBlocks, namelessTitles, importAreaRow };
