// The window code: every change of the page and every command call. Rules
// that decide anything live in the *-logic.js modules; this file reads the
// page, calls them and writes the results back. Every text that comes from a
// disc, a file name or the back end is put into the page as text (DOM nodes
// and textContent), never as markup. The catalog's own static texts may carry
// a bold word or a tip link, built through an allow-list (markup-logic.js).
'use strict';

const S = {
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
  selArea: 0,
  separate: false,
  trackCount: 0,
  ...PlanLogic.clearedForNewDisc(),
  ...PlanLogic.clearedMarkEdits(),
  ...PlanLogic.clearedTrackOffsets(),
};

let appVersion = '';
// Settles when the start-up calls (version, settings) have answered.
let started = Promise.resolve();

const $ = (id) => document.getElementById(id);

// An element with attributes and children; strings become text nodes.
function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) {
    if (value === null || value === undefined || value === false) continue;
    if (name === 'class') node.className = value;
    else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value === true ? '' : value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// ---- commands ----

const invoke = RunBarLogic.wrap(
  OrviskBridge.invoke,
  (on) => {
    $('run-bar').hidden = !on;
  },
  { setTimeout: (f, ms) => window.setTimeout(f, ms), clearTimeout: (id) => window.clearTimeout(id) },
);
const listen = OrviskBridge.listen;

// ---- static texts ----

// A catalog text with its few allowed tags built as elements (MarkupLogic);
// everything else in it lands as text.
function catalogMarkup(text) {
  const build = (part) => (part.text !== undefined ? part.text : el(part.tag, part.attrs, ...part.children.map(build)));
  return MarkupLogic.parse(text).map(build);
}

function applyStaticI18n() {
  for (const node of document.querySelectorAll('[data-i18n]')) node.replaceChildren(...catalogMarkup(t(node.dataset.i18n)));
  for (const node of document.querySelectorAll('[data-i18n-placeholder]')) node.placeholder = t(node.dataset.i18nPlaceholder);
  for (const node of document.querySelectorAll('[data-i18n-title]')) node.title = t(node.dataset.i18nTitle);
}

function useLanguage(code) {
  setLang(code || 'en');
  document.documentElement.lang = LANG;
  applyStaticI18n();
}

// ---- busy overlay and covering ----

function busy(text) {
  S.busy = true;
  $('busy-text').textContent = text || t('busy.working');
  $('busy').hidden = false;
  syncCovered(document.body);
}

function lockQuietly() {
  S.busy = true;
  $('busy').hidden = true;
  syncCovered(document.body);
}

function unbusy() {
  S.busy = false;
  $('busy').hidden = true;
  $('busy-progress').hidden = true;
  syncCovered(document.body);
}

let focusBeforeCover = null;

function syncCovered(body) {
  const children = [...body.children].filter((c) => c.tagName !== 'SCRIPT');
  const parts = children.map((c) => ({
    key: c.id || c.classList[0] || '',
    cover: c.id === 'busy' && !c.hidden ? 'veil' : c.id === 'modal-scrim' && !c.hidden ? 'dialog' : null,
  }));
  const covered = new Set(PlanLogic.coveredParts(parts));
  const wasCovering = children.some((c) => c.inert);
  const covering = covered.size > 0;
  if (covering && !wasCovering) {
    const active = document.activeElement;
    focusBeforeCover = active && active !== document.body ? active : null;
  }
  children.forEach((c, i) => {
    c.inert = covered.has(i);
  });
  if (!covering && wasCovering && focusBeforeCover) {
    const active = document.activeElement;
    const nobodyTookFocus =
      !active || active === document.body || $('busy').contains(active) || $('modal-scrim').contains(active);
    const target = focusBeforeCover;
    focusBeforeCover = null;
    if (nobodyTookFocus && target.isConnected && !target.disabled) target.focus();
  }
}

function watchCovers() {
  const observer = new MutationObserver(() => syncCovered(document.body));
  for (const id of ['busy', 'modal-scrim']) observer.observe($(id), { attributes: true, attributeFilter: ['hidden'] });
  syncCovered(document.body);
}

// ---- the one dialog ----

// `body` is a node or a list of nodes: dialog bodies are built from nodes so
// that no text from a disc or the back end is ever read as markup.
function showModal(title, body, buttons, wide, sticky, helpKey) {
  $('modal-title').textContent = title;
  const help = $('modal-help');
  const section = PlanLogic.helpSectionForModal(helpKey);
  help.hidden = section === null;
  help.title = t('help.forThisWindow');
  help.onclick = section === null ? null : () => openHelpAt(section);
  $('modal-body').replaceChildren(...[body].flat().filter(Boolean));
  $('modal').classList.toggle('wide', Boolean(wide));
  const foot = $('modal-foot');
  foot.replaceChildren();
  let focusTarget = null;
  for (const b of buttons && buttons.length ? buttons : [{ label: t('btn.close') }]) {
    const button = el('button', { type: 'button', class: [b.kind || '', b.default ? 'btn-default' : ''].join(' ').trim() }, b.label);
    button.addEventListener('click', () => (b.onClick ? b.onClick() : closeModal()));
    if (b.default) focusTarget = button;
    foot.append(button);
  }
  Object.assign(S, PlanLogic.modalShown(sticky));
  const box = $('modal');
  box.style.position = '';
  box.style.left = '';
  box.style.top = '';
  box.style.margin = '';
  $('modal-scrim').hidden = false;
  syncCovered(document.body);
  if (focusTarget) focusTarget.focus();
}

function closeModal() {
  const leave = S.modalOnClose;
  Object.assign(S, PlanLogic.modalClosed());
  $('modal-scrim').hidden = true;
  syncCovered(document.body);
  if (typeof leave === 'function') leave();
}

function wireModalDrag() {
  const head = $('modal-head');
  const box = $('modal');
  let start = null;
  head.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.target.closest('button')) return;
    const r = box.getBoundingClientRect();
    box.style.position = 'fixed';
    box.style.margin = '0';
    box.style.left = `${r.left}px`;
    box.style.top = `${r.top}px`;
    start = { x: e.clientX, y: e.clientY, left: r.left, top: r.top };
    e.preventDefault();
  });
  window.addEventListener('mousemove', (e) => {
    if (!start) return;
    box.style.left = `${start.left + e.clientX - start.x}px`;
    box.style.top = `${start.top + e.clientY - start.y}px`;
  });
  window.addEventListener('mouseup', () => {
    start = null;
  });
}

