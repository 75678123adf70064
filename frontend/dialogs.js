// The window's own furniture: the settings dialog with its mask fields, the
// language switch, the version tag and update link, the About box and the
// support dialog. Loaded after main.js, whose helpers it uses; rules live in
// settings-logic.js.
'use strict';

// ---- settings ----

async function loadSettings() {
  try {
    const stored = await invoke('get_settings', {});
    S.settings = stored && typeof stored === 'object' ? stored : { ...AboutLogic.SETTINGS_DEFAULTS };
  } catch {
    S.settings = { ...AboutLogic.SETTINGS_DEFAULTS };
  }
  S.metaSource = 'discogs';
  useLanguage(S.settings.language || 'en');
}

// The dialog's form while it is shown: its fields by name.
let settingsForm = null;

function readSettingsForm() {
  const out = { ...S.settings };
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

function showSettings() {
  const s = S.settings || {};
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
  S.modalOnClose = () => {
    if (settingsForm === form) settingsForm = null;
  };
  invoke('mask_info', {})
    .then((info) => {
      if (settingsForm === form) wireMaskFields(info, masks, variables, disabledHint);
    })
    .catch(() => {});
}

async function saveSettingsForm(form) {
  if (settingsForm !== form) return;
  const cfg = readSettingsForm();
  try {
    await invoke('save_settings', { cfg });
  } catch (e) {
    // The stored settings stay as they were.
    errorModal(t('title.settingsSaveFailed'), e);
    return;
  }
  const languageChanged = cfg.language !== S.settings.language;
  S.settings = cfg;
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
    invoke('mask_preview', { mask: masks[scope].input.value, scope })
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

// ---- language switch ----

async function switchLanguage(code) {
  const current = (S.settings && S.settings.language) || 'en';
  if (code === current) return;
  S.settings = { ...S.settings, language: code };
  useLanguage(code);
  invoke('save_settings', { cfg: S.settings }).catch(() => {
    // The language still applies for this run.
  });
  rerenderComposedTexts();
  rerenderScanErrors(code);
  const album = S.album;
  const specs = SpecLogic.collect(album);
  showSettings();
  if (specs.length === 0) return;
  try {
    const texts = await invoke('render_specs', { lang: code, specs });
    // A quicker switch since has the last word.
    if (LANG !== code) return;
    if (SpecLogic.apply(album, texts) && album === S.album) rerenderComposedTexts();
  } catch {
    // Those texts stay in the previous language for this run.
  }
}

// The error texts of the library list, rendered anew from their messages
// and written into the stored rows: the list shows them the next time.
async function rerenderScanErrors(code) {
  const rows = S.scanEntries;
  const specs = ScanLogic.errorSpecs(rows);
  if (specs.length === 0) return;
  try {
    const texts = await invoke('render_specs', { lang: code, specs });
    if (LANG !== code || rows !== S.scanEntries) return;
    S.scanEntries = ScanLogic.withErrorTexts(rows, texts);
  } catch {
    // Those rows keep the previous language for this run.
  }
}

// Texts composed in code, redrawn in the current language; field values
// are never touched.
function rerenderComposedTexts() {
  renderUpdateLink();
  if (!$('help-panel').hidden) renderHelp(S.helpSection);
  updateUrlPlaceholder();
  if (S.isoPath && S.album) {
    renderAlbumFacts(S.album);
    relabelTextFields();
    renderAreaTabs();
    renderMetaLine();
    renderConformance(S.album);
    renderWarnings();
    refresh();
  }
}

// ---- header: version, project and update links ----

function openOutside(url) {
  invoke('open_url', { url }).catch(() => {});
}

async function checkForUpdate() {
  if (S.settings && S.settings.checkUpdates === false) return;
  try {
    const newer = await invoke('check_update', {});
    if (typeof newer === 'string' && newer !== '') {
      S.updateAvailable = newer;
      renderUpdateLink();
    }
  } catch {
    // No news is shown for a failed check.
  }
}

function renderUpdateLink() {
  const link = $('update-link');
  if (!S.updateAvailable) return;
  link.textContent = t('update.available', { v: S.updateAvailable });
  link.hidden = false;
}

// ---- About and support ----

async function showAbout() {
  let version = '';
  let built = '';
  try {
    const info = await backendInfo();
    version = info && typeof info.version === 'string' ? info.version : '';
    built = AboutLogic.buildTime(info ? info.built : '');
  } catch {
    // Shown without version and build time.
  }
  const head = el('p', {}, el('b', {}, 'Orvisk'), ` v${version}`);
  if (built) head.append(` · ${t('about.build')} ${built}`);
  const thanks = el('p', { class: 'about-thanks' }, ...catalogMarkup(t('about.thanks')));
  for (const link of thanks.querySelectorAll('a[data-tip]')) {
    const route = PayLogic.tipRoutesFor(navigator.language).find((r) => r.id === link.dataset.tip);
    link.addEventListener('click', (e) => {
      e.preventDefault();
      if (route) openOutside(route.url);
    });
  }
  showModal(t('title.about'), [
    head,
    el('p', {}, t('about.desc')),
    el('p', {}, t('about.author')),
    el('p', {}, t('about.contact')),
    el('p', {}, t('about.builtWith')),
    thanks,
  ]);
}

function showTipDialog() {
  const routes = PayLogic.tipRoutesFor(navigator.language);
  const open = (id) => () => {
    const route = routes.find((r) => r.id === id);
    if (route) openOutside(route.url);
  };
  showModal(t('tip.title'), el('p', {}, t('tip.body')), [
    { label: t('tip.btn.paypal'), onClick: open('paypal') },
    { label: t('tip.btn.stripe'), onClick: open('stripe') },
    { label: t('btn.close') },
  ]);
}

function wireShellDialogs() {
  $('btn-settings').hidden = false;
  $('btn-about').hidden = false;
  $('project-link').hidden = false;
  $('support-link').hidden = false;
  $('btn-settings').addEventListener('click', () => {
    if (!S.busy) showSettings();
  });
  $('btn-about').addEventListener('click', () => {
    if (!S.busy) showAbout();
  });
  const link = (id, action) =>
    $(id).addEventListener('click', (e) => {
      e.preventDefault();
      action();
    });
  link('project-link', () => openOutside(AboutLogic.PROJECT_PAGE));
  link('update-link', () => openOutside(AboutLogic.PROJECT_PAGE));
  link('support-link', showTipDialog);
}
