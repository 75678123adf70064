// Index marks inside a track: how a mark is written and read back, which
// typed marks the editor refuses, what saving an area's marks costs on the
// disc, and the plan edits of the marks changed. Pure functions.

import { isObject } from '../shared/is-object.js';


// A mark is a frame offset from its track's start, 75 frames a second.

const FRAMES = 75;
const MAX_MARKS_PER_TRACK = 254;
const MAX_INDEX_LIST_SECTORS = 10;
const isFrames = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0;
const two = (n) => String(n).padStart(2, '0');

const markTime = (v) => {
  if (!isFrames(v)) return '?';
  const total = Math.floor(v);
  const ff = total % FRAMES;
  const s = Math.floor(total / FRAMES);
  return `${Math.floor(s / 60)}:${two(s % 60)}${ff !== 0 ? `:${two(ff)}` : ''}`;
};
const indexMarkTimes = (marks) => (Array.isArray(marks) ? marks.map(markTime) : []);

// {frames} or {error: "empty" | "shape" | "seconds" | "frames" | "atStart"}.
const parseMarkTime = (text) => {
  const s = typeof text === 'string' ? text.trim() : '';
  if (s === '') return { error: 'empty' };
  const m = /^(\d{1,3}):(\d{1,2})(?::(\d{1,2}))?$/.exec(s);
  if (!m) return { error: 'shape' };
  const minutes = Number(m[1]);
  const seconds = Number(m[2]);
  const frames = m[3] === undefined ? 0 : Number(m[3]);
  if (seconds > 59) return { error: 'seconds' };
  if (frames > 74) return { error: 'frames' };
  if (minutes > 255) return { error: 'shape' };
  const total = (minutes * 60 + seconds) * FRAMES + frames;
  return total === 0 ? { error: 'atStart' } : { frames: total };
};

// How a mark was understood: whole minutes and the seconds of the minute
// to a tenth.
const markEcho = (frames) => {
  if (!isFrames(frames)) return null;
  const total = Math.floor(frames);
  const s = Math.floor(total / FRAMES);
  return { minutes: Math.floor(s / 60), seconds: (s % 60) + Math.round(((total % FRAMES) / FRAMES) * 10) / 10 };
};

// The page invents no bound for a track of unknown length; the library
// still refuses at save time.
const markFitsTrack = (frames, lengthFrames) => {
  if (typeof lengthFrames !== 'number' || !Number.isFinite(lengthFrames) || lengthFrames <= 0) return true;
  return isFrames(frames) && frames < lengthFrames;
};

const firstMarkOutOfOrder = (marks) => {
  let previous = -1;
  const list = Array.isArray(marks) ? marks : [];
  for (let i = 0; i < list.length; i += 1) {
    if (typeof list[i] !== 'number' || !Number.isFinite(list[i]) || list[i] <= previous) return i;
    previous = list[i];
  }
  return -1;
};

// Sectors the area's index list takes with these mark counts per track:
// 0 when no track has a mark (no list), null when the disc cannot hold it.
const indexListSectors = (counts) => {
  let bytes = 524;
  let any = false;
  for (const n of Array.isArray(counts) ? counts : []) {
    if (typeof n !== 'number' || n <= 0) continue;
    if (n > MAX_MARKS_PER_TRACK) return null;
    any = true;
    bytes += 1 + 3 * n;
  }
  if (!any) return 0;
  const sectors = Math.ceil(bytes / 2048);
  return sectors > MAX_INDEX_LIST_SECTORS ? null : sectors;
};

// What saving the area's marks would cost. The list is rewritten only
// where it stands, so only "inPlace" can be saved.
const marksEditCost = (have, counts) => {
  if (typeof have !== 'number' || !Number.isFinite(have)) return { kind: 'blocked' };
  const want = indexListSectors(counts);
  if (want === null) return { kind: 'impossible' };
  // A list that fits the region it has is written there, padded.
  if (want === have || (want > 0 && want < have)) return { kind: 'inPlace' };
  if (want === 0) return { kind: 'removeAll', have };
  return { kind: 'rebuild', have, want };
};
const MARK_COST_KEYS = {
  blocked: 'track.markCostBlocked',
  impossible: 'track.markCostImpossible',
  inPlace: 'track.markCostInPlace',
  removeAll: 'track.markCostRemoveAll',
  rebuild: 'track.markCostRebuild',
};
const markCostKey = (cost) => (isObject(cost) && MARK_COST_KEYS[cost.kind]) || null;

const editedMarks = (edits, area, track) => {
  const byTrack = isObject(edits) && isObject(edits[area]) ? edits[area] : null;
  return byTrack && Array.isArray(byTrack[track]) ? byTrack[track] : null;
};
const discMarks = (tracksOnDisc, track) => {
  const row = Array.isArray(tracksOnDisc) ? tracksOnDisc[track] : null;
  return isObject(row) && Array.isArray(row.indexMarks) ? row.indexMarks : [];
};

