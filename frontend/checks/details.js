// The disc details dialog: what `describe` tells of the open disc.

import { reportBlock } from '../core/report-view.js';
import { t } from '../core/i18n.js';
import { closeModal, errorModal, showModal } from '../core/modal.js';
import { state } from '../core/store.js';
import { busy, unbusy } from '../core/veil.js';
import { commands } from '../services/commands.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';

export async function doDescribe(full, ms) {
  if (state.busy || !state.isoPath) return;
  const isoPath = state.isoPath;
  busy(t('busy.describing'));
  let report;
  try {
    report = await commands.describeIso({ isoPath, full: Boolean(full), ms: Boolean(ms) });
  } catch (e) {
    unbusy();
    errorModal(t('describe.title'), e);
    return;
  }
  unbusy();
  if (!DiscIdentity.stillSameDisc(isoPath, state.isoPath)) return;
  showModal(
    t('describe.title'),
    reportBlock(report.text, report.kinds, report.column),
    [
      {
        label: t(full ? 'describe.brief' : 'describe.full'),
        onClick: () => {
          closeModal();
          doDescribe(!full, ms);
        },
      },
      {
        label: t(ms ? 'describe.frames' : 'describe.ms'),
        onClick: () => {
          closeModal();
          doDescribe(full, !ms);
        },
      },
      { label: t('btn.close') },
    ],
    true,
  );
}
