// The page's message engine, the one module every screen imports for its
// words. I18N holds, per language and in catalog order, each key's text (from
// the tables the build generates out of the .tsv files in i18n/) or function
// (the composed messages of i18n/composed.js).
import * as PluralLogic from './plural-logic.js';
import { I18N_COMPOSED } from './i18n/composed.js';
import { I18N_KEYS, I18N_TEXTS } from './i18n/tables.js';
import { asList, enS, joinAnd, lsFieldEn, lsFieldRu, lsGroups, ruPlural } from './i18n/words.js';

const own = (o, k) => o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);

function composeTables() {
  const out = {};
  for (const lang of Object.keys(I18N_TEXTS)) {
    const table = Object.create(null);
    const composed = own(I18N_COMPOSED, lang) ? I18N_COMPOSED[lang] : {};
    for (const key of I18N_KEYS) {
      if (own(composed, key)) table[key] = composed[key];
      else if (own(I18N_TEXTS[lang], key)) table[key] = I18N_TEXTS[lang][key];
    }
    out[lang] = table;
  }
  return out;
}

export const I18N = composeTables();

export let LANG = 'en';

export function setLang(code) {
  LANG = typeof code === 'string' && own(I18N, code) ? code : 'en';
}

export function uiLanguages() {
  return Object.keys(I18N).map((code) => ({ code, label: I18N[code]['lang.self'] || code }));
}

// One pass over the template: a value that itself looks like a placeholder
// ("{n}" in a disc title) is never filled again.
export function fillPlaceholders(text, params) {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name) => (own(params, name) ? String(params[name]) : whole));
}

export function t(key, params) {
  const p = params !== null && typeof params === 'object' ? params : {};
  const table = I18N[LANG] || I18N.en;
  let value = table[key];
  if (value === undefined) value = I18N.en[key];
  if (value === undefined) return String(key);
  if (typeof value === 'function') return value(p);
  return fillPlaceholders(PluralLogic.expand(value, p), p);
}

export { I18N_KEYS, I18N_TEXTS, I18N_COMPOSED, asList, enS, joinAnd, lsFieldEn, lsFieldRu, lsGroups, ruPlural };
