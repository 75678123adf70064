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
  scanEntries: null,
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
// True while save_iso is writing: shutting the window then waits for it.
let saveInFlight = false;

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
  hideSaveProgress();
  syncCovered(document.body);
}

// The progress block of a large save inside the overlay: an empty stage
// line and the bar at 0 % until the first event.
function showSaveProgress() {
  updateSaveProgress({ done: 0, total: 1 });
  $('busy-progress').hidden = false;
}

function updateSaveProgress(payload) {
  const shown = PlanLogic.saveProgressBar(payload);
  $('busy-stage').textContent = shown.stageKey === null ? '' : t(shown.stageKey);
  $('busy-bar').parentElement.classList.toggle('indeterminate', shown.width === null);
  $('busy-bar').style.width = shown.width === null ? '' : `${shown.width}%`;
}

function hideSaveProgress() {
  $('busy-progress').hidden = true;
  $('busy-bar').parentElement.classList.remove('indeterminate');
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
  const dialog = $('modal-scrim');
  const dialogWasCovered = !dialog.hidden && dialog.inert;
  const covering = covered.size > 0;
  if (covering && !wasCovering) {
    const active = document.activeElement;
    focusBeforeCover = active && active !== document.body ? active : null;
  }
  children.forEach((c, i) => {
    c.inert = covered.has(i);
  });
  // A dialog shown under the busy overlay could not take the focus then;
  // now that the overlay is gone its default button takes it, so Enter
  // chooses it.
  if (dialogWasCovered && !dialog.inert && !dialog.contains(document.activeElement)) {
    const choice = $('modal-foot').querySelector('button.btn-default');
    if (choice) choice.focus();
  }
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
  // The lone Close of a dialog without buttons of its own is its safe choice.
  for (const b of buttons && buttons.length ? buttons : [{ label: t('btn.close'), default: true }]) {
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
    showModal(title, el('p', { class: 'error' }, VisibleText.shown(text)));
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
  askBeforeDroppingEdits(async () => {
    const path = await pickIso();
    if (path) await openIso(path);
  });
}

async function doReset() {
  if (S.busy || !S.isoPath) return;
  askBeforeDroppingEdits(() => openIso(S.isoPath));
}

// Typed edits are never thrown away without asking: Reset, Open and a drop
// ask first while any box differs from the disc.
function askBeforeDroppingEdits(then) {
  if (unsavedChangeCount() === 0) {
    then();
    return;
  }
  showModal(t('title.unsavedEdits'), el('p', {}, t('disc.dropEditsQ')), [
    { label: t('btn.cancel'), default: true },
    {
      label: t('btn.discard'),
      kind: 'danger',
      onClick: () => {
        closeModal();
        then();
      },
    },
  ]);
}

// Asked by the window when the person shuts it (the page cannot stop that on
// its own): null when nothing typed would be lost, else the same question
// Reset and Open ask, for the window to put. A save that is writing the edits
// is waited for instead.
function closeQuestion() {
  if (saveInFlight || unsavedChangeCount() === 0) return null;
  return { title: t('title.unsavedEdits'), question: t('disc.dropEditsQ'), keep: t('btn.cancel'), discard: t('btn.discard') };
}

async function openIso(path) {
  if (S.busy) return;
  busy(t('busy.reading'));
  try {
    const album = await invoke('open_iso', { path });
    const editable = await invoke('read_editable', { isoPath: path });
    Object.assign(S, DiscIdentity.openedDisc(path, album, editable));
    S.areaChannelPick = PlanLogic.areaChannelPickAfter(S.areaChannelPick, 'open');
    S.rereadFailed = false;
    renderEditor(album);
    // A newly opened disc starts at its name and its warnings.
    $('content').scrollTop = 0;
  } catch (e) {
    // The disc that was open stays open and untouched; the back end says
    // whether the image is broken, convertible or merely refused.
    await explainFailedOpen(path, e);
  } finally {
    unbusy();
  }
}

async function explainFailedOpen(path, failure) {
  let detail = null;
  try {
    detail = await invoke('diagnose_disc', { isoPath: path });
  } catch {
    detail = null;
  }
  if (typeof detail !== 'string' || detail === '') {
    errorModal(t('title.couldNotOpen'), failure);
    return;
  }
  let convertible = false;
  try {
    convertible = (await invoke('iso2064_convertible', { isoPath: path })) === true;
  } catch {
    convertible = false;
  }
  if (convertible) showDiagnosticBanner('convert.bannerBody', detail, path);
  else showDiagnosticBanner('diag.openBody', detail, null);
}

// Where a person sends the technical detail of a disc the program refuses.
const SUPPORT_EMAIL = 'support@orvisk.tamberlo.org';

// Why a disc cannot be opened or saved; with `convertSrc` the offer to
// convert a raw 2064-byte rip instead (no detail, no address: such an image
// is no broken rip).
function showDiagnosticBanner(bodyKey, detail, convertSrc) {
  if (convertSrc) {
    showModal(t('title.convertible'), el('p', {}, t(bodyKey)), [
      { label: t('btn.close') },
      {
        label: t('convert.button'),
        kind: 'btn-primary',
        default: true,
        onClick: () => {
          closeModal();
          doConvert2064(convertSrc);
        },
      },
    ]);
    return;
  }
  showModal(
    t('title.diagnosticRefuse'),
    [
      el('p', {}, t(bodyKey)),
      el('p', {}, el('code', { class: 'selectable', id: 'support-email' }, SUPPORT_EMAIL)),
      el('p', { class: 'hint' }, t('diag.techLabel')),
      el('pre', { class: 'selectable', id: 'diag-detail' }, typeof detail === 'string' ? detail : ''),
    ],
    [{ label: t('btn.close'), default: true }],
    true,
  );
}

// A dialog about a converted image: its sentence and the output path.
function convertDialog(titleKey, bodyKey, outPath, buttons) {
  showModal(t(titleKey), [el('p', {}, t(bodyKey)), el('pre', { class: 'selectable', id: 'convert-path' }, VisibleText.shown(outPath || ''))], buttons, true);
}

async function doConvert2064(srcPath, overwrite = false, allowUnreadable = false) {
  if (S.busy) return;
  busy(t('convert.busy'));
  let reply;
  try {
    reply = await invoke('iso2064_convert', { isoPath: srcPath, overwrite, allowUnreadable });
  } catch (e) {
    unbusy();
    errorModal(t('convert.failedTitle'), e);
    return;
  }
  unbusy();
  const again = (o, a) => () => {
    closeModal();
    doConvert2064(srcPath, o, a);
  };
  if (reply.needsOverwrite) {
    convertDialog('convert.overwriteTitle', 'convert.overwriteBody', reply.path, [
      { label: t('btn.cancel') },
      { label: t('convert.overwriteBtn'), kind: 'btn-primary', default: true, onClick: again(true, allowUnreadable) },
    ]);
  } else if (reply.needsAllowUnreadable) {
    convertDialog('convert.unreadableTitle', 'convert.unreadableBody', reply.path, [
      { label: t('btn.cancel'), default: true },
      { label: t('convert.unreadableBtn'), kind: 'btn-primary', onClick: again(overwrite, true) },
    ]);
  } else if (reply.writtenUnreadable) {
    convertDialog('convert.doneTitle', 'convert.doneUnreadableBody', reply.path, [{ label: t('btn.close'), default: true }]);
  } else {
    convertDialog('convert.doneTitle', 'convert.doneBody', reply.path, [
      { label: t('btn.close') },
      {
        label: t('convert.openNow'),
        kind: 'btn-primary',
        default: true,
        onClick: () => {
          closeModal();
          openIso(reply.path);
        },
      },
    ]);
  }
}

// ---- the library list ----

async function pickFolder(title) {
  try {
    return await invoke('pick_folder', { title });
  } catch (e) {
    errorModal(t('title.folderDialogFailed'), e);
    return null;
  }
}

async function doScan() {
  if (S.busy) return;
  const folder = await pickFolder(t('dialog.scanFolder'));
  if (!folder || S.busy) return;
  busy(t('busy.scanning'));
  let entries;
  try {
    entries = await invoke('scan_folder', { dir: folder });
  } catch (e) {
    unbusy();
    errorModal(t('title.scanFailed'), e);
    return;
  }
  unbusy();
  if (!Array.isArray(entries) || entries.length === 0) {
    showModal(t('title.libraryScan'), el('p', {}, t('scan.noIso')));
    return;
  }
  renderScan(entries);
}

function scanRow(entry, index) {
  const state = ScanLogic.rowState(entry);
  const under = [];
  if (ScanLogic.hasError(entry)) under.push(el('span', { class: 'error' }, VisibleText.shown(entry.error)));
  else {
    const parts = [entry.artist && entry.artist.trim() !== '' ? entry.artist : '-', entry.album && entry.album.trim() !== '' ? entry.album : '-', t('counter.tracksN', { n: Number(entry.trackCount) || 0 })];
    if (entry.isMch) parts.push('MCH');
    under.push(VisibleText.shown(parts.join(' · ')));
    for (const f of ScanLogic.matchingFilters(entry)) under.push(' · ', el('span', { class: `scan-tag ${f.cls}` }, t(f.tagKey)));
  }
  const row = el(
    'li',
    { class: `scan-row ${state}`, 'data-index': String(index), tabindex: '0' },
    el('span', { class: `scan-dot ${state}` }),
    el('div', { class: 'scan-text' }, el('div', { class: 'scan-name' }, VisibleText.shown(entry.name || entry.path || '')), el('div', { class: 'scan-sub' }, ...under)),
  );
  row.dataset.path = String(entry.path || '');
  const open = () => {
    closeModal();
    // A row without a path names no file it could open (its name is not
    // text): it says why instead.
    if (!entry.path) errorModal(t('title.couldNotOpen'), entry.error);
    else askBeforeDroppingEdits(() => openIso(entry.path));
  };
  row.addEventListener('click', open);
  row.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') open();
  });
  return row;
}

