// The editor's texts as a plan for the engine: the value each field has on
// the disc for a language tab and an area (its baseline), and the edits that
// turn the disc into what the buffers hold. An edit is emitted only where a
// value differs from its own baseline, in a fixed order, so the same edits
// always give the same plan and an untouched field is never written. Pure
// functions of their arguments.

import * as DiscIdentity from './disc-identity-logic.js';
import { isObject } from './is-object.js';
import { storedText } from './stored-text-logic.js';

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

// Whether a box changes what its channel holds: both values as the
// channel stores them (`charSet`, a wire name, when known), so Latin typed
// into a double-byte channel that already holds its full-width form is no
// change.
const isChanged = (value, baseline, charSet) => storedText(value, charSet) !== storedText(baseline, charSet);

const changedFieldOps = (op, fields, newValues, baseline, extra, charSet) => {
  const out = [];
  for (const [field, key] of fields) {
    const value = isObject(newValues) && key in newValues ? newValues[key] : baseline[key];
    if (isChanged(value, baseline[key], charSet)) out.push({ op, field, value: text(value), ...extra });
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
const plannedChannelMemo = new WeakMap();
const areaChannelOf = (editable, entry, area) => {
  if (entry && isObject(entry.planned)) return plannedAreaChannel(entry.planned, area);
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

// The area channel a tab's text lands in once the plan's channel changes
// are made: the tab's pair and place in the disc's list as they will be,
// against the area's list as it will be.
const plannedAreaChannel = (planned, area) => {
  const { channels, index } = planned;
  let memo = plannedChannelMemo.get(channels);
  if (!memo) {
    memo = new Map();
    plannedChannelMemo.set(channels, memo);
  }
  const key = `${index}/${area}`;
  if (memo.has(key)) return memo.get(key);
  const pair = channels.disc[index];
  const own = channels.areas[area];
  const found = pair && own ? Identity.areaChannelIndex(own, pair.language, pair.charSet, index, channels.disc) : null;
  memo.set(key, found);
  return found;
};

// The character set a tab's text is stored in: for a track or area text
// (`area` given) the set of the area channel it lands in, else the disc
// channel's; null when it cannot be told.
const charSetOf = (editable, entry, area) => {
  if (!entry) return null;
  const planned = isObject(entry.planned) ? entry.planned : null;
  const discPair = planned ? planned.channels.disc[planned.index] : entry;
  if (area === undefined || area === null) return discPair ? discPair.charSet : null;
  const ch = areaChannelOf(editable, entry, area);
  const own = planned ? planned.channels.areas[area] : list(list(editable && editable.areas)[area] && editable.areas[area].locales);
  const pair = ch !== null && own ? own[ch] : null;
  return pair ? pair.charSet : discPair ? discPair.charSet : null;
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

// Whether an area channel is one the plan makes, and so holds nothing yet.
const madeByPlan = (entry, area, ch) => {
  if (!entry || !isObject(entry.planned)) return false;
  const own = entry.planned.channels.areas[area];
  return Boolean(own && own[ch] && own[ch].src === null);
};

const trackBaselineFor = (editable, entry, area, track, key) => {
  const ch = areaChannelOf(editable, entry, area);
  if (ch === null || madeByPlan(entry, area, ch)) return '';
  const byChannel = trackTextsOf(editable, area, track);
  const found = byChannel ? byChannel.get(ch) : undefined;
  return found ? text(found[key]) : '';
};

const areaTextBaselineFor = (editable, entry, area, key) => {
  const ch = areaChannelOf(editable, entry, area);
  if (ch === null || madeByPlan(entry, area, ch)) return '';
  const record = list(list(editable && editable.areaText)[area])[ch];
  return isObject(record) ? text(record[key]) : '';
};

// ---- the channels as the plan leaves them ----

const pairOf = (l) => ({ language: DiscIdentity.lettersOf(l && l.language), charSet: l && l.charSet });
const MAX_CHANNELS = 8;

// The disc's channels and each area's own as the engine stands them when
// it reaches a plan's texts: an area with tracks filled up to the disc's
// list when the plan aligns them (`aligned`), then every staged header
// change (the area channel holding the channel's text takes the new pair),
// then every addition (appended to the disc and to each area whose list is
// as long as the disc's). Entries hold `src`, the area channel's place on
// the disc (null for one the plan makes).
const plannedChannels = (editable, ops, aligned) => {
  const o = isObject(ops) ? ops : {};
  const disc = list(editable && editable.locales).map(pairOf);
  const areas = list(editable && editable.areas).map((a) => list(a && a.locales).map((l, i) => ({ ...pairOf(l), src: i })));
  if (aligned)
    areas.forEach((own, a) => {
      if (trackCount(editable, a) === 0) return;
      for (let m = own.length; m < Math.min(disc.length, MAX_CHANNELS); m += 1) own.push({ ...disc[m], src: null });
    });
  const changed = isObject(o.changed) ? o.changed : {};
  for (const i of Object.keys(changed).map(Number).sort((x, y) => x - y)) {
    if (!disc[i] || !isObject(changed[i])) continue;
    const now = { language: DiscIdentity.lettersOf(changed[i].language), charSet: changed[i].charSet };
    areas.forEach((own, a) => {
      const ch = Identity.areaChannelIndex(own, disc[i].language, disc[i].charSet, i, disc);
      if (ch !== null && own[ch]) areas[a][ch] = { ...own[ch], ...now };
    });
    disc[i] = now;
  }
  for (const added of list(o.added)) {
    const n = disc.length;
    if (n >= MAX_CHANNELS) break;
    const pair = { language: DiscIdentity.lettersOf(added.language), charSet: added.charSet };
    disc.push(pair);
    for (const own of areas) if (own.length === n) own.push({ ...pair, src: null });
  }
  return { disc, areas };
};

// The working tabs, each with `planned`: its place among the channels the
// plan leaves and those channels, so its baselines and the channel its
// text goes to are the ones the engine will use. Kept per record and
// staged changes: the page asks for them on every key.
const plannedMemo = new WeakMap();
const plannedEntries = (editable, ops, aligned) => {
  const key = `${aligned ? 1 : 0}${JSON.stringify(isObject(ops) ? ops : null)}`;
  const memo = isObject(editable) ? plannedMemo.get(editable) : null;
  if (memo && memo.has(key)) return memo.get(key);
  const working = Identity.workingLocaleEntries(editable && editable.locales, ops);
  const channels = plannedChannels(editable, ops, aligned);
  const nOrig = list(editable && editable.locales).length;
  const out = working.map((entry, slot) => ({ ...entry, planned: { index: localeIndexFor(working, slot, nOrig), channels } }));
  if (isObject(editable)) {
    // Shared by every later ask: frozen, so each entry is known by itself.
    for (const pair of channels.disc) Object.freeze(pair);
    for (const own of channels.areas) {
      for (const pair of own) Object.freeze(pair);
      Object.freeze(own);
    }
    Object.freeze(channels.disc);
    Object.freeze(channels.areas);
    Object.freeze(channels);
    for (const entry of out) Object.freeze(Object.freeze(entry).planned);
    Object.freeze(out);
    const byKey = memo || new Map();
    if (byKey.size > 16) byKey.clear();
    byKey.set(key, out);
    plannedMemo.set(editable, byKey);
  }
  return out;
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
const clearsAreaText = (ops) => list(ops).some((o) => TEXT_OPS.includes(o.op));
// Whether lining the areas up with the disc's list adds a channel to one:
// then a clear read through the lined-up lists is only written there once
// the engine lines them up too.
const areaListsShort = (editable) => {
  const n = Math.min(list(editable && editable.locales).length, MAX_CHANNELS);
  return list(editable && editable.areas).some((a, i) => trackCount(editable, i) > 0 && list(a && a.locales).length < n);
};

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

// The edits of one typed track row, kept per row: the store freezes every
// typed row and replaces only the one a key changes, so a key rebuilds
// that row's edits and not those of every row typed before it. A row is
// read again when the disc or the reading of its channel (`context`: the
// tab's entry as the plan leaves it, the area, the track and the channel
// number) differs; a row that is not frozen is never kept.
const rowOpsMemo = new WeakMap();
const rowOpsKept = (editable, row, context, compute) => {
  if (!Object.isFrozen(row)) return compute();
  let kept = rowOpsMemo.get(row);
  if (!kept || kept.editable !== editable) {
    kept = { editable, byContext: new Map() };
    rowOpsMemo.set(row, kept);
  }
  let ops = kept.byContext.get(context);
  if (!ops) {
    ops = Object.freeze(compute().map((e) => Object.freeze(e)));
    kept.byContext.set(context, ops);
  }
  return ops.map((e) => ({ ...e }));
};

// A tab's entry as the plan leaves it, as a short key: equal entries get
// the same number, so a row's context is compared in a few characters. The
// list is started afresh now and then; numbers are never given twice, so
// an entry numbered again only misses what was kept under its old number.
// An entry object seen before answers its number at once: the page asks
// for the same entries (kept per staged changes) on every key, and writing
// each one out, its channel lists included, was much of a key's time.
const entryKeys = new Map();
const entryKeyByObject = new WeakMap();
let nextEntryKey = 0;
const entryKeyOf = (entry) => {
  const frozen = isObject(entry) && Object.isFrozen(entry) && Object.isFrozen(entry.planned) ? entryKeyByObject.get(entry) : undefined;
  if (frozen !== undefined) return frozen;
  const long = JSON.stringify(entry === undefined ? null : entry);
  let key = entryKeys.get(long);
  if (key === undefined) {
    if (entryKeys.size >= 256) entryKeys.clear();
    key = nextEntryKey;
    nextEntryKey += 1;
    entryKeys.set(long, key);
  }
  if (isObject(entry) && Object.isFrozen(entry) && Object.isFrozen(entry.planned)) entryKeyByObject.set(entry, key);
  return key;
};

// A reader of one tab's track baselines, (area, track) -> every track
// field's text on the disc for that tab. On a frozen disc record each
// track's baselines are found once per reading of the tab's channel and
// kept with the record: a key reads them for every typed row again.
const baselineMemo = new WeakMap();
const trackBaselineReader = (editable, entry) => {
  let kept = null;
  let prefix = '';
  if (isObject(editable) && Object.isFrozen(editable)) {
    kept = baselineMemo.get(editable);
    if (!kept) {
      kept = new Map();
      baselineMemo.set(editable, kept);
    }
    prefix = `${entryKeyOf(entry)}|`;
  }
  return (area, track) => {
    const key = `${prefix}${area}|${track}`;
    let baseline = kept ? kept.get(key) : undefined;
    if (!baseline) {
      baseline = {};
      for (const [, field] of EVERY_TRACK_FIELD) baseline[field] = trackBaselineFor(editable, entry, area, track, field);
      if (kept) kept.set(key, Object.freeze(baseline));
    }
    return baseline;
  };
};

const trackTextOps = (editable, entry, slotBuf, locale) => {
  const out = [];
  const entryKey = entryKeyOf(entry);
  const baselineOf = trackBaselineReader(editable, entry);
  list(editable && editable.areas).forEach((_, area) => {
    const rows = bufTracks(slotBuf, area);
    const charSet = charSetOf(editable, entry, area);
    for (let t = 0; t < trackCount(editable, area); t += 1) {
      // A track with nothing typed reads its baselines: no edit.
      if (!isObject(rows[t])) continue;
      const typed = rows[t];
      const ops = rowOpsKept(editable, typed, `${entryKey}|${area}|${t}|${locale}`, () => {
        const baseline = baselineOf(area, t);
        const extra = { area, track: t + 1, locale };
        return [
          ...changedFieldOps('SetTrackField', TRACK_TEXT_FIELDS, typed, baseline, extra, charSet),
          ...changedFieldOps('SetTrackPhonetic', TRACK_PHONETIC_FIELDS, typed, baseline, extra, charSet),
        ];
      });
      for (const e of ops) out.push(e);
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
      ...changedFieldOps(
        'SetAreaTextField',
        EVERY_AREA_TEXT_FIELD,
        bufAreaText(slotBuf, area),
        baseline,
        { area, locale },
        entry ? charSetOf(editable, entry, area) : null,
      ),
    );
  });
  return out;
};

// One tab's text edits. Kept per tab while its typed texts (the store
// replaces only the tab a key changes), the record and the tab's place
// among the planned channels are the same: a key under one tab of a disc
// typed full under eight reads that tab's rows only.
const slotOpsMemo = new WeakMap();
const slotTextOps = (editable, entry, slotBuf, locale) => {
  const keep = isObject(slotBuf) && Object.isFrozen(slotBuf) && Object.isFrozen(entry);
  const kept = keep ? slotOpsMemo.get(slotBuf) : undefined;
  if (kept && kept.editable === editable && kept.entry === entry && kept.locale === locale) return kept.ops.map((e) => ({ ...e }));
  const master = masterBaselineFor(editable, entry);
  const typed = isObject(slotBuf) && isObject(slotBuf.master) ? slotBuf.master : {};
  const charSet = charSetOf(editable, entry);
  const ops = [
    ...changedFieldOps('SetMasterTextField', MASTER_FIELDS, typed, master, { locale }, charSet),
    ...changedFieldOps('SetMasterTextPhonetic', MASTER_PHONETIC_FIELDS, typed, master, { locale }, charSet),
    ...trackTextOps(editable, entry, slotBuf, locale),
    ...areaTextOps(editable, entry, slotBuf, locale),
  ];
  if (keep) slotOpsMemo.set(slotBuf, { editable, entry, locale, ops: Object.freeze(ops.map((e) => Object.freeze({ ...e }))) });
  return ops;
};

// The text edits of every tab, each tab read through the channels the
// plan leaves (`aligned` as for plannedChannels).
const textsOf = (editable, ops, buf, aligned) => {
  const working = plannedEntries(editable, ops, aligned);
  const texts = [];
  working.forEach((entry, slot) => {
    const locale = entry.planned.index;
    if (locale === null) throw new Error('collectPlan: added locale not found in pending list');
    for (const e of slotTextOps(editable, entry, list(buf)[slot], locale)) texts.push(e);
  });
  if (unplacedAreaTextSlot(working.length) === 0) texts.push(...areaTextOps(editable, null, list(buf)[0], 0));
  return texts;
};

// The plan of the texts: {edits}. `buf` is the edit buffer per working
// slot, already flushed from the page.
// Each text is measured against the channel the engine will write it to
// once the plan's header changes and additions are made, through the area
// lists lined up with the disc's as the boxes read them; the plan has the
// engine line them up first when it writes some text, or a clear that the
// lining up can move.
const collectPlan = (editable, localeOps, buf) => {
  let ops = isObject(localeOps) ? localeOps : { added: [], removed: [], changed: {} };
  const slot0 = list(buf)[0];
  const rowsOfAllAreas = list(editable && editable.areas).flatMap((_, area) => bufTracks(slot0, area));
  const onDisc = Identity.workingLocaleEntries(editable && editable.locales, ops);
  let added = list(ops.added).map((a) => ({ language: Identity.lettersOf(a.language), charSet: a.charSet }));
  if (needsSyntheticLocale(onDisc.length, slot0 && slot0.master, rowsOfAllAreas)) {
    added = [{ language: 'en', charSet: 'Iso646' }];
    ops = { ...ops, added: [{ language: 'en', charSet: 'Iso646' }] };
  }
  // Read through the area lists lined up with the disc's, as the boxes
  // read them: a box cleared there is the clear the plan writes.
  const texts = textsOf(editable, ops, buf, true);
  const header = Object.keys(isObject(ops.changed) ? ops.changed : {})
    .map(Number)
    .sort((a, b) => a - b)
    .map((i) => ({ op: 'SetLocaleHeader', locale: i, language: ops.changed[i].language, char_set: ops.changed[i].charSet }));
  const additions = added.map((a) => ({ op: 'AddLocale', language: a.language, char_set: a.charSet }));
  const removals = [...list(ops.removed)].sort((a, b) => b - a).map((locale) => ({ op: 'RemoveLocale', locale }));
  const edits = [...header, ...additions, ...texts, ...removals];
  if (needsAreaChannelAlignment(texts) || (clearsAreaText(texts) && areaListsShort(editable))) edits.unshift({ op: 'EnsureAreaTextChannels' });
  return { edits };
};

// The disc's channels as the engine walks a plan's edits in order: every
// alignment, header change, addition, removal and normalisation applied
// where it stands, so each text edit is read against the channel it really
// lands in. Answers {at: the disc channel of each edit (null for none),
// areaAt: for a track or area text, the area channel it lands in
// ({index, language, charSet, src}, src being its place on the disc or
// null for one the plan makes), nowhere: for such a text with none,
// whether no channel of its area could be its own, added, removed,
// redeclared}; a disc
// channel is {sourceIndex (null for a new one), language, charSet}.
const planChannels = (editable, edits) => {
  let chans = list(editable && editable.locales).map((l, i) => ({ sourceIndex: i, language: text(l && l.language), charSet: l && l.charSet }));
  let areas = list(editable && editable.areas).map((a) => list(a && a.locales).map((l, i) => ({ ...pairOf(l), src: i })));
  const at = [];
  const areaAt = [];
  const nowhere = [];
  const added = [];
  const removed = [];
  const redeclared = [];
  const gone = (c) => {
    if (c && c.sourceIndex !== null) removed.push(c);
  };
  const channelIn = (area, locale) => {
    const c = chans[locale];
    const own = areas[area];
    if (!c || !own) return null;
    const ch = Identity.areaChannelIndex(own, c.language, c.charSet, locale, chans);
    return ch !== null && own[ch] ? ch : null;
  };
  for (const e of list(edits)) {
    at.push(null);
    areaAt.push(null);
    nowhere.push(false);
    if (!isObject(e)) continue;
    if (e.op === 'EnsureAreaTextChannels') {
      areas = areas.map((own, a) => {
        if (trackCount(editable, a) === 0) return own;
        const out = [...own];
        for (let m = out.length; m < Math.min(chans.length, MAX_CHANNELS); m += 1) out.push({ language: chans[m].language, charSet: chans[m].charSet, src: null });
        return out;
      });
    } else if (e.op === 'SetLocaleHeader' && chans[e.locale]) {
      const was = chans[e.locale];
      const now = { ...was, language: e.language ? text(e.language) : was.language, charSet: e.char_set || was.charSet };
      if (!e.char_set) redeclared.push({ was, language: now.language });
      areas = areas.map((own, a) => {
        const ch = channelIn(a, e.locale);
        return ch === null ? own : own.map((p, i) => (i === ch ? { ...p, language: now.language, charSet: now.charSet } : p));
      });
      chans = chans.map((c, i) => (i === e.locale ? now : c));
    } else if (e.op === 'AddLocale') {
      const c = { sourceIndex: null, language: text(e.language), charSet: e.char_set };
      const n = chans.length;
      added.push(c);
      chans = [...chans, c];
      areas = areas.map((own) => (own.length === n ? [...own, { language: c.language, charSet: c.charSet, src: null }] : own));
    } else if (e.op === 'RemoveLocale' && chans[e.locale]) {
      gone(chans[e.locale]);
      areas = areas.map((own, a) => {
        const ch = channelIn(a, e.locale);
        return ch === null ? own : own.filter((_, i) => i !== ch);
      });
      chans = chans.filter((_, i) => i !== e.locale);
    } else if (e.op === 'NormalizeEmptyTextChannels') {
      // Normalising is done only while no channel holds text.
      chans.forEach((c) => gone(c && { ...c, empty: true }));
      chans = [];
      areas = areas.map(() => []);
    } else if (Number.isInteger(e.locale)) {
      at[at.length - 1] = chans[e.locale] || null;
      if (Number.isInteger(e.area)) {
        const ch = channelIn(e.area, e.locale);
        if (ch !== null) areaAt[areaAt.length - 1] = { index: ch, ...areas[e.area][ch] };
        else if (chans[e.locale] && list(areas[e.area]).length > 0) nowhere[nowhere.length - 1] = noAreaChannelFor(areas[e.area], chans[e.locale], chans);
      }
    }
  }
  return { at, areaAt, nowhere, added, removed, redeclared };
};

const TEXT_FIELD_KEYS = [...MASTER_FIELDS, ...MASTER_PHONETIC_FIELDS, TITLE, ...TRACK_FIELDS, ...TRACK_PHONETIC_FIELDS, ...AREA_TEXT_FIELDS, ...AREA_TEXT_PHONETIC_FIELDS];
const keyOfField = (field) => {
  const pair = TEXT_FIELD_KEYS.find(([f]) => f === field);
  return pair ? pair[1] : null;
};

// Whether no channel of an area's list (`own`) could hold the text of the
// disc channel `pair` among the disc's (`disc`), asked of a tab the area
// answered none for: none declares its language, or each one that does is
// another disc channel's own pair, or the disc names the pair more than
// once and the area holds too few copies for this one (the copies go by
// order, with no other channel to fall back on). A tab whose area channel
// cannot be told among several is asked about instead, so it has a channel.
const noAreaChannelFor = (own, pair, disc) => {
  const lang = (l) => text(l && l.language).toLowerCase();
  const isPair = (l) => lang(l) === lang(pair) && l.charSet === pair.charSet;
  if (list(disc).slice(0, MAX_CHANNELS).filter(isPair).length >= 2 && list(own).slice(0, MAX_CHANNELS).some(isPair)) return true;
  const sets = list(disc).filter((d) => lang(d) === lang(pair)).map((d) => d.charSet);
  return !list(own).some((o) => lang(o) === lang(pair) && (o.charSet === pair.charSet || !sets.includes(o.charSet)));
};

// Whether a tab's track and area texts of `area` land in no channel: the
// area has channels of its own, and none of them can be the tab's once the
// staged changes are made (an added language can take over the one the
// tab read). What is typed there could be written nowhere.
const landsNowhere = (editable, entry, area) => {
  if (!entry || !isObject(entry.planned)) return false;
  const { channels, index } = entry.planned;
  const own = channels.areas[area];
  const pair = channels.disc[index];
  if (!Array.isArray(own) || own.length === 0 || !pair || areaChannelOf(editable, entry, area) !== null) return false;
  return noAreaChannelFor(own, pair, channels.disc);
};

// Whether the disc's tab `sourceIndex` has an area channel of its own in
// `area` before the staged changes: a tab left with none then lost it to a
// language added, where any other never had one a save could give.
const hadAreaChannel = (editable, sourceIndex, area) => Number.isInteger(sourceIndex) && areaChannelOf(editable, { sourceIndex }, area) !== null;

// A plan's edits that only re-declare or repair leave every channel where
// it is: what was typed can wait for a save of its own.
const keepsChannels = (edits) => !list(edits).some((e) => isObject(e) && ['AddLocale', 'RemoveLocale', 'NormalizeEmptyTextChannels'].includes(e.op));

// The boxes a plan changes, with the value each had: one line of the
// review per text edit, naming the channel it is written to (`channel`,
// a disc channel as the plan leaves it, or for a write addressed by area
// channel `areaChannel`, that channel of the area).
const reviewLines = (editable, plan) => {
  const edits = list(plan && plan.edits);
  const { at, areaAt } = planChannels(editable, edits);
  const out = [];
  const storedTrackText = (area, track, ch, key) => {
    const row = list(list(editable && editable.tracks)[area])[track];
    const found = row ? list(row.textByLocale).find((r) => isObject(r) && r.locale === ch) : null;
    return found ? text(found[key]) : '';
  };
  const storedAreaText = (area, ch, key) => {
    const record = list(list(editable && editable.areaText)[area])[ch];
    return isObject(record) ? text(record[key]) : '';
  };
  edits.forEach((e, i) => {
    if (!isObject(e)) return;
    const key = keyOfField(e.field);
    if (key === null) return;
    const channel = at[i];
    const onDisc = channel && channel.sourceIndex !== null ? channel : null;
    const line = { op: e.op, field: e.field, key, area: e.area, track: e.track, locale: e.locale, channel, value: text(e.value) };
    let charSet = channel ? channel.charSet : null;
    if (e.op === 'SetMasterTextField' || e.op === 'SetMasterTextPhonetic') line.old = masterBaselineFor(editable, onDisc)[key];
    else if (e.op === 'SetTrackField' || e.op === 'SetTrackPhonetic' || e.op === 'SetAreaTextField') {
      // The area channel the text lands in, its old value and its set; it
      // is named when it is not the tab's own pair.
      const landing = areaAt[i];
      const isArea = e.op === 'SetAreaTextField';
      if (landing) {
        line.old = landing.src === null ? '' : isArea ? storedAreaText(e.area, landing.src, key) : storedTrackText(e.area, e.track - 1, landing.src, key);
        charSet = landing.charSet;
        const samePair = channel && channel.language.toLowerCase() === text(landing.language).toLowerCase() && channel.charSet === landing.charSet;
        if (!samePair) line.areaChannel = { language: text(landing.language), charSet: landing.charSet };
      } else if (!onDisc) line.old = '';
      else line.old = isArea ? areaTextBaselineFor(editable, onDisc, e.area, key) : trackBaselineFor(editable, onDisc, e.area, e.track - 1, key);
    } else if (e.op === 'SetTrackFieldInAreaChannel' || e.op === 'SetTrackPhoneticInAreaChannel' || e.op === 'SetAreaTextFieldInAreaChannel') {
      const areaEntry = list(editable && editable.areas)[e.area];
      const pair = areaEntry ? list(areaEntry.locales)[e.area_locale] : null;
      line.channel = null;
      line.areaChannel = pair ? { language: text(pair.language), charSet: pair.charSet } : null;
      charSet = pair ? pair.charSet : null;
      line.old = e.op === 'SetAreaTextFieldInAreaChannel' ? storedAreaText(e.area, e.area_locale, key) : storedTrackText(e.area, e.track - 1, e.area_locale, key);
    } else return;
    // What the channel will hold, not what was typed.
    line.value = storedText(line.value, charSet);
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

export { plannedChannels, plannedEntries, charSetOf, trackBaselineReader, MASTER_FIELDS, MASTER_PHONETIC_FIELDS, TITLE, TRACK_FIELDS, TRACK_PHONETIC_FIELDS, AREA_TEXT_FIELDS, AREA_TEXT_PHONETIC_FIELDS, isChanged, changedFieldOps, masterBaselineFor, damagedMasterKeys, areaChannelOf, trackBaselineFor, areaTextBaselineFor, needsSyntheticLocale, unplacedAreaTextSlot, localeIndexFor, needsAreaChannelAlignment, saveAddsTrackText, localeSwapNeedsTwoSaves, collectPlan, planChannels, landsNowhere, hadAreaChannel, keepsChannels, reviewLines, fieldReviewLines, changeCount, hiddenAreaEdits, unverifiedSaveFacts, unverifiedAction };
