// Which disc an answer belongs to. Every asynchronous result is applied only
// while the disc it started on is still open. Paths are compared exactly as
// the file system names them: Linux names are case-sensitive and "\" is an
// ordinary character, so folding either would take one file for another.

import { isObject } from './is-object.js';

const normPath = (p) => (p === null || p === undefined ? '' : String(p));

const samePath = (a, b) => {
  const x = normPath(a);
  const y = normPath(b);
  return x !== '' && y !== '' && x === y;
};

const stillSameDisc = (started, current) => samePath(started, current);

// The three fields of the open disc, always replaced together.
const openedDisc = (path, album, editable) => ({ isoPath: path, album, editable });

// The worklist with every row naming the fresh row's file replaced by it;
// nothing added, dropped or moved. A missing or path-less fresh row leaves
// the list as it is.
const withRefreshedEntry = (entries, fresh) => {
  const rows = Array.isArray(entries) ? entries : [];
  if (fresh === null || typeof fresh !== 'object' || normPath(fresh.path) === '') return rows;
  return rows.map((e) => (e && samePath(e.path, fresh.path) ? fresh : e));
};

// ---- text channels ----

const list = (v) => (Array.isArray(v) ? v : []);
const lettersOf = (language) =>
  Array.isArray(language) ? String.fromCharCode(...language.map((b) => Number(b) & 0xff)) : String(language || '');
const samePair = (a, language, charSet) =>
  isObject(a) && String(a.language || '').toLowerCase() === String(language || '').toLowerCase() && a.charSet === charSet;
const sameLanguage = (a, language) => isObject(a) && String(a.language || '').toLowerCase() === String(language || '').toLowerCase();

// The channels as they will stand after the staged changes: on-disc ones in
// order (a staged change shows its new pair but keeps its place), minus the
// staged removals, then the staged additions.
const workingLocaleEntries = (locales, ops) => {
  const o = isObject(ops) ? ops : {};
  const removed = new Set(list(o.removed));
  const changed = isObject(o.changed) ? o.changed : {};
  const out = [];
  list(locales).forEach((l, i) => {
    if (removed.has(i)) return;
    const c = changed[i];
    out.push({ sourceIndex: i, language: c ? c.language : l.language, charSet: c ? c.charSet : l.charSet });
  });
  for (const a of list(o.added)) out.push({ sourceIndex: null, language: lettersOf(a.language), charSet: a.charSet });
  return out;
};

// The area channel holding a disc channel's text, found by its on-disc pair,
// as the engine finds it; null when the area has none it can tell.
const areaChannelIndex = (areaLocales, language, charSet, discIndex, discLocales) => {
  const area = list(areaLocales);
  if (area.length === 0) return discIndex;
  const disc = list(discLocales).slice(0, 8);
  const own = area.slice(0, 8);
  const discCopies = disc.map((l, i) => (samePair(l, language, charSet) ? i : -1)).filter((i) => i >= 0);
  const areaCopies = own.map((l, i) => (samePair(l, language, charSet) ? i : -1)).filter((i) => i >= 0);
  if (discCopies.length >= 2 && areaCopies.length >= 1) {
    const place = discCopies.filter((i) => i < discIndex).length;
    return place < areaCopies.length ? areaCopies[place] : null;
  }
  if (areaCopies.length > 0) return areaCopies[0];
  const ofLanguage = own.map((l, i) => (sameLanguage(l, language) ? i : -1)).filter((i) => i >= 0);
  if (ofLanguage.length === 0) return null;
  // An area channel whose pair some tab of the disc names is that tab's.
  const discSets = disc.filter((l) => sameLanguage(l, language)).map((l) => l.charSet);
  const free = ofLanguage.filter((i) => !discSets.includes(own[i].charSet));
  if (free.length !== 1) return null;
  const lacking = disc.filter((l) => sameLanguage(l, language) && !own.some((a) => samePair(a, l.language, l.charSet)));
  return lacking.length <= 1 ? free[0] : null;
};

// An online lookup belongs to the disc it started on: its release is never
// applied to another.
const lookupBoundTo = (isoPath) => ({ discogsIso: isoPath });
const lookupStillForOpenDisc = (state) => state !== null && typeof state === 'object' && samePath(state.discogsIso, state.isoPath);


// ---- channel actions of the editor ----

// The disc's character-set code of each set by its wire name.
const CHARSET_CODES = Object.freeze({ Iso646: 1, Iso8859_1: 2, RisShiftJis: 3, KscKorean: 4, GbChinese: 5, Big5: 6, Iso8859_1Esc: 7 });
// An unknown name is "cannot tell", never a match.
const charsetCode = (wire) => (Object.prototype.hasOwnProperty.call(CHARSET_CODES, wire) ? CHARSET_CODES[wire] : null);