function renderScan(entries) {
  S.scanEntries = entries;
  $('btn-back-to-scan').hidden = false;
  const { n, u, e } = ScanLogic.foundCounts(entries);
  const rows = entries.map(scanRow);
  const none = el('p', { class: 'hint', id: 'scan-none' }, t('scan.filterNoneMatch'));
  none.hidden = true;
  const offered = ScanLogic.offeredFilters(entries);
  const boxes = offered.map((f) => {
    const box = el('input', { type: 'checkbox', id: f.id });
    box.addEventListener('change', () => {
      const ticked = offered.filter((g) => $(g.id) && $(g.id).checked).map((g) => g.id);
      ScanLogic.visibleRows(entries, ticked).forEach((visible, i) => {
        rows[i].hidden = !visible;
      });
      none.hidden = !ScanLogic.noneMatch(entries, ticked);
    });
    return el('label', { class: 'scan-filter', for: f.id }, box, el('span', { class: `scan-fdot ${f.cls}` }), t(f.labelKey));
  });
  const body = [el('p', { id: 'scan-found' }, t('scan.found', { n, u, e }))];
  if (boxes.length > 0) body.push(el('div', { class: 'scan-filters', id: 'scan-filters' }, el('span', { class: 'label' }, t('scan.filterLabel')), ...boxes));
  body.push(none, el('ul', { class: 'scan-list', id: 'scan-list' }, rows));
  showModal(t('title.libraryScan'), body, [{ label: t('btn.close'), default: true }], true);
}

async function reopenScanList() {
  if (S.busy || !Array.isArray(S.scanEntries) || S.scanEntries.length === 0) return;
  if (S.isoPath) {
    let fresh = null;
    try {
      fresh = await invoke('rescan_iso', { path: S.isoPath });
    } catch {
      fresh = null;
    }
    S.scanEntries = DiscIdentity.withRefreshedEntry(S.scanEntries, fresh);
  }
  if (S.busy) return;
  renderScan(S.scanEntries);
}

function nextUntitledDisc() {
  return ScanLogic.nextUntitledDisc(S.scanEntries, S.isoPath);
}

function remainingUntitled() {
  return ScanLogic.remainingUntitled(S.scanEntries);
}

