// Opening a disc: choosing or dropping an image, asking before typed edits
// are dropped, saying what a file that is no SACD image is, and converting a
// 2064-byte rip.

import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, errorModal, showModal } from '../core/modal.js';
import { discChosen, saveInFlight, state } from '../core/store.js';
import { busy, unbusy } from '../core/veil.js';
import { renderEditor } from '../editor/editor.js';
import { unsavedChangeCount } from '../editor/text-fields.js';
import { commands, events } from '../services/commands.js';
import DropLogic from './drop-logic.js';
import VisibleText from '../shared/visible-text-logic.js';

export async function pickIso() {
  try {
    return await commands.pickIso();
  } catch (e) {
    errorModal(t('title.fileDialogFailed'), e);
    return null;
  }
}

export async function doOpen() {
  if (state.busy) return;
  askBeforeDroppingEdits(async () => {
    const path = await pickIso();
    if (path) await openIso(path);
  });
}

export async function doReset() {
  if (state.busy || !state.isoPath) return;
  askBeforeDroppingEdits(() => openIso(state.isoPath));
}

// Typed edits are never thrown away without asking: Reset, Open and a drop
// ask first while any box differs from the disc.
export function askBeforeDroppingEdits(then) {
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
export function closeQuestion() {
  if (saveInFlight || unsavedChangeCount() === 0) return null;
  return { title: t('title.unsavedEdits'), question: t('disc.dropEditsQ'), keep: t('btn.cancel'), discard: t('btn.discard') };
}

export async function openIso(path) {
  if (state.busy) return;
  busy(t('busy.reading'));
  try {
    const album = await commands.openIso({ path });
    const editable = await commands.readEditable({ isoPath: path });
    discChosen(path, album, editable);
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
    detail = await commands.diagnoseDisc({ isoPath: path });
  } catch {
    detail = null;
  }
  if (typeof detail !== 'string' || detail === '') {
    errorModal(t('title.couldNotOpen'), failure);
    return;
  }
  let convertible = false;
  try {
    convertible = (await commands.iso2064Convertible({ isoPath: path })) === true;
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
export function showDiagnosticBanner(bodyKey, detail, convertSrc) {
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
  if (state.busy) return;
  busy(t('convert.busy'));
  let reply;
  try {
    reply = await commands.iso2064Convert({ isoPath: srcPath, overwrite, allowUnreadable });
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

// ---- drag and drop ----

export function setupDragDrop() {
  events.onDragEnter(() => {
    if (!state.busy && !state.modalOpen) $('drag-overlay').hidden = false;
  });
  events.onDragLeave(() => {
    $('drag-overlay').hidden = true;
  });
  events.onDrop((dropped) => {
    $('drag-overlay').hidden = true;
    if (state.busy || state.modalOpen) return;
    const payload = dropped || {};
    const paths = Array.isArray(payload.paths) ? payload.paths : [];
    const refused = Array.isArray(payload.refused) ? payload.refused : [];
    const iso = DropLogic.droppedIso(paths);
    if (iso) askBeforeDroppingEdits(() => openIso(iso));
    else if (refused.length > 0) errorModal(t('title.couldNotOpen'), refused.join('\n'));
    else if (paths.length > 0) errorModal(t('title.notSacd'), t('misc.notIsoDrop'));
  });
}
