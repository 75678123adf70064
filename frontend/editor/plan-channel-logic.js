// The text channels a plan writes: the texts it writes in one, how the
// detector's verdict on them is read, and the plan renumbered for a disc brought to standard with text already typed. Pure
// functions.

import { isObject } from '../shared/is-object.js';
import { MASTER_FIELDS } from '../shared/edit-plan-logic.js';


const acList = (v) => (Array.isArray(v) ? v : []);

// The text values a plan writes in one channel (every channel when it
// names none or writes nothing there), non-empty, each once, in plan
// order: what the character-set detection judges and what a created
// channel receives.
const PLAN_TEXT_OPS = ['SetMasterTextField', 'SetMasterTextPhonetic', 'SetAreaTextField', 'SetTrackField', 'SetTrackPhonetic'];
const planLocaleTexts = (plan, localeFilter) => {
  const edits = acList(isObject(plan) ? plan.edits : null).filter((e) => isObject(e) && PLAN_TEXT_OPS.includes(e.op) && typeof e.value === 'string' && e.value !== '');
  const of = (keep) => [...new Set(edits.filter(keep).map((e) => e.value))];
  const mine = Number.isInteger(localeFilter) ? of((e) => e.locale === localeFilter) : [];
  return mine.length > 0 ? mine : of(() => true);
};

// The detector's verdict on a channel's texts. Together they may fit no
// set though no text mixes scripts (a Cyrillic title beside an accented
// Latin one), so a joined refusal is settled by each text's own verdict
// (`each`, one per text in order): the first text in a script no set
// holds, whose card transliterates it; else the first text no set holds
// by itself, with its own reason; else every text fits a set of its own
// and only together they fit none (`textsApart`).
const judgedTexts = (joined, each) => {
  const verdicts = acList(each).filter(isObject);
  if (!isObject(joined) || !joined.noSingleCharset || verdicts.length < 2) return joined;
  return verdicts.find((v) => v.unsupportedScript) || verdicts.find((v) => v.noSingleCharset) || { ...joined, textsApart: true };
};

// Bringing a disc to standard with text already typed: normalising
// removes every declared language, so the languages text was typed in are
// declared again and every edit is renumbered; null when the numbering
// cannot be worked out.
const NORMALIZE_TEXT_OPS = ['SetMasterTextField', 'SetMasterTextPhonetic', 'SetTrackField', 'SetTrackPhonetic', 'SetAreaTextField'];
const planForNormalizing = (edits, locales) => {
  const all = acList(edits);
  const disc = acList(locales);
  const n = disc.length;
  if (all.some((e) => isObject(e) && 'area_locale' in e)) return null;
  const numbered = (e) => isObject(e) && typeof e.locale === 'number' && Number.isInteger(e.locale);
  const typed = [...new Set(all.filter((e) => numbered(e) && NORMALIZE_TEXT_OPS.includes(e.op) && e.locale < n && e.locale >= 0).map((e) => e.locale))].sort((a, b) => a - b);
  const unplaced = all.some(
    (e) => numbered(e) && e.locale < n && !['SetLocaleHeader', 'RemoveLocale', 'NormalizeEmptyTextChannels'].includes(e.op) && !typed.includes(e.locale),
  );
  if (unplaced) return null;
  const out = [{ op: 'NormalizeEmptyTextChannels' }];
  for (const i of typed) {
    let language = isObject(disc[i]) ? disc[i].language : undefined;
    let charSet = isObject(disc[i]) ? disc[i].charSet : undefined;
    for (const e of all) {
      if (!isObject(e) || e.op !== 'SetLocaleHeader' || e.locale !== i) continue;
      if (e.language !== null && e.language !== undefined && e.language !== '') language = e.language;
      if (e.char_set !== null && e.char_set !== undefined && e.char_set !== '') charSet = e.char_set;
    }
    out.push({ op: 'AddLocale', language, char_set: charSet });
  }
  for (const e of all) {
    if (!isObject(e) || e.op === 'NormalizeEmptyTextChannels') continue;
    if ((e.op === 'SetLocaleHeader' || e.op === 'RemoveLocale') && numbered(e) && e.locale < n) continue;
    if (!numbered(e)) {
      out.push(e);
      continue;
    }
    const locale = e.locale < n ? typed.indexOf(e.locale) : typed.length + (e.locale - n);
    out.push({ ...e, locale });
  }
  return out;
};

