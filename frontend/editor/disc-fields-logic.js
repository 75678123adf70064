// The editor's fields that hold no channel text, as plan edits: catalogue
// numbers, the disc web link, the date, the album set and the album and
// disc genres. Each edit is emitted only where a value differs from the
// disc's, and a field not on screen (undefined) gives nothing. Pure
// functions of their arguments.

import * as GenreLogic from './genre-logic.js';
import * as DateLogic from '../shared/date-logic.js';
import { isObject } from '../shared/is-object.js';

const Genres = () => GenreLogic;
const Dates = () => DateLogic;
const text = (v) => (v === null || v === undefined ? '' : String(v));
const int = (v) => (typeof v === 'number' && Number.isFinite(v) ? Math.trunc(v) : 0);

const CATALOG_MAX = 16;
const WEBLINK_MAX = 127;

// Web links and the per-track copyright exist from specification 1.30 on.
const discSupportsV13 = (editable) => {
  const m = /^(\d+)\.(\d+)$/.exec(isObject(editable) ? text(editable.discVersion) : '');
  if (!m) return false;
  const major = Number(m[1]);
  return major > 1 || (major === 1 && Number(m[2]) >= 30);
};

// A numeric box keeps its digits only, cut to its width.
const digitsOnly = (value, width) => text(value).replace(/[^0-9]/g, '').slice(0, width);

// A box's number: a decimal integer, 0 when empty or unparsable.
const boxNumber = (value) => {
  const s = text(value).trim();
  return /^\d+$/.test(s) ? Number(s) : 0;
};

const discDate = (editable) => {
  const d = isObject(editable) && isObject(editable.date) ? editable.date : {};
  return { year: int(d.year), month: int(d.month), day: int(d.day) };
};
const discSet = (editable) => {
  const s = isObject(editable) && isObject(editable.albumSet) ? editable.albumSet : {};
  return { sequence: int(s.sequence), size: int(s.size) };
};

// {ok, year, month, day} of the three date boxes against the disc's date.
const dateVerdict = (values, editable) => Dates().enteredDateVerdict(text(values.year), text(values.month), text(values.day), discDate(editable));

// A changed pair is refused when both are set and the disc's number is
// beyond the set's size; an unchanged pair is never judged.
const albumSetOk = (values, editable) => {
  const seq = boxNumber(values.setSequence);
  const size = boxNumber(values.setSize);
  const disc = discSet(editable);
  if (seq === disc.sequence && size === disc.size) return true;
  return !(seq !== 0 && size !== 0 && seq > size);
};

// The code a genre list's value stands for: "ro" keeps the stored code.
const genreCodeFromValue = (value, stored) => {
  if (value === 'ro') {
    const s = isObject(stored) ? stored : {};
    return { table: int(s.table), index: int(s.index) };
  }
  const n = Number(value);
  return Number.isInteger(n) && n > 0 ? { table: 1, index: n } : { table: 0, index: 0 };
};

const sameGenre4 = (a, b) => a.every((g, i) => g.table === b[i].table && g.index === b[i].index);
const genreChanged = (codes, stored) => !sameGenre4(Genres().genre4(codes), Genres().genre4(stored));

// The edits of the disc-level fields, in plan order.
const discFieldOps = (values, editable) => {
  const v = isObject(values) ? values : {};
  const ed = isObject(editable) ? editable : {};
  const out = [];
  for (const [key, op] of [
    ['albumCatalog', 'SetAlbumCatalogNumber'],
    ['discCatalog', 'SetDiscCatalogNumber'],
  ]) {
    if (v[key] === undefined) continue;
    const typed = text(v[key]).trim();
    if (typed !== text(ed[key]).trim()) out.push({ op, value: typed });
  }
  if (v.discWeblink !== undefined && discSupportsV13(ed)) {
    const typed = text(v.discWeblink).trim();
    if (typed !== text(ed.discWeblink).trim()) out.push({ op: 'SetDiscWebLink', value: typed === '' ? null : typed });
  }
  if (v.year !== undefined) {
    const date = { year: boxNumber(v.year), month: boxNumber(v.month), day: boxNumber(v.day) };
    const disc = discDate(ed);
    if (date.year !== disc.year || date.month !== disc.month || date.day !== disc.day) out.push({ op: 'SetDiscDate', ...date });
  }
  if (v.setSequence !== undefined) {
    const seq = boxNumber(v.setSequence);
    const size = boxNumber(v.setSize);
    const disc = discSet(ed);
    if (seq !== disc.sequence || size !== disc.size) out.push({ op: 'SetAlbumSet', size, sequence: seq });
  }
  for (const [key, op] of [
    ['albumGenre', 'SetAlbumGenre'],
    ['discGenre', 'SetDiscGenre'],
  ]) {
    if (v[key] === undefined || !genreChanged(v[key], ed[key])) continue;
    out.push({ op, value: Genres().genre4(v[key]) });
  }
  return out;
};

// How many boxes of these fields differ from the disc: one per catalogue
// number, web link, date part, album set part and genre list.
const discFieldChangeCount = (values, editable) => {
  const v = isObject(values) ? values : {};
  const ed = isObject(editable) ? editable : {};
  let n = 0;
  for (const key of ['albumCatalog', 'discCatalog']) if (v[key] !== undefined && text(v[key]).trim() !== text(ed[key]).trim()) n += 1;
  if (v.discWeblink !== undefined && discSupportsV13(ed) && text(v.discWeblink).trim() !== text(ed.discWeblink).trim()) n += 1;
  const date = discDate(ed);
  for (const key of ['year', 'month', 'day']) if (v[key] !== undefined && boxNumber(v[key]) !== date[key]) n += 1;
  const set = discSet(ed);
  if (v.setSequence !== undefined && boxNumber(v.setSequence) !== set.sequence) n += 1;
  if (v.setSize !== undefined && boxNumber(v.setSize) !== set.size) n += 1;
  for (const key of ['albumGenre', 'discGenre']) if (v[key] !== undefined && genreChanged(v[key], ed[key])) n += 1;
  return n;
};

// UTF-8 bytes: catalogue numbers and web links are stored as ASCII.
const byteLen = (s) => new TextEncoder().encode(text(s)).length;

// The first character of a catalogue number the disc cannot hold (outside
// printable ASCII), a surrogate pair whole, or null.
const catalogBadChar = (value) => {
  if (typeof value !== 'string') return null;
  for (const ch of value.trim()) {
    const c = ch.codePointAt(0);
    if (c < 0x20 || c > 0x7e) return ch;
  }
  return null;
};

export { CATALOG_MAX, catalogBadChar, WEBLINK_MAX, discSupportsV13, digitsOnly, boxNumber, dateVerdict, albumSetOk, genreCodeFromValue, discFieldOps, discFieldChangeCount, byteLen };
