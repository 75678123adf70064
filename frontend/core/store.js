// The editor's state: the open disc, what the person typed and chose, the
// baselines edits are measured against, and the queues of the page. Screens
// read it through `state`, a view that refuses every write; they change it
// only through the named functions here. The rules that compute new values
// stay in the rule modules; this file applies what they give.

import * as CoverLogic from './cover-logic.js';
import * as HelpSectionLogic from './help-section-logic.js';
import * as AboutLogic from '../shared/about-logic.js';
import * as AreaChannelLogic from '../shared/area-channel-logic.js';
import * as AreaLogic from '../shared/area-logic.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';
import * as EditPlanLogic from '../shared/edit-plan-logic.js';
import * as NewDiscLogic from '../shared/new-disc-logic.js';
import * as ScanLogic from '../shared/scan-logic.js';
import * as SpecLogic from '../shared/spec-logic.js';

const data = {
  busy: false,
  modalOpen: false,
  modalOnClose: null,
  helpSection: null,
  settings: { ...AboutLogic.SETTINGS_DEFAULTS },
  metaSource: 'discogs',
  updateAvailable: null,
  isoPath: null,
  album: null,
  editable: null,
  areaChannelPick: {},
  scanEntries: null,
  typedKept: false,
  selArea: 0,
  separate: false,
  trackCount: 0,
};

// ---- the read-only view ----

// Plain data: arrays and objects of the plain prototype. DOM nodes,
// functions and collections keep their own behaviour (a Proxy would break
// their internal slots).
function plainData(v) {
  if (v === null || typeof v !== 'object') return false;
  if (Array.isArray(v)) return true;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}

// Only plain data is wrapped.
function plain(v) {
  return plainData(v);
}

const viewOfTarget = new WeakMap();
const targetOfView = new WeakMap();

function refuse(what) {
  return (target, prop) => {
    throw new TypeError(`state is read-only: cannot ${what} "${String(prop)}"; change it through a store function`);
  };
}

const readOnly = {
  get(target, prop, receiver) {
    const value = Reflect.get(target, prop, receiver);
    if (value === null || typeof value !== 'object') return value;
    // A frozen property must read back as itself.
    const own = Reflect.getOwnPropertyDescriptor(target, prop);
    if (own && !own.configurable && !own.writable) return value;
    return viewOf(value);
  },
  set: refuse('set'),
  deleteProperty: refuse('delete'),
  defineProperty: refuse('define'),
  setPrototypeOf: refuse('set the prototype of'),
  preventExtensions: refuse('freeze'),
};

// The same object always gives the same view, so identity checks hold.
function viewOf(value) {
  if (!plain(value) || targetOfView.has(value)) return value;
  let view = viewOfTarget.get(value);
  if (!view) {
    view = new Proxy(value, readOnly);
    viewOfTarget.set(value, view);
    targetOfView.set(view, value);
  }
  return view;
}

function unwrap(value) {
  return targetOfView.get(value) || value;
}

export const state = viewOf(data);
Object.assign(data, clearedTyped());

// Every level of the plain data `v` frozen in place. The disc's editable
// record does not change while it is open: frozen, it refuses writes by
// itself, and below its top the view hands its parts out as they are (a
// frozen property reads back as itself), so the rules that walk it on every
// key press read plain objects.
function frozenDeep(value) {
  const v = unwrap(value);
  if (!plainData(v) || Object.isFrozen(v)) return v;
  if (Array.isArray(v)) {
    for (let i = 0; i < v.length; i += 1) if (i in v) frozenDeep(v[i]);
  } else for (const key of Object.keys(v)) frozenDeep(v[key]);
  return Object.freeze(v);
}

// What the person typed is kept the same way: every store function below
// that records it makes new frozen objects, so a key press reads its
// values as plain data however many there are.
function frozenCopy(value) {
  return frozenDeep(copyOf(value));
}

// The queues of the editor emptied, the typed values among them frozen.
function clearedTyped() {
  const cleared = { ...NewDiscLogic.clearedForNewDisc(), ...NewDiscLogic.clearedMarkEdits(), ...NewDiscLogic.clearedTrackOffsets() };
  for (const key of ['buf', 'giByArea', 'discTyped', 'marksByArea', 'trackOffsetByArea']) frozenDeep(cleared[key]);
  return cleared;
}

