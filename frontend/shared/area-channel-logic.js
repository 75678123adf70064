// Area channels of a save. The engine refuses a track or area text write
// when an area holds the tab's language in other character sets than the
// tab's: which area channel is meant cannot be told. The window asks,
// re-addresses the writes to the chosen area channel and remembers the
// answer; these rules read the refusal and move the writes. Pure functions.

import * as NewDiscLogic from './new-disc-logic.js';
import * as TrackNumberLogic from './track-number-logic.js';
import { isObject } from './is-object.js';


const acList = (v) => (Array.isArray(v) ? v : []);

// The question a refusal of kind AreaChannelAmbiguous asks, by the tabs
// that declare its language ("tabs") and the area channels that hold it
// ("candidates"): with at most one tab, which of several channels
// ("choice"); with several tabs and one channel, whose channel it is
// ("contested"); with several of both, which channel is whose ("perTab").
const areaChannelAsked = (refusal) => {
  if (!isObject(refusal) || refusal.kind !== 'AreaChannelAmbiguous' || !isObject(refusal.args)) return null;
  const a = refusal.args;
  const area = Number(a.area);
  const tabs = Number(a.tabs);
  if (!Number.isInteger(area) || !Number.isInteger(tabs)) return null;
  const channels = acList(a.candidates)
    .filter((c) => isObject(c) && Number.isInteger(c.channel) && Number.isInteger(c.charsetCode))
    .map((c) => ({ channel: c.channel, charset: c.charsetCode }));
  const language = acLanguageWord(a.language);
  if (tabs < 2) return channels.length < 2 ? null : { form: 'choice', area, language, channels };
  if (channels.length === 1) return { form: 'contested', area, language, tabs, channel: channels[0] };
  return channels.length < 2 ? null : { form: 'perTab', area, language, tabs, channels };
};
const areaChannelRefusal = (refusal) => {
  const asked = areaChannelAsked(refusal);
  return asked ? { area: asked.area, language: asked.language } : null;
};

// A language as the engine writes it: the two letters when both are
// printable, else the byte pair in brackets.
const acLanguageWord = (language) => {
  if (Array.isArray(language)) {
    const [a, b] = language.map((x) => Number(x) & 0xff);
    const printable = (c) => c >= 0x21 && c <= 0x7e;
    return printable(a) && printable(b) ? String.fromCharCode(a, b) : `[${a}, ${b}]`;
  }
  return String(language === null || language === undefined ? '' : language);
};
const acSamePair = (a, b) =>
  isObject(a) && isObject(b) && acLanguageWord(a.language).toLowerCase() === acLanguageWord(b.language).toLowerCase() && a.charSet === b.charSet;

const AC_TAB_WRITES = ['SetTrackField', 'SetTrackPhonetic', 'SetAreaTextField'];
const AC_LANGUAGE_OPS = ['AddLocale', 'RemoveLocale', 'SetLocaleHeader', 'NormalizeEmptyTextChannels'];
const acIsTabWrite = (e) => isObject(e) && AC_TAB_WRITES.includes(e.op);

const tabsWithoutTheirOwn = (locales, language, areaLocales) => {
  const out = [];
  acList(locales).forEach((l, i) => {
    if (!isObject(l) || acLanguageWord(l.language) !== language) return;
    if (Array.isArray(areaLocales) && areaLocales.slice(0, 8).some((a) => acSamePair(a, l))) return;
    out.push(i);
  });
  return out;
};

const areaLocalesOf = (areas, area, locales, edits) => {
  const a = acList(areas)[area];
  if (!isObject(a) || !Array.isArray(a.locales)) return undefined;
  const own = a.locales.slice(0, 8);
  const disc = acList(locales).slice(0, 8);
  const ensured = acList(edits).some((e) => isObject(e) && e.op === 'EnsureAreaTextChannels');
  const bearsTracks = typeof a.trackCount !== 'number' || a.trackCount > 0;
  return ensured && bearsTracks && own.length < disc.length ? [...own, ...disc.slice(own.length)] : own;
};