function errMsg(refusal) {
  return PlanLogic.refusalText(refusal) || t('misc.unknownError');
}

function errorModal(title, refusal) {
  const text = errMsg(refusal);
  if (PlanLogic.isWindowFault(text)) {
    showModal(title, [
      el('p', {}, t('err.windowFault')),
      el('pre', { class: 'selectable' }, PlanLogic.windowFaultReport(appVersion, title, refusal)),
    ]);
  } else {
    showModal(title, el('p', { class: 'error' }, text));
  }
}

// ---- help panel ----

const HELP_PANEL_WIDTH = 420;

function renderHelp(section) {
  const shown = PlanLogic.helpSectionToShow(section || S.helpSection, Boolean(S.isoPath));
  S.helpSection = shown;
  $('help-toc').replaceChildren(
    ...PlanLogic.HELP_SECTIONS.map((s) =>
      el('button', { type: 'button', class: s === shown ? 'active' : '', onclick: () => renderHelp(s) }, t(`help.${s}.title`)),
    ),
  );
  const body = [el('h3', {}, t(`help.${shown}.title`))];
  let list = null;
  let listNumber = null;
  for (const block of HelpLogic.blocks(t(`help.${shown}.body`))) {
    if (block.kind === 'item') {
      if (!list || listNumber !== block.list) {
        list = el('ul');
        listNumber = block.list;
        body.push(list);
      }
      list.append(el('li', {}, block.text));
      continue;
    }
    list = null;
    if (block.kind === 'head') body.push(el('h4', {}, block.text));
    else if (block.kind === 'pre') body.push(el('pre', { class: 'selectable' }, block.text));
    else body.push(el('p', {}, block.text));
  }
  $('help-body').replaceChildren(...body);
  $('help-panel').hidden = false;
}