// A writable deep copy of plain data read from `state` (holes in arrays
// kept), for working drafts handed back to a store function later.
export function copyOf(value) {
  const v = unwrap(value);
  if (!plainData(v)) return v;
  const out = Array.isArray(v) ? new Array(v.length) : {};
  for (const key of Object.keys(v)) out[key] = copyOf(v[key]);
  return out;
}

// ---- news ----

// What one part of the page tells the others without knowing who listens:
// "disc-opened" (a disc was read in: the editor draws it), "disc-shown" (the
// editor drew it: the checks banner and the lookup start afresh),
// "disc-closed", "language-changed" (every screen redraws its composed
// texts), "run-bar" (a call into the shell runs long) and "help-panel" (the
// shell widens the window for the help). Listeners run in
// the order they were added; one that throws does not keep the news from
// the others.
const NEWS = new Set(['disc-opened', 'disc-shown', 'disc-closed', 'language-changed', 'run-bar', 'help-panel']);
const listeners = new Map();

function knownNews(news) {
  if (!NEWS.has(news)) throw new TypeError(`unknown news "${String(news)}"`);
}

// Adds `fn` for `news`; the function returned takes it away again.
export function onNews(news, fn) {
  knownNews(news);
  if (typeof fn !== 'function') throw new TypeError(`a listener of "${news}" must be a function`);
  const list = listeners.get(news) || [];
  listeners.set(news, [...list, fn]);
  return () => listeners.set(news, (listeners.get(news) || []).filter((f) => f !== fn));
}

export function tell(news, detail) {
  knownNews(news);
  let failure = null;
  for (const fn of listeners.get(news) || []) {
    try {
      fn(detail);
    } catch (e) {
      failure = failure || e;
    }
  }
  if (failure) throw failure;
}

// ---- the start-up calls ----

export let appVersion = '';
export function setAppVersion(version) {
  appVersion = version;
}

// Settles when the start-up calls (version, settings) have answered.
export let started = Promise.resolve();
export function setStarted(promise) {
  started = promise;
}

// The writes on their way (a save, a backup, a restore, a backup moved to
// the trash, a conversion: services/write-logic.js counts every one from its
// call to its answer), and whether the last one to answer failed, for the
// window shut while one ran.
let writesRunning = 0;
export let lastWriteFailed = false;
const writeWaiters = [];
export function writeBegan() {
  writesRunning += 1;
}
export function writeEnded(failed) {
  writesRunning = Math.max(0, writesRunning - 1);
  lastWriteFailed = failed === true;
  if (writesRunning === 0) for (const resolve of writeWaiters.splice(0)) resolve();
}
export function writeRunning() {
  return writesRunning > 0;
}
export function whenWritesEnded() {
  return writesRunning > 0 ? new Promise((resolve) => writeWaiters.push(resolve)) : Promise.resolve();
}

// ---- settings and the program ----

export function settingsLoaded(cfg) {
  data.settings = unwrap(cfg);
  data.metaSource = 'discogs';
}

export function settingsSaved(cfg) {
  data.settings = unwrap(cfg);
}

export function languageChosen(code) {
  data.settings = { ...data.settings, language: code };
}

export function updateFound(newer) {
  data.updateAvailable = newer;
}

// ---- the window: busy veil, dialog, help ----

const idleWaiters = [];
export function busySet(on) {
  data.busy = Boolean(on);
  if (!data.busy) for (const resolve of idleWaiters.splice(0)) resolve();
}

// Resolves once no operation holds the window busy: what it shows at its
// end (a report, a question) is on the page by then.
export function whenIdle() {
  return data.busy ? new Promise((resolve) => idleWaiters.push(resolve)) : Promise.resolve();
}

export function modalShown() {
  Object.assign(data, CoverLogic.modalShown());
}

export function modalClosed() {
  Object.assign(data, CoverLogic.modalClosed());
}

// What leaving the dialog any way does (null: nothing).
export function modalCloseSet(onClose) {
  data.modalOnClose = onClose;
}