// A channel the save creates needs an album or disc text of its own, or
// the engine refuses the whole language. When what moves into it
// (`typedMaster`, the master texts typed for it) has none, it takes the
// first album or disc text of the disc's first channel (`firstMaster`, in
// `firstSet`) that its own set (`targetSet`) surely holds: printable ASCII
// fits every set (a double-byte one stores it full width), Latin-1 fits
// ISO 8859-1 from a one-byte set, anything fits the same set. Returns
// {field, key, value}, or null when nothing is needed or nothing fits.
const ONE_BYTE = ['Iso646', 'Iso8859_1', 'Iso8859_1Esc'];
const LATIN_1 = ['Iso8859_1', 'Iso8859_1Esc'];
const surelyHolds = (value, fromSet, toSet) => {
  if (fromSet === toSet) return true;
  const codes = [...value].map((ch) => ch.codePointAt(0));
  if (codes.every((c) => c >= 0x20 && c <= 0x7e)) return true;
  return LATIN_1.includes(toSet) && ONE_BYTE.includes(fromSet) && codes.every((c) => c >= 0x20 && c <= 0xff && (c <= 0x7e || c >= 0xa0));
};
const discTextForNewChannel = (typedMaster, firstMaster, firstSet, targetSet) => {
  const typed = isObject(typedMaster) ? typedMaster : {};
  if (MASTER_FIELDS.some(([, key]) => typeof typed[key] === 'string' && typed[key] !== '')) return null;
  const first = isObject(firstMaster) ? firstMaster : {};
  for (const [field, key] of MASTER_FIELDS) {
    const value = first[key];
    if (typeof value === 'string' && value !== '' && surelyHolds(value, firstSet, targetSet)) return { field, key, value };
  }
  return null;
};

// The channel a detected set is created as for the tab the text was typed
// under (`tab`: {language, charSet}), among the working tabs (`tabs`): a
// set of one script (kana, hangul, Chinese) names its language; a Latin set
// says nothing of the language, so the tab's own language stands when the
// tab is itself in a Latin set, while under a tab of a double-byte set
// (whose language says nothing of Latin text) the text goes to the tab whose
// set holds it (`existing`), and with none the language is asked (`language`
// null). The command line's rule is the library's
// (orvisk/online/import_channel.hpp); tests/data/rules/import_channel.json
// holds cases both answer alike. `same` tells that the tab already is that
// channel, and the refusal concerns the area channel its text lands in, not
// the tab.
const LATIN_SETS = ['Iso646', 'Iso8859_1', 'Iso8859_1Esc'];
const holdsLatin = (have, need) => have === need || (need === 'Iso646' && LATIN_SETS.includes(have)) || (need === 'Iso8859_1' && have === 'Iso8859_1Esc');
const twoLetters = (l) => (typeof l === 'string' && /^[a-z]{2}$/i.test(l) ? l.toLowerCase() : null);
const detectedChannel = (found, tab, tabs) => {
  const charSet = isObject(found) ? found.charset : null;
  const tabLanguage = isObject(tab) ? twoLetters(tab.language) : null;
  const detected = isObject(found) && typeof found.language === 'string' ? found.language : '';
  const latin = LATIN_SETS.includes(charSet);
  if (latin && tabLanguage && isObject(tab) && !LATIN_SETS.includes(tab.charSet) && tab.charSet) {
    const home = acList(tabs).find((w) => isObject(w) && twoLetters(w.language) && holdsLatin(w.charSet, charSet));
    if (home) return { language: twoLetters(home.language), charSet: home.charSet, same: false, existing: true };
    return { language: null, charSet, same: false, existing: false };
  }
  const tabLatin = isObject(tab) && LATIN_SETS.includes(tab.charSet);
  const language = latin && tabLanguage && tabLatin ? tabLanguage : detected;
  const same = Boolean(tabLanguage) && tabLanguage === language && isObject(tab) && tab.charSet === charSet;
  return { language, charSet, same, existing: false };
};

export { planLocaleTexts, judgedTexts, planForNormalizing, discTextForNewChannel, detectedChannel };
