// Track numbers as the disc shows them, and the per-area track offset the
// editor types: what a typed offset is, which one Save waits on, and the
// edits that write the changed ones. Pure functions.

import { isObject } from './is-object.js';


const parseTrackOffset = (text) => {
  const s = String(text === null || text === undefined ? '' : text).trim();
  if (!/^[0-9]+$/.test(s)) return null;
  const n = Number(s);
  return n <= 255 ? n : null;
};

const trackOffsetForNumbering = (edits, area, onDisc) => {
  const typed = isObject(edits) && Object.prototype.hasOwnProperty.call(edits, area) ? parseTrackOffset(edits[area]) : null;
  return typed !== null ? typed : onDisc;
};

const trackNumberOnDisc = (index, offset) => {
  const o = Number(offset);
  const add = Number.isFinite(o) && o > 0 ? Math.trunc(o) : 0;
  return String(index + 1 + add).padStart(2, '0');
};

// The numbers an offset writes now: each row being drawn (`skipped`
// false) whose number (`shown`) is not its number on the disc gets it
// ({...row, text}); a row not drawn keeps what it shows until it is drawn
// again, when it is asked for once more. rows: [{track (from 0), shown,
// skipped}].
const numbersToWrite = (rows, offset) => {
  const out = [];
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!isObject(row) || row.skipped === true) continue;
    const text = trackNumberOnDisc(Number(row.track), offset);
    if (text !== row.shown) out.push({ ...row, text });
  }
  return out;
};

const trackOffsetOnDisc = (onDisc) => {
  const n = Number(onDisc);
  return Number.isFinite(n) && n > 0 ? Math.trunc(n) : 0;
};
const typedOffset = (edits, area) =>
  isObject(edits) && Object.prototype.hasOwnProperty.call(edits, area) ? edits[area] : undefined;

// The text of an area's offset box: what was typed, else the disc's value.
const trackOffsetShown = (edits, area, onDisc) => {
  const typed = typedOffset(edits, area);
  return typed !== undefined && typed !== null ? String(typed) : String(trackOffsetOnDisc(onDisc));
};

// The first area whose typed offset is no offset (Save waits), or null.
const firstBadTrackOffset = (edits) => {
  if (!isObject(edits)) return null;
  for (const area of Object.keys(edits)) if (parseTrackOffset(edits[area]) === null) return Number(area);
  return null;
};

// One SetTrackOffset per area whose typed offset differs from the disc's,
// areas ascending; `baseline` is the disc's offset by area.
const trackOffsetOps = (edits, baseline) => {
  if (!isObject(edits)) return [];
  return Object.keys(edits)
    .map(Number)
    .filter((a) => Number.isInteger(a) && a >= 0)
    .sort((a, b) => a - b)
    .flatMap((area) => {
      const value = parseTrackOffset(edits[area]);
      const onDisc = trackOffsetOnDisc(Array.isArray(baseline) || isObject(baseline) ? baseline[area] : 0);
      return value === null || value === onDisc ? [] : [{ op: 'SetTrackOffset', area, value }];
    });
};

export { parseTrackOffset, trackOffsetForNumbering, trackNumberOnDisc, numbersToWrite, trackOffsetShown, firstBadTrackOffset, trackOffsetOps };
