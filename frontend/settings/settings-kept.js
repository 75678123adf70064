// The settings file could not be read and was kept aside under another
// name: said once, after the settings were written anew.

import { el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { showNotice } from '../core/modal.js';
import * as VisibleText from '../shared/visible-text-logic.js';

// After a save that replaced a damaged file: where that file is kept, once
// the dialog open then (the settings themselves) is closed.
export function tellKept(reply) {
  if (!reply || typeof reply !== 'object' || typeof reply.keptAs !== 'string') return;
  showNotice(t('title.settings'), el('p', { id: 'settings-kept' }, t('settings.damagedKept', { path: VisibleText.shown(reply.keptAs) })));
}
