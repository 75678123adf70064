// The page's static texts in the chosen language: the catalog's own texts may
// carry a bold word or a tip link, built through an allow-list
// (markup-logic.js); nothing else is read as markup.

import { el } from './dom.js';
import { LANG, setLang, t } from './i18n.js';
import * as MarkupLogic from './markup-logic.js';

// A catalog text with its few allowed tags built as elements (MarkupLogic);
// everything else in it lands as text.
export function catalogMarkup(text) {
  const build = (part) => (part.text !== undefined ? part.text : el(part.tag, part.attrs, ...part.children.map(build)));
  return MarkupLogic.parse(text).map(build);
}

function applyStaticI18n() {
  for (const node of document.querySelectorAll('[data-i18n]')) node.replaceChildren(...catalogMarkup(t(node.dataset.i18n)));
  for (const node of document.querySelectorAll('[data-i18n-placeholder]')) node.placeholder = t(node.dataset.i18nPlaceholder);
  for (const node of document.querySelectorAll('[data-i18n-title]')) node.title = t(node.dataset.i18nTitle);
}

export function useLanguage(code) {
  setLang(code || 'en');
  document.documentElement.lang = LANG;
  applyStaticI18n();
}