function setHelpOpen(open) {
  document.body.classList.toggle('help-open', open);
  invoke('help_panel', { open, panel: HELP_PANEL_WIDTH }).catch(() => {});
}

function openHelpAt(section) {
  const wasHidden = $('help-panel').hidden;
  renderHelp(section);
  if (wasHidden) setHelpOpen(true);
}

function toggleHelp() {
  const panel = $('help-panel');
  if (panel.hidden) {
    renderHelp(S.helpSection);
    setHelpOpen(true);
  } else {
    panel.hidden = true;
    S.helpSection = PlanLogic.helpSectionAfterClose();
    setHelpOpen(false);
  }
}

// ---- header ----

let backendInfoRequest = null;

function backendInfo() {
  if (!backendInfoRequest) {
    backendInfoRequest = invoke('backend_info', {}).catch((e) => {
      backendInfoRequest = null;
      throw e;
    });
  }
  return backendInfoRequest;
}

async function fillHeaderVersion() {
  try {
    const info = await backendInfo();
    if (info && info.version) {
      appVersion = String(info.version);
      $('app-version').textContent = `v${appVersion}`;
    }
  } catch {
    // The header never shows an error.
  }
}

// ---- opening a disc ----

async function pickIso() {
  try {
    return await invoke('pick_iso', {});
  } catch (e) {
    errorModal(t('title.fileDialogFailed'), e);
    return null;
  }
}

async function doOpen() {
  if (S.busy) return;
  const path = await pickIso();
  if (path) await openIso(path);
}

async function doReset() {
  if (S.busy || !S.isoPath) return;
  await openIso(S.isoPath);
}

async function openIso(path) {
  if (S.busy) return;
  busy(t('busy.reading'));
  try {
    const album = await invoke('open_iso', { path });
    const editable = await invoke('read_editable', { isoPath: path });
    Object.assign(S, DiscIdentity.openedDisc(path, album, editable));
    S.areaChannelPick = PlanLogic.areaChannelPickAfter(S.areaChannelPick, 'open');
    renderEditor(album);
  } catch (e) {
    // The disc that was open stays open and untouched.
    errorModal(t('title.couldNotOpen'), e);
  } finally {
    unbusy();
  }
}

// Re-reads the open disc without blocking the window; the answers are
// dropped when another disc was opened meanwhile.
async function reloadAlbum() {
  if (!S.isoPath) return;
  const startedOn = S.isoPath;
  try {
    const album = await invoke('open_iso', { path: startedOn });
    const editable = await invoke('read_editable', { isoPath: startedOn });
    if (!DiscIdentity.stillSameDisc(startedOn, S.isoPath)) return;
    Object.assign(S, DiscIdentity.openedDisc(S.isoPath, album, editable));
    renderEditor(album);
  } catch {
    // A quiet re-read shows nothing when it fails.
  }
}

function renderEmpty() {
  $('editor').hidden = true;
  $('footer').hidden = true;
  $('empty-state').hidden = false;
  Object.assign(S, DiscIdentity.openedDisc(null, null, null));
  $('charset-live-warn').hidden = true;
}

// ---- drag and drop ----

const isIso = (path) => typeof path === 'string' && path.toLowerCase().endsWith('.iso');

