// Restoring a backup: choosing it, the preflight's warnings, the question
// before writing and finding an image that was moved.

import * as ImagePathLogic from './image-path-logic.js';
import { el } from '../core/dom.js';
import { askBeforeDroppingEdits } from '../core/keep-typed.js';
import { t } from '../core/i18n.js';
import { closeDisc } from '../core/asks.js';
import { closeModal, errMsg, errorModal, showModal } from '../core/modal.js';
import { rereadFailed, state } from '../core/store.js';
import { busy, unbusy } from '../core/veil.js';
import { openIso, pickFolder, pickIso } from '../services/disc-files.js';
import { commands } from '../services/commands.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';
import * as RestoreLogic from '../shared/restore-logic.js';
import * as VisibleText from '../shared/visible-text-logic.js';

// What the preflight says about a restore: its warnings as nodes, and
// whether one doubts that the target is the backup's disc, which the Restore
// press then answers. A preflight that could not be asked says so.
async function restoreOutlook(folder, isoOverride) {
  let warns;
  try {
    warns = await commands.restorePreflight({ backupFolder: folder, isoOverride: isoOverride || null });
  } catch (e) {
    return { nodes: [el('p', { class: 'warn restore-warn', id: 'restore-unjudged' }, `⚠ ${t('restore.unjudged', { e: VisibleText.shown(errMsg(e)) })}`)], identity: false };
  }
  const parts = RestoreLogic.restoreWarnParts(warns);
  const nodes = parts.lines.map((line) => el('p', { class: 'warn restore-warn' }, `⚠ ${VisibleText.shown(line)}`));
  if (parts.damage) nodes.push(el('p', { class: 'error restore-legacy' }, t('restore.legacyWarn')));
  return { nodes, identity: parts.identity, refusal: parts.refusal };
}

// A restore the library would refuse is not asked about: what it would
// refuse is said instead, and nothing is written.
function refuseRestore(refusal) {
  showModal(t('title.restoreFromBackup'), el('p', { class: 'error', id: 'restore-refused' }, VisibleText.shown(refusal)));
}

function kindWarning(kind) {
  return el('p', { class: 'warn', id: 'restore-kind' }, t(RestoreLogic.restoreKindKey(kind)));
}

export async function doRestore() {
  if (state.busy) return;
  const folder = await pickFolder(t('dialog.restoreFolder'));
  if (!folder) return;
  await restoreFolder(folder);
}

async function restoreFolder(folder) {
  busy(t('busy.reading'));
  let target;
  try {
    target = await commands.backupTarget({ backupFolder: folder });
  } catch (e) {
    unbusy();
    errorModal(t('title.restoreFromBackup'), e);
    return;
  }
  let kind = null;
  try {
    kind = await commands.backupKind({ backupFolder: folder });
  } catch {
    kind = null;
  }
  const outlook = await restoreOutlook(folder, null);
  unbusy();
  if (outlook.refusal) {
    refuseRestore(outlook.refusal);
    return;
  }
  if (state.isoPath && !DiscIdentity.samePath(target, state.isoPath)) {
    showModal(t('title.restoreFromBackup'), [
      el('p', { class: 'error', id: 'restore-wrong-disc' }, t('restore.wrongDisc')),
      el('p', {}, t('restore.backupFor')),
      el('p', {}, el('code', { class: 'selectable' }, VisibleText.shown(target))),
      el('p', {}, t('restore.currentlyOpen')),
      el('p', {}, el('code', { class: 'selectable' }, VisibleText.shown(state.isoPath))),
    ], [
      { label: t('btn.cancel'), default: true },
      {
        label: t('restore.closeAndRestore'),
        onClick: () => {
          closeModal();
          closeDisc(() => restoreFolder(folder));
        },
      },
    ]);
    return;
  }
  confirmRestore(folder, null, target, kind, [el('p', {}, t('restore.target')), el('p', {}, el('code', { class: 'selectable', id: 'restore-target' }, VisibleText.shown(target)))], outlook);
}

