// Opening a disc: choosing or dropping an image and asking before typed
// edits are dropped (the reading itself is services/disc-files.js).

import { unsavedChangeCount } from '../core/asks.js';
import { askBeforeDroppingEdits } from '../core/keep-typed.js';
import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { errorModal, showModal } from '../core/modal.js';
import { lastWriteFailed, state, whenIdle, whenWritesEnded, writeRunning } from '../core/store.js';
import { events } from '../services/commands.js';
import { openIso, pickIso } from '../services/disc-files.js';
import * as DropLogic from './drop-logic.js';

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

// Asked by the window when the person shuts it (the page cannot stop that on
// its own): null when nothing typed would be lost, else the same question
// Reset and Open ask, for the window to put. A write on its way (a save, a
// backup, a restore, a backup moved to the trash, a conversion) is waited
// for instead ({wait}): the window asks closeAfterWrite once it has answered.
export function closeQuestion() {
  if (writeRunning()) return { wait: true };
  if (unsavedChangeCount() === 0) return null;
  return { title: t('title.unsavedEdits'), question: t('disc.dropEditsQ'), keep: t('btn.cancel'), discard: t('btn.discard') };
}

// Asked by the window when a write the person shut it during has answered:
// once the page has done what the write's end asks (its report shown, a
// restored disc read again, which lets go of what the person discarded for
// it), a write that failed keeps the window with its report (and asks about
// typed text, as any close does); one that succeeded closes it unless typed
// text is left. The same for every write: each carries its own outcome.
export async function closeAfterWrite() {
  while (state.busy || writeRunning()) {
    await whenWritesEnded();
    await whenIdle();
  }
  const question = closeQuestion();
  if (question !== null) return question;
  return lastWriteFailed ? { stay: true } : null;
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
