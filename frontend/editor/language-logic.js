// Languages and character sets a text channel may be given: the ISO 639-1
// codes the library accepts (the same list), the one it does not write,
// and the problems the language dialogs name. Pure functions.

import { isObject } from '../shared/is-object.js';

const ISO639_1 = (
  'aa ab ae af ak am an ar as av ay az ba be bg bi bm bn bo br bs ca ce ch co cr cs cu cv cy da de dv dz ee el en ' +
  'eo es et eu fa ff fi fj fo fr fy ga gd gl gn gu gv ha he hi ho hr ht hu hy hz ia id ie ig ii ik io is it iu ja jv ' +
  'ka kg ki kj kk kl km kn ko kr ks ku kv kw ky la lb lg li ln lo lt lu lv mg mh mi mk ml mn mr ms mt my na nb nd ne ' +
  'ng nl nn no nr nv ny oc oj om or os pa pi pl ps pt qu rm rn ro ru rw sa sc sd se sg si sk sl sm sn so sq sr ss st ' +
  'su sv sw ta te tg th ti tk tl tn to tr ts tt tw ty ug uk ur uz ve vi vo wa wo xh yi yo za zh zu'
).split(' ');
const NOT_WRITTEN = ['uk'];
// The languages offered by name when adding a channel, with the set each
// starts in; labels are shown as written. Russian starts in a Latin set:
// no set of the format holds Cyrillic as such.
const ADD_LANGUAGES = [
  { label: 'English', code: 'en', defCharset: 'Iso646' },
  { label: 'Deutsch', code: 'de', defCharset: 'Iso8859_1' },
  { label: 'Français', code: 'fr', defCharset: 'Iso8859_1' },
  { label: 'Español', code: 'es', defCharset: 'Iso8859_1' },
  { label: 'Italiano', code: 'it', defCharset: 'Iso8859_1' },
  { label: '日本語', code: 'ja', defCharset: 'RisShiftJis' },
  { label: '中文(简体)', code: 'zh', defCharset: 'GbChinese' },
  { label: '中文(繁體)', code: 'zh', defCharset: 'Big5' },
  { label: '한국어', code: 'ko', defCharset: 'KscKorean' },
  { label: 'Русский', code: 'ru', defCharset: 'Iso8859_1' },
];
const ALL_CHARSETS = ['Iso646', 'Iso8859_1', 'RisShiftJis', 'KscKorean', 'GbChinese', 'Big5', 'Iso8859_1Esc'];
const SINGLE_BYTE_CHARSETS = ['Iso646', 'Iso8859_1', 'Iso8859_1Esc'];
const KNOWN = new Set(ISO639_1);

const typedCode = (s) => (typeof s === 'string' ? s.trim().toLowerCase() : '');
const isIso6391 = (code) => typeof code === 'string' && /^[a-z]{2}$/.test(code) && KNOWN.has(code);
const isNotWritten = (code) => typeof code === 'string' && NOT_WRITTEN.includes(code.toLowerCase());
const newChannelProblem = (code) => {
  if (!isIso6391(code)) return 'notIso';
  if (isNotWritten(code)) return 'notWritten';
  return null;
};
const PROBLEM_KEYS = { notIso: 'locale.codeNotIso', notWritten: 'locale.codeNotWritten', duplicate: 'locale.duplicate' };
const problemKey = (problem) => (Object.prototype.hasOwnProperty.call(PROBLEM_KEYS, problem) ? PROBLEM_KEYS[problem] : null);

const isChannel = (k) => /^\d+$/.test(String(k));

// The sets a channel may be re-declared to: the one-byte sets, and the
// channel's own set on the disc, so that a staged change of a two-byte
// channel can be taken back in the same dialog (the library re-declares no
// channel into a two-byte set, so that set is only the way back to the
// disc's own pair).
const changeCharsets = (onDiscCharSet) =>
  ALL_CHARSETS.includes(onDiscCharSet) && !SINGLE_BYTE_CHARSETS.includes(onDiscCharSet) ? [...SINGLE_BYTE_CHARSETS, onDiscCharSet] : [...SINGLE_BYTE_CHARSETS];

