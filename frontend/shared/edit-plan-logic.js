// The editor's texts as a plan for the engine: the value each field has on
// the disc for a language tab and an area (its baseline), and the edits that
// turn the disc into what the buffers hold. An edit is emitted only where a
// value differs from its own baseline, in a fixed order, so the same edits
// always give the same plan and an untouched field is never written. Pure
// functions of their arguments.

import * as DiscIdentity from './disc-identity-logic.js';
import { isObject } from './is-object.js';

const Identity = DiscIdentity;
const list = (v) => (Array.isArray(v) ? v : []);
const text = (v) => (v === null || v === undefined ? '' : String(v));

// [plan field, baseline key]
const MASTER_FIELDS = [
  ['AlbumTitle', 'albumTitle'],
  ['AlbumArtist', 'albumArtist'],
  ['AlbumPublisher', 'albumPublisher'],
  ['AlbumCopyright', 'albumCopyright'],
  ['DiscTitle', 'discTitle'],
  ['DiscArtist', 'discArtist'],
  ['DiscPublisher', 'discPublisher'],
  ['DiscCopyright', 'discCopyright'],
];
const phonetic = (fields) => fields.map(([f, k]) => [`${f}Phonetic`, `${k}Phonetic`]);
const MASTER_PHONETIC_FIELDS = phonetic(MASTER_FIELDS);
const TRACK_FIELDS = [
  ['Performer', 'performer'],
  ['Songwriter', 'songwriter'],
  ['Composer', 'composer'],
  ['Arranger', 'arranger'],
  ['Message', 'message'],
  ['ExtraMessage', 'extraMessage'],
  ['Copyright', 'copyright'],
];
const TITLE = ['Title', 'title'];
const TRACK_PHONETIC_FIELDS = phonetic([TITLE, ...TRACK_FIELDS]);
const AREA_TEXT_FIELDS = [
  ['Description', 'description'],
  ['Copyright', 'copyright'],
];
const AREA_TEXT_PHONETIC_FIELDS = phonetic(AREA_TEXT_FIELDS);

const isChanged = (value, baseline) => text(value) !== text(baseline);

const changedFieldOps = (op, fields, newValues, baseline, extra) => {
  const out = [];
  for (const [field, key] of fields) {
    const value = isObject(newValues) && key in newValues ? newValues[key] : baseline[key];
    if (isChanged(value, baseline[key])) out.push({ op, field, value: text(value), ...extra });
  }
  return out;
};

// ---- baselines ----

const discPairOf = (editable, entry) => list(editable && editable.locales)[entry.sourceIndex];

const masterBaselineFor = (editable, entry) => {
  const out = {};
  const found =
    entry && entry.sourceIndex !== null && entry.sourceIndex !== undefined
      ? list(editable && editable.masterText).find((m) => isObject(m) && m.locale === entry.sourceIndex)
      : null;
  for (const [, key] of [...MASTER_FIELDS, ...MASTER_PHONETIC_FIELDS]) out[key] = found ? text(found[key]) : '';
  return out;
};

// The master boxes of a tab whose position on the disc is damaged:
// [{key, position}] from the channel's `damaged` list; a tab not yet on
// the disc has none, and a field name the editor does not know is skipped.
const damagedMasterKeys = (editable, entry) => {
  if (!entry || entry.sourceIndex === null || entry.sourceIndex === undefined) return [];
  const found = list(editable && editable.masterText).find((m) => isObject(m) && m.locale === entry.sourceIndex);
  const out = [];
  for (const d of list(found && found.damaged)) {
    const pair = [...MASTER_FIELDS, ...MASTER_PHONETIC_FIELDS].find(([field]) => isObject(d) && field === d.field);
    if (pair) out.push({ key: pair[1], position: Number(d.position) || 0 });
  }
  return out;
};