// The first area in which the disc channel `discIndex` would be left as
// the only channel once the other staged removals are done; null for none.
const soleAreaOfLocale = (areas, discLocales, discIndex, removed) => {
  const disc = list(discLocales);
  const own = disc[discIndex];
  if (!isObject(own)) return null;
  const channelOf = (area, i) => (isObject(disc[i]) ? areaChannelIndex(area, disc[i].language, disc[i].charSet, i, disc) : null);
  for (const [index, a] of list(areas).entries()) {
    const area = isObject(a) ? list(a.locales).slice(0, 8) : [];
    if (area.length === 0) continue;
    const mine = channelOf(area, discIndex);
    if (mine === null) continue;
    const gone = new Set();
    for (const r of list(removed)) {
      if (r === discIndex) continue;
      const ch = channelOf(area, r);
      if (ch !== null && ch !== mine) gone.add(ch);
    }
    if (area.length - gone.size === 1) return index;
  }
  return null;
};

const FITS_CHECK = 'text_channels.text_fits_declared_charset';
const AREA_CHANNEL_LINE = /area \d+'s text channel \d+ declares Character_Set_Code/;
// The check id rides in every line whatever the interface language.
const discChannelLines = (failedChecks) =>
  list(failedChecks).filter((l) => typeof l === 'string' && l.includes(FITS_CHECK) && !AREA_CHANNEL_LINE.test(l));
const charsetRepairOffered = (failedChecks) => discChannelLines(failedChecks).length > 0;
const failedChecksBodyKey = (failedChecks) => (charsetRepairOffered(failedChecks) ? 'conf.failedBodyCharset' : 'conf.failedBody');
// The panel's failed-checks block: its heading only when failed checks are
// all that is wrong; the pointer at the correction also on a disc shown as
// repairable or broken, since "Bring to standard" does not fix the set.
const failedChecksBlock = (state, failedChecks) => {
  if (state === 'checksFailed') return { heading: true, bodyKey: failedChecksBodyKey(failedChecks) };
  return charsetRepairOffered(failedChecks) ? { heading: false, bodyKey: 'conf.failedBodyCharset' } : null;
};

// The channel the correction acts on: the one the failing line names, else
// the selected tab when it is on the disc.
const charsetRepairTarget = (failedChecks, tabs, selectedTab) => {
  const [line] = discChannelLines(failedChecks);
  if (line === undefined) return null;
  const m = /text channel (\d+) declares Character_Set_Code/.exec(line.slice(line.indexOf(FITS_CHECK) + FITS_CHECK.length));
  const entries = list(tabs);
  if (m && Number(m[1]) >= 1) {
    const sourceIndex = Number(m[1]) - 1;
    return { sourceIndex, tab: entries.findIndex((e) => isObject(e) && e.sourceIndex === sourceIndex) };
  }
  const sel = entries[selectedTab];
  if (!isObject(sel) || sel.sourceIndex === null || sel.sourceIndex === undefined) return null;
  return { sourceIndex: sel.sourceIndex, tab: selectedTab };
};

// The correction dialog's languages: the named ones, with a channel's own
// code that is not among them put first and chosen.
const fixCharsetLanguageChoices = (addLanguages, onDiscLanguage) => {
  const named = list(addLanguages).map((l) => ({ label: l.label, code: l.code }));
  const code = typeof onDiscLanguage === 'string' ? onDiscLanguage : lettersOf(onDiscLanguage);
  if (code === '') return { options: named, selected: 0 };
  const at = named.findIndex((l) => l.code === code);
  if (at >= 0) return { options: named, selected: at };
  return { options: [{ label: code, code }, ...named], selected: 0 };
};

// Two languages may share a set, so equal codes prove nothing; only a
// known difference rules the selected tab out.
const repairMayActOnSelectedLocale = (wire, code) => {
  const mine = charsetCode(wire);
  const theirs = Number.isInteger(code) ? code : null;
  return mine === null || theirs === null || mine === theirs;
};
// `named`: the channel (plan index) the refusal names, or null.
const repairTargetsSelectedTab = (named, selectedPlanIndex, selectedCharSet, refusalCode) => {
  if (Number.isInteger(named) && Number.isInteger(selectedPlanIndex)) return named === selectedPlanIndex;
  return repairMayActOnSelectedLocale(selectedCharSet, refusalCode);
};

export { lookupBoundTo, lookupStillForOpenDisc, normPath, samePath, stillSameDisc, openedDisc, withRefreshedEntry, workingLocaleEntries, areaChannelIndex, lettersOf, CHARSET_CODES, charsetCode, soleAreaOfLocale, charsetRepairOffered, failedChecksBodyKey, failedChecksBlock, charsetRepairTarget, fixCharsetLanguageChoices, repairMayActOnSelectedLocale, repairTargetsSelectedTab };
