// Backups of an open disc: where they go and making one.

import * as ImagePathLogic from './image-path-logic.js';
import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, errorModal, showModal } from '../core/modal.js';
import { backupFolderChosen, backupFolderForgotten, state } from '../core/store.js';
import { busy, unbusy } from '../core/veil.js';
import { pickFolder } from '../services/disc-files.js';
import { commands } from '../services/commands.js';
import * as VisibleText from '../shared/visible-text-logic.js';

// The chosen folder when it still exists, else the image's own folder.
export async function resolveBackupDir(isoPath) {
  if (state.sessionBackupDir) {
    if (await dirExists(state.sessionBackupDir)) return state.sessionBackupDir;
    backupFolderForgotten();
  }
  return ImagePathLogic.isoParentDir(isoPath);
}

function wireBackupDirPick(btnId, pathElId) {
  const button = $(btnId);
  if (!button) return;
  button.addEventListener('click', async () => {
    const chosen = await pickFolder(t('dialog.backupFolder'));
    if (!chosen) return;
    backupFolderChosen(chosen);
    const shown = $(pathElId);
    if (shown) shown.textContent = VisibleText.shown(chosen);
  });
}

export async function doBackup() {
  if (state.busy || !state.isoPath) return;
  const isoPath = state.isoPath;
  const dir = await resolveBackupDir(isoPath);
  showModal(
    t('title.backupNow'),
    [
      el('p', {}, t('backup.willCopyTo')),
      el('p', {}, el('code', { id: 'backup-dir-path', class: 'selectable' }, VisibleText.shown(dir))),
      el('button', { type: 'button', id: 'backup-dir-pick' }, t('btn.chooseBackupDir')),
      el('p', { class: 'hint' }, t('save.backupDirHint')),
    ],
    [
      { label: t('btn.cancel') },
      {
        label: t('btn.createBackup'),
        kind: 'btn-primary',
        onClick: () => {
          closeModal();
          runBackup(isoPath);
        },
      },
    ],
    false,
    false,
    'backupNow',
  );
  wireBackupDirPick('backup-dir-pick', 'backup-dir-path');
}

async function dirExists(path) {
  try {
    return (await commands.dirExists({ path })) === true;
  } catch {
    return false;
  }
}

async function runBackup(isoPath) {
  const backupDir = await resolveBackupDir(isoPath);
  // The image's own folder may be gone with the image; a backup never makes
  // a folder where the disc used to be.
  if (!(await dirExists(backupDir))) {
    errorModal(t('title.backupFailed'), t('backup.folderMissing', { dir: backupDir }));
    return;
  }
  busy(t('busy.backingUp'));
  try {
    const folder = await commands.backupOnly({ isoPath, backupDir });
    unbusy();
    showModal(t('title.backupCreated'), [el('p', {}, t('backup.copiedTo')), el('p', {}, el('code', { id: 'backup-made', class: 'selectable' }, VisibleText.shown(folder)))]);
  } catch (e) {
    unbusy();
    errorModal(t('title.backupFailed'), e);
  }
}