// The area channel of a tab, by the pair the channel has on the disc.
// Answers are kept per record: the editor asks for every box on every key
// press, and a disc's record does not change while it is open.
const channelMemo = new WeakMap();
const areaChannelOf = (editable, entry, area) => {
  if (!entry || entry.sourceIndex === null || entry.sourceIndex === undefined) return null;
  let memo = isObject(editable) ? channelMemo.get(editable) : null;
  if (isObject(editable) && !memo) {
    memo = new Map();
    channelMemo.set(editable, memo);
  }
  let byArea = memo ? memo.get(entry.sourceIndex) : undefined;
  if (memo && !byArea) {
    byArea = new Map();
    memo.set(entry.sourceIndex, byArea);
  }
  if (byArea && byArea.has(area)) return byArea.get(area);
  const pair = discPairOf(editable, entry);
  let found = null;
  if (pair) {
    const areas = list(editable && editable.areas);
    const own = areas[area] ? areas[area].locales : [];
    found = Identity.areaChannelIndex(own, pair.language, pair.charSet, entry.sourceIndex, editable.locales);
  }
  if (byArea) byArea.set(area, found);
  return found;
};

// Each track's texts by area channel, made once per record: the editor
// asks for a baseline per box, and searching a track's channel list each
// time made a key press on a full disc walk thousands of them.
const trackTextMemo = new WeakMap();
const trackTextsOf = (editable, area, track) => {
  if (!isObject(editable)) return null;
  let byArea = trackTextMemo.get(editable);
  if (!byArea) {
    byArea = list(editable.tracks).map((rows) =>
      list(rows).map((row) => {
        const byChannel = new Map();
        for (const r of list(row && row.textByLocale)) if (isObject(r) && !byChannel.has(r.locale)) byChannel.set(r.locale, r);
        return byChannel;
      }),
    );
    trackTextMemo.set(editable, byArea);
  }
  const rows = byArea[area];
  return rows ? rows[track] || null : null;
};

const trackBaselineFor = (editable, entry, area, track, key) => {
  const ch = areaChannelOf(editable, entry, area);
  if (ch === null) return '';
  const byChannel = trackTextsOf(editable, area, track);
  const found = byChannel ? byChannel.get(ch) : undefined;
  return found ? text(found[key]) : '';
};

const areaTextBaselineFor = (editable, entry, area, key) => {
  const ch = areaChannelOf(editable, entry, area);
  if (ch === null) return '';
  const record = list(list(editable && editable.areaText)[area])[ch];
  return isObject(record) ? text(record[key]) : '';
};

// ---- plan ----

const needsSyntheticLocale = (workingCount, master, trackRows) => {
  if (workingCount > 0) return false;
  const any = (o) => isObject(o) && Object.values(o).some((v) => text(v) !== '');
  return any(master) || list(trackRows).some(any);
};
const unplacedAreaTextSlot = (workingCount) => (workingCount === 0 ? 0 : null);

// A tab's index in the plan: its on-disc index, or after the disc's
// channels by its own place among the additions, so a pair added twice
// gets two indices and text typed under the second copy never lands in
// the first.
const localeIndexFor = (working, slot, nOrig) => {
  const entry = working[slot];
  if (!entry) return null;
  if (entry.sourceIndex !== null && entry.sourceIndex !== undefined) return entry.sourceIndex;
  const kept = working.filter((w) => w.sourceIndex !== null && w.sourceIndex !== undefined).length;
  const k = slot - kept;
  return k >= 0 ? nOrig + k : null;
};

const TEXT_OPS = ['SetTrackField', 'SetTrackPhonetic', 'SetAreaTextField'];
const needsAreaChannelAlignment = (ops) => list(ops).some((o) => TEXT_OPS.includes(o.op) && text(o.value) !== '');

const saveAddsTrackText = (edits) =>
  list(edits).some((e) => (e.op === 'SetTrackField' || e.op === 'SetTrackPhonetic') && text(e.value).trim() !== '');

const localeSwapNeedsTwoSaves = (nOrig, nAdd, nRemove, max) => nAdd > 0 && nRemove > 0 && nOrig + nAdd > (max || 8);

const bufTracks = (slotBuf, area) =>
  list(isObject(slotBuf) && isObject(slotBuf.tracksByArea) ? slotBuf.tracksByArea[area] : null);
const bufAreaText = (slotBuf, area) =>
  isObject(slotBuf) && isObject(slotBuf.areaTextByArea) && isObject(slotBuf.areaTextByArea[area])
    ? slotBuf.areaTextByArea[area]
    : {};

