// How many bytes a text takes on the disc, by the writer's own rules, for
// the editor's counters. Codes are the disc's character-set codes; a
// character the set lacks is counted all the same. Pure functions.
const MASTER_TEXT_BUDGET = 1984;
const TRACK_BLOCK_BUDGET = 2048;
const twoByte = (code) => code === 3 || code === 4 || code === 5 || code === 6;

const nulWidth = (code) => (twoByte(code) ? 2 : 1);
const encodedLen = (s, code) => {
  if (typeof s !== 'string' || s === '') return 0;
  const n = Array.from(s).length;
  return twoByte(code) ? n * 2 : n;
};
// Type byte, marker byte, text and terminator, padded to four bytes.
const fieldSize = (s, code) => (2 + encodedLen(s, code) + nulWidth(code) + 3) & ~3;
const present = (values) => (Array.isArray(values) ? values : []).filter((v) => typeof v === 'string' && v !== '');
const trackEntrySize = (values, code) => {
  const list = present(values);
  return list.length === 0 ? 0 : 4 + list.reduce((sum, v) => sum + fieldSize(v, code), 0);
};
const masterHeapUsed = (values, code) => present(values).reduce((sum, v) => sum + encodedLen(v, code) + nulWidth(code), 0);

// An area's Track_Text after the edits: the library's figure for the
// entries on the disc, moved by each edited entry's old and new size
// ({before, after, code}: the entry's values and its channel's set).
// A frozen change's difference is kept with it: the editor hands the same
// changes again on every key and only the row typed in is new.
const entryGrowth = new WeakMap();
const growthOf = (c) => {
  const kept = entryGrowth.get(c);
  if (kept !== undefined) return kept;
  const growth = trackEntrySize(c.after, c.code) - trackEntrySize(c.before, c.code);
  if (Object.isFrozen(c) && Object.isFrozen(c.before) && Object.isFrozen(c.after)) entryGrowth.set(c, growth);
  return growth;
};
const blockAfterEdits = (usedOnDisc, changes) => {
  let used = Number.isFinite(usedOnDisc) ? usedOnDisc : 0;
  for (const c of Array.isArray(changes) ? changes : []) if (c !== null && typeof c === 'object') used += growthOf(c);
  return Math.max(0, used);
};
// Against the room the entries have in the block as it is: beyond it the
// save grows the block, which rebuilds the whole image. An area without a
// block gets one made (a rebuild too) as soon as it holds any text: that
// is `made`, not `grows`, for there is no block whose room it passes.
const blockVerdict = (used, room) => {
  const known = Number.isFinite(room);
  const limit = known ? room : TRACK_BLOCK_BUDGET;
  return { used, room: limit, grows: known && used > room, made: !known && used > 0 };
};

// The meter's sentence for a verdict.
const blockSentenceKey = (verdict) => {
  if (verdict.made) return 'counter.textBlockNew';
  return verdict.grows ? 'counter.textBlockGrow' : 'counter.textBlock';
};

export { MASTER_TEXT_BUDGET, TRACK_BLOCK_BUDGET, nulWidth, encodedLen, fieldSize, trackEntrySize, masterHeapUsed, blockAfterEdits, blockVerdict, blockSentenceKey };