export function helpShown(section) {
  data.helpSection = section;
}

export function helpClosed() {
  data.helpSection = HelpSectionLogic.helpSectionAfterClose();
}

// ---- the open disc ----

export function discOpened(path, album, editable) {
  Object.assign(data, DiscIdentity.openedDisc(path, album, frozenDeep(unwrap(editable))));
}

// The person opened a disc (not a re-read of the same one).
export function discChosen(path, album, editable) {
  discOpened(path, album, editable);
  data.areaChannelPick = NewDiscLogic.areaChannelPickAfter(data.areaChannelPick, 'open');
  data.rereadFailed = false;
  data.typedKept = false;
}

export function discClosed() {
  discOpened(null, null, null);
  data.typedKept = false;
}

// The editor drawn afresh for the open disc: every edit queue emptied,
// unless a repair saved without the typed values asked for them to be kept
// (the disc's channels and tracks are the same after it).
export function editorReset() {
  const keep = data.typedKept !== false && data.typedKept === data.isoPath;
  data.typedKept = false;
  if (keep) {
    data.titleCaseSnapshot = null;
    return;
  }
  const areas = data.editable && Array.isArray(data.editable.areas) ? data.editable.areas : [];
  Object.assign(data, clearedTyped(), AreaLogic.areaViewForNewDisc(areas));
}

// What was typed is on the disc now: the queues never outlive a save. A
// repair saved on its own (`keepTyped`) leaves what was typed for the next
// save, and the re-read that follows draws it again.
export function discSaved(isoPath, edits, addsTrackText, keepTyped) {
  if (Array.isArray(data.scanEntries) && addsTrackText) data.scanEntries = ScanLogic.withTrackText(data.scanEntries, isoPath);
  data.areaChannelPick = AreaChannelLogic.areaChannelPicksAfterSave(data.areaChannelPick, edits);
  if (keepTyped) data.typedKept = isoPath;
  else Object.assign(data, clearedTyped());
}

export function rereadFailed(failed) {
  data.rereadFailed = Boolean(failed);
}

// Texts of `album` rendered in another language, written in when it is
// still the open one; true when they were.
export function albumTextsRendered(album, texts) {
  if (unwrap(album) !== data.album) return false;
  return SpecLogic.apply(data.album, texts);
}

export function backupFolderChosen(dir) {
  data.sessionBackupDir = dir;
}

// The chosen folder is gone: saves back up beside the image again.
export function backupFolderForgotten() {
  data.sessionBackupDir = '';
}

// ---- the editor: areas, language tabs, typed texts ----

// The area the editor shows: the chosen tab when the areas are edited apart,
// else the one that stands for the disc.
export function activeArea() {
  return state.separate ? state.selArea : AreaLogic.displayAreaIndex(state.editable ? state.editable.areas : []);
}

// The disc's text channels as the queued channel operations leave them,
// each read through the channels the save will leave (a staged addition
// can land in an area channel that already holds text).
export function workingLocales() {
  return EditPlanLogic.plannedEntries(state.editable, state.localeOps, true);
}

export function selectedLocale() {
  return workingLocales()[state.selLocale] || null;
}

export function areaSelected(i) {
  data.selArea = i;
  data.titleCaseSnapshot = null;
}

export function trackCountShown(n) {
  data.trackCount = n;
}

export function areaChannelPicked(key, channel) {
  data.areaChannelPick = { ...data.areaChannelPick, [key]: channel };
}

export function localeSelected(i) {
  data.selLocale = i;
}

export function localeOpsChanged(ops) {
  data.localeOps = unwrap(ops);
}

// The typed texts of one tab (`slot`) replaced by `texts`.
export function localeTextsSet(slot, texts) {
  const all = data.buf.slice();
  all[slot] = copyOf(texts);
  data.buf = frozenDeep(all);
}

// One value typed into a text box of tab `slot`: `place` is {master: key},
// {area, track, key} for a track's text or {area, areaText: key}.
export function textTyped(slot, place, value) {
  textsTyped(slot, [{ place, value }]);
}