const trackCount = (editable, area) => list(list(editable && editable.tracks)[area]).length;

const TRACK_TEXT_FIELDS = [TITLE, ...TRACK_FIELDS];
const EVERY_TRACK_FIELD = [...TRACK_TEXT_FIELDS, ...TRACK_PHONETIC_FIELDS];
const EVERY_AREA_TEXT_FIELD = [...AREA_TEXT_FIELDS, ...AREA_TEXT_PHONETIC_FIELDS];

const trackTextOps = (editable, entry, slotBuf, locale) => {
  const out = [];
  list(editable && editable.areas).forEach((_, area) => {
    const rows = bufTracks(slotBuf, area);
    for (let t = 0; t < trackCount(editable, area); t += 1) {
      // A track with nothing typed reads its baselines: no edit.
      if (!isObject(rows[t])) continue;
      const typed = rows[t];
      const baseline = {};
      for (const [, key] of EVERY_TRACK_FIELD) baseline[key] = trackBaselineFor(editable, entry, area, t, key);
      const extra = { area, track: t + 1, locale };
      out.push(...changedFieldOps('SetTrackField', TRACK_TEXT_FIELDS, typed, baseline, extra));
      out.push(...changedFieldOps('SetTrackPhonetic', TRACK_PHONETIC_FIELDS, typed, baseline, extra));
    }
  });
  return out;
};

const areaTextOps = (editable, entry, slotBuf, locale) => {
  const out = [];
  list(editable && editable.areas).forEach((_, area) => {
    const baseline = {};
    for (const [, key] of EVERY_AREA_TEXT_FIELD) baseline[key] = areaTextBaselineFor(editable, entry, area, key);
    out.push(
      ...changedFieldOps('SetAreaTextField', EVERY_AREA_TEXT_FIELD, bufAreaText(slotBuf, area), baseline, {
        area,
        locale,
      }),
    );
  });
  return out;
};

// The plan of the texts: {edits}. `buf` is the edit buffer per working
// slot, already flushed from the page.
const collectPlan = (editable, localeOps, buf) => {
  const ops = isObject(localeOps) ? localeOps : { added: [], removed: [], changed: {} };
  const nOrig = list(editable && editable.locales).length;
  let working = Identity.workingLocaleEntries(editable && editable.locales, ops);
  let added = list(ops.added).map((a) => ({ language: Identity.lettersOf(a.language), charSet: a.charSet }));
  const slot0 = list(buf)[0];
  const rowsOfAllAreas = list(editable && editable.areas).flatMap((_, area) => bufTracks(slot0, area));
  if (needsSyntheticLocale(working.length, slot0 && slot0.master, rowsOfAllAreas)) {
    added = [{ language: 'en', charSet: 'Iso646' }];
    working = [{ sourceIndex: null, language: 'en', charSet: 'Iso646' }];
  }
  const header = Object.keys(isObject(ops.changed) ? ops.changed : {})
    .map(Number)
    .sort((a, b) => a - b)
    .map((i) => ({ op: 'SetLocaleHeader', locale: i, language: ops.changed[i].language, char_set: ops.changed[i].charSet }));
  const additions = added.map((a) => ({ op: 'AddLocale', language: a.language, char_set: a.charSet }));
  const texts = [];
  working.forEach((entry, slot) => {
    const locale = localeIndexFor(working, slot, nOrig);
    if (locale === null) throw new Error('collectPlan: added locale not found in pending list');
    const slotBuf = list(buf)[slot];
    const master = masterBaselineFor(editable, entry);
    const typed = isObject(slotBuf) && isObject(slotBuf.master) ? slotBuf.master : {};
    texts.push(...changedFieldOps('SetMasterTextField', MASTER_FIELDS, typed, master, { locale }));
    texts.push(...changedFieldOps('SetMasterTextPhonetic', MASTER_PHONETIC_FIELDS, typed, master, { locale }));
    texts.push(...trackTextOps(editable, entry, slotBuf, locale));
    texts.push(...areaTextOps(editable, entry, slotBuf, locale));
  });
  if (unplacedAreaTextSlot(working.length) === 0) texts.push(...areaTextOps(editable, null, slot0, 0));
  const removals = [...list(ops.removed)].sort((a, b) => b - a).map((locale) => ({ op: 'RemoveLocale', locale }));
  const edits = [...header, ...additions, ...texts, ...removals];
  if (needsAreaChannelAlignment(texts)) edits.unshift({ op: 'EnsureAreaTextChannels' });
  return { edits };
};