function setupDragDrop() {
  listen('drag-enter', () => {
    if (!S.busy && !S.modalOpen) $('drag-overlay').hidden = false;
  });
  listen('drag-leave', () => {
    $('drag-overlay').hidden = true;
  });
  listen('drop', (event) => {
    $('drag-overlay').hidden = true;
    if (S.busy || S.modalOpen) return;
    const payload = event.payload || {};
    const paths = Array.isArray(payload.paths) ? payload.paths : [];
    const refused = Array.isArray(payload.refused) ? payload.refused : [];
    const iso = paths.find(isIso);
    if (iso) openIso(iso);
    else if (refused.length > 0) errorModal(t('title.couldNotOpen'), refused.join('\n'));
    else if (paths.length > 0) errorModal(t('title.notSacd'), t('misc.notIsoDrop'));
  });
}

// ---- the editor (what this window shows of an open disc so far) ----

function activeArea() {
  return S.separate ? S.selArea : AreaLogic.displayAreaIndex(S.editable ? S.editable.areas : []);
}

function areaDisplayName(idx) {
  const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
  return areas[idx] && areas[idx].kind === 'Stereo' ? t('meta.stereo') : t('meta.multichannel');
}

// The Album's summary of the area at `idx` of the editable areas.
function albumAreaOf(idx) {
  const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
  if (!areas[idx] || !S.album) return null;
  return areas[idx].kind === 'Stereo' ? S.album.stereo : S.album.mch;
}

function renderEditor(album) {
  $('empty-state').hidden = true;
  $('editor').hidden = false;
  $('footer').hidden = false;
  $('iso-path').textContent = S.isoPath;
  const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
  Object.assign(
    S,
    PlanLogic.clearedForNewDisc(),
    PlanLogic.clearedMarkEdits(),
    PlanLogic.clearedTrackOffsets(),
    AreaLogic.areaViewForNewDisc(areas),
  );
  renderAlbumFacts(album);
  renderAreaTabs();
  renderTrackRows();
  renderMetaLine();
  renderConformance(album);
  renderWarnings();
  refresh();
}

function renderAlbumFacts(album) {
  const rows = [
    ['editor.artist', album.artist],
    ['editor.album', album.album],
    ['editor.year', album.year ? String(album.year) : ''],
    ['editor.catalog', album.catalog],
  ];
  if (album.discTotal > 1) rows.push(['editor.albumSet', `${album.discNumber} ${t('editor.setOf')} ${album.discTotal}`]);
  $('album-facts').replaceChildren(
    ...rows.flatMap(([key, value]) => [el('dt', {}, t(key)), el('dd', { class: 'selectable' }, value || '-')]),
  );
}

function renderAreaTabs() {
  const tabs = $('area-tabs');
  const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
  tabs.hidden = !AreaLogic.byAreaTabs(areas);
  if (tabs.hidden) {
    tabs.replaceChildren();
    return;
  }
  tabs.replaceChildren(
    ...areas.map((a, i) => {
      const count = Array.isArray(S.editable.tracks) && Array.isArray(S.editable.tracks[i]) ? S.editable.tracks[i].length : 0;
      return el(
        'button',
        { type: 'button', class: i === S.selArea ? 'active' : '', 'data-area': String(i), onclick: () => selectArea(i) },
        `${areaDisplayName(i)} · ${count} ${t('area.tracksShort')}`,
      );
    }),
  );
}

function selectArea(i) {
  if (S.busy || !S.separate || i === S.selArea) return;
  S.selArea = i;
  renderAreaTabs();
  renderTrackRows();
  renderMetaLine();
}

function trackCountOnScreen(area) {
  const album = S.album || {};
  if (S.separate) {
    const tracks = S.editable && Array.isArray(S.editable.tracks) ? S.editable.tracks[area] : null;
    return Array.isArray(tracks) ? tracks.length : 0;
  }
  if (album.stereo) return album.stereo.trackCount;
  if (album.mch) return album.mch.trackCount;
  return Array.isArray(album.tracks) ? album.tracks.length : 0;
}

