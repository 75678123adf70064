// The Settings dialog: loading the settings at start, the form, saving it,
// and the file-name mask fields.

import { el } from '../core/dom.js';
import { LANG, t, uiLanguages } from '../core/i18n.js';
import { closeModal, errorModal, showModal } from '../core/modal.js';
import { modalCloseSet, settingsLoaded, settingsSaved, state } from '../core/store.js';
import { catalogMarkup, useLanguage } from '../core/texts.js';
import { commands } from '../services/commands.js';
import AboutLogic from '../shared/about-logic.js';
import { openOutside } from './about.js';
import { switchLanguage } from './language.js';
import MaskLogic from './mask-logic.js';

export async function loadSettings() {
  try {
    const stored = await commands.getSettings();
    settingsLoaded(stored && typeof stored === 'object' ? stored : { ...AboutLogic.SETTINGS_DEFAULTS });
  } catch {
    settingsLoaded({ ...AboutLogic.SETTINGS_DEFAULTS });
  }
  useLanguage(state.settings.language || 'en');
}

// The dialog's form while it is shown: its fields by name.
let settingsForm = null;

function readSettingsForm() {
  const out = { ...state.settings };
  if (!settingsForm) return out;
  const f = settingsForm;
  if (f.token) out.discogsToken = f.token.value.trim();
  if (f.blockMismatch) out.blockTrackMismatch = f.blockMismatch.checked;
  if (f.checkUpdates) out.checkUpdates = f.checkUpdates.checked;
  if (f.replaceUnsupported) out.replaceUnsupportedChars = f.replaceUnsupported.checked;
  if (f.masks.albumFolder) out.albumFolderMask = MaskLogic.forSave(f.masks.albumFolder.value);
  if (f.masks.trackFile) out.trackFileMask = MaskLogic.forSave(f.masks.trackFile.value);
  if (f.masks.editMaster) out.editMasterFileMask = MaskLogic.forSave(f.masks.editMaster.value);
  return out;
}

function tickBox(id, labelKey, checked, hintKey) {
  const box = el('input', { type: 'checkbox', id });
  box.checked = AboutLogic.switchOn(checked);
  return {
    box,
    node: el(
      'div',
      { class: 'settings-row' },
      el('label', { class: 'tick' }, box, ' ', t(labelKey)),
      hintKey ? el('div', { class: 'hint' }, t(hintKey)) : null,
    ),
  };
}

export function showSettings() {
  const s = state.settings || {};
  const languages = el(
    'div',
    { class: 'settings-row lang-row' },
    el('span', { class: 'label' }, t('settings.language')),
    uiLanguages().map((l) =>
      el('button', { type: 'button', class: l.code === LANG ? 'lang-btn active' : 'lang-btn', 'data-lang': l.code, onclick: () => switchLanguage(l.code) }, l.label),
    ),
  );

  // The token is a password field: shown in clear only while asked.
  const token = el('input', { type: 'password', id: 'settings-token', spellcheck: 'false' });
  token.value = typeof s.discogsToken === 'string' ? s.discogsToken : '';
  const reveal = el('button', { type: 'button', id: 'settings-token-show', class: 'btn-ghost' }, t('settings.tokenShow'));
  reveal.addEventListener('click', () => {
    const hidden = token.type === 'password';
    token.type = hidden ? 'text' : 'password';
    reveal.textContent = t(hidden ? 'settings.tokenHide' : 'settings.tokenShow');
  });
  const tokenFrame = el(
    'fieldset',
    { class: 'settings-frame' },
    el('p', { class: 'hint' }, ...catalogMarkup(t('settings.tokenIntro'))),
    el('label', { for: 'settings-token' }, t('settings.tokenLabel')),
    el('div', { class: 'token-row' }, token, reveal),
  );

  const blockMismatch = tickBox('settings-block-mismatch', 'settings.blockMismatch', s.blockTrackMismatch, 'settings.blockMismatchHint');
  const checkUpdates = tickBox('settings-check-updates', 'settings.checkUpdates', s.checkUpdates, 'settings.checkUpdatesHint');
  const replaceUnsupported = tickBox('settings-replace-unsupported', 'settings.replaceUnsupported', s.replaceUnsupportedChars, null);

  const maskField = (scope, labelKey, value) => {
    const input = el('input', { type: 'text', class: 'mask-input', 'data-scope': scope, spellcheck: 'false' });
    input.value = typeof value === 'string' ? value : '';
    const example = el('span', { class: 'mask-example', 'data-scope': scope });
    const node = el(
      'div',
      { class: 'mask-field' },
      el('label', {}, t(labelKey)),
      input,
      el('div', { class: 'mask-example-row' }, el('span', { class: 'hint' }, t('settings.maskExample')), ' ', example),
    );
    return { input, example, node };
  };
  const masks = {
    albumFolder: maskField('albumFolder', 'settings.maskFolder', s.albumFolderMask),
    trackFile: maskField('trackFile', 'settings.maskTrack', s.trackFileMask),
    editMaster: maskField('editMaster', 'settings.maskEditMaster', s.editMasterFileMask),
  };
  const variables = el('div', { class: 'mask-vars' });
  const disabledHint = el('div', { class: 'hint', id: 'mask-disabled-hint', hidden: true }, t('settings.maskDisabledHint'));
  const maskFrame = el(
    'fieldset',
    { class: 'settings-frame' },
    Object.values(masks).map((m) => m.node),
    variables,
    el('div', { class: 'hint' }, t('settings.maskHint')),
    disabledHint,
  );

  const projectLink = el('a', { href: '#', class: 'text-link project-page' }, AboutLogic.PROJECT_PAGE);
  projectLink.addEventListener('click', (e) => {
    e.preventDefault();
    openOutside(AboutLogic.PROJECT_PAGE);
  });

  settingsForm = {
    token,
    blockMismatch: blockMismatch.box,
    checkUpdates: checkUpdates.box,
    replaceUnsupported: replaceUnsupported.box,
    masks: { albumFolder: masks.albumFolder.input, trackFile: masks.trackFile.input, editMaster: masks.editMaster.input },
  };
  const form = settingsForm;
  showModal(
    t('title.settings'),
    [
      languages,
      tokenFrame,
      blockMismatch.node,
      checkUpdates.node,
      replaceUnsupported.node,
      maskFrame,
      el('p', { class: 'settings-row' }, t('settings.projectPage'), ' ', projectLink),
    ],
    [
      { label: t('btn.cancel'), onClick: closeModal },
      { label: t('btn.save'), kind: 'btn-primary', onClick: () => saveSettingsForm(form) },
    ],
    false,
    false,
    'settings',
  );
  modalCloseSet(() => {
    if (settingsForm === form) settingsForm = null;
  });
  commands.maskInfo()
    .then((info) => {
      if (settingsForm === form) wireMaskFields(info, masks, variables, disabledHint);
    })
    .catch(() => {});
}