// Re-reads the open disc into the editor: null when done (or when another
// disc was opened meanwhile), else the refusal.
async function reloadAlbum() {
  if (!S.isoPath) return null;
  const startedOn = S.isoPath;
  try {
    const album = await invoke('open_iso', { path: startedOn });
    const editable = await invoke('read_editable', { isoPath: startedOn });
    if (!DiscIdentity.stillSameDisc(startedOn, S.isoPath)) return null;
    Object.assign(S, DiscIdentity.openedDisc(S.isoPath, album, editable));
    renderEditor(album);
    return null;
  } catch (e) {
    return e;
  }
}

function renderEmpty() {
  $('editor').hidden = true;
  $('footer').hidden = true;
  $('empty-state').hidden = false;
  Object.assign(S, DiscIdentity.openedDisc(null, null, null));
  clearLiveCharsetWarns();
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
    if (iso) askBeforeDroppingEdits(() => openIso(iso));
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

function renderEditor(album) {
  $('empty-state').hidden = true;
  $('editor').hidden = false;
  $('footer').hidden = false;
  $('iso-path').textContent = VisibleText.shown(S.isoPath);
  const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
  Object.assign(
    S,
    PlanLogic.clearedForNewDisc(),
    PlanLogic.clearedMarkEdits(),
    PlanLogic.clearedTrackOffsets(),
    AreaLogic.areaViewForNewDisc(areas),
  );
  renderAlbumFacts(album);
  renderLocaleTabs();
  renderMasterFields();
  renderDiscFields();
  renderAreaTabs();
  renderTrackRows();
  renderAreaTextFields();
  renderTrackOffsetField();
  renderMetaLine();
  renderConformance(album);
  renderWarnings();
  lookupForNewDisc();
  refresh();
  revalidateLiveCharsetAll();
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
    ...rows.flatMap(([key, value]) => [el('dt', {}, t(key)), el('dd', { class: 'selectable' }, VisibleText.shown(value || '-'))]),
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
  flushLocaleToBuf(S.selLocale);
  flushAreaGI(S.selArea);
  S.selArea = i;
  S.titleCaseSnapshot = null;
  renderAreaTabs();
  renderTrackRows();
  renderAreaTextFields();
  renderTrackOffsetField();
  renderMetaLine();
  refresh();
  revalidateLiveCharsetAll();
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

// ---- the text fields of the selected language ----

const CHARSET_CODES = { Iso646: 1, Iso8859_1: 2, RisShiftJis: 3, KscKorean: 4, GbChinese: 5, Big5: 6, Iso8859_1Esc: 7 };

function charsetCodeName(code) {
  return code >= 1 && code <= 7 ? t(`charsetShort.${code}`) : t('save.charsetCode', { n: code });
}

function workingLocales() {
  return DiscIdentity.workingLocaleEntries(S.editable ? S.editable.locales : [], S.localeOps);
}

function selectedLocale() {
  return workingLocales()[S.selLocale] || null;
}

function localeLabel(entry) {
  const code = CHARSET_CODES[entry.charSet];
  return `${entry.language} - ${code ? t(`charsetShort.${code}`) : entry.charSet}`;
}

function renderLocaleTabs() {
  const bar = $('locale-tabs');
  const working = workingLocales();
  // A removal may have left the selection past the end.
  if (S.selLocale >= working.length) S.selLocale = Math.max(0, working.length - 1);
  bar.hidden = false;
  bar.replaceChildren(
    ...working.map((entry, i) =>
      el('button', { type: 'button', class: i === S.selLocale ? 'active' : '', 'data-locale': String(i), onclick: () => selectLocale(i) }, localeLabel(entry)),
    ),
    ...localeTabActions(working),
  );
}

function selectLocale(i) {
  if (S.busy || i === S.selLocale || i < 0 || i >= workingLocales().length) return;
  flushLocaleToBuf(S.selLocale);
  flushAreaGI(activeArea());
  S.selLocale = i;
  showSelectedLocale();
}

// The buffer of a slot, created on first write.
function slotBuf(root, slot) {
  if (!root[slot]) root[slot] = { master: {}, tracksByArea: {}, areaTextByArea: {} };
  return root[slot];
}

function typedOr(value, baseline) {
  return value === undefined ? baseline : value;
}

function textInput(attrs, value) {
  const input = el('input', { type: 'text', spellcheck: 'false', ...attrs });
  input.value = value;
  input.addEventListener('input', onEdit);
  return input;
}

function fieldRow(labelKey, input) {
  return el('label', { class: 'field' }, el('span', { class: 'field-label' }, t(labelKey)), input);
}

const phKey = (key) => key.replace(/Phonetic$/, 'Ph');

function renderMasterFields() {
  const entry = selectedLocale();
  const baseline = EditPlanLogic.masterBaselineFor(S.editable, entry);
  const typed = (S.buf[S.selLocale] && S.buf[S.selLocale].master) || {};
  const row = ([, key]) =>
    fieldRow(`editor.${phKey(key)}`, textInput({ 'data-master': key, id: `f-${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}` }, typedOr(typed[key], baseline[key])));
  // The four album fields and the four disc fields each in rows of their
  // own, whatever the width of the window.
  const grids = (fields) => [el('div', { class: 'field-grid quad' }, fields.slice(0, 4).map(row)), el('div', { class: 'field-grid quad' }, fields.slice(4).map(row))];
  $('master-fields').replaceChildren(
    ...grids(EditPlanLogic.MASTER_FIELDS),
    el('details', { class: 'phonetic' }, el('summary', {}, t('editor.phoneticGroup')), ...grids(EditPlanLogic.MASTER_PHONETIC_FIELDS)),
  );
  // A damaged position reads as empty; its notice is a placeholder and a
  // tooltip, never a value, so it can never be saved.
  for (const { key, position } of EditPlanLogic.damagedMasterKeys(S.editable, entry)) {
    const box = document.querySelector(`#master-fields input[data-master="${key}"]`);
    const notice = t('editor.fieldPositionDamaged', { pos: position });
    box.placeholder = notice;
    box.title = notice;
    box.classList.add('damaged');
  }
}

// The base fields of the shown area, then the phonetic fields of every
// area (each box names its area: the phonetic ones stay in the page while
// another area is shown, and are flushed into their own area).
function renderAreaTextFields() {
  const holder = $('area-text-fields');
  const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
  if (areas.length === 0) {
    holder.replaceChildren();
    return;
  }
  const entry = selectedLocale();
  const typedIn = (area) => (S.buf[S.selLocale] && S.buf[S.selLocale].areaTextByArea && S.buf[S.selLocale].areaTextByArea[area]) || {};
  const row = (area) => ([, key]) =>
    fieldRow(
      `area.${phKey(key)}`,
      textInput({ 'data-area-text': key, 'data-area': String(area) }, typedOr(typedIn(area)[key], EditPlanLogic.areaTextBaselineFor(S.editable, entry, area, key))),
    );
  const open = Boolean(holder.querySelector('details.phonetic[open]'));
  const phonetic = areas.flatMap((a, area) => [
    areas.length > 1 ? el('h5', { class: 'area-phonetic-head', 'data-area': String(area) }, areaDisplayName(area)) : null,
    el('div', { class: 'field-grid' }, EditPlanLogic.AREA_TEXT_PHONETIC_FIELDS.map(row(area))),
  ]);
  holder.replaceChildren(
    el('div', { class: 'field-grid' }, EditPlanLogic.AREA_TEXT_FIELDS.map(row(activeArea()))),
    el('details', { class: 'phonetic', open }, el('summary', {}, t('editor.phoneticGroup')), ...phonetic),
  );
}

// The area an area-text box writes into.
function areaOfBox(box) {
  return box.dataset.area !== undefined ? Number(box.dataset.area) : activeArea();
}

// A track's copyright exists from specification 1.30 on; an older disc
// shows no box for it, so none reaches a plan.
function trackFieldOnDisc([, key]) {
  return DiscFieldsLogic.discSupportsV13(S.editable) || (key !== 'copyright' && key !== 'copyrightPhonetic');
}

function renderTrackRows() {
  const area = activeArea();
  S.trackCount = trackCountOnScreen(area);
  const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
  const offset = PlanLogic.trackOffsetForNumbering(S.trackOffsetByArea, area, areas[area] ? areas[area].trackOffset : 0);
  const entry = selectedLocale();
  const typedRows = (S.buf[S.selLocale] && S.buf[S.selLocale].tracksByArea && S.buf[S.selLocale].tracksByArea[area]) || [];
  const editable = S.editable && Array.isArray(S.editable.tracks) && Array.isArray(S.editable.tracks[area]) ? S.editable.tracks[area].length : 0;
  const rows = [];
  for (let i = 0; i < S.trackCount; i += 1) {
    const typed = typedRows[i] || {};
    const value = (key) => typedOr(typed[key], EditPlanLogic.trackBaselineFor(S.editable, entry, area, i, key));
    const input = (key, cls) => {
      const box = textInput({ class: cls, 'data-track': String(i), 'data-key': key, title: t(`track.${phKey(key)}`) }, value(key));
      // A row past the area's editable tracks is shown, never written.
      box.disabled = i >= editable;
      return box;
    };
    const more = [
      ...EditPlanLogic.TRACK_FIELDS.filter(trackFieldOnDisc).map(([, key]) => {
        const box = input(key, 'track-field');
        return el('div', { class: 'field fill-row' }, fieldRow(`track.${phKey(key)}`, box), fillAllButton(key, box));
      }),
      ...EditPlanLogic.TRACK_PHONETIC_FIELDS.filter(trackFieldOnDisc).map(([, key]) => fieldRow(`track.${phKey(key)}`, input(key, 'track-field'))),
    ];
    rows.push(
      el(
        'li',
        { 'data-track': String(i) },
        el('span', { class: 'num' }, PlanLogic.trackNumberOnDisc(i, offset)),
        input('title', 'title'),
        el('details', { class: 'track-more' }, el('summary', {}, t('editor.moreFields')), el('div', { class: 'field-grid' }, more)),
      ),
    );
  }
  $('track-list').replaceChildren(...rows);
  decorateTrackMarks(area);
  decorateTrackFields(area);
}

// The text fields drawn again in the interface language; what was typed
// goes through the buffer and comes back.
function relabelTextFields() {
  flushLocaleToBuf(S.selLocale);
  flushAreaGI(activeArea());
  renderLocaleTabs();
  renderMasterFields();
  renderTrackRows();
  renderAreaTextFields();
  revalidateLiveCharsetAll();
}

// Writes what the page shows into the buffer `root` of `slot`: all master
// fields, the shown area's rows and its area text. Nothing else is touched.
function flushLocaleToBuf(slot, root) {
  const target = root || S.buf;
  if (!S.editable || slot < 0 || slot >= Math.max(1, workingLocales().length)) return;
  const buf = slotBuf(target, slot);
  const area = activeArea();
  buf.master = {};
  for (const input of document.querySelectorAll('#master-fields input[data-master]')) buf.master[input.dataset.master] = input.value;
  const rows = [];
  for (const input of document.querySelectorAll('#track-list input[data-track][data-key]')) {
    if (input.disabled) continue;
    const i = Number(input.dataset.track);
    rows[i] = rows[i] || {};
    rows[i][input.dataset.key] = input.value;
  }
  buf.tracksByArea = { ...buf.tracksByArea, [area]: rows };
  const byArea = { ...buf.areaTextByArea };
  for (const input of document.querySelectorAll('#area-text-fields input[data-area-text]')) {
    const own = areaOfBox(input);
    byArea[own] = { ...byArea[own], [input.dataset.areaText]: input.value };
  }
  buf.areaTextByArea = byArea;
}

// The plan of everything that differs from the disc; the page is flushed
// into the buffers first.
function collectPlan() {
  flushLocaleToBuf(S.selLocale);
  captureLiveGenreIsrc();
  return withFieldEdits(EditPlanLogic.collectPlan(S.editable, S.localeOps, S.buf));
}

// The buffers with the page flushed in, the real buffers untouched.
function counterView() {
  const copy = structuredClone(S.buf);
  flushLocaleToBuf(S.selLocale, copy);
  return copy;
}

// The plan the buffers and the page give now.
function planOnScreen(view) {
  return withFieldEdits(EditPlanLogic.collectPlan(S.editable, S.localeOps, view || counterView()), giView());
}

function unsavedChangeCount(onScreen) {
  if (!S.isoPath || !S.editable) return 0;
  // Marks count by area even while one is still being typed and the plan
  // holds none of them.
  const plan = onScreen || planOnScreen();
  const markEdits = plan.edits.filter((e) => e.op === 'SetAreaIndexMarks').length;
  return EditPlanLogic.changeCount(plan, S.localeOps) - markEdits + marksChangedAreaCount() + fieldChangeCount();
}

function onEdit() {
  S.titleCaseSnapshot = null;
  refresh();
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
        repairButton(card, PlanLogic.repairPlanFor(codes, repairable)),
      ),
    );
  }
  const failedBlock = DiscIdentity.failedChecksBlock(state, failed);
  if (failedBlock)
    blocks.push(
      el(
        'div',
        { class: 'failed' },
        failedBlock.heading ? el('h4', {}, t('conf.failedTitle', { n: failed.length })) : null,
        el('p', { id: 'conf-failed-body' }, t(failedBlock.bodyKey)),
      ),
    );
  if (ConformanceLogic.showsOkLine(state)) blocks.push(el('p', { class: 'ok-line' }, t('conf.ok')));
  if (ConformanceLogic.showsUnsettledLine(state)) blocks.push(el('p', { id: 'conf-unsettled' }, t('conf.unsettled')));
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