const areaChannelQuestion = (refusal, locales, edits, areas) => {
  const asked = areaChannelAsked(refusal);
  if (!asked) return null;
  const { form, ...found } = asked;
  const choice = form === 'choice' ? found : null;
  const contested = form === 'contested' ? found : null;
  const perTab = form === 'perTab' ? found : null;
  const tabs = tabsWithoutTheirOwn(locales, asked.language, areaLocalesOf(areas, asked.area, locales, edits));
  const writing = tabs.filter((t) => acList(edits).some((e) => acIsTabWrite(e) && e.area === asked.area && e.locale === t));
  if (writing.length === 0) return null;
  if (perTab) return { kind: 'perTab', perTab, tabs: writing };
  return choice ? { kind: 'choice', choice, tabs } : { kind: 'contested', contested, tabs };
};

// The question's sentence: "two" only when the engine counted two sets
// of the language on the disc (and, per tab, two channels in the area),
// however many tabs the answer will move.
const areaChannelBodyKey = (q) => {
  if (!isObject(q)) return null;
  if (q.kind === 'contested' && isObject(q.contested)) return q.contested.tabs === 2 ? 'areaChannel.bodyContested' : 'areaChannel.bodyContestedMany';
  if (q.kind === 'perTab' && isObject(q.perTab))
    return q.perTab.tabs === 2 && acList(q.perTab.channels).length === 2 ? 'areaChannel.bodyPerTab' : 'areaChannel.bodyPerTabMany';
  return q.kind === 'choice' ? 'areaChannel.body' : null;
};

const areaChannelPickKey = (area, language, tab) =>
  `${area}/${language}${tab === undefined || tab === null ? '' : `#${tab}`}`;
const planChangesLanguages = (edits) => acList(edits).some((e) => isObject(e) && AC_LANGUAGE_OPS.includes(e.op));
// After a save went through: a plan that renumbered the channels (a
// "bring to standard" included) leaves no remembered answer behind.
const areaChannelPicksAfterSave = (picks, edits) => (planChangesLanguages(edits) ? NewDiscLogic.areaChannelPickAfter(picks, 'languages') : picks);

const retargetToAreaChannel = (edits, area, channel, tabs) => {
  if (!Array.isArray(tabs)) return acList(edits).slice();
  return acList(edits).map((e) => {
    if (!acIsTabWrite(e) || e.area !== area || !tabs.includes(e.locale)) return e;
    if (e.op === 'SetAreaTextField') return { op: 'SetAreaTextFieldInAreaChannel', area, area_locale: channel, field: e.field, value: e.value };
    const op = e.op === 'SetTrackField' ? 'SetTrackFieldInAreaChannel' : 'SetTrackPhoneticInAreaChannel';
    return { op, area, track: e.track, area_locale: channel, field: e.field, value: e.value };
  });
};

const applyAreaChannelPicks = (edits, picks, locales, areas) => {
  let out = acList(edits).slice();
  if (planChangesLanguages(out) || !isObject(picks)) return out;
  for (const key of Object.keys(picks)) {
    const slash = key.indexOf('/');
    if (slash < 0) continue;
    const hash = key.indexOf('#', slash);
    const areaText = key.slice(0, slash);
    const language = key.slice(slash + 1, hash < 0 ? undefined : hash);
    const tabText = hash < 0 ? null : key.slice(hash + 1);
    if (!/^\d+$/.test(areaText) || (tabText !== null && !/^\d+$/.test(tabText))) continue;
    const area = Number(areaText);
    let tabs = tabsWithoutTheirOwn(locales, language, areaLocalesOf(areas, area, locales, out));
    if (tabText !== null) tabs = tabs.filter((t) => t === Number(tabText));
    out = retargetToAreaChannel(out, area, picks[key], tabs);
  }
  return out;
};

const AC_CHANNEL_WRITES = ['SetTrackFieldInAreaChannel', 'SetTrackPhoneticInAreaChannel', 'SetAreaTextFieldInAreaChannel'];

const areaChannelCollisions = (edits, before) => {
  const groups = new Map();
  const prior = acList(before);
  acList(edits).forEach((e, i) => {
    if (!isObject(e) || !AC_CHANNEL_WRITES.includes(e.op)) return;
    const track = e.op === 'SetAreaTextFieldInAreaChannel' ? undefined : e.track;
    const key = JSON.stringify([e.op, e.area, e.area_locale, track === undefined ? null : track, e.field]);
    if (!groups.has(key)) groups.set(key, { op: e.op, area: e.area, channel: e.area_locale, track, field: e.field, values: [], writes: [], known: true });
    const g = groups.get(key);
    if (!g.values.includes(e.value)) g.values.push(e.value);
    const was = prior[i];
    if (isObject(was) && was !== e && typeof was.locale === 'number') g.writes.push({ locale: was.locale, value: e.value });
    else g.known = false;
  });
  const out = [];
  for (const g of groups.values()) {
    if (g.values.length < 2) continue;
    const tabs = [];
    for (const w of g.writes) if (!tabs.some((t) => t.locale === w.locale)) tabs.push(w);
    out.push({ area: g.area, channel: g.channel, track: g.track, field: g.field, op: g.op, values: g.values, tabs: g.known && tabs.length > 1 ? tabs : null });
  }
  return out;
};

