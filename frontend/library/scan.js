// The library list: scanning a folder for disc images, the list of what was
// found and going back to it from a disc.

import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, errorModal, showModal } from '../core/modal.js';
import { discClosed, scanEntryRefreshed, scanListed, state, tell } from '../core/store.js';
import { busy, unbusy } from '../core/veil.js';
import { askBeforeDroppingEdits } from '../core/keep-typed.js';
import { commands } from '../services/commands.js';
import { openIso, pickFolder } from '../services/disc-files.js';
import * as ScanLogic from '../shared/scan-logic.js';
import * as VisibleText from '../shared/visible-text-logic.js';

export async function doScan() {
  if (state.busy) return;
  const folder = await pickFolder(t('dialog.scanFolder'));
  if (!folder || state.busy) return;
  busy(t('busy.scanning'));
  let entries;
  try {
    entries = await commands.scanFolder({ dir: folder });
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
    const parts = [entry.artist && entry.artist.trim() !== '' ? entry.artist : '-', entry.album && entry.album.trim() !== '' ? entry.album : '-'];
    for (const p of ScanLogic.trackCountParts(entry)) parts.push(p.key ? t(p.key, p.args) : p.text);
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

export function renderScan(entries) {
  scanListed(entries);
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

export async function reopenScanList() {
  if (state.busy || !Array.isArray(state.scanEntries) || state.scanEntries.length === 0) return;
  if (state.isoPath) {
    let fresh = null;
    try {
      fresh = await commands.rescanIso({ path: state.isoPath });
    } catch {
      fresh = null;
    }
    scanEntryRefreshed(fresh);
  }
  if (state.busy) return;
  renderScan(state.scanEntries);
}

// Closes the open disc for another screen, asking first when typed edits
// would be dropped; `then` runs once it is closed.
export function closeDisc(then) {
  askBeforeDroppingEdits(() => {
    renderEmpty();
    then();
  });
}

export function renderEmpty() {
  $('editor').hidden = true;
  $('footer').hidden = true;
  $('empty-state').hidden = false;
  discClosed();
  tell('disc-closed');
}