function renderTrackRows() {
  const area = activeArea();
  S.trackCount = trackCountOnScreen(area);
  const summary = albumAreaOf(area);
  const titles = summary && Array.isArray(summary.tracks) ? summary.tracks : S.album && Array.isArray(S.album.tracks) ? S.album.tracks : [];
  const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
  const offset = PlanLogic.trackOffsetForNumbering(S.trackOffsetByArea, area, areas[area] ? areas[area].trackOffset : 0);
  const rows = [];
  for (let i = 0; i < S.trackCount; i += 1) {
    const title = typeof titles[i] === 'string' ? titles[i] : '';
    rows.push(
      el(
        'li',
        { 'data-track': String(i) },
        el('span', { class: 'num' }, PlanLogic.trackNumberOnDisc(i, offset)),
        el('span', { class: title ? 'title selectable' : 'title untitled' }, title || '-'),
      ),
    );
  }
  $('track-list').replaceChildren(...rows);
}

function renderMetaLine() {
  const album = S.album || {};
  const parts = [t('meta.areas'), ' '];
  const areaPart = (summary, nameKey, detail) => {
    if (!summary) return el('span', { class: 'absent' }, `${t(nameKey)} –`);
    return el('span', { class: 'present' }, `${t(nameKey)} ✓${detail ? ` (${detail})` : ''}`);
  };
  const coding = album.stereo ? PlanLogic.areaCoding(album.stereo.frameFormat) : null;
  parts.push(areaPart(album.stereo, 'meta.stereo', coding));
  parts.push(' ');
  const layout = album.mch ? PlanLogic.areaLayoutLabel(album.mch) : null;
  parts.push(areaPart(album.mch, 'meta.multichannel', layout ? layout.text || t(layout.key) : null));
  parts.push(el('span', { class: 'sep' }, '|'), `${t('meta.tracks')} ${S.trackCount}`);
  const text = (album.stereo && album.stereo.hasTrackText) || (album.mch && album.mch.hasTrackText);
  parts.push(el('span', { class: 'sep' }, '|'), `${t('meta.trackText')} ${t(text ? 'meta.present' : 'meta.none')}`);
  $('meta-line').replaceChildren(...parts);
}

function renderWarnings() {
  const lines = S.album && Array.isArray(S.album.warnings) ? [...S.album.warnings] : [];
  const over = S.editable && Array.isArray(S.editable.overCapTracks) ? S.editable.overCapTracks : [];
  if (over.length > 0) {
    const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
    const named = over.map((o) => {
      const offset = areas[o.area] ? areas[o.area].trackOffset : 0;
      const number = PlanLogic.trackNumberOnDisc(Number(o.track) - 1, offset);
      return areas.length > 1 ? `${areaDisplayName(o.area)} ${number}` : number;
    });
    lines.push(t('warn.overCapTracks', { list: named.join(', ') }));
  }
  const list = $('warnings');
  list.replaceChildren(...lines.map((line) => el('li', {}, line)));
  list.hidden = lines.length === 0;
}

