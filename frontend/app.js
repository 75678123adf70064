// The page's entry module: wires every screen's buttons, starts the calls the
// page needs before anything else (version, settings) and installs the two
// ways the window reaches the page. It is the only module that writes to
// window.

import { showRepairFirstCard, wireBanner } from './checks/banner.js';
import { answerAsks } from './core/asks.js';
import { $ } from './core/dom.js';
import { toggleHelp } from './core/help.js';
import { closeModal, wireModalDrag } from './core/modal.js';
import { onNews, setStarted } from './core/store.js';
import { watchCovers, watchRunBar } from './core/veil.js';
import { doTitleCase, wireLiveAdvisory } from './editor/editor-aids.js';
import { wireEditor } from './editor/editor.js';
import { applyRelease, offerTextChannel } from './editor/release-apply.js';
import { unsavedChangeCount } from './editor/text-fields.js';
import { closeAfterWrite, closeQuestion, doOpen, doReset, setupDragDrop } from './library/open.js';
import { answerCloseQuestions, pageListening } from './services/bridge.js';
import { commands } from './services/commands.js';
import { closeDisc, doScan, renderEmpty, reopenScanList } from './library/scan.js';
import { checkForUpdate, fillHeaderVersion, wireShellDialogs } from './settings/about.js';
import { loadSettings, showSettings } from './settings/settings.js';
import { wireLookupBar } from './lookup/lookup.js';

// The screens a disc on screen does not need are fetched when first used,
// so the start runs fewer modules; `later(load, name)` stands in for the
// function `name` of the module `load` fetches. A press while the module
// arrives runs once it is there, with the arguments it had.
function later(load, name) {
  return (...args) => load().then((module) => module[name](...args));
}
const backup = () => import('./backup/backup.js');
const restore = () => import('./backup/restore.js');
const details = () => import('./checks/details.js');
const verify = () => import('./checks/verify.js');
const save = () => import('./editor/save.js');
const extract = () => import('./extract/extract-dialog.js');

// What one screen asks of another, answered here once; the screens call the
// asks of core/asks.js and import no other screen.
answerAsks({
  unsavedChangeCount,
  repairSave: later(save, 'doRepairSave'),
  applyRelease,
  offerTextChannel,
  showRepairFirstCard,
  reopenScanList,
  closeDisc,
  backupFolderFor: later(backup, 'resolveBackupDir'),
  runRestore: later(restore, 'runRestore'),
  openSettings: showSettings,
});

const describeNow = later(details, 'doDescribe');
const extractNow = later(extract, 'doExtract');

function wireCheckScreens() {
  for (const id of ['btn-backup', 'btn-verify', 'btn-restore', 'btn-describe', 'btn-extract']) $(id).hidden = false;
  $('btn-verify').addEventListener('click', later(verify, 'doVerify'));
  $('btn-describe').addEventListener('click', () => describeNow(false, false));
  $('btn-backup').addEventListener('click', later(backup, 'doBackup'));
  $('btn-restore').addEventListener('click', later(restore, 'doRestore'));
  // The footer's button, shown with the footer (while a disc is open).
  $('btn-extract').addEventListener('click', () => extractNow());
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
  wireEditor();
  wireBanner();
  wireLookupBar();
  watchRunBar();
  // The shell widens the window for the help panel and narrows it again.
  onNews('help-panel', (panel) => commands.helpPanel(panel).catch(() => {}));
  wireModalDrag();
  $('btn-open').addEventListener('click', doOpen);
  $('btn-scan').addEventListener('click', doScan);
  $('btn-back-to-scan').addEventListener('click', reopenScanList);
  $('btn-browse').addEventListener('click', doOpen);
  $('btn-help').addEventListener('click', toggleHelp);
  $('help-close').addEventListener('click', toggleHelp);
  $('btn-reset').addEventListener('click', doReset);
  $('btn-save').addEventListener('click', later(save, 'doSave'));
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
  setStarted(Promise.all([fillHeaderVersion(), settingsKnown]));
  renderEmpty();
  wireCheckScreens();
}

// The window asks before it closes whether edits would be lost; the page's
// answers are reached as the window's globals, which the tests wrap.
window.closeQuestion = closeQuestion;
window.closeAfterWrite = closeAfterWrite;
answerCloseQuestions((afterWrite) => (afterWrite ? window.closeAfterWrite() : window.closeQuestion()));

init();
pageListening();