async function saveSettingsForm(form) {
  if (settingsForm !== form) return;
  const cfg = readSettingsForm();
  try {
    await commands.saveSettings({ cfg });
  } catch (e) {
    // The stored settings stay as they were.
    errorModal(t('title.settingsSaveFailed'), e);
    return;
  }
  const languageChanged = cfg.language !== state.settings.language;
  settingsSaved(cfg);
  if (languageChanged) useLanguage(cfg.language || 'en');
  closeModal();
}

function wireMaskFields(info, masks, variables, disabledHint) {
  const placeholders = info && Array.isArray(info.placeholders) ? info.placeholders : [];
  const defaults = {
    albumFolder: info && typeof info.defaultAlbumFolder === 'string' ? info.defaultAlbumFolder : '',
    trackFile: info && typeof info.defaultTrackFile === 'string' ? info.defaultTrackFile : '',
    editMaster: info && typeof info.defaultEditMaster === 'string' ? `${info.defaultEditMaster}.dff` : '',
  };
  // Each field's example answers only its latest input.
  const asked = {};
  const refreshExample = (scope) => {
    const ticket = (asked[scope] || 0) + 1;
    asked[scope] = ticket;
    commands.maskPreview({ mask: masks[scope].input.value, scope })
      .then((name) => {
        if (asked[scope] === ticket) masks[scope].example.textContent = typeof name === 'string' ? name : '';
      })
      .catch(() => {
        if (asked[scope] === ticket) masks[scope].example.textContent = '';
      });
  };
  let target = 'albumFolder';
  const buttons = placeholders.map((p) => {
    const button = el('button', { type: 'button', class: 'mask-var', 'data-token': p.token }, String(p.token));
    button.addEventListener('click', () => {
      const input = masks[target].input;
      const { text, cursor } = MaskLogic.insert(input.value, input.selectionStart, input.selectionEnd, p.token);
      input.value = text;
      input.focus();
      input.setSelectionRange(cursor, cursor);
      refreshExample(target);
    });
    return button;
  });
  const markDisabled = () => {
    const off = MaskLogic.disabledTokens(placeholders, target);
    buttons.forEach((b, i) => {
      b.disabled = off.includes(placeholders[i].token);
    });
    disabledHint.hidden = !MaskLogic.needsDisabledHint(placeholders, target);
  };
  variables.replaceChildren(...buttons);
  for (const [scope, m] of Object.entries(masks)) {
    m.input.placeholder = defaults[scope];
    m.input.addEventListener('input', () => refreshExample(scope));
    m.input.addEventListener('focus', () => {
      target = scope;
      markDisabled();
    });
    refreshExample(scope);
  }
  markDisabled();
}
