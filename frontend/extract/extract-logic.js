// Rules of the extraction dialog, its progress and its summary: which areas
// and formats a disc offers, the defaults, which rows show, what is sent,
// how a progress payload reads, how durations and the summary's warnings
// read, and how the check of the written files is judged. Pure functions of
// their arguments: no page, no commands, no catalog (keys are returned for
// the window to look up).

import { isObject } from '../shared/is-object.js';
import { shown } from '../shared/visible-text-logic.js';


// The summary lines per area, in order: the area's list and its key, and
// the key for an area that was left out (none of its tracks was written).
const WARNINGS = [
  { field: 'skippedTracks', key: 'extract.skippedTracks', leftOutKey: 'extract.skippedTracksAll' },
  { field: 'pauseSoundTracks', key: 'extract.pauseSoundTracks' },
];

const pauseSwitchVisible = (format) => format === 'dsdiff' || format === 'dsdiff-dst';

const extractDialogDefaults = (offered, prefill) => {
  const list = Array.isArray(offered) ? offered : [];
  const p = isObject(prefill) ? prefill : {};
  let fmt = 'dsdiff';
  if (typeof p.fmt === 'string' && list.includes(p.fmt)) fmt = p.fmt;
  else if (list.includes('dsdiff')) fmt = 'dsdiff';
  else if (list.length > 0) fmt = list[0];
  const pause = p.pause === 'track-only' || p.pause === 'with-pause' ? p.pause : 'with-pause';
  return { fmt, pause };
};

// The areas the album offers, in order, and the one chosen at first.
const areaOffers = (album) => {
  const a = isObject(album) ? album : {};
  const list = [];
  if (a.stereo) list.push('stereo');
  if (a.mch) list.push('mch');
  if (a.stereo && a.mch) list.push('all');
  const fallback = a.stereo && a.mch ? 'all' : a.mch ? 'mch' : 'stereo';
  return { list, fallback };
};

const willReencode = (album, area) => {
  const a = isObject(album) ? album : {};
  const plain = (x) => isObject(x) && x.willReencodeDst === true;
  if (area === 'mch') return plain(a.mch);
  if (area === 'stereo') return plain(a.stereo);
  return plain(a.stereo) || plain(a.mch);
};

// The format radios for an area: [{fmt, key}] in order.
const formatOffers = (album, area) => {
  const again = willReencode(album, area);
  const list = [
    { fmt: 'dsf', key: 'extract.fmtDsf' },
    { fmt: 'dsdiff', key: 'extract.fmtDsdiff' },
    { fmt: 'dsdiff-dst', key: again ? 'extract.fmtDsdiffDstCompress' : 'extract.fmtDsdiffDst' },
  ];
  if (again) {
    list.push({ fmt: 'edit-master', key: 'extract.fmtEditMasterDsd' }, { fmt: 'edit-master-dst', key: 'extract.fmtEditMasterDst' });
  } else {
    list.push({ fmt: 'edit-master', key: 'extract.fmtEditMaster' });
  }
  return list;
};

const rowsShown = (album, area, format) => ({
  tracks: !String(format).startsWith('edit-master'),
  pause: pauseSwitchVisible(format),
  compression: (format === 'dsdiff-dst' || format === 'edit-master-dst') && willReencode(album, area),
});

// The arguments of `extract_iso` from the dialog's choices.
const extractArgs = (isoPath, choice, token) => {
  const format = choice.fmt || 'dsf';
  const tracks = format.startsWith('edit-master') ? '' : String(choice.tracks || '').trim();
  return {
    isoPath,
    format,
    area: choice.area,
    tracks: tracks === '' ? null : tracks,
    outDir: choice.outDir,
    overwrite: Boolean(choice.overwrite),
    compression: choice.compression || 'max',
    withPauses: pauseSwitchVisible(format) && (choice.pause || 'with-pause') === 'with-pause',
    token,
  };
};

const fmtDuration = (secs) => {
  const v = Number(secs);
  const s0 = Number.isFinite(v) && v > 0 ? v : 0;
  if (s0 > 0 && s0 < 1) return '<1s';
  const s = Math.round(s0);
  const m = Math.floor(s / 60);
  const r = s % 60;
  return m > 0 ? `${m}:${String(r).padStart(2, '0')}` : `${r}s`;
};

// A progress payload read with its defaults.
const progressOf = (payload) => {
  const p = isObject(payload) ? payload : {};
  const num = (v, d) => (Number.isFinite(Number(v)) && v !== null && v !== undefined ? Number(v) : d);
  return {
    area: typeof p.area === 'string' ? p.area : '',
    phase: typeof p.phase === 'string' ? p.phase : '',
    title: typeof p.title === 'string' ? p.title : '',
    position: num(p.position, num(p.track, 1)),
    total: num(p.tracks, 1),
    trackNo: num(p.track, 1),
    framesDone: num(p.framesDone, 0),
    framesTotal: num(p.framesTotal, 0),
    skipped: p.skippedTrack !== undefined,
  };
};

