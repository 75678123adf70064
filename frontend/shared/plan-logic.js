// Rules of the window shell and the editor that decide what is shown: how a
// refusal reads, whether it is a fault of the page itself, which regions a
// dialog or the busy veil covers, which help section fits, what a new disc
// clears, how areas and track numbers are named, and which one-step repair a
// disc's findings offer. Pure functions of their arguments: no page, no
// commands, no catalog (keys are returned for the window to look up).

import WebLinkLogic from './weblink-logic.js';

const PlanLogic = (() => {
  const isObject = (v) => v !== null && typeof v === 'object';

  // ---- refusals and faults of the page itself ----

  const refusalText = (refusal) => {
    if (refusal === null || refusal === undefined) return '';
    let text;
    if (typeof refusal === 'string') text = refusal;
    else if (isObject(refusal) && typeof refusal.message === 'string') text = refusal.message;
    else text = String(refusal);
    return text.trim() === '' ? '' : text;
  };

  const FAULT_SHAPES = [
    'is not defined',
    'is not a function',
    'is not iterable',
    'Cannot read propert',
    'Cannot set propert',
    'Assignment to constant variable',
    'Maximum call stack size exceeded',
    'is not an object',
  ];

  const isWindowFault = (message) => {
    const text = typeof message === 'string' ? message : '';
    return text !== '' && FAULT_SHAPES.some((shape) => text.includes(shape));
  };

  const lastPathPart = (location) => location.split(/[\\/]/).pop();

  // The first stack line that names a file: "file:line, function" or
  // "file:line". Chromium writes "at fn (url:line:col)" or "at url:line:col";
  // the window's own engine writes "fn@url:line:col" or "url:line:col".
  const windowFaultPlace = (stack) => {
    if (typeof stack !== 'string') return '';
    for (const raw of stack.split('\n')) {
      const line = raw.trim();
      let m = /^at (?:async )?(\S+) \((.+):(\d+):(\d+)\)$/.exec(line);
      if (m) return `${lastPathPart(m[2])}:${m[3]}, ${m[1]}`;
      m = /^at (?:async )?(.+):(\d+):(\d+)$/.exec(line);
      if (m && !m[1].includes(' ')) return `${lastPathPart(m[1])}:${m[2]}`;
      m = /^([^@\s]+)@(.+):(\d+):(\d+)$/.exec(line);
      if (m) return `${lastPathPart(m[2])}:${m[3]}, ${m[1]}`;
      m = /^@?([a-z][a-z0-9+.-]*:\S+):(\d+):(\d+)$/.exec(line);
      if (m) return `${lastPathPart(m[1])}:${m[2]}`;
    }
    return '';
  };

  const windowFaultReport = (version, title, error) => {
    const parts = [version ? `Orvisk ${version}` : 'Orvisk', String(title === undefined || title === null ? '' : title)];
    parts.push(refusalText(error).replace(/\s*[\r\n]+\s*/g, ' '));
    if (isObject(error)) {
      const place = windowFaultPlace(error.stack);
      if (place) parts.push(place);
    }
    return parts.join(' | ');
  };

  // ---- covering: which top-level regions a dialog or the veil makes inert ----

  // parts: [{key, cover}] in page order, cover "veil", "dialog" or none.
  const coveredParts = (parts) => {
    let top = -1;
    parts.forEach((p, i) => {
      if (p.cover) top = i;
    });
    if (top < 0) return [];
    const underDialog = parts[top].cover === 'dialog';
    const out = [];
    parts.forEach((p, i) => {
      if (i === top) return;
      if (underDialog && p.key === 'help-panel') return;
      out.push(i);
    });
    return out;
  };

  // ---- dialog state ----

  const modalShown = () => ({ modalOpen: true, modalOnClose: null });
  const modalClosed = () => ({ modalOpen: false, modalOnClose: null });

  // ---- the progress bar of a large save ----

  // What one "save-progress" payload shows: the stage line's key (null: an
  // empty line) and the bar's width in whole percent, rounded to the
  // nearest and kept within 0..100; null when the phase has no total, for
  // which the bar sweeps instead of standing still at 0 %.
  const saveProgressBar = (payload) => {
    const p = payload && typeof payload === 'object' ? payload : {};
    const phase = typeof p.phase === 'string' && p.phase !== '' ? p.phase : null;
    const total = Number(p.total);
    const done = Number(p.done);
    const width = total > 0 && Number.isFinite(done) ? Math.min(100, Math.max(0, Math.round((done * 100) / total))) : null;
    return { stageKey: phase === null ? null : `save.phase_${phase}`, width };
  };

  // ---- help sections ----

  const HELP_SECTIONS = ['start', 'edit', 'online', 'backup', 'verify', 'extract', 'settings'];
  const MODAL_HELP = { extract: 'extract', settings: 'settings', restoreBackup: 'backup', backupNow: 'backup' };

  const helpSectionFor = (discOpen) => (discOpen ? 'edit' : 'start');
  const helpSectionToShow = (chosen, discOpen) => (HELP_SECTIONS.includes(chosen) ? chosen : helpSectionFor(discOpen));
  const helpSectionAfterClose = () => null;
  const helpSectionForModal = (helpKey) => {
    if (typeof helpKey !== 'string' || !Object.prototype.hasOwnProperty.call(MODAL_HELP, helpKey)) return null;
    const section = MODAL_HELP[helpKey];
    return HELP_SECTIONS.includes(section) ? section : null;
  };

  // ---- what a newly opened disc clears, and what it keeps ----

  const clearedForNewDisc = () => ({
    coverUrl: '',
    searchHits: null,
    titleCaseSnapshot: null,
    localeOps: { added: [], removed: [], changed: {} },
    selLocale: 0,
    buf: [],
    giByArea: {},
  });
  const clearedMarkEdits = () => ({ marksByArea: {} });
  const clearedTrackOffsets = () => ({ trackOffsetByArea: {} });
  const keptAcrossDiscs = () => ({
    busy: 'an operation clears its own flag, and no disc opens while one runs',
    sessionBackupDir: 'the backup folder chosen in this run of the program',
    metaSource: 'the online lookup source chosen for this run',
    scanEntries: 'the library worklist',
    updateAvailable: 'about the program, not the disc',
  });
  const areaChannelPickAfter = (picks, event) => (event === 'open' || event === 'languages' ? {} : picks);

  // ---- areas and track numbers ----

  const areaCoding = (frameFormat) => (frameFormat === 0 ? 'DST' : frameFormat === 2 || frameFormat === 3 ? 'DSD' : null);

  const CHANNEL_LAYOUTS = { 2: '2.0', 3: '3.0', 4: '4.0', 5: '5.0', 6: '5.1' };

  // {key} for a layout the catalog names, {text} for one shown as it is, or null.
  const areaLayoutLabel = (area) => {
    if (!isObject(area)) return null;
    const layout = area.layout;
    if (layout === 'quadro') return { key: 'meta.layoutQuadro' };
    if (layout === 'stereo') return { key: 'meta.layoutStereo' };
    if (typeof layout === 'string' && layout !== '') return { text: layout };
    const n = area.channelCount;
    if (typeof n !== 'number' || !Number.isFinite(n)) return null;
    return { text: CHANNEL_LAYOUTS[n] || `${n}ch` };
  };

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

  // ---- catalogue numbers and web links ----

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

  const Links = () => WebLinkLogic;

  // Every link the disc carries: the disc's and every track's of every area.
  const webLinksOnDisc = (editable) => {
    if (!isObject(editable)) return [];
    const out = [];
    if (typeof editable.discWeblink === 'string' && editable.discWeblink !== '') out.push(editable.discWeblink);
    for (const area of Array.isArray(editable.trackWeblinks) ? editable.trackWeblinks : [])
      for (const link of Array.isArray(area) ? area : []) if (typeof link === 'string' && link !== '') out.push(link);
    return out;
  };

  const firstRefusedWebLink = (values, known) => {
    for (const v of Array.isArray(values) ? values : []) if (Links().typedWebLinkFault(v, known) !== null) return v;
    return null;
  };

  // The links typed in every area but the one on screen (whose boxes are
  // read from the page); `giByArea[area].weblink` maps track → link.
  const bufferedWebLinks = (giByArea, shownArea) => {
    if (!isObject(giByArea)) return [];
    const out = [];
    for (const area of Object.keys(giByArea)) {
      if (Number(area) === shownArea) continue;
      const links = isObject(giByArea[area]) ? giByArea[area].weblink : null;
      for (const v of isObject(links) ? Object.values(links) : []) if (typeof v === 'string') out.push(v.trim());
    }
    return out;
  };

  // The last check before a plan goes to the engine.
  const refusedWebLinkInEdits = (edits, known) => {
    const values = [];
    for (const e of Array.isArray(edits) ? edits : []) {
      if (!isObject(e)) continue;
      if (e.op === 'SetDiscWebLink' && typeof e.value === 'string') values.push(e.value);
      if (e.op === 'SetAreaWebLinks' && Array.isArray(e.links)) for (const v of e.links) if (typeof v === 'string') values.push(v);
    }
    return firstRefusedWebLink(values, known);
  };

  // ---- index marks inside a track ----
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
    if (want === have) return { kind: 'inPlace' };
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

  // The widest count note of the disc's tracks, or null without marks.
  const marksReserveText = (word, tracksOnDisc) => {
    let most = 0;
    for (let t = 0; t < (Array.isArray(tracksOnDisc) ? tracksOnDisc.length : 0); t += 1) most = Math.max(most, discMarks(tracksOnDisc, t).length);
    return most > 0 ? `${word} ${most}` : null;
  };

  // ---- one-step repairs offered by the findings ----

  const REPAIR_ORDER = [
    ['NeedsTextNormalization', 'NormalizeEmptyTextChannels'],
    ['AreaTocInnerGap', 'RepairAreaTocGaps'],
    ['ListPointerToMissingList', 'RepairStaleListPointers'],
    ['AccessListOutOfArea', 'RealignAccessLists'],
    ['BridgeAreaTocLengthStale', 'RepairBridgeTocLengths'],
    ['UdfDescriptorCrcMismatch', 'RepairUdfDescriptorCrcs'],
  ];
  const MIRROR_CODES = ['MasterTocCopyDrift', 'AreaTocCopyDrift', 'BrokenAreaTocMirror'];

  const repairPlanFor = (codes, findings) => {
    const has = (c) => Array.isArray(codes) && codes.includes(c);
    const edits = [];
    if (has('EmptyDeclaredTextChannel')) {
      const first = (Array.isArray(findings) ? findings : []).find((f) => isObject(f) && f.code === 'EmptyDeclaredTextChannel');
      if (first && typeof first.repairLocale === 'number') edits.push({ op: 'RemoveLocale', locale: first.repairLocale });
    }
    for (const [code, op] of REPAIR_ORDER) if (has(code)) edits.push({ op });
    if (MIRROR_CODES.some(has)) edits.push({ op: 'RepairMirrorCopies' });
    return edits;
  };

  const CARDS = [
    ['EmptyDeclaredTextChannel', { title: 'confEmptyLocale.title', body: 'confEmptyLocale.body', button: 'discWarn.repairBtn' }],
    ['NeedsTextNormalization', { title: 'confNormalize.title', body: 'confNormalize.body', button: 'confNormalize.btn' }],
    ['AreaTocInnerGap', { title: 'confInnerGap.title', body: 'confInnerGap.body', button: 'confInnerGap.btn' }],
    ['ListPointerToMissingList', { title: 'confListPointer.title', body: 'confListPointer.body', button: 'discWarn.repairBtn' }],
    ['AccessListOutOfArea', { title: 'confSeekIndex.title', body: 'confSeekIndex.body', button: 'discWarn.repairBtn' }],
    ['BridgeAreaTocLengthStale', { title: 'confBridgeLength.title', body: 'confBridgeLength.body', button: 'discWarn.repairBtn' }],
    ['BrokenAreaTocMirror', { title: 'confBrokenMirror.title', body: 'confBrokenMirror.body', button: 'discWarn.repairBtn' }],
  ];
  const DRIFT_CARD = { title: 'discWarn.title', body: 'discWarn.body', button: 'discWarn.repairBtn' };

  const repairCardFor = (codes, findings) => {
    if (repairPlanFor(codes, findings).length === 0) return null;
    const row = CARDS.find(([code]) => codes.includes(code));
    return { code: row ? row[0] : null, ...(row ? row[1] : DRIFT_CARD) };
  };

  // The paragraphs a card shows instead of its body text, or [] for the body.
  const repairCardBodyLines = (card, findings) => {
    if (!isObject(card) || card.code !== 'ListPointerToMissingList') return [];
    return (Array.isArray(findings) ? findings : [])
      .filter((f) => isObject(f) && f.code === 'ListPointerToMissingList' && typeof f.detail === 'string' && f.detail.trim() !== '')
      .map((f) => f.detail);
  };

  // ---- area channels of a save ----
  // The engine refuses a track or area text write when an area holds the
  // tab's language in other character sets than the tab's: which area
  // channel is meant cannot be told. The window asks, re-addresses the
  // writes to the chosen area channel and remembers the answer; these rules
  // read the refusal and move the writes.

  const acList = (v) => (Array.isArray(v) ? v : []);

  // The question a refusal of kind AreaChannelAmbiguous asks, by the tabs
  // that declare its language ("tabs") and the area channels that hold it
  // ("candidates"): with at most one tab, which of several channels
  // ("choice"); with several tabs and one channel, whose channel it is
  // ("contested"); with several of both, which channel is whose ("perTab").
  const areaChannelAsked = (refusal) => {
    if (!isObject(refusal) || refusal.kind !== 'AreaChannelAmbiguous' || !isObject(refusal.args)) return null;
    const a = refusal.args;
    const area = Number(a.area);
    const tabs = Number(a.tabs);
    if (!Number.isInteger(area) || !Number.isInteger(tabs)) return null;
    const channels = acList(a.candidates)
      .filter((c) => isObject(c) && Number.isInteger(c.channel) && Number.isInteger(c.charsetCode))
      .map((c) => ({ channel: c.channel, charset: c.charsetCode }));
    const language = acLanguageWord(a.language);
    if (tabs < 2) return channels.length < 2 ? null : { form: 'choice', area, language, channels };
    if (channels.length === 1) return { form: 'contested', area, language, tabs, channel: channels[0] };
    return channels.length < 2 ? null : { form: 'perTab', area, language, tabs, channels };
  };
  const areaChannelRefusal = (refusal) => {
    const asked = areaChannelAsked(refusal);
    return asked ? { area: asked.area, language: asked.language } : null;
  };

  // A language as the engine writes it: the two letters when both are
  // printable, else the byte pair in brackets.
  const acLanguageWord = (language) => {
    if (Array.isArray(language)) {
      const [a, b] = language.map((x) => Number(x) & 0xff);
      const printable = (c) => c >= 0x21 && c <= 0x7e;
      return printable(a) && printable(b) ? String.fromCharCode(a, b) : `[${a}, ${b}]`;
    }
    return String(language === null || language === undefined ? '' : language);
  };
  const acSamePair = (a, b) =>
    isObject(a) && isObject(b) && acLanguageWord(a.language).toLowerCase() === acLanguageWord(b.language).toLowerCase() && a.charSet === b.charSet;

  const AC_TAB_WRITES = ['SetTrackField', 'SetTrackPhonetic', 'SetAreaTextField'];
  const AC_LANGUAGE_OPS = ['AddLocale', 'RemoveLocale', 'SetLocaleHeader', 'NormalizeEmptyTextChannels'];
  const acIsTabWrite = (e) => isObject(e) && AC_TAB_WRITES.includes(e.op);

  const tabsWithoutTheirOwn = (locales, language, areaLocales) => {
    const out = [];
    acList(locales).forEach((l, i) => {
      if (!isObject(l) || acLanguageWord(l.language) !== language) return;
      if (Array.isArray(areaLocales) && areaLocales.slice(0, 8).some((a) => acSamePair(a, l))) return;
      out.push(i);
    });
    return out;
  };

  const areaLocalesOf = (areas, area, locales, edits) => {
    const a = acList(areas)[area];
    if (!isObject(a) || !Array.isArray(a.locales)) return undefined;
    const own = a.locales.slice(0, 8);
    const disc = acList(locales).slice(0, 8);
    const ensured = acList(edits).some((e) => isObject(e) && e.op === 'EnsureAreaTextChannels');
    const bearsTracks = typeof a.trackCount !== 'number' || a.trackCount > 0;
    return ensured && bearsTracks && own.length < disc.length ? [...own, ...disc.slice(own.length)] : own;
  };

  const areaChannelQuestion = (refusal, locales, edits, areas) => {
    const asked = areaChannelAsked(refusal);
    if (!asked) return null;
    const { form, ...found } = asked;
    const choice = form === 'choice' ? found : null;
    const contested = form === 'contested' ? found : null;
    const perTab = form === 'perTab' ? found : null;
    const tabs = tabsWithoutTheirOwn(locales, asked.language, areaLocalesOf(areas, asked.area, locales, edits));
    const writing = tabs.filter((t) => acList(edits).some((e) => acIsTabWrite(e) && e.area === asked.area && e.locale === t));
    if (writing.length === 0) return null;
    if (perTab) return { kind: 'perTab', perTab, tabs: writing };
    return choice ? { kind: 'choice', choice, tabs } : { kind: 'contested', contested, tabs };
  };

  // The question's sentence: "two" only when the engine counted two sets
  // of the language on the disc (and, per tab, two channels in the area),
  // however many tabs the answer will move.
  const areaChannelBodyKey = (q) => {
    if (!isObject(q)) return null;
    if (q.kind === 'contested' && isObject(q.contested)) return q.contested.tabs === 2 ? 'areaChannel.bodyContested' : 'areaChannel.bodyContestedMany';
    if (q.kind === 'perTab' && isObject(q.perTab))
      return q.perTab.tabs === 2 && acList(q.perTab.channels).length === 2 ? 'areaChannel.bodyPerTab' : 'areaChannel.bodyPerTabMany';
    return q.kind === 'choice' ? 'areaChannel.body' : null;
  };

  const areaChannelPickKey = (area, language, tab) =>
    `${area}/${language}${tab === undefined || tab === null ? '' : `#${tab}`}`;
  const planChangesLanguages = (edits) => acList(edits).some((e) => isObject(e) && AC_LANGUAGE_OPS.includes(e.op));
  // After a save went through: a plan that renumbered the channels (a
  // "bring to standard" included) leaves no remembered answer behind.
  const areaChannelPicksAfterSave = (picks, edits) => (planChangesLanguages(edits) ? areaChannelPickAfter(picks, 'languages') : picks);

  const retargetToAreaChannel = (edits, area, channel, tabs) => {
    if (!Array.isArray(tabs)) return acList(edits).slice();
    return acList(edits).map((e) => {
      if (!acIsTabWrite(e) || e.area !== area || !tabs.includes(e.locale)) return e;
      if (e.op === 'SetAreaTextField') return { op: 'SetAreaTextFieldInAreaChannel', area, area_locale: channel, field: e.field, value: e.value };
      const op = e.op === 'SetTrackField' ? 'SetTrackFieldInAreaChannel' : 'SetTrackPhoneticInAreaChannel';
      return { op, area, track: e.track, area_locale: channel, field: e.field, value: e.value };
    });
  };

  const applyAreaChannelPicks = (edits, picks, locales, areas) => {
    let out = acList(edits).slice();
    if (planChangesLanguages(out) || !isObject(picks)) return out;
    for (const key of Object.keys(picks)) {
      const slash = key.indexOf('/');
      if (slash < 0) continue;
      const hash = key.indexOf('#', slash);
      const areaText = key.slice(0, slash);
      const language = key.slice(slash + 1, hash < 0 ? undefined : hash);
      const tabText = hash < 0 ? null : key.slice(hash + 1);
      if (!/^\d+$/.test(areaText) || (tabText !== null && !/^\d+$/.test(tabText))) continue;
      const area = Number(areaText);
      let tabs = tabsWithoutTheirOwn(locales, language, areaLocalesOf(areas, area, locales, out));
      if (tabText !== null) tabs = tabs.filter((t) => t === Number(tabText));
      out = retargetToAreaChannel(out, area, picks[key], tabs);
    }
    return out;
  };

  const AC_CHANNEL_WRITES = ['SetTrackFieldInAreaChannel', 'SetTrackPhoneticInAreaChannel', 'SetAreaTextFieldInAreaChannel'];

  const areaChannelCollisions = (edits, before) => {
    const groups = new Map();
    const prior = acList(before);
    acList(edits).forEach((e, i) => {
      if (!isObject(e) || !AC_CHANNEL_WRITES.includes(e.op)) return;
      const track = e.op === 'SetAreaTextFieldInAreaChannel' ? undefined : e.track;
      const key = JSON.stringify([e.op, e.area, e.area_locale, track === undefined ? null : track, e.field]);
      if (!groups.has(key)) groups.set(key, { op: e.op, area: e.area, channel: e.area_locale, track, field: e.field, values: [], writes: [], known: true });
      const g = groups.get(key);
      if (!g.values.includes(e.value)) g.values.push(e.value);
      const was = prior[i];
      if (isObject(was) && was !== e && typeof was.locale === 'number') g.writes.push({ locale: was.locale, value: e.value });
      else g.known = false;
    });
    const out = [];
    for (const g of groups.values()) {
      if (g.values.length < 2) continue;
      const tabs = [];
      for (const w of g.writes) if (!tabs.some((t) => t.locale === w.locale)) tabs.push(w);
      out.push({ area: g.area, channel: g.channel, track: g.track, field: g.field, op: g.op, values: g.values, tabs: g.known && tabs.length > 1 ? tabs : null });
    }
    return out;
  };

  const areaChannelCollisionTabs = (hit, labels) => {
    if (!isObject(hit) || !Array.isArray(hit.tabs)) return null;
    const named = hit.tabs.map((t) => ({ label: acList(labels)[t.locale], value: t.value }));
    if (named.some((n) => typeof n.label !== 'string' || n.label === '')) return null;
    return new Set(named.map((n) => n.label)).size === named.length ? named : null;
  };
  const areaChannelCollisionWhyKey = (named) =>
    Array.isArray(named) && named.length === 2 ? 'save.areaChannelCollisionWhyTwo' : 'save.areaChannelCollisionWhyMany';

  const AC_GENDER = { Title: 'n', Message: 'n', ExtraMessage: 'n', Description: 'n', Performer: 'm', Songwriter: 'm', Composer: 'm', Arranger: 'm', Copyright: 'pl' };
  const areaChannelCollisionPlace = (hit, trackOffset) => {
    const h = isObject(hit) ? hit : {};
    const field = String(h.field || '');
    const phonetic = field.endsWith('Phonetic') || h.op === 'SetTrackPhoneticInAreaChannel' || h.op === 'SetTrackPhonetic';
    const base = field.replace(/Phonetic$/, '');
    const isArea = h.track === undefined || h.track === null;
    const labelKey = `${isArea ? 'area.' : 'track.'}${base.charAt(0).toLowerCase()}${base.slice(1)}${phonetic ? 'Ph' : ''}`;
    const gender = AC_GENDER[base] || 'n';
    if (isArea) return { key: 'save.areaChannelCollisionArea', labelKey, gender };
    return { key: 'save.areaChannelCollisionTrack', labelKey, gender, track: trackNumberOnDisc(Number(h.track) - 1, trackOffset) };
  };

  // A save that changes a tab's language and meets the refusal: the writes
  // of that language to type again after a first save of the change alone.
  const languageChangeSaveSteps = (refusal, locales, edits, trackOffsetOf) => {
    const asked = areaChannelRefusal(refusal);
    if (!asked) return null;
    const headers = acList(edits).filter((e) => isObject(e) && e.op === 'SetLocaleHeader' && typeof e.locale === 'number');
    const changedTabs = [...new Set(headers.map((e) => e.locale))];
    if (changedTabs.length === 0) return null;
    const tabs = new Set(tabsWithoutTheirOwn(locales, asked.language, undefined));
    for (const e of headers) if (acLanguageWord(e.language).toLowerCase() === asked.language.toLowerCase()) tabs.add(e.locale);
    const groups = [];
    const areas = new Set();
    for (const e of acList(edits)) {
      if (!acIsTabWrite(e) || !tabs.has(e.locale)) continue;
      const offset = typeof trackOffsetOf === 'function' ? trackOffsetOf(e.area) : 0;
      const place = areaChannelCollisionPlace({ op: e.op, field: e.field, track: e.op === 'SetAreaTextField' ? undefined : e.track }, offset);
      let group = groups.find((g) => g.tab === e.locale);
      if (!group) groups.push((group = { tab: e.locale, items: [] }));
      group.items.push({ area: e.area, labelKey: place.labelKey, track: place.track, value: typeof e.value === 'string' ? e.value : '' });
      areas.add(e.area);
    }
    if (groups.length === 0) return null;
    return { changedTabs, areas: [...areas].sort((a, b) => a - b), groups };
  };

  // The text values a plan writes in one channel (every channel when it
  // names none or writes nothing there), non-empty, each once, in plan
  // order: what the character-set detection judges and what a created
  // channel receives.
  const PLAN_TEXT_OPS = ['SetMasterTextField', 'SetMasterTextPhonetic', 'SetAreaTextField', 'SetTrackField', 'SetTrackPhonetic'];
  const planLocaleTexts = (plan, localeFilter) => {
    const edits = acList(isObject(plan) ? plan.edits : null).filter((e) => isObject(e) && PLAN_TEXT_OPS.includes(e.op) && typeof e.value === 'string' && e.value !== '');
    const of = (keep) => [...new Set(edits.filter(keep).map((e) => e.value))];
    const mine = Number.isInteger(localeFilter) ? of((e) => e.locale === localeFilter) : [];
    return mine.length > 0 ? mine : of(() => true);
  };

  // ---- bringing a disc to standard with text already typed ----
  // Normalising removes every declared language, so the languages text was
  // typed in are declared again and every edit is renumbered; null when the
  // numbering cannot be worked out.
  const NORMALIZE_TEXT_OPS = ['SetMasterTextField', 'SetMasterTextPhonetic', 'SetTrackField', 'SetTrackPhonetic', 'SetAreaTextField'];
  const planForNormalizing = (edits, locales) => {
    const all = acList(edits);
    const disc = acList(locales);
    const n = disc.length;
    if (all.some((e) => isObject(e) && 'area_locale' in e)) return null;
    const numbered = (e) => isObject(e) && typeof e.locale === 'number' && Number.isInteger(e.locale);
    const typed = [...new Set(all.filter((e) => numbered(e) && NORMALIZE_TEXT_OPS.includes(e.op) && e.locale < n && e.locale >= 0).map((e) => e.locale))].sort((a, b) => a - b);
    const unplaced = all.some(
      (e) => numbered(e) && e.locale < n && !['SetLocaleHeader', 'RemoveLocale', 'NormalizeEmptyTextChannels'].includes(e.op) && !typed.includes(e.locale),
    );
    if (unplaced) return null;
    const out = [{ op: 'NormalizeEmptyTextChannels' }];
    for (const i of typed) {
      let language = isObject(disc[i]) ? disc[i].language : undefined;
      let charSet = isObject(disc[i]) ? disc[i].charSet : undefined;
      for (const e of all) {
        if (!isObject(e) || e.op !== 'SetLocaleHeader' || e.locale !== i) continue;
        if (e.language !== null && e.language !== undefined && e.language !== '') language = e.language;
        if (e.char_set !== null && e.char_set !== undefined && e.char_set !== '') charSet = e.char_set;
      }
      out.push({ op: 'AddLocale', language, char_set: charSet });
    }
    for (const e of all) {
      if (!isObject(e) || e.op === 'NormalizeEmptyTextChannels') continue;
      if ((e.op === 'SetLocaleHeader' || e.op === 'RemoveLocale') && numbered(e) && e.locale < n) continue;
      if (!numbered(e)) {
        out.push(e);
        continue;
      }
      const locale = e.locale < n ? typed.indexOf(e.locale) : typed.length + (e.locale - n);
      out.push({ ...e, locale });
    }
    return out;
  };

  // The plan of the audio check's "Fix the seek table", new each time.
  const seekIndexRepairPlan = () => ({ edits: [{ op: 'RealignAccessLists' }] });

  // The folder of an image path by POSIX rules ("\\" is an ordinary
  // character in a name): "." without a folder, "/" for the root.
  const isoParentDir = (path) => {
    const text = typeof path === 'string' ? path : '';
    const cut = text.lastIndexOf('/');
    if (cut < 0) return '.';
    if (cut === 0) return '/';
    return text.slice(0, cut);
  };

  // The warnings of a restore's preflight to show, whether one of them means
  // the restore would mix old and new sectors, and whether one doubts that
  // the target is the backup's disc (the Restore press then answers it).
  const restoreWarnParts = (warns) => {
    const out = { lines: [], damage: false, identity: false };
    if (!Array.isArray(warns)) return out;
    for (const w of warns) {
      const kind = isObject(w) ? w.kind : undefined;
      const text = typeof w === 'string' ? w : isObject(w) && typeof w.text === 'string' ? w.text : '';
      if (text.trim() === '') continue;
      out.lines.push(text);
      if (kind === 'identity') out.identity = true;
      else if (kind !== 'payload') out.damage = true;
    }
    return out;
  };

  // The sentence of what a restore of a backup of this kind does to the
  // target; a kind that could not be read is said to be unknown, never
  // worded as the milder sector restore.
  const restoreKindKey = (kind) => {
    if (kind === 'full_file') return 'restore.willReplaceWhole';
    if (kind === 'sectors') return 'restore.willOverwrite';
    return 'restore.kindUnknown';
  };

  // The name a save dialog offers for a disc image: the last part of the
  // path the backup records.
  const isoFileName = (path) => {
    const text = typeof path === 'string' ? path : '';
    const name = text.slice(text.lastIndexOf('/') + 1);
    return name === '' ? 'restored.iso' : name;
  };

  return {
    seekIndexRepairPlan,
    isoParentDir,
    restoreWarnParts,
    restoreKindKey,
    isoFileName,
    refusalText,
    isWindowFault,
    windowFaultPlace,
    windowFaultReport,
    coveredParts,
    modalShown,
    modalClosed,
    saveProgressBar,
    HELP_SECTIONS,
    helpSectionFor,
    helpSectionToShow,
    helpSectionAfterClose,
    helpSectionForModal,
    clearedForNewDisc,
    clearedMarkEdits,
    clearedTrackOffsets,
    keptAcrossDiscs,
    areaChannelPickAfter,
    areaChannelAsked,
    areaChannelRefusal,
    areaChannelQuestion,
    areaChannelBodyKey,
    tabsWithoutTheirOwn,
    areaLocalesOf,
    areaChannelPickKey,
    planChangesLanguages,
    areaChannelPicksAfterSave,
    applyAreaChannelPicks,
    retargetToAreaChannel,
    areaChannelCollisions,
    areaChannelCollisionTabs,
    areaChannelCollisionWhyKey,
    areaChannelCollisionPlace,
    languageChangeSaveSteps,
    planForNormalizing,
    planLocaleTexts,
    areaCoding,
    areaLayoutLabel,
    parseTrackOffset,
    trackOffsetForNumbering,
    trackNumberOnDisc,
    trackOffsetShown,
    firstBadTrackOffset,
    trackOffsetOps,
    catalogBadChar,
    webLinksOnDisc,
    firstRefusedWebLink,
    bufferedWebLinks,
    refusedWebLinkInEdits,
    indexMarkTimes,
    parseMarkTime,
    markEcho,
    markFitsTrack,
    firstMarkOutOfOrder,
    indexListSectors,
    marksEditCost,
    markCostKey,
    marksOfTrack,
    firstIncompleteMark,
    areaMarksChanged,
    marksOpFor,
    marksPlanEdits,
    marksReserveText,
    repairPlanFor,
    repairCardFor,
    repairCardBodyLines,
  };
})();

export default PlanLogic;