// Values of tab `slot` recorded at once ([{place, value}], places as
// textTyped's); an undefined value takes back what was typed there.
export function textsTyped(slot, entries) {
  const old = data.buf[slot] || {};
  const buf = { master: { ...old.master }, tracksByArea: { ...old.tracksByArea }, areaTextByArea: { ...old.areaTextByArea } };
  const put = (map, key, value) => {
    const out = { ...map };
    if (value === undefined) delete out[key];
    else out[key] = value;
    return out;
  };
  for (const { place, value } of entries) {
    if (place.master !== undefined) buf.master = put(buf.master, place.master, value);
    else if (place.areaText !== undefined) buf.areaTextByArea[place.area] = put(buf.areaTextByArea[place.area], place.areaText, value);
    else {
      const rows = Array.isArray(buf.tracksByArea[place.area]) ? [...buf.tracksByArea[place.area]] : [];
      rows[place.track] = put(rows[place.track], place.key, value);
      buf.tracksByArea[place.area] = rows;
    }
  }
  const all = data.buf.slice();
  all[slot] = buf;
  data.buf = frozenDeep(all);
}

// A disc-level box as typed (catalogue numbers, the disc web link, the date,
// the album set: text; the album and disc genres: their list of codes).
export function discFieldTyped(key, value) {
  data.discTyped = frozenDeep({ ...data.discTyped, [key]: copyOf(value) });
}

// A track's genre, ISRC or web link (`kind`: genre, isrc, weblink) as typed.
export function trackFieldTyped(area, kind, track, value) {
  trackFieldsTyped(area, kind, [[track, value]]);
}

// The same for many tracks of `area` at once: [[track, value]].
export function trackFieldsTyped(area, kind, values) {
  const old = data.giByArea[area] || {};
  const capture = { genre: { ...old.genre }, isrc: { ...old.isrc }, weblink: { ...old.weblink } };
  for (const [track, value] of values) capture[kind][track] = copyOf(value);
  data.giByArea = frozenDeep({ ...data.giByArea, [area]: capture });
}

export function localeTextsRemoved(slot) {
  const all = data.buf.slice();
  all.splice(slot, 1);
  data.buf = Object.freeze(all);
}

// Every tab's typed texts replaced (a draft made from copyOf(state.buf)).
export function allTextsSet(buf) {
  data.buf = frozenCopy(buf);
}

export function marksTyped(area, track, list) {
  data.marksByArea = frozenDeep({ ...data.marksByArea, [area]: { ...(data.marksByArea[area] || {}), [track]: copyOf([...list]) } });
}

export function trackOffsetTyped(area, value) {
  data.trackOffsetByArea = frozenDeep({ ...data.trackOffsetByArea, [area]: value });
}

// What undoes the last Title Case: {slot, entries} for textsTyped.
export function titleCaseSnapshotTaken(list) {
  data.titleCaseSnapshot = list;
}

export function titleCaseSnapshotCleared() {
  data.titleCaseSnapshot = null;
}

// ---- the library list ----

export function scanListed(entries) {
  data.scanEntries = unwrap(entries);
}

export function scanEntryRefreshed(fresh) {
  data.scanEntries = DiscIdentity.withRefreshedEntry(data.scanEntries, fresh);
}

// The error texts of `rows` rendered anew, written in when they are still
// the list's rows; true when they were.
export function scanErrorTextsRendered(rows, texts) {
  if (unwrap(rows) !== data.scanEntries) return false;
  data.scanEntries = ScanLogic.withErrorTexts(data.scanEntries, texts);
  return true;
}

// ---- the online lookup ----

export function lookupSourceChosen(source) {
  data.metaSource = source;
  data.searchHits = null;
}

// The lookup now answers for the open disc.
export function lookupBound() {
  Object.assign(data, DiscIdentity.lookupBoundTo(data.isoPath));
}

export function searchHitsListed(hits) {
  data.searchHits = hits;
}

export function searchHitsCleared() {
  data.searchHits = null;
}

export function coverShown(url) {
  data.coverUrl = url;
}

export function lookupCleared() {
  data.searchHits = null;
  data.discogsIso = null;
  data.coverUrl = '';
}