// `shownTarget` is the file the dialog names: when the preflight doubted that
// it is the backup's disc, pressing Restore is the person's word that it is,
// and the restore is asked for that file by name.
function confirmRestore(folder, isoOverride, shownTarget, kind, head, outlook) {
  showModal(
    t('title.restoreFromBackup'),
    [...head, kindWarning(kind), ...outlook.nodes],
    [
      { label: t('btn.cancel'), default: outlook.nodes.length > 0 },
      {
        label: t('btn.restore'),
        kind: 'danger',
        onClick: () => {
          closeModal();
          runRestore(folder, outlook.identity ? shownTarget : isoOverride, kind);
        },
      },
    ],
    false,
    false,
    'restoreBackup',
  );
}

// A restore of the open disc re-opens it: what was typed there is asked
// about first, as anything else that replaces the editor's disc asks
// (unless the caller's own question let it go: `typedLetGo`).
export function runRestore(folder, isoOverride, kind, typedLetGo) {
  const onOpenDisc = !isoOverride || DiscIdentity.samePath(isoOverride, state.isoPath);
  if (state.isoPath && onOpenDisc && typedLetGo !== true) askBeforeDroppingEdits(() => restoreNow(folder, isoOverride, kind));
  else restoreNow(folder, isoOverride, kind);
}

async function restoreNow(folder, isoOverride, kind) {
  busy(t('busy.restoring'));
  let restored;
  try {
    restored = await commands.restoreBackup({ backupFolder: folder, isoOverride: isoOverride || null });
  } catch (e) {
    unbusy();
    if (!isoOverride && e && typeof e === 'object' && e.kind === 'iso_missing') {
      offerLocate(folder, kind, e.message);
      return;
    }
    errorModal(t('title.restoreFailed'), e);
    return;
  }
  unbusy();
  if (state.isoPath && DiscIdentity.samePath(restored.path, state.isoPath)) {
    rereadFailed(false);
    openIso(restored.path);
  }
  showModal(
    t('title.restored'),
    [
      el('p', { class: 'ok-line' }, t('restore.done'), ' ', el('code', { id: 'restored-path', class: 'selectable' }, VisibleText.shown(restored.path))),
      ...(Array.isArray(restored.warnings) ? restored.warnings : []).map((w) => el('p', { class: 'warn' }, VisibleText.shown(w))),
      el('p', {}, t('restore.deleteBackupQ')),
    ],
    [
      { label: t('restore.keepBackup'), default: true },
      {
        label: t('restore.deleteBackup'),
        kind: 'danger',
        onClick: async () => {
          closeModal();
          try {
            await commands.deleteBackup({ backupFolder: folder });
            showModal(t('title.restored'), el('p', { class: 'ok-line' }, t('restore.backupDeleted')));
          } catch (e) {
            errorModal(t('title.deleteBackupFailed'), e);
          }
        },
      },
    ],
  );
}

// The image the backup names is not there. A sector backup goes onto the
// image where it now is; a full copy can be written anywhere, but only to a
// file the person picks with the save dialog.
function offerLocate(folder, kind, message) {
  const full = kind === 'full_file';
  showModal(
    t('title.isoNotFound'),
    [el('p', { class: 'warn' }, VisibleText.shown(message || '')), el('p', {}, t(full ? 'restore.locateNewHint' : 'restore.locateHint'))],
    [
      { label: t('btn.cancel') },
      {
        label: t(full ? 'btn.chooseWhere' : 'btn.locateIso'),
        kind: 'btn-primary',
        onClick: async () => {
          closeModal();
          const chosen = full ? await pickNewIso(folder) : await pickIso();
          if (!chosen) return;
          const outlook = await restoreOutlook(folder, chosen);
          if (outlook.refusal) {
            refuseRestore(outlook.refusal);
            return;
          }
          confirmRestore(folder, chosen, chosen, kind, [el('p', {}, t('restore.locateInto')), el('p', {}, el('code', { class: 'selectable', id: 'restore-target' }, VisibleText.shown(chosen)))], outlook);
        },
      },
    ],
  );
}

async function pickNewIso(folder) {
  let recorded = '';
  try {
    recorded = await commands.backupTarget({ backupFolder: folder });
  } catch {
    recorded = '';
  }
  try {
    return await commands.pickNewIso({ title: t('dialog.restoreWhere'), name: ImagePathLogic.isoFileName(recorded) });
  } catch (e) {
    errorModal(t('title.restoreFromBackup'), e);
    return null;
  }
}