// The change counter and the Save gate: one count per box that differs
// from the disc, in any language tab or area.
function refresh() {
  if (!S.isoPath || !S.album || !S.editable) return;
  const entry = selectedLocale();
  const master = EditPlanLogic.masterBaselineFor(S.editable, entry);
  for (const input of document.querySelectorAll('#master-fields input[data-master]'))
    input.classList.toggle('modified', EditPlanLogic.isChanged(input.value, master[input.dataset.master]));
  const area = activeArea();
  for (const input of document.querySelectorAll('#track-list input[data-track][data-key]'))
    input.classList.toggle(
      'modified',
      EditPlanLogic.isChanged(input.value, EditPlanLogic.trackBaselineFor(S.editable, entry, area, Number(input.dataset.track), input.dataset.key)),
    );
  for (const input of document.querySelectorAll('#area-text-fields input[data-area-text]'))
    input.classList.toggle('modified', EditPlanLogic.isChanged(input.value, EditPlanLogic.areaTextBaselineFor(S.editable, entry, areaOfBox(input), input.dataset.areaText)));
  const fieldsOk = refreshFields();
  const view = counterView();
  const plan = planOnScreen(view);
  const dirty = unsavedChangeCount(plan);
  markAreaTabs(plan);
  showTitlesDiverged(view);
  const status = $('status');
  status.textContent = dirty > 0 ? t('footer.modified', { n: dirty }) : t('footer.noChanges');
  status.classList.toggle('changed', dirty > 0);
  // After a save whose re-read failed the editor may be stale: no second
  // save from it until the disc is opened again.
  $('btn-save').disabled = dirty === 0 || S.rereadFailed === true || marksBlockSave() || !fieldsOk;
  $('btn-reset').disabled = dirty === 0;
}