// Re-declaring channel `slot` of the working list ({sourceIndex, language,
// charSet} per entry). A disc's own odd code may stay while only the set
// changes; the library refuses a two-byte target set, so one is only taken
// as the way back to the channel's own pair on the disc (`onDiscLanguage`,
// `onDiscCharSet`).
const localeChangeProblem = (entries, slot, code, charSet, onDiscLanguage, onDiscCharSet) => {
  const list = Array.isArray(entries) ? entries : [];
  const entry = list[slot];
  if (!isObject(entry) || entry.sourceIndex === null || entry.sourceIndex === undefined) return 'noChannel';
  if (code !== onDiscLanguage) {
    if (!isIso6391(code)) return 'notIso';
    if (isNotWritten(code)) return 'notWritten';
  }
  const backHome = code === onDiscLanguage && charSet === onDiscCharSet;
  if (!SINGLE_BYTE_CHARSETS.includes(charSet) && !backHome) return 'twoByte';
  if (entry.language === code && entry.charSet === charSet) return 'same';
  if (list.some((e, i) => i !== slot && isObject(e) && e.language === code && e.charSet === charSet)) return 'duplicate';
  return null;
};

// The language a dialog's list names: {code, defCharset}, or null for an
// index that names nothing (never the first language).
// The set a new channel of `code` starts in: the one its entry above names,
// else ISO 8859-1. The library adds the command line's channels by the
// same rule (tests/data/rules/default_charset.json).
const defaultCharset = (code) => {
  const entry = ADD_LANGUAGES.find((e) => e.code === code);
  return entry ? entry.defCharset : 'Iso8859_1';
};

const chosenLanguage = (value, typed, list) => {
  if (value === 'other') return { code: typedCode(typed), defCharset: defaultCharset(typedCode(typed)) };
  const i = Number(value);
  const entry = value !== '' && value !== null && Number.isInteger(i) && Array.isArray(list) ? list[i] : null;
  return isObject(entry) ? { code: entry.code, defCharset: entry.defCharset } : null;
};

// Where the change dialog starts for a tab of `language` in `charSet`;
// `sets` are the sets the dialog offers (the one-byte ones by default).
const changeDialogStart = (list, language, charSet, sets) => {
  const named = Array.isArray(list) ? list : [];
  let at = named.findIndex((e) => isObject(e) && e.code === language && e.defCharset === charSet);
  if (at < 0) at = named.findIndex((e) => isObject(e) && e.code === language);
  const set = (Array.isArray(sets) ? sets : SINGLE_BYTE_CHARSETS).includes(charSet) ? charSet : 'Iso8859_1';
  return at < 0 ? { value: 'other', typed: typeof language === 'string' ? language : '', charSet: set } : { value: String(at), typed: '', charSet: set };
};

// A new queue of channel changes with this one; going back to the disc's
// own pair is no change at all.
const withChange = (changed, sourceIndex, code, charSet, onDisc) => {
  const next = { ...(isObject(changed) ? changed : {}) };
  const disc = isObject(onDisc) ? onDisc : {};
  if (disc.language === code && disc.charSet === charSet) delete next[sourceIndex];
  else next[sourceIndex] = { language: code, charSet };
  return next;
};

// The queued changes as plan edits, channels ascending: they come first in
// a plan, before removals shift the channel numbers.
const changeOps = (changed) =>
  Object.keys(isObject(changed) ? changed : {})
    .filter(isChannel)
    .map(Number)
    .sort((a, b) => a - b)
    .map((locale) => ({ op: 'SetLocaleHeader', locale, language: changed[locale].language, char_set: changed[locale].charSet }));

// {was, becomes} per header edit with a named set whose channel is on the
// disc; the repair that derives the set gives no line.
const changeLines = (edits, onDisc) => {
  const disc = Array.isArray(onDisc) ? onDisc : [];
  return (Array.isArray(edits) ? edits : [])
    .filter((e) => isObject(e) && e.op === 'SetLocaleHeader' && typeof e.char_set === 'string' && isObject(disc[e.locale]))
    .map((e) => ({
      was: { language: disc[e.locale].language, charSet: disc[e.locale].charSet },
      becomes: { language: e.language, charSet: e.char_set },
    }));
};

export { ISO639_1, NOT_WRITTEN, ADD_LANGUAGES, ALL_CHARSETS, SINGLE_BYTE_CHARSETS, typedCode, isIso6391, isNotWritten, newChannelProblem, problemKey, changeCharsets, localeChangeProblem, defaultCharset, chosenLanguage, changeDialogStart, withChange, changeOps, changeLines };
