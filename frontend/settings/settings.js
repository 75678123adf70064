// The Settings dialog: loading the settings at start, the form, saving it,
// and the file-name mask fields.

import { el } from '../core/dom.js';
import { LANG, t, uiLanguages } from '../core/i18n.js';
import { closeModal, errorModal, showModal, showNotice } from '../core/modal.js';
import { modalCloseSet, settingsLoaded, settingsSaved, state } from '../core/store.js';
import { catalogMarkup, useLanguage } from '../core/texts.js';
import { commands } from '../services/commands.js';
import * as AboutLogic from '../shared/about-logic.js';
import * as VisibleText from '../shared/visible-text-logic.js';
import { openOutside } from './about.js';
import { switchLanguage } from './language.js';
import { tellKept } from './settings-kept.js';
import * as MaskLogic from './mask-logic.js';
import * as SettingsFormLogic from './settings-form-logic.js';

// Whether the stored settings were read. Until they are, the dialog is not
// shown: it would show the defaults and save them over the person's own.
let reading = null;
let read = false;
let readRefusal = null;

export function loadSettings() {
  reading = (async () => {
    try {
      const reply = await commands.getSettings();
      // A damaged file comes as the defaults with where it is and why.
      const { damaged, ...stored } = reply && typeof reply === 'object' ? reply : { ...AboutLogic.SETTINGS_DEFAULTS };
      settingsLoaded(stored);
      read = true;
      if (damaged && typeof damaged === 'object') damagedNotice = damaged;
    } catch (e) {
      readRefusal = e;
      settingsLoaded({ ...AboutLogic.SETTINGS_DEFAULTS });
    }
    useLanguage(state.settings.language || 'en');
    if (damagedNotice) tellDamaged(damagedNotice);
  })();
  return reading;
}

// A settings file that could not be read: said at start, before the person
// relies on the defaults that stand in for it.
let damagedNotice = null;

function tellDamaged(damaged) {
  const path = VisibleText.shown(damaged.path);
  const reason = typeof damaged.reason === 'string' ? damaged.reason : '';
  showNotice(t('title.settingsDamaged'), el('p', { id: 'settings-damaged', class: 'warn' }, t('settings.damagedAtStart', { path, reason })));
}

// The dialog's form while it is shown: its fields by name, and the values
// they were filled in with.
let settingsForm = null;

function formFields(f) {
  const fields = {};
  const text = (key, node, save) => {
    if (node) fields[key] = { shown: f.shown.get(node), now: node.value, save: save(node.value) };
  };
  const tick = (key, node) => {
    if (node) fields[key] = { shown: f.shown.get(node), now: node.checked, save: node.checked };
  };
  text('discogsToken', f.token, (v) => v.trim());
  tick('blockTrackMismatch', f.blockMismatch);
  tick('checkUpdates', f.checkUpdates);
  tick('replaceUnsupportedChars', f.replaceUnsupported);
  text('albumFolderMask', f.masks.albumFolder, MaskLogic.forSave);
  text('trackFileMask', f.masks.trackFile, MaskLogic.forSave);
  text('editMasterFileMask', f.masks.editMaster, MaskLogic.forSave);
  return fields;
}

function readSettingsForm() {
  if (!settingsForm) return { ...state.settings };
  return SettingsFormLogic.toSave(state.settings, formFields(settingsForm));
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

export async function showSettings() {
  if (!read) {
    if (reading) await reading;
    if (!read) await loadSettings();
    if (!read) {
      errorModal(t('title.settings'), readRefusal);
      return;
    }
    // The window went on meanwhile: the click is stale.
    if (state.busy || state.modalOpen) return;
  }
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
    shown: new Map(),
  };
  for (const node of [token, ...Object.values(masks).map((m) => m.input)]) settingsForm.shown.set(node, node.value);
  for (const box of [blockMismatch.box, checkUpdates.box, replaceUnsupported.box]) settingsForm.shown.set(box, box.checked);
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
  let reply;
  try {
    reply = await commands.saveSettings({ cfg });
  } catch (e) {
    // The stored settings stay as they were.
    errorModal(t('title.settingsSaveFailed'), e);
    return;
  }
  const languageChanged = cfg.language !== state.settings.language;
  settingsSaved(cfg);
  if (languageChanged) useLanguage(cfg.language || 'en');
  closeModal();
  tellKept(reply);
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