// The disc's channels as the engine walks a plan's edits in order: every
// header change, addition, removal and normalisation applied where it
// stands, so each text edit is read against the channel it really lands
// in. Answers {at: the channel of each edit (null for none), added,
// removed, redeclared}; a channel is {sourceIndex (null for a new one),
// language, charSet}.
const planChannels = (editable, edits) => {
  let chans = list(editable && editable.locales).map((l, i) => ({ sourceIndex: i, language: text(l && l.language), charSet: l && l.charSet }));
  const at = [];
  const added = [];
  const removed = [];
  const redeclared = [];
  const gone = (c) => {
    if (c && c.sourceIndex !== null) removed.push(c);
  };
  for (const e of list(edits)) {
    at.push(null);
    if (!isObject(e)) continue;
    if (e.op === 'SetLocaleHeader' && chans[e.locale]) {
      const was = chans[e.locale];
      const now = { ...was, language: e.language ? text(e.language) : was.language, charSet: e.char_set || was.charSet };
      if (!e.char_set) redeclared.push({ was, language: now.language });
      chans = chans.map((c, i) => (i === e.locale ? now : c));
    } else if (e.op === 'AddLocale') {
      const c = { sourceIndex: null, language: text(e.language), charSet: e.char_set };
      added.push(c);
      chans = [...chans, c];
    } else if (e.op === 'RemoveLocale' && chans[e.locale]) {
      gone(chans[e.locale]);
      chans = chans.filter((_, i) => i !== e.locale);
    } else if (e.op === 'NormalizeEmptyTextChannels') {
      chans.forEach(gone);
      chans = [];
    } else if (Number.isInteger(e.locale)) at[at.length - 1] = chans[e.locale] || null;
  }
  return { at, added, removed, redeclared };
};

const TEXT_FIELD_KEYS = [...MASTER_FIELDS, ...MASTER_PHONETIC_FIELDS, TITLE, ...TRACK_FIELDS, ...TRACK_PHONETIC_FIELDS, ...AREA_TEXT_FIELDS, ...AREA_TEXT_PHONETIC_FIELDS];
const keyOfField = (field) => {
  const pair = TEXT_FIELD_KEYS.find(([f]) => f === field);
  return pair ? pair[1] : null;
};

// A plan's edits that only re-declare or repair leave every channel where
// it is: what was typed can wait for a save of its own.
const keepsChannels = (edits) => !list(edits).some((e) => isObject(e) && ['AddLocale', 'RemoveLocale', 'NormalizeEmptyTextChannels'].includes(e.op));

// The boxes a plan changes, with the value each had: one line of the
// review per text edit, naming the channel it is written to (`channel`,
// a disc channel as the plan leaves it, or for a write addressed by area
// channel `areaChannel`, that channel of the area).
const reviewLines = (editable, plan) => {
  const edits = list(plan && plan.edits);
  const { at } = planChannels(editable, edits);
  const out = [];
  edits.forEach((e, i) => {
    if (!isObject(e)) return;
    const key = keyOfField(e.field);
    if (key === null) return;
    const channel = at[i];
    const onDisc = channel && channel.sourceIndex !== null ? channel : null;
    const line = { op: e.op, field: e.field, key, area: e.area, track: e.track, locale: e.locale, channel, value: text(e.value) };
    if (e.op === 'SetMasterTextField' || e.op === 'SetMasterTextPhonetic') line.old = masterBaselineFor(editable, onDisc)[key];
    else if (e.op === 'SetTrackField' || e.op === 'SetTrackPhonetic') line.old = onDisc ? trackBaselineFor(editable, onDisc, e.area, e.track - 1, key) : '';
    else if (e.op === 'SetAreaTextField') line.old = onDisc ? areaTextBaselineFor(editable, onDisc, e.area, key) : '';
    else if (e.op === 'SetTrackFieldInAreaChannel' || e.op === 'SetTrackPhoneticInAreaChannel' || e.op === 'SetAreaTextFieldInAreaChannel') {
      const areaEntry = list(editable && editable.areas)[e.area];
      const pair = areaEntry ? list(areaEntry.locales)[e.area_locale] : null;
      line.channel = null;
      line.areaChannel = pair ? { language: text(pair.language), charSet: pair.charSet } : null;
      if (e.op === 'SetAreaTextFieldInAreaChannel') {
        const record = list(list(editable && editable.areaText)[e.area])[e.area_locale];
        line.old = isObject(record) ? text(record[key]) : '';
      } else {
        const row = list(list(editable && editable.tracks)[e.area])[e.track - 1];
        const found = row ? list(row.textByLocale).find((r) => isObject(r) && r.locale === e.area_locale) : null;
        line.old = found ? text(found[key]) : '';
      }
    } else return;
    out.push(line);
  });
  return out;
};

