// Reading disc images in: the file pickers, opening an image (and saying
// why one cannot be opened, or offering to convert a 2064-byte rip) and
// reading the open one again after a save. The editor draws what is read
// when the store tells it a disc was opened.

import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, errorModal, showModal } from '../core/modal.js';
import { discChosen, discOpened, state, tell } from '../core/store.js';
import { busy, unbusy } from '../core/veil.js';
import { commands } from './commands.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';
import * as VisibleText from '../shared/visible-text-logic.js';

export async function pickIso() {
  try {
    return await commands.pickIso();
  } catch (e) {
    errorModal(t('title.fileDialogFailed'), e);
    return null;
  }
}

export async function pickFolder(title) {
  try {
    return await commands.pickFolder({ title });
  } catch (e) {
    errorModal(t('title.folderDialogFailed'), e);
    return null;
  }
}

// What the window shows of the image and what of it can be edited. The two
// reads are independent and run side by side; the first one's refusal is
// the one said, as when they ran in turn.
async function readDisc(path) {
  const albumRead = commands.openIso({ path });
  const editableRead = commands.readEditable({ isoPath: path });
  // Its refusal is not the one said when the first read refuses too.
  editableRead.catch(() => {});
  return { album: await albumRead, editable: await editableRead };
}

export async function openIso(path) {
  if (state.busy) return;
  busy(t('busy.reading'));
  try {
    const { album, editable } = await readDisc(path);
    // A newly opened disc starts at its name and its warnings. Scrolled
    // before the editor is drawn: a scroll after it would lay the whole new
    // editor out once more before its first frame.
    $('content').scrollTop = 0;
    discChosen(path, album, editable);
    tell('disc-opened', album);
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

// Re-reads the open disc, which the editor then draws again: null when done (or when another
// disc was opened meanwhile), else the refusal.
export async function reloadAlbum() {
  if (!state.isoPath) return null;
  const startedOn = state.isoPath;
  try {
    const { album, editable } = await readDisc(startedOn);
    if (!DiscIdentity.stillSameDisc(startedOn, state.isoPath)) return null;
    discOpened(state.isoPath, album, editable);
    tell('disc-opened', album);
    return null;
  } catch (e) {
    return e;
  }
}
