// Switching the page's language: every static text, the sentences of the
// open disc and the scan list's errors are shown again in it.

import { openSettings } from '../core/asks.js';
import { $ } from '../core/dom.js';
import { renderHelp } from '../core/help.js';
import { LANG } from '../core/i18n.js';
import { albumTextsRendered, languageChosen, scanErrorTextsRendered, state, tell } from '../core/store.js';
import { useLanguage } from '../core/texts.js';
import { commands } from '../services/commands.js';
import { renderUpdateLink } from './about.js';
import { tellKept } from './settings-kept.js';
import * as SpecLogic from '../shared/spec-logic.js';
import * as ScanLogic from '../shared/scan-logic.js';

export async function switchLanguage(code) {
  const current = (state.settings && state.settings.language) || 'en';
  if (code === current) return;
  languageChosen(code);
  useLanguage(code);
  commands
    .saveSettings({ cfg: state.settings })
    .then(tellKept)
    .catch(() => {
      // The language still applies for this run.
    });
  rerenderComposedTexts();
  rerenderScanErrors(code);
  const album = state.album;
  const specs = SpecLogic.collect(album);
  openSettings();
  if (specs.length === 0) return;
  try {
    const texts = await commands.renderSpecs({ lang: code, specs });
    // A quicker switch since has the last word.
    if (LANG !== code) return;
    if (albumTextsRendered(album, texts)) rerenderComposedTexts();
  } catch {
    // Those texts stay in the previous language for this run.
  }
}

// The error texts of the library list, rendered anew from their messages
// and written into the stored rows: the list shows them the next time.
async function rerenderScanErrors(code) {
  const rows = state.scanEntries;
  const specs = ScanLogic.errorSpecs(rows);
  if (specs.length === 0) return;
  try {
    const texts = await commands.renderSpecs({ lang: code, specs });
    if (LANG !== code) return;
    scanErrorTextsRendered(rows, texts);
  } catch {
    // Those rows keep the previous language for this run.
  }
}

// Texts composed in code, redrawn in the current language; field values
// are never touched. Each screen redraws its own on the news.
function rerenderComposedTexts() {
  renderUpdateLink();
  if (!$('help-panel').hidden) renderHelp(state.helpSection);
  tell('language-changed');
}