// The changes of a plan that are not channel text, each with the value
// it had: {labelKey, kind, area, track, old, value}. `kind` tells how the
// values read: "text", "date" {year, month, day}, "set" {sequence, size},
// "genres" (list of codes), "genre" (a code), "marks" (frame offsets) or
// "number". Web links and index marks are written per area and listed
// per track that changes; a track is counted from 1.
const fieldReviewLines = (editable, plan) => {
  const ed = isObject(editable) ? editable : {};
  const stored = (area, track) => {
    const row = list(list(ed.tracks)[area])[track];
    return isObject(row) ? row : {};
  };
  const code = (g) => ({ table: isObject(g) && Number.isInteger(g.table) ? g.table : 0, index: isObject(g) && Number.isInteger(g.index) ? g.index : 0 });
  const sameList = (a, b) => list(a).length === list(b).length && list(a).every((v, i) => v === list(b)[i]);
  const int = (v) => (Number.isInteger(v) ? v : 0);
  const out = [];
  const line = (labelKey, kind, old, value, where) => out.push({ labelKey, kind, old, value, ...(where || {}) });
  for (const e of list(plan && plan.edits)) {
    if (!isObject(e)) continue;
    const at = { area: e.area, track: e.track };
    switch (e.op) {
      case 'SetAlbumCatalogNumber':
        line('editor.catalogAlbum', 'text', text(ed.albumCatalog), text(e.value));
        break;
      case 'SetDiscCatalogNumber':
        line('editor.catalogDisc', 'text', text(ed.discCatalog), text(e.value));
        break;
      case 'SetDiscWebLink':
        line('editor.discWeblink', 'text', text(ed.discWeblink), text(e.value));
        break;
      case 'SetDiscDate': {
        const d = isObject(ed.date) ? ed.date : {};
        line('editor.date', 'date', { year: int(d.year), month: int(d.month), day: int(d.day) }, { year: int(e.year), month: int(e.month), day: int(e.day) });
        break;
      }
      case 'SetAlbumSet': {
        const a = isObject(ed.albumSet) ? ed.albumSet : {};
        line('editor.albumSet', 'set', { sequence: int(a.sequence), size: int(a.size) }, { sequence: int(e.sequence), size: int(e.size) });
        break;
      }
      case 'SetAlbumGenre':
      case 'SetDiscGenre': {
        const own = e.op === 'SetAlbumGenre' ? ed.albumGenre : ed.discGenre;
        line(e.op === 'SetAlbumGenre' ? 'editor.genreAlbum' : 'editor.genreDisc', 'genres', list(own).map(code), list(e.value).map(code));
        break;
      }
      case 'SetTrackGenre':
        line('track.genre', 'genre', code(stored(e.area, e.track - 1).genre), code(e.value), at);
        break;
      case 'SetTrackIsrc':
        line('track.isrc', 'text', text(stored(e.area, e.track - 1).isrc), text(e.value), at);
        break;
      case 'SetAreaWebLinks': {
        const before = list(list(ed.trackWeblinks)[e.area]);
        list(e.links).forEach((link, t) => {
          if (text(link) !== text(before[t])) line('track.weblink', 'text', text(before[t]), text(link), { area: e.area, track: t + 1 });
        });
        break;
      }
      case 'SetAreaIndexMarks':
        list(e.marks).forEach((marks, t) => {
          const before = list(stored(e.area, t).indexMarks);
          if (!sameList(marks, before)) line('track.marks', 'marks', before, list(marks), { area: e.area, track: t + 1 });
        });
        break;
      case 'SetTrackOffset': {
        const a = list(ed.areas)[e.area];
        line('editor.trackOffset', 'number', isObject(a) ? int(a.trackOffset) : 0, int(e.value), { area: e.area });
        break;
      }
      default:
        break;
    }
  }
  return out;
};

