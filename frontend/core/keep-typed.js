// Typed edits are never thrown away without asking: whatever replaces the
// open disc in the editor (Reset, Open, a drop, a scan row, the next
// untitled disc, a restore of the open disc) asks first while any box
// differs from the disc.

import { unsavedChangeCount } from './asks.js';
import { el } from './dom.js';
import { t } from './i18n.js';
import { closeModal, showModal } from './modal.js';

// `questionKey` words the question when the caller drops the edits for a
// reason of its own.
export function askBeforeDroppingEdits(then, questionKey = 'disc.dropEditsQ') {
  if (unsavedChangeCount() === 0) {
    then();
    return;
  }
  showModal(t('title.unsavedEdits'), el('p', {}, t(questionKey)), [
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
