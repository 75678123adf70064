// The library list's rules: which filters a row matches, which filters are
// worth offering, which rows stay visible, the head line's counts, and the
// worklist's "next untitled disc". A row with an error has nothing to judge
// and matches no filter. Paths are compared exactly, as the file system
// names them.

import { isObject } from './is-object.js';

const list = (v) => (Array.isArray(v) ? v : []);
const text = (v) => (v === null || v === undefined ? '' : String(v));

const hasError = (entry) => !isObject(entry) || text(entry.error) !== '';
const untitled = (entry) => !hasError(entry) && entry.hasTrackText !== true;

// In the order the bar shows them; each with its own colour, none red or green.
const SCAN_FILTERS = [
  { id: 'scan-f-titles', labelKey: 'scan.filterNoTitles', tagKey: 'scan.tagNoTitles', cls: 'dcat-titles', test: (e) => e.hasTrackText !== true },
  { id: 'scan-f-artist', labelKey: 'scan.filterNoArtist', tagKey: 'scan.tagNoArtist', cls: 'dcat-artist', test: (e) => text(e.artist).trim() === '' },
  { id: 'scan-f-caps', labelKey: 'scan.filterCaps', tagKey: 'scan.tagCaps', cls: 'dcat-caps', test: (e) => e.hasCaps === true },
  { id: 'scan-f-genre', labelKey: 'scan.filterNoGenre', tagKey: 'scan.tagNoGenre', cls: 'dcat-genre', test: (e) => e.hasGenre !== true },
  { id: 'scan-f-repair', labelKey: 'scan.filterRepairable', tagKey: 'scan.tagRepairable', cls: 'dcat-repair', test: (e) => e.isRepairable === true },
];
const byId = (id) => SCAN_FILTERS.find((f) => f.id === id);

const matches = (filter, entry) => !hasError(entry) && Boolean(filter) && filter.test(entry);

// The filters a row matches, in bar order.
const matchingFilters = (entry) => SCAN_FILTERS.filter((f) => matches(f, entry));

// A box is offered only when it splits the list: some rows match and not
// all of them, error rows counted among all.
const offeredFilters = (entries) => {
  const rows = list(entries);
  return SCAN_FILTERS.filter((f) => {
    const n = rows.filter((e) => matches(f, e)).length;
    return n >= 1 && n < rows.length;
  });
};

// One flag per row, in order: visible when it matches every ticked filter.
const visibleRows = (entries, tickedIds) => {
  const ticked = list(tickedIds).map(byId).filter(Boolean);
  return list(entries).map((e) => ticked.every((f) => matches(f, e)));
};

// The "no disc matches" line: some box ticked and nothing left.
const noneMatch = (entries, tickedIds) => list(tickedIds).length > 0 && !visibleRows(entries, tickedIds).some(Boolean);

// n all rows, u rows that still need titles, e rows with an error.
const foundCounts = (entries) => {
  const rows = list(entries);
  return { n: rows.length, u: rows.filter(untitled).length, e: rows.filter(hasError).length };
};

// The state dot: "err", "todo" when any filter matches (offered or not), else "ok".
const rowState = (entry) => (hasError(entry) ? 'err' : matchingFilters(entry).length > 0 ? 'todo' : 'ok');

// The first row after the open disc's row that still needs titles; null
// when the open disc is no row of the list or nothing later needs titles.
const nextUntitledDisc = (entries, isoPath) => {
  const rows = list(entries);
  const path = text(isoPath);
  if (path === '') return null;
  const at = rows.findIndex((e) => isObject(e) && text(e.path) === path);
  if (at < 0) return null;
  const next = rows.slice(at + 1).find(untitled);
  return next ? next.path : null;
};

// The row's track counts as [{key, args}] or [{text}]: one count, with
// "MCH" after it on a multichannel disc, or, when the two areas of a disc
// hold different numbers of tracks, each area with its own.
const trackCountParts = (entry) => {
  const e = isObject(entry) ? entry : {};
  const count = (v) => (Number.isInteger(Number(v)) && Number(v) > 0 ? Number(v) : 0);
  const n = count(e.trackCount);
  if (e.isMch === true && count(e.mchTrackCount) !== n) {
    return [{ key: 'scan.stereoTracks', args: { n } }, { key: 'scan.mchTracks', args: { n: count(e.mchTrackCount) } }];
  }
  /** @type {Array<{key?: string, args?: object, text?: string}>} */
  const parts = [{ key: 'counter.tracksN', args: { n } }];
  if (e.isMch === true) parts.push({ text: 'MCH' });
  return parts;
};

const remainingUntitled = (entries) => list(entries).filter(untitled).length;

// The list after a save put track text on the disc at `isoPath`.
const withTrackText = (entries, isoPath) =>
  list(entries).map((e) => (isObject(e) && text(isoPath) !== '' && text(e.path) === text(isoPath) ? { ...e, hasTrackText: true } : e));

// The messages of the rows with an error, and the rows with those messages
// rendered anew: after a language switch.
const errorSpecs = (entries) => list(entries).filter((e) => hasError(e) && isObject(e.errorSpec)).map((e) => e.errorSpec);
const withErrorTexts = (entries, texts) => {
  const rendered = list(texts);
  if (rendered.length !== errorSpecs(entries).length) return list(entries);
  let k = 0;
  return list(entries).map((e) => (hasError(e) && isObject(e.errorSpec) ? { ...e, error: text(rendered[k++]) } : e));
};

export { SCAN_FILTERS, hasError, matches, matchingFilters, offeredFilters, visibleRows, noneMatch, foundCounts, rowState, trackCountParts, nextUntitledDisc, remainingUntitled, withTrackText, errorSpecs, withErrorTexts };
