// Walks the editor's edit buffer (one entry per language tab: `master`
// {field → value}, `tracksByArea` {area → rows of {field → value}},
// `areaTextByArea` {area → {field → value}}) for the whole-disc text jobs:
// seeding what was never opened, gathering every text as a writable cell,
// applying a transliteration all or nothing, and listing the buffered
// entries that still hold Cyrillic. Pure functions; wrongly typed data gives
// an empty or neutral answer, never an exception.

import { isObject } from '../shared/is-object.js';

const list = (v) => (Array.isArray(v) ? v : []);
const fn = (f) => (typeof f === 'function' ? f : () => '');

const hasCyrillic = (s) => typeof s === 'string' && /[\u0400-\u052F]/.test(s);

// The area keys of a slot's map, ascending by number.
const areaKeys = (map) =>
  isObject(map)
    ? Object.keys(map)
        .filter((k) => /^\d+$/.test(k))
        .sort((a, b) => Number(a) - Number(b))
    : [];

// Every non-empty text of the buffer as a cell {val, set}: per slot its
// master fields, its track rows area by area, its area text area by area.
const collectTextCells = (buf) => {
  const cells = [];
  const take = (obj) => {
    if (!isObject(obj)) return;
    for (const key of Object.keys(obj)) {
      const val = obj[key];
      if (typeof val === 'string' && val !== '')
        cells.push({
          val,
          set: (v) => {
            obj[key] = v;
          },
        });
    }
  };
  for (const slot of list(buf)) {
    if (!isObject(slot)) continue;
    take(slot.master);
    for (const area of areaKeys(slot.tracksByArea)) for (const row of list(slot.tracksByArea[area])) take(row);
    for (const area of areaKeys(slot.areaTextByArea)) take(slot.areaTextByArea[area]);
  }
  return cells;
};

// All or nothing: a reply that names text it could not romanise changes
// no cell at all, so a disc is never left half transliterated.
const applyTransliteration = (cells, res) => {
  if (!isObject(res)) return { done: false };
  if (res.unsupported) return { unsupported: true };
  const texts = list(res.texts);
  list(cells).forEach((cell, i) => {
    if (typeof texts[i] === 'string' && isObject(cell) && typeof cell.set === 'function') cell.set(texts[i]);
  });
  return { done: true };
};

// Puts the disc's own text wherever the buffer holds no value yet, so a
// tab or area never opened takes part in a whole-disc job; a typed value
// is never replaced. Returns how many values were put.
const seedAllText = (buf, spec) => {
  if (!Array.isArray(buf) || !isObject(spec)) return 0;
  const slots = Number.isInteger(spec.slots) && spec.slots > 0 ? spec.slots : 0;
  const masterBaseline = fn(spec.masterBaseline);
  const trackBaseline = fn(spec.trackBaseline);
  const areaBaseline = fn(spec.areaBaseline);
  let put = 0;
  const fill = (obj, fields, baseline) => {
    for (const field of list(fields)) {
      if (Object.prototype.hasOwnProperty.call(obj, field)) continue;
      obj[field] = baseline(field);
      put += 1;
    }
  };
  for (let slot = 0; slot < slots; slot += 1) {
    if (!isObject(buf[slot])) buf[slot] = {};
    const b = buf[slot];
    if (!isObject(b.master)) b.master = {};
    if (!isObject(b.tracksByArea)) b.tracksByArea = {};
    if (!isObject(b.areaTextByArea)) b.areaTextByArea = {};
    fill(b.master, spec.masterBases, (f) => masterBaseline(slot, f));
    for (const area of list(spec.areas)) {
      if (!isObject(area) || !Number.isInteger(area.idx)) continue;
      const a = area.idx;
      if (!Array.isArray(b.tracksByArea[a])) b.tracksByArea[a] = [];
      const rows = b.tracksByArea[a];
      const count = Number.isInteger(area.tracks) && area.tracks > 0 ? area.tracks : 0;
      for (let track = 0; track < count; track += 1) {
        if (!isObject(rows[track])) rows[track] = {};
        fill(rows[track], spec.trackBases, (f) => trackBaseline(slot, a, track, f));
      }
      if (!isObject(b.areaTextByArea[a])) b.areaTextByArea[a] = {};
      fill(b.areaTextByArea[a], spec.areaBases, (f) => areaBaseline(slot, a, f));
    }
  }
  return put;
};

// The buffered half of the entries still holding Cyrillic: what the
// screen does not show. The selected tab's master fields, the rows of the
// area on screen and its area text (with every area's phonetic fields)
// are on screen and listed by the window itself.
const bufferedCyrillicEntries = (ctx) => {
  if (!isObject(ctx)) return [];
  const masterLabel = fn(ctx.masterLabel);
  const localeSuffix = fn(ctx.localeSuffix);
  const trackLabel = fn(ctx.trackLabel);
  const trackAreaSuffix = fn(ctx.trackAreaSuffix);
  const areaTextLabel = fn(ctx.areaTextLabel);
  const areaTextSuffix = fn(ctx.areaTextSuffix);
  const isPhonetic = typeof ctx.isAreaTextPhonetic === 'function' ? ctx.isAreaTextPhonetic : (f) => /Phonetic$/.test(f);
  const out = [];
  list(ctx.buf).forEach((slotBuf, slot) => {
    if (!isObject(slotBuf)) return;
    const selected = slot === ctx.selLocale;
    if (!selected && isObject(slotBuf.master))
      for (const [field, value] of Object.entries(slotBuf.master))
        if (hasCyrillic(value)) out.push({ label: `${masterLabel(field)}${localeSuffix(slot)}`, value });
    for (const area of areaKeys(slotBuf.tracksByArea)) {
      const a = Number(area);
      if (selected && a === ctx.activeArea) continue;
      list(slotBuf.tracksByArea[area]).forEach((row, i) => {
        if (!isObject(row)) return;
        for (const [field, value] of Object.entries(row))
          if (hasCyrillic(value)) out.push({ label: `${trackLabel(field, i + 1)}${trackAreaSuffix(a)}${localeSuffix(slot)}`, value });
      });
    }
    for (const area of areaKeys(slotBuf.areaTextByArea)) {
      const a = Number(area);
      const texts = slotBuf.areaTextByArea[area];
      if (!isObject(texts)) continue;
      for (const [field, value] of Object.entries(texts)) {
        const phonetic = Boolean(isPhonetic(field));
        if (selected && (phonetic || a === ctx.activeArea)) continue;
        if (hasCyrillic(value)) out.push({ label: `${areaTextLabel(field)}${areaTextSuffix(a, phonetic)}${localeSuffix(slot)}`, value });
      }
    }
  });
  return out;
};

// The first entry of each (label, value) pair: one text in two fields is
// listed twice, a buffered copy of a row on screen once.
const dedupeEntries = (entries) => {
  const seen = new Set();
  const out = [];
  for (const e of list(entries)) {
    if (!isObject(e)) continue;
    const key = JSON.stringify([String(e.label), String(e.value)]);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(e);
  }
  return out;
};

export { hasCyrillic, collectTextCells, applyTransliteration, seedAllText, bufferedCyrillicEntries, dedupeEntries };
