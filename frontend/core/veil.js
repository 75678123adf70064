// The busy veil over the page while a command runs, the save's progress bar,
// and keeping the covered page out of reach of keyboard and reader.

import * as CoverLogic from './cover-logic.js';
import { $ } from './dom.js';
import { t } from './i18n.js';
import { busySet, onNews } from './store.js';
import * as SaveProgressLogic from './save-progress-logic.js';

export function busy(text) {
  busySet(true);
  $('busy-text').textContent = text || t('busy.working');
  $('busy').hidden = false;
  syncCovered(document.body);
}

export function lockQuietly() {
  busySet(true);
  $('busy').hidden = true;
  syncCovered(document.body);
}

export function unbusy() {
  busySet(false);
  $('busy').hidden = true;
  hideSaveProgress();
  syncCovered(document.body);
}

// The progress block of a large save inside the overlay: an empty stage
// line and the bar at 0 % until the first event.
export function showSaveProgress() {
  updateSaveProgress({ done: 0, total: 1 });
  $('busy-progress').hidden = false;
}

export function updateSaveProgress(payload) {
  const shown = SaveProgressLogic.saveProgressBar(payload);
  $('busy-stage').textContent = shown.stageKey === null ? '' : t(shown.stageKey);
  $('busy-bar').parentElement.classList.toggle('indeterminate', shown.width === null);
  $('busy-bar').style.width = shown.width === null ? '' : `${shown.width}%`;
}

export function hideSaveProgress() {
  $('busy-progress').hidden = true;
  $('busy-bar').parentElement.classList.remove('indeterminate');
}

let focusBeforeCover = null;

export function syncCovered(body) {
  const children = [...body.children].filter((c) => c.tagName !== 'SCRIPT');
  const parts = children.map((c) => ({
    key: c.id || c.classList[0] || '',
    cover: c.id === 'busy' && !c.hidden ? 'veil' : c.id === 'modal-scrim' && !c.hidden ? 'dialog' : null,
  }));
  const covered = new Set(CoverLogic.coveredParts(parts));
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
    const choice = /** @type {HTMLButtonElement | null} */ ($('modal-foot').querySelector('button.btn-default'));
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

// The run bar shows while a call into the shell takes long.
export function watchRunBar() {
  onNews('run-bar', (on) => {
    $('run-bar').hidden = !on;
  });
}

export function watchCovers() {
  const observer = new MutationObserver(() => syncCovered(document.body));
  for (const id of ['busy', 'modal-scrim']) observer.observe($(id), { attributes: true, attributeFilter: ['hidden'] });
  syncCovered(document.body);
}