// How many boxes differ from the disc (one per text edit, one per area
// whose index marks changed), plus one for each kind of staged channel
// change.
const changeCount = (plan, localeOps) => {
  const o = isObject(localeOps) ? localeOps : {};
  const textOps = list(plan && plan.edits).filter((e) =>
    ['SetMasterTextField', 'SetMasterTextPhonetic', 'SetTrackField', 'SetTrackPhonetic', 'SetAreaTextField', 'SetAreaIndexMarks'].includes(e.op),
  ).length;
  return (
    textOps +
    (list(o.added).length > 0 ? 1 : 0) +
    (list(o.removed).length > 0 ? 1 : 0) +
    (isObject(o.changed) && Object.keys(o.changed).length > 0 ? 1 : 0)
  );
};

// Edits of a plan per area that are not on screen: the text of the other
// tabs in every area and of the selected tab in the other areas (its
// phonetic area text is on screen for every area), and the genres, ISRCs
// and web links of the areas not shown. `selected` is the selected tab's
// plan index. One count per area index below `areaCount`.
const hiddenAreaEdits = (plan, shownArea, selected, areaCount) => {
  const out = Array.from({ length: Math.max(0, Number(areaCount) || 0) }, () => 0);
  for (const e of list(plan && plan.edits)) {
    if (!isObject(e) || !Number.isInteger(e.area) || e.area < 0 || e.area >= out.length) continue;
    const ownTab = e.locale === selected;
    let hidden;
    if (e.op === 'SetTrackField' || e.op === 'SetTrackPhonetic') hidden = !(ownTab && e.area === shownArea);
    else if (e.op === 'SetAreaTextField') hidden = /Phonetic$/.test(text(e.field)) ? !ownTab : !(ownTab && e.area === shownArea);
    else if (e.op === 'SetTrackGenre' || e.op === 'SetTrackIsrc' || e.op === 'SetAreaWebLinks') hidden = e.area !== shownArea;
    else hidden = false;
    if (hidden) out[e.area] += 1;
  }
  return out;
};

// ---- the unverified write ----

const unverifiedSaveFacts = (e) => {
  if (!isObject(e) || !isObject(e.unverified)) return null;
  const u = e.unverified;
  const filled = (k) => typeof u[k] === 'string' && u[k] !== '';
  return filled('editLine') && filled('backupLine') && filled('rollbackLine') ? u : null;
};

const unverifiedAction = (kind, u) => {
  const f = isObject(u) ? u : {};
  if (kind === 'recheck') return { cmd: 'recheck_saved_iso', args: { isoPath: f.isoPath, expectedSize: f.isoSizeExpected } };
  if (kind === 'rollback') return { cmd: 'backup_kind', args: { backupFolder: f.backupPath } };
  return null;
};

export { MASTER_FIELDS, MASTER_PHONETIC_FIELDS, TITLE, TRACK_FIELDS, TRACK_PHONETIC_FIELDS, AREA_TEXT_FIELDS, AREA_TEXT_PHONETIC_FIELDS, isChanged, changedFieldOps, masterBaselineFor, damagedMasterKeys, areaChannelOf, trackBaselineFor, areaTextBaselineFor, needsSyntheticLocale, unplacedAreaTextSlot, localeIndexFor, needsAreaChannelAlignment, saveAddsTrackText, localeSwapNeedsTwoSaves, collectPlan, planChannels, keepsChannels, reviewLines, fieldReviewLines, changeCount, hiddenAreaEdits, unverifiedSaveFacts, unverifiedAction };
