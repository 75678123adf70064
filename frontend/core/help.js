// The help panel beside the page: its contents, its sections and opening it
// at the section a dialog's "?" names.

import { $, el } from './dom.js';
import * as HelpLogic from './help-logic.js';
import * as HelpSectionLogic from './help-section-logic.js';
import { t } from './i18n.js';
import { helpClosed, helpShown, state, tell } from './store.js';

const HELP_PANEL_WIDTH = 420;

export function renderHelp(section) {
  const shown = HelpSectionLogic.helpSectionToShow(section || state.helpSection, Boolean(state.isoPath));
  helpShown(shown);
  $('help-toc').replaceChildren(
    ...HelpSectionLogic.HELP_SECTIONS.map((s) =>
      el('button', { type: 'button', class: s === shown ? 'active' : '', onclick: () => renderHelp(s) }, t(`help.${s}.title`)),
    ),
  );
  const body = [el('h3', {}, t(`help.${shown}.title`))];
  let list = null;
  let listNumber = null;
  for (const block of HelpLogic.blocks(t(`help.${shown}.body`))) {
    if (block.kind === 'item') {
      if (!list || listNumber !== block.list) {
        list = el('ul');
        listNumber = block.list;
        body.push(list);
      }
      list.append(el('li', {}, block.text));
      continue;
    }
    list = null;
    if (block.kind === 'head') body.push(el('h4', {}, block.text));
    else if (block.kind === 'pre') body.push(el('pre', { class: 'selectable' }, block.text));
    else body.push(el('p', {}, block.text));
  }
  $('help-body').replaceChildren(...body);
  $('help-panel').hidden = false;
}

function setHelpOpen(open) {
  document.body.classList.toggle('help-open', open);
  tell('help-panel', { open, panel: HELP_PANEL_WIDTH });
}

export function openHelpAt(section) {
  const wasHidden = $('help-panel').hidden;
  renderHelp(section);
  if (wasHidden) setHelpOpen(true);
}

export function toggleHelp() {
  const panel = $('help-panel');
  if (panel.hidden) {
    renderHelp(state.helpSection);
    setHelpOpen(true);
  } else {
    panel.hidden = true;
    helpClosed();
    setHelpOpen(false);
  }
}
