// The header's version, project and update links, the About box and the
// support dialog.

import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { showModal } from '../core/modal.js';
import { openSettings } from '../core/asks.js';
import { appVersion, setAppVersion, state, updateFound } from '../core/store.js';
import { catalogMarkup } from '../core/texts.js';
import { commands } from '../services/commands.js';
import * as AboutLogic from '../shared/about-logic.js';
import * as PayLogic from './pay-logic.js';

export function openOutside(url) {
  commands.openUrl({ url }).catch(() => {});
}

export async function checkForUpdate() {
  if (state.settings && state.settings.checkUpdates === false) return;
  try {
    const newer = await commands.checkUpdate();
    if (typeof newer === 'string' && newer !== '') {
      updateFound(newer);
      renderUpdateLink();
    }
  } catch {
    // No news is shown for a failed check.
  }
}

export function renderUpdateLink() {
  const link = $('update-link');
  if (!state.updateAvailable) return;
  link.textContent = t('update.available', { v: state.updateAvailable });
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

export function showTipDialog() {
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

export function wireShellDialogs() {
  $('btn-settings').hidden = false;
  $('btn-about').hidden = false;
  $('project-link').hidden = false;
  $('support-link').hidden = false;
  $('btn-settings').addEventListener('click', () => {
    if (!state.busy) openSettings();
  });
  $('btn-about').addEventListener('click', () => {
    if (!state.busy) showAbout();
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

// ---- header ----

let backendInfoRequest = null;

function backendInfo() {
  if (!backendInfoRequest) {
    backendInfoRequest = commands.backendInfo().catch((e) => {
      backendInfoRequest = null;
      throw e;
    });
  }
  return backendInfoRequest;
}

export async function fillHeaderVersion() {
  try {
    const info = await backendInfo();
    if (info && info.version) {
      setAppVersion(String(info.version));
      $('app-version').textContent = `v${appVersion}`;
    }
  } catch {
    // The header never shows an error.
  }
}