function renderConformance(album) {
  const panel = $('disc-warnings');
  const findings = Array.isArray(album.conformance) ? album.conformance : [];
  const failed = Array.isArray(album.failedChecks) ? album.failedChecks : [];
  const state = ConformanceLogic.bannerState(album);
  panel.className = ConformanceLogic.bannerClass(state);
  const blocks = [];
  for (const block of ConformanceLogic.brokenBlocks(findings)) {
    blocks.push(
      el(
        'div',
        { class: 'broken' },
        el('h4', {}, block.headingKey ? t(block.headingKey) : block.heading),
        block.details.map((d) => el('p', {}, d)),
      ),
    );
  }
  const repairable = findings.filter((f) => f && f.category === 'A');
  const codes = repairable.map((f) => f.code);
  const card = PlanLogic.repairCardFor(codes, repairable);
  if (card) {
    const lines = PlanLogic.repairCardBodyLines(card, repairable);
    blocks.push(
      el(
        'div',
        { class: 'card' },
        el('h4', {}, t(card.title)),
        (lines.length ? lines : [t(card.body)]).map((line) => el('p', {}, line)),
      ),
    );
  }
  if (state === 'checksFailed') {
    blocks.push(el('div', { class: 'failed' }, el('h4', {}, t('conf.failedTitle', { n: failed.length })), el('p', {}, t('conf.failedBody'))));
  }
  if (ConformanceLogic.showsOkLine(state)) blocks.push(el('p', { class: 'ok-line' }, t('conf.ok')));
  if (ConformanceLogic.showsAudioLine(album)) blocks.push(el('p', {}, t('conf.audioDamaged', { btn: t('verify.audioCheckBtn') })));
  if (findings.length > 0 || failed.length > 0) {
    const details = el('details', {}, el('summary', {}, t('conf.details')));
    for (const group of ConformanceLogic.detailGroups(findings)) {
      details.append(el('h4', {}, t(group.headingKey)));
      for (const f of group.findings) {
        details.append(el('p', { class: 'finding-line' }, el('b', {}, String(f.title || '')), ' - ', String(f.detail || '')));
      }
    }
    if (failed.length > 0) {
      details.append(el('h4', {}, t('conf.catFailed')));
      for (const line of failed) details.append(el('pre', { class: 'selectable' }, String(line)));
    }
    blocks.push(details);
  }
  panel.replaceChildren(...blocks);
  panel.hidden = false;
}

// The change counter: nothing on this screen can be edited yet, so the count
// is always zero and Save and Reset stay shut.
function refresh() {
  if (!S.isoPath) return;
  $('status').textContent = t('footer.noChanges');
  $('btn-save').disabled = true;
  $('btn-reset').disabled = true;
}

// ---- start ----

function wireEscape() {
  const entryValue = new WeakMap();
  const isFreeText = (node) =>
    node instanceof HTMLTextAreaElement ||
    (node instanceof HTMLInputElement && (node.type === 'text' || node.getAttribute('type') === null));
  document.addEventListener('focusin', (e) => {
    if (isFreeText(e.target) && !entryValue.has(e.target)) entryValue.set(e.target, e.target.value);
  });
  document.addEventListener('focusout', (e) => entryValue.delete(e.target));
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    if (!$('modal-scrim').hidden) {
      closeModal();
      e.preventDefault();
      return;
    }
    const node = document.activeElement;
    if (isFreeText(node) && entryValue.has(node) && node.value !== entryValue.get(node)) {
      node.value = entryValue.get(node);
      node.dispatchEvent(new Event('input', { bubbles: true }));
      e.preventDefault();
    }
  });
}

// Every field, now and later, keeps the view's saved-entry popup away.
function keepAutocompleteOff() {
  const apply = (root) => {
    for (const node of root.querySelectorAll ? root.querySelectorAll('input, textarea') : []) node.setAttribute('autocomplete', 'off');
    if (root instanceof HTMLInputElement || root instanceof HTMLTextAreaElement) root.setAttribute('autocomplete', 'off');
  };
  apply(document);
  new MutationObserver((changes) => {
    for (const change of changes) for (const node of change.addedNodes) if (node.nodeType === 1) apply(node);
  }).observe(document.body, { childList: true, subtree: true });
}

function init() {
  wireModalDrag();
  $('btn-open').addEventListener('click', doOpen);
  $('btn-browse').addEventListener('click', doOpen);
  $('btn-help').addEventListener('click', toggleHelp);
  $('help-close').addEventListener('click', toggleHelp);
  $('btn-reset').addEventListener('click', doReset);
  $('modal-x').addEventListener('click', closeModal);
  $('modal-scrim').addEventListener('click', () => {});
  wireEscape();
  keepAutocompleteOff();
  setupDragDrop();
  watchCovers();
  wireShellDialogs();
  const settingsKnown = loadSettings();
  // The update check needs the settings and runs beside the rest.
  settingsKnown.then(checkForUpdate);
  started = Promise.all([fillHeaderVersion(), settingsKnown]);
  renderEmpty();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
else init();