const areaChannelCollisionTabs = (hit, labels) => {
  if (!isObject(hit) || !Array.isArray(hit.tabs)) return null;
  const named = hit.tabs.map((t) => ({ label: acList(labels)[t.locale], value: t.value }));
  if (named.some((n) => typeof n.label !== 'string' || n.label === '')) return null;
  return new Set(named.map((n) => n.label)).size === named.length ? named : null;
};
const areaChannelCollisionWhyKey = (named) =>
  Array.isArray(named) && named.length === 2 ? 'save.areaChannelCollisionWhyTwo' : 'save.areaChannelCollisionWhyMany';

const AC_GENDER = { Title: 'n', Message: 'n', ExtraMessage: 'n', Description: 'n', Performer: 'm', Songwriter: 'm', Composer: 'm', Arranger: 'm', Copyright: 'pl' };
const areaChannelCollisionPlace = (hit, trackOffset) => {
  const h = isObject(hit) ? hit : {};
  const field = String(h.field || '');
  const phonetic = field.endsWith('Phonetic') || h.op === 'SetTrackPhoneticInAreaChannel' || h.op === 'SetTrackPhonetic';
  const base = field.replace(/Phonetic$/, '');
  const isArea = h.track === undefined || h.track === null;
  const labelKey = `${isArea ? 'area.' : 'track.'}${base.charAt(0).toLowerCase()}${base.slice(1)}${phonetic ? 'Ph' : ''}`;
  const gender = AC_GENDER[base] || 'n';
  if (isArea) return { key: 'save.areaChannelCollisionArea', labelKey, gender };
  return { key: 'save.areaChannelCollisionTrack', labelKey, gender, track: TrackNumberLogic.trackNumberOnDisc(Number(h.track) - 1, trackOffset) };
};

// A save that changes a tab's language and meets the refusal: the writes
// of that language to type again after a first save of the change alone.
const languageChangeSaveSteps = (refusal, locales, edits, trackOffsetOf) => {
  const asked = areaChannelRefusal(refusal);
  if (!asked) return null;
  const headers = acList(edits).filter((e) => isObject(e) && e.op === 'SetLocaleHeader' && typeof e.locale === 'number');
  const changedTabs = [...new Set(headers.map((e) => e.locale))];
  if (changedTabs.length === 0) return null;
  const tabs = new Set(tabsWithoutTheirOwn(locales, asked.language, undefined));
  for (const e of headers) if (acLanguageWord(e.language).toLowerCase() === asked.language.toLowerCase()) tabs.add(e.locale);
  const groups = [];
  const areas = new Set();
  for (const e of acList(edits)) {
    if (!acIsTabWrite(e) || !tabs.has(e.locale)) continue;
    const offset = typeof trackOffsetOf === 'function' ? trackOffsetOf(e.area) : 0;
    const place = areaChannelCollisionPlace({ op: e.op, field: e.field, track: e.op === 'SetAreaTextField' ? undefined : e.track }, offset);
    let group = groups.find((g) => g.tab === e.locale);
    if (!group) groups.push((group = { tab: e.locale, items: [] }));
    group.items.push({ area: e.area, labelKey: place.labelKey, track: place.track, value: typeof e.value === 'string' ? e.value : '' });
    areas.add(e.area);
  }
  if (groups.length === 0) return null;
  return { changedTabs, areas: [...areas].sort((a, b) => a - b), groups };
};

export { areaChannelAsked, areaChannelRefusal, areaChannelQuestion, areaChannelBodyKey, tabsWithoutTheirOwn, areaLocalesOf, areaChannelPickKey, planChangesLanguages, areaChannelPicksAfterSave, applyAreaChannelPicks, retargetToAreaChannel, areaChannelCollisions, areaChannelCollisionTabs, areaChannelCollisionWhyKey, areaChannelCollisionPlace, languageChangeSaveSteps };