// An area tab holding edits that are not on screen is marked.
function markAreaTabs(plan) {
  const areas = S.editable && Array.isArray(S.editable.areas) ? S.editable.areas : [];
  const working = workingLocales();
  const selected = working.length === 0 ? 0 : EditPlanLogic.localeIndexFor(working, S.selLocale, (S.editable.locales || []).length);
  const hidden = EditPlanLogic.hiddenAreaEdits(plan, activeArea(), selected, areas.length);
  for (const button of document.querySelectorAll('#area-tabs button[data-area]')) {
    const holds = S.separate && hidden[Number(button.dataset.area)] > 0;
    button.classList.toggle('hidden-edits', holds);
    if (holds) button.title = t('area.holdsEdits');
    else button.removeAttribute('title');
  }
}

// The tracks whose titles were equal in both areas and now differ, numbered
// as the area on screen numbers them. Different titles are legal: a note.
function showTitlesDiverged(view) {
  const line = $('titles-diverge');
  const ed = S.editable;
  const areas = Array.isArray(ed.areas) ? ed.areas : [];
  const working = workingLocales();
  const baseline = (slot, area, track) => EditPlanLogic.trackBaselineFor(ed, working[slot], area, track, 'title');
  const current = (slot, area, track) => {
    const rows = view[slot] && view[slot].tracksByArea ? view[slot].tracksByArea[area] : null;
    const typed = Array.isArray(rows) && rows[track] ? rows[track].title : undefined;
    return typed === undefined ? baseline(slot, area, track) : typed;
  };
  const counts = areas.map((_, area) => (Array.isArray(ed.tracks) && Array.isArray(ed.tracks[area]) ? ed.tracks[area].length : 0));
  const emptyIsSame = !S.album || S.album.areaRelationship !== 'different';
  const tracks = AreaLogic.titlesDivergedTracks(counts, working, baseline, current, emptyIsSame);
  const shown = activeArea();
  const offset = PlanLogic.trackOffsetForNumbering(S.trackOffsetByArea, shown, areas[shown] ? areas[shown].trackOffset : 0);
  line.textContent = tracks.length > 0 ? t('area.titlesDiverge', { tracks: tracks.map((i) => String(Number(PlanLogic.trackNumberOnDisc(i, offset)))) }) : '';
  line.hidden = tracks.length === 0;
}

// ---- saving ----

// A refusal in the window's words, chosen by its kind; `message` is the back
// end's sentence, shown when the window has no words of its own.
function refusalLine(refusal, message, factOnly) {
  const r = RefusalLogic.refusalLine(refusal, message, factOnly, { area: areaDisplayName, charset: charsetCodeName });
  return r.key ? t(r.key, r.args) : r.text;
}

// The folder chosen in this run when it still exists, else the image's own.
async function backupFolderFor(isoPath) {
  return resolveBackupDir(isoPath);
}

// One line of the review: where, the value it had, the value it gets.
function reviewLine(line) {
  const labelKey =
    line.op === 'SetMasterTextField' || line.op === 'SetMasterTextPhonetic'
      ? `editor.${phKey(line.key)}`
      : line.op === 'SetAreaTextField'
        ? `area.${phKey(line.key)}`
        : `track.${phKey(line.key)}`;
  const working = workingLocales();
  const where = [];
  if (working.length > 1) {
    const nOrig = (S.editable.locales || []).length;
    const tab = working.find((_, slot) => EditPlanLogic.localeIndexFor(working, slot, nOrig) === line.locale);
    if (tab) where.push(localeLabel(tab));
  }
  return changeItem([t(labelKey), ...where, ...areaTrackWhere(line)].join(' · '), reviewValue('text', line.old), reviewValue('text', line.value));
}