const marksOfTrack = (edits, area, track, onDisc) => {
  const edited = editedMarks(edits, area, track);
  if (edited) return [...edited];
  return Array.isArray(onDisc) ? [...onDisc] : [];
};

// The first {area, track} with a mark not yet typed, or null.
const firstIncompleteMark = (edits) => {
  if (!isObject(edits)) return null;
  for (const area of Object.keys(edits)) {
    const byTrack = edits[area];
    if (!isObject(byTrack)) continue;
    for (const track of Object.keys(byTrack)) {
      const list = byTrack[track];
      if (Array.isArray(list) && list.some((v) => typeof v !== 'number' || !Number.isFinite(v)))
        return { area: Number(area), track: Number(track) };
    }
  }
  return null;
};

const sameMarks = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

const areaMarksChanged = (edits, area, tracksOnDisc) => {
  const byTrack = isObject(edits) && isObject(edits[area]) ? edits[area] : null;
  if (!byTrack) return false;
  return Object.keys(byTrack).some((t) => Array.isArray(byTrack[t]) && !sameMarks(byTrack[t], discMarks(tracksOnDisc, Number(t))));
};

// The whole area in one edit: the library refuses a list whose length
// differs from the area's track count.
const marksOpFor = (edits, area, tracksOnDisc) => ({
  op: 'SetAreaIndexMarks',
  area,
  marks: (Array.isArray(tracksOnDisc) ? tracksOnDisc : []).map((_, t) => marksOfTrack(edits, area, t, discMarks(tracksOnDisc, t))),
});

// The plan's mark edits: one per area whose marks changed, areas in
// order; none at all while any mark of any area is not yet typed.
const marksPlanEdits = (edits, tracksByArea) => {
  if (firstIncompleteMark(edits) !== null) return [];
  const areas = Array.isArray(tracksByArea) ? tracksByArea : [];
  return areas.flatMap((tracks, area) => (areaMarksChanged(edits, area, tracks) ? [marksOpFor(edits, area, tracks)] : []));
};

// In an area whose marks change every track's list is written, the
// disc's own untouched ones too: the first track whose list the engine
// would refuse (a mark at the track's start, at or past its end, or out of
// order) as {track, k} (k the mark's place from 0), or null. Nothing
// while the area's marks are unchanged: the disc's list then stays as it
// is.
// What keeps one mark of a track `lengthFrames` long from being written,
// or null: a mark still being typed is held as its text, and what is
// wrong with that text is said as its box says it ('shape', 'seconds',
// 'frames', 'empty', 'atStart'; a text that reads well is held only for
// being out of order); a time at the track's start is 'atStart', one at
// or past its end 'pastEnd'.
const markFault = (mark, lengthFrames) => {
  if (typeof mark === 'string') {
    const read = parseMarkTime(mark);
    return read.error || markFault(read.frames, lengthFrames) || 'order';
  }
  if (!Number.isFinite(mark)) return 'shape';
  if (mark <= 0) return 'atStart';
  return markFitsTrack(mark, lengthFrames) ? null : 'pastEnd';
};

// The first mark of the area that cannot be written: {track, k, why}, `why`
// as markFault says it or 'order' for one not later than the mark before.
const firstUnwritableMark = (edits, area, tracksOnDisc) => {
  const tracks = Array.isArray(tracksOnDisc) ? tracksOnDisc : [];
  if (!areaMarksChanged(edits, area, tracks)) return null;
  for (let t = 0; t < tracks.length; t += 1) {
    const marks = marksOfTrack(edits, area, t, discMarks(tracks, t));
    const length = tracks[t] && typeof tracks[t] === 'object' ? tracks[t].lengthFrames : 0;
    for (let k = 0; k < marks.length; k += 1) {
      const why = markFault(marks[k], length);
      if (why) return { track: t, k, why };
    }
    const order = firstMarkOutOfOrder(marks);
    if (order >= 0) return { track: t, k: order, why: 'order' };
  }
  return null;
};

// The widest count note of the disc's tracks, or null without marks.
const marksReserveText = (word, tracksOnDisc) => {
  let most = 0;
  for (let t = 0; t < (Array.isArray(tracksOnDisc) ? tracksOnDisc.length : 0); t += 1) most = Math.max(most, discMarks(tracksOnDisc, t).length);
  return most > 0 ? `${word} ${most}` : null;
};

export { indexMarkTimes, parseMarkTime, markEcho, markFitsTrack, firstMarkOutOfOrder, indexListSectors, marksEditCost, markCostKey, marksOfTrack, firstIncompleteMark, areaMarksChanged, marksOpFor, firstUnwritableMark, marksPlanEdits, marksReserveText };
