// The page's one dialog: its title, body, buttons and help, dragging it by
// its head, and the error dialog in the person's words.

import { $, el } from './dom.js';
import * as HelpSectionLogic from './help-section-logic.js';
import { openHelpAt } from './help.js';
import { t } from './i18n.js';
import { appVersion, modalClosed, modalShown, state } from './store.js';
import { syncCovered } from './veil.js';
import * as VisibleText from '../shared/visible-text-logic.js';
import * as WindowFaultLogic from '../shared/window-fault-logic.js';

// `body` is a node or a list of nodes: dialog bodies are built from nodes so
// that no text from a disc or the back end is ever read as markup.
export function showModal(title, body, buttons, wide, sticky, helpKey) {
  $('modal-title').textContent = title;
  const help = $('modal-help');
  const section = HelpSectionLogic.helpSectionForModal(helpKey);
  help.hidden = section === null;
  help.title = t('help.forThisWindow');
  help.onclick = section === null ? null : () => openHelpAt(section);
  $('modal-body').replaceChildren(...[body].flat().filter(Boolean));
  $('modal').classList.toggle('wide', Boolean(wide));
  const foot = $('modal-foot');
  foot.replaceChildren();
  let focusTarget = null;
  // The lone Close of a dialog without buttons of its own is its safe choice.
  for (const b of buttons && buttons.length ? buttons : [{ label: t('btn.close'), default: true }]) {
    const button = el('button', { type: 'button', class: [b.kind || '', b.default ? 'btn-default' : ''].join(' ').trim() }, b.label);
    button.addEventListener('click', () => (b.onClick ? b.onClick() : closeModal()));
    if (b.default) focusTarget = button;
    foot.append(button);
  }
  modalShown();
  const box = $('modal');
  box.style.position = '';
  box.style.left = '';
  box.style.top = '';
  box.style.margin = '';
  $('modal-scrim').hidden = false;
  syncCovered(document.body);
  if (focusTarget) focusTarget.focus();
}

export function closeModal() {
  const leave = state.modalOnClose;
  modalClosed();
  $('modal-scrim').hidden = true;
  syncCovered(document.body);
  if (typeof leave === 'function') leave();
  if (!state.modalOpen && waitingNotices.length > 0) showModal(...waitingNotices.shift());
}

// Notices that arrive while a dialog is open wait for it to close rather
// than take its place or be dropped; they are shown in the order they came.
const waitingNotices = [];

export function showNotice(title, body) {
  if (state.modalOpen) waitingNotices.push([title, body]);
  else showModal(title, body);
}

export function wireModalDrag() {
  const head = $('modal-head');
  const box = $('modal');
  let start = null;
  head.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || /** @type {Element} */ (e.target).closest('button')) return;
    const r = box.getBoundingClientRect();
    box.style.position = 'fixed';
    box.style.margin = '0';
    box.style.left = `${r.left}px`;
    box.style.top = `${r.top}px`;
    start = { x: e.clientX, y: e.clientY, left: r.left, top: r.top };
    e.preventDefault();
  });
  window.addEventListener('mousemove', (e) => {
    if (!start) return;
    box.style.left = `${start.left + e.clientX - start.x}px`;
    box.style.top = `${start.top + e.clientY - start.y}px`;
  });
  window.addEventListener('mouseup', () => {
    start = null;
  });
}

export function errMsg(refusal) {
  return WindowFaultLogic.refusalText(refusal) || t('misc.unknownError');
}

export function errorModal(title, refusal) {
  const text = errMsg(refusal);
  if (WindowFaultLogic.isWindowFault(text)) {
    showModal(title, [
      el('p', {}, t('err.windowFault')),
      el('pre', { class: 'selectable' }, WindowFaultLogic.windowFaultReport(appVersion, title, refusal)),
    ]);
  } else {
    showModal(title, el('p', { class: 'error' }, VisibleText.shown(text)));
  }
}