// The area (on a disc edited by areas) and the track a review line names.
function areaTrackWhere(line) {
  const where = [];
  const areas = S.editable.areas || [];
  if (S.separate && line.area !== undefined) where.push(areaDisplayName(line.area));
  if (line.track !== undefined)
    where.push(t('save.reviewTrack', { n: PlanLogic.trackNumberOnDisc(line.track - 1, areas[line.area] ? areas[line.area].trackOffset : 0) }));
  return where;
}

function changeItem(label, old, value) {
  return el('li', { class: 'change' }, el('span', { class: 'change-label' }, label), ': ', el('span', { class: 'old' }, old), ' → ', el('span', { class: 'new' }, value));
}

// A value of the review as it reads: an empty one says so.
function reviewValue(kind, v) {
  const genre = (g) =>
    GenreLogic.classifyGenreSlot(g) === 'unused' ? '' : GenreLogic.classifyGenreSlot(g) === 'named' ? t(`genre.name${g.index}`) : GenreLogic.storedCodeLabel(g);
  const part = (n) => (n > 0 ? String(n) : '–');
  let out;
  if (kind === 'date') out = v.year || v.month || v.day ? `${part(v.year)} / ${part(v.month)} / ${part(v.day)}` : '';
  else if (kind === 'set') out = v.sequence || v.size ? `${part(v.sequence)} ${t('editor.setOf')} ${part(v.size)}` : '';
  else if (kind === 'genres') out = v.map(genre).filter((g) => g !== '').join(', ');
  else if (kind === 'genre') out = genre(v);
  else if (kind === 'marks') out = PlanLogic.indexMarkTimes(v).join(', ');
  else out = String(v);
  return out === '' ? el('i', {}, t('save.reviewEmpty')) : out;
}

// One line of the review for a change that holds no channel text.
function fieldReviewLine(line) {
  return changeItem([t(line.labelKey), ...areaTrackWhere(line)].join(' · '), reviewValue(line.kind, line.old), reviewValue(line.kind, line.value));
}

// The review's account of everything the plan writes: the repair it makes,
// then the languages, the texts and every other field, each old → new. The
// plan as typed is read, before area-channel answers re-address its texts.
function reviewBody(typed, isRepair) {
  const body = [];
  if (isRepair) body.push(el('p', {}, t('save.repairExplain')));
  const disc = S.editable.locales || [];
  const edits = typed.edits || [];
  const items = [
    ...LanguageLogic.changeLines(edits, disc).map((c) => el('li', { class: 'change' }, t('save.localeChange', { old: localeLabel(c.was), new: localeLabel(c.becomes) }))),
    ...edits.filter((e) => e.op === 'AddLocale').map((e) => el('li', { class: 'change' }, t('save.localeAdded', { name: localeLabel({ language: e.language, charSet: e.char_set }) }))),
    ...edits
      .filter((e) => e.op === 'RemoveLocale' && disc[e.locale])
      .map((e) => el('li', { class: 'change' }, t('save.localeRemoved', { name: localeLabel(disc[e.locale]) }))),
    ...EditPlanLogic.reviewLines(S.editable, S.localeOps, typed).map(reviewLine),
    ...EditPlanLogic.fieldReviewLines(S.editable, typed).map(fieldReviewLine),
  ];
  if (items.length > 0) body.push(el('h4', {}, t('save.reviewHeading')), el('ul', { class: 'review-list' }, items));
  return body;
}

async function doSave() {
  if (S.busy || !S.isoPath) return;
  await doSaveWithPlan(collectPlan());
}

