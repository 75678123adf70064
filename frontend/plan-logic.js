// Rules of the window shell and the editor that decide what is shown: how a
// refusal reads, whether it is a fault of the page itself, which regions a
// dialog or the busy veil covers, which help section fits, what a new disc
// clears, how areas and track numbers are named, and which one-step repair a
// disc's findings offer. Pure functions of their arguments: no page, no
// commands, no catalog (keys are returned for the window to look up).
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

  return {
    refusalText,
    isWindowFault,
    windowFaultPlace,
    windowFaultReport,
    coveredParts,
    modalShown,
    modalClosed,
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
    areaCoding,
    areaLayoutLabel,
    parseTrackOffset,
    trackOffsetForNumbering,
    trackNumberOnDisc,
    repairPlanFor,
    repairCardFor,
    repairCardBodyLines,
  };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = PlanLogic;