const areaNameKey = (area) => (area === 'stereo' ? 'extract.areaStereo' : area === 'mch' ? 'extract.areaMch' : null);

// The track line: {key, args} and the title to append.
// The title is the disc's text: shown with its controls written out.
const trackLine = (format, p) => {
  const title = p.title ? shown(p.title) : p.title;
  if (format === 'edit-master' || format === 'edit-master-dst') return { key: 'extract.stageEm', args: {}, title };
  if (p.trackNo !== p.position) return { key: 'extract.stageSubset', args: { trackNo: p.trackNo, pos: p.position, total: p.total }, title };
  return { key: 'extract.stage', args: { pos: p.position, total: p.total }, title };
};

const barPercent = (p) => (p.framesTotal > 0 ? Math.min(100, Math.floor((p.framesDone * 100) / p.framesTotal)) : 0);

// The statistics parts: [{key, args} or {text}], joined by the window.
const statParts = (p, elapsed) => {
  const parts = [];
  const done = p.framesDone / 75;
  const total = p.framesTotal / 75;
  const speed = elapsed > 0 ? done / elapsed : 0;
  const fraction = p.framesTotal > 0 ? p.framesDone / p.framesTotal : 0;
  if (p.framesTotal > 0) {
    parts.push({ key: 'extract.statFrames', args: { d: p.framesDone, n: p.framesTotal }, after: `${fmtDuration(done)} / ${fmtDuration(total)}` });
  }
  if (speed > 0.01) parts.push({ text: `${speed.toFixed(1)}x` });
  if (fraction > 0.01) parts.push({ key: 'extract.eta', args: { t: fmtDuration((elapsed * (1 - fraction)) / fraction) } });
  return parts;
};

// The head of the summary: {key, args}.
const summaryHead = (summary) => {
  const s = isObject(summary) ? summary : {};
  const audio = Number(s.frames) / 75 || 0;
  const elapsed = Number.isFinite(Number(s.elapsedSecs)) ? Number(s.elapsedSecs) : 0;
  const rate = audio / elapsed;
  const args = { n: Number(s.total) || 0, audio: fmtDuration(audio), t: fmtDuration(elapsed) };
  if (Number.isFinite(rate) && elapsed >= 0.5) return { key: 'extract.doneFull', args: { ...args, x: rate.toFixed(1) } };
  return { key: 'extract.doneFullNoRate', args };
};

const summaryWarnings = (summary) => {
  if (!isObject(summary) || !Array.isArray(summary.areas)) return [];
  const out = [];
  const leftOut = (entry) => typeof entry.skipped === 'string' && entry.skipped !== '';
  const areas = summary.areas.filter(isObject);
  for (const entry of areas) {
    const area = entry.area === 'stereo' ? 'stereo' : 'mch';
    // Damaged audio the area could not be written around: the whole area
    // is left out, and the others are said to be extracted only when some were.
    if (leftOut(entry)) {
      const othersDone = areas.some((other) => other !== entry && !leftOut(other));
      out.push({ key: othersDone ? 'extract.skippedArea' : 'extract.skippedAreaAlone', area, why: entry.skipped });
    }
    for (const row of WARNINGS) {
      const list = entry[row.field];
      if (!Array.isArray(list) || list.length === 0) continue;
      out.push({ key: leftOut(entry) && row.leftOutKey ? row.leftOutKey : row.key, area, list: list.join(', '), n: list.length });
    }
  }
  return out;
};

// The folders the summary's areas wrote into, in order.
const summaryFolders = (summary) =>
  isObject(summary) && Array.isArray(summary.areas)
    ? summary.areas.filter((a) => isObject(a) && typeof a.folder === 'string' && a.folder !== '').map((a) => a.folder)
    : [];

const extractVerifyOutcome = (res, failed) => {
  if (failed === true || !isObject(res) || !Array.isArray(res.files) || res.files.length === 0) return 'failed';
  return (Number(res.withProblems) || 0) > 0 ? 'problems' : 'clean';
};

const extractedFileLabel = (file) => {
  if (!isObject(file)) return '';
  if (typeof file.path === 'string' && file.path.trim() !== '') return file.path.trim();
  return typeof file.name === 'string' ? file.name : '';
};

// The example line: the folder, "/" and the file; nothing without a file.
const nameExample = (preview) => {
  if (!isObject(preview) || typeof preview.file !== 'string' || preview.file === '') return { example: '', warn: '' };
  const folder = typeof preview.folder === 'string' ? preview.folder : '';
  return { example: folder ? `${folder}/${preview.file}` : preview.file, warn: typeof preview.tooLong === 'string' ? preview.tooLong : '' };
};

export { WARNINGS, pauseSwitchVisible, extractDialogDefaults, areaOffers, willReencode, formatOffers, rowsShown, extractArgs, fmtDuration, progressOf, areaNameKey, trackLine, barPercent, statParts, summaryHead, summaryWarnings, summaryFolders, extractVerifyOutcome, extractedFileLabel, nameExample };