async function doSaveWithPlan(typed) {
  if (S.busy || !S.isoPath) return;
  const planIso = S.isoPath;
  const locales = S.editable.locales || [];
  // Remembered area-channel answers first; two tabs that would then write
  // one place stop the save before the engine is asked.
  const plan = { ...typed, edits: PlanLogic.applyAreaChannelPicks(typed.edits, S.areaChannelPick, locales, S.editable.areas || []) };
  if (refuseAreaChannelCollisions(plan, typed)) return;
  const edits = plan.edits;
  if (edits.length === 0) {
    showModal(t('title.cannotSave'), el('p', {}, t(locales.length === 0 ? 'save.areaTextNeedsALanguage' : 'save.nothingToWrite')));
    return;
  }
  // The last check of typed web links before the plan reaches the engine.
  const badLink = PlanLogic.refusedWebLinkInEdits(edits, PlanLogic.webLinksOnDisc(S.editable));
  if (badLink !== null) {
    showModal(t('title.cannotSave'), el('p', { class: 'error' }, t('save.webLinkNotWeb', { value: badLink })));
    return;
  }
  const count = (op) => edits.filter((e) => e.op === op).length;
  if (EditPlanLogic.localeSwapNeedsTwoSaves(locales.length, count('AddLocale'), count('RemoveLocale'))) {
    showModal(t('title.cannotSave'), el('p', {}, t('save.localeSwapTwoSaves')));
    return;
  }
  busy(t('busy.checking'));
  let reply;
  try {
    reply = await invoke('preview_changes', { isoPath: planIso, plan });
  } catch (e) {
    unbusy();
    errorModal(t('title.preflightFailed'), e);
    return;
  }
  unbusy();
  if (!DiscIdentity.stillSameDisc(planIso, S.isoPath)) {
    showModal(t('title.discChanged'), el('p', {}, t('disc.changedMidOperation')));
    return;
  }
  const willGrow = reply.willGrow === true;
  const isRepair = edits.some((e) => e.op === 'RepairMirrorCopies');
  const showGrowWarning = willGrow && !isRepair;
  const body = reviewBody(typed, isRepair);
  if (reply.ok) {
    const facts = [[t('save.charset'), reply.charset], [t('save.albumMeta'), t('save.bytesUsed', { n: reply.masterTextUsed, m: 1984 })]];
    if (showGrowWarning) facts.push([t('save.trackTitles'), t('save.willGrow')]);
    else {
      if (reply.stereoBlockUsed !== null && reply.stereoBlockCap !== null)
        facts.push([t('save.stereoTitles'), t('save.bytesUsed', { n: reply.stereoBlockUsed, m: reply.stereoBlockCap })]);
      if (reply.mchBlockUsed !== null && reply.mchBlockCap !== null)
        facts.push([t('save.mchTitles'), t('save.bytesUsed', { n: reply.mchBlockUsed, m: reply.mchBlockCap })]);
    }
    body.push(el('dl', { class: 'facts' }, facts.flatMap(([k, v]) => [el('dt', {}, k), el('dd', {}, v)])));
  }
  // The refusal lines in two wordings: with their own advice, and as the
  // bare fact when a card with advice follows; amber when a card follows.
  const refusal = RefusalLogic.refusalOf(reply);
  const others = (reply.errors || []).filter((r) => typeof r === 'string' && r !== '' && r !== reply.refused);
  const card = reply.ok ? null : refusalCardKind(reply, typed);
  const lines = (factOnly) =>
    [...new Set([...(typeof reply.refused === 'string' && reply.refused !== '' ? [refusalLine(refusal, reply.refused, factOnly)] : []), ...others])];
  const refusalNodes = (factOnly) => lines(factOnly).map((line) => (card ? el('p', { class: 'warn' }, `⚠ ${line}`) : el('p', { class: 'error' }, `✖ ${line}`)));
  const tail = [];
  if (reply.refusalDiagnostic && !lines(false).includes(reply.refusalDiagnostic)) tail.push(el('pre', { class: 'selectable' }, reply.refusalDiagnostic));
  for (const w of reply.warnings || []) tail.push(el('p', { class: 'warn' }, w));
  if ((reply.collateral || []).length > 0) tail.push(el('h4', {}, t('save.collateralHeading')), el('ul', {}, reply.collateral.map((c) => el('li', {}, c))));
  if (!reply.ok) {
    const head = body.map((node) => node.cloneNode(true));
    routeRefusedPreview(reply, plan, typed, [...body, ...refusalNodes(false), ...tail], [...head, ...refusalNodes(true), ...tail.map((node) => node.cloneNode(true))]);
    return;
  }
  body.push(...tail);
  if (showGrowWarning) body.push(el('p', { class: 'warn' }, t('save.growNote')));
  const pathLine = el('code', { id: 'save-backup-path', class: 'selectable' }, VisibleText.shown(await backupFolderFor(planIso)));
  const pick = el('button', { type: 'button', id: 'save-backup-pick' }, t('btn.chooseBackupDir'));
  pick.addEventListener('click', async () => {
    try {
      const chosen = await invoke('pick_folder', { title: t('btn.chooseBackupDir') });
      if (chosen) {
        S.sessionBackupDir = chosen;
        pathLine.textContent = VisibleText.shown(chosen);
      }
    } catch (e) {
      errorModal(t('title.folderDialogFailed'), e);
    }
  });
  body.push(el('p', {}, ...catalogMarkup(t('save.applyBackedUp'))), el('p', { class: 'backup-line' }, pathLine, ' ', pick), el('p', { class: 'hint' }, t('save.backupDirHint')));
  showModal(
    t('title.reviewChanges'),
    body,
    [
      { label: t('btn.cancel') },
      {
        label: t('btn.applyChanges'),
        kind: 'btn-primary',
        default: true,
        onClick: () => {
          S.modalOnClose = null;
          closeModal();
          S.busy = false;
          applySave(plan, willGrow, planIso);
        },
      },
    ],
    true,
  );
  // The plan waits for the person with the window locked; leaving the
  // dialog any way unlocks it.
  S.modalOnClose = () => unbusy();
  lockQuietly();
}

async function applySave(plan, willGrow, planIso) {
  if (S.busy || !S.isoPath) return;
  if (planIso && !DiscIdentity.stillSameDisc(planIso, S.isoPath)) {
    showModal(t('title.discChanged'), el('p', {}, t('disc.changedMidOperation')));
    return;
  }
  const isoPath = planIso || S.isoPath;
  if (refuseAreaChannelCollisions(plan, null)) return;
  busy(t(willGrow ? 'busy.savingGrow' : 'busy.backingUpWriting'));
  // Resolved again: a folder chosen at the review and deleted since falls
  // back to the image's own.
  const backupDir = await backupFolderFor(isoPath);
  let unlisten = null;
  if (willGrow) {
    try {
      unlisten = await listen('save-progress', (event) => updateSaveProgress(event.payload));
      showSaveProgress();
    } catch {
      unlisten = null;
    }
  }
  let report;
  saveInFlight = true;
  try {
    report = await invoke('save_iso', { isoPath, plan, backupDir });
  } catch (e) {
    saveInFlight = false;
    if (unlisten) unlisten();
    unbusy();
    const facts = EditPlanLogic.unverifiedSaveFacts(e);
    const refusal = RefusalLogic.refusalOf(e);
    const ed = S.editable;
    const asked = facts ? null : PlanLogic.areaChannelQuestion(refusal, ed.locales || [], plan.edits, ed.areas || []);
    if (facts) unverifiedSaveModal(facts);
    else if (languageChangeStepsModal(refusal, plan)) return;
    // The answer sends the save again directly: the preview already passed.
    else if (asked) areaChannelAsk(asked, plan, (next) => applySave(next, willGrow, isoPath));
    else errorModal(t('title.saveFailed'), refusal ? refusalLine(refusal, PlanLogic.refusalText(e), false) : e);
    return;
  }
  saveInFlight = false;
  if (unlisten) unlisten();
  hideSaveProgress();
  if (Array.isArray(S.scanEntries) && EditPlanLogic.saveAddsTrackText(plan.edits))
    S.scanEntries = ScanLogic.withTrackText(S.scanEntries, isoPath);
  S.areaChannelPick = PlanLogic.areaChannelPicksAfterSave(S.areaChannelPick, plan.edits);
  // What was typed is on the disc now: the queues never outlive a save.
  Object.assign(S, PlanLogic.clearedForNewDisc());
  busy(t('busy.verifying'));
  let verification = null;
  try {
    verification = await invoke('verify_iso', { isoPath });
  } catch {
    verification = null;
  }
  busy(t('busy.refreshing'));
  const reread = await reloadAlbum();
  unbusy();
  if (reread !== null) S.rereadFailed = true;
  refresh();
  const body = savedBody(report, verification, reread);
  const buttons = [{ label: t('btn.close'), default: true }];
  const next = nextUntitledDisc();
  if (next) {
    body.push(el('p', { id: 'saved-more-untitled' }, t('saved.moreUntitled', { n: remainingUntitled() })));
    buttons[0].default = false;
    buttons.push({
      label: t('btn.nextUntitled'),
      kind: 'btn-primary',
      default: true,
      onClick: () => {
        closeModal();
        openIso(next);
      },
    });
  }
  if (Array.isArray(S.scanEntries) && S.scanEntries.length > 0)
    buttons.push({
      label: t('menu.backToScan'),
      onClick: () => {
        closeModal();
        reopenScanList();
      },
    });
  showModal(t(report.ok && verification && verification.ok ? 'title.savedVerified' : 'title.savedNotes'), body, buttons, true);
}

function savedBody(report, verification, reread) {
  const body = [el('p', { class: report.ok ? 'ok-line' : 'error' }, t(report.ok ? 'saved.ok' : 'saved.fail'))];
  if ((report.collateral || []).length > 0) {
    body.push(el('h4', {}, t('save.collateralHeading')));
    for (const c of report.collateral) body.push(el('p', { class: 'warn' }, `⚠ ${c}`));
  }
  const method = report.writeMethod && typeof report.writeMethod === 'object' ? report.writeMethod : {};
  const facts = [[t('saved.backup'), el('code', { class: 'selectable' }, VisibleText.shown(report.backupPath || ''))]];
  if (method.kind === 'fullRewrite') facts.push([t('saved.method'), t('saved.rebuilt')]);
  else facts.push([t('saved.sectorsWritten'), String(Number.isFinite(method.sectors) ? method.sectors : 0)]);
  facts.push([t('saved.isoSize'), t('counter.bytes', { n: Number(report.isoSizeAfter) || 0 })]);
  body.push(el('dl', { class: 'facts' }, facts.flatMap(([k, v]) => [el('dt', {}, k), el('dd', {}, v)])));
  for (const w of report.warnings || []) body.push(el('p', { class: 'warn pre-line' }, `⚠ ${w}`));
  if (!verification) body.push(el('p', { class: 'warn' }, t('saved.verifyNoRun')));
  else {
    body.push(el('p', { class: verification.ok ? 'ok-line' : 'warn' }, t(verification.ok ? 'saved.verifyOk' : 'saved.verifyFail')));
    const list = (v) => (Array.isArray(v) ? v : []);
    if (verification.conformant === false) body.push(el('p', { class: 'warn' }, t('saved.discNotConformant', { bad: list(verification.violations).length })));
    else if (verification.conformant === null && list(verification.unreadable).length > 0)
      body.push(el('p', { class: 'warn' }, t('saved.verifyUndecided', { bad: list(verification.unreadable).length })));
    else if (verification.conformant === null && list(verification.undecidable).length > 0)
      body.push(el('p', { class: 'warn' }, t('saved.verifyUndecidable', { bad: list(verification.undecidable).length })));
  }
  if (reread !== null) body.push(el('p', { class: 'error', id: 'reread-failed' }, t('saved.rereadFailed', { why: errMsg(reread) })));
  return body;
}

// A write that reached the disc but could not be read back: a question for
// the person, never a failure. Leaving the dialog any way leaves the image
// as it is, marker included.
function unverifiedSaveModal(u, summary) {
  const body = [];
  if (summary !== undefined) body.push(el('p', { class: 'warn pre-line', id: 'unverified-summary' }, summary));
  body.push(el('p', { class: 'error' }, t('unverified.head')));
  for (const line of [u.editLine, u.backupLine, u.rollbackLine]) body.push(el('p', { class: 'pre-line' }, line));
  body.push(el('p', { class: 'hint' }, t('unverified.markerNote', { marker: u.markerPath })));
  showModal(
    t('unverified.title'),
    body,
    [
      { label: t('unverified.leave'), default: true },
      {
        label: t('unverified.recheck'),
        onClick: () => {
          closeModal();
          recheckUnverifiedSave(u);
        },
      },
      {
        label: t('unverified.rollback'),
        kind: 'danger',
        onClick: () => {
          closeModal();
          rollbackUnverifiedSave(u);
        },
      },
    ],
    true,
  );
}

async function recheckUnverifiedSave(u) {
  const action = EditPlanLogic.unverifiedAction('recheck', u);
  busy(t('busy.verifying'));
  let summary;
  try {
    summary = (await invoke(action.cmd, action.args)).summary;
  } catch (e) {
    summary = errMsg(e);
  }
  unbusy();
  unverifiedSaveModal(u, summary);
}

async function rollbackUnverifiedSave(u) {
  const action = EditPlanLogic.unverifiedAction('rollback', u);
  let kind = null;
  try {
    kind = await invoke(action.cmd, action.args);
  } catch {
    kind = null;
  }
  showModal(
    t('title.restoreFromBackup'),
    [
      el('p', {}, t('restore.target')),
      el('p', {}, el('code', { class: 'selectable' }, VisibleText.shown(u.isoPath))),
      el('p', { class: 'warn', id: 'restore-kind' }, t(PlanLogic.restoreKindKey(kind))),
    ],
    [
      {
        label: t('btn.cancel'),
        default: true,
        onClick: () => {
          closeModal();
          unverifiedSaveModal(u);
        },
      },
      {
        label: t('btn.restore'),
        kind: 'danger',
        onClick: () => {
          closeModal();
          runRestore(u.backupPath, null, kind);
        },
      },
    ],
    false,
    false,
    'restoreBackup',
  );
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
  $('btn-scan').addEventListener('click', doScan);
  $('btn-back-to-scan').addEventListener('click', reopenScanList);
  $('btn-browse').addEventListener('click', doOpen);
  $('btn-help').addEventListener('click', toggleHelp);
  $('help-close').addEventListener('click', toggleHelp);
  $('btn-reset').addEventListener('click', doReset);
  $('btn-save').addEventListener('click', doSave);
  $('btn-title-case').addEventListener('click', doTitleCase);
  wireLiveAdvisory();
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
