// The engine's answer about the text channels a plan's staged channel
// edits leave (the bridge's plan_channels): which edits of a plan that
// answer depends on, and how it is read. Pure functions.

import { isObject } from '../shared/is-object.js';

const list = (v) => (Array.isArray(v) ? v : []);

// The edits that change which channels there are and where text lands:
// the answer is asked again only when these change, never on a key.
const CHANNEL_OPS = ['SetLocaleHeader', 'AddLocale', 'RemoveLocale', 'EnsureAreaTextChannels', 'NormalizeEmptyTextChannels'];
const channelEdits = (edits) => list(edits).filter((e) => isObject(e) && CHANNEL_OPS.includes(e.op));
const channelKey = (isoPath, edits) => JSON.stringify([String(isoPath), channelEdits(edits)]);

// Where disc channel `locale`'s text lands in `area`: {index, language,
// charSet} of that area channel, {index: null, refusal} when the engine
// places it nowhere, or null when the answer does not tell.
const landing = (answer, locale, area) => {
  const a = isObject(answer) ? list(answer.areas)[area] : null;
  const at = isObject(a) ? list(a.landing)[locale] : null;
  if (!isObject(at)) return null;
  if (!Number.isInteger(at.channel)) return { index: null, refusal: isObject(at.refusal) ? at.refusal : null };
  const pair = list(a.channels)[at.channel];
  return { index: at.channel, language: isObject(pair) ? pair.language : null, charSet: isObject(pair) ? pair.charSet : null };
};

// The text edits of a plan the engine would write into no channel of their
// area: [{locale, area}] once per language and area. Only an area that
// lacks the language counts; one whose channel cannot be told among
// several is asked about instead. A cleared value writes nothing.
const TEXT_OPS = ['SetTrackField', 'SetTrackPhonetic', 'SetAreaTextField'];
const unplacedTexts = (edits, answer) => {
  const out = [];
  for (const e of list(edits)) {
    if (!isObject(e) || !TEXT_OPS.includes(e.op) || !Number.isInteger(e.area) || !Number.isInteger(e.locale)) continue;
    if (typeof e.value !== 'string' || e.value === '') continue;
    const at = landing(answer, e.locale, e.area);
    if (!at || at.index !== null || !at.refusal || at.refusal.kind !== 'AreaLacksLanguage') continue;
    if (!out.some((o) => o.locale === e.locale && o.area === e.area)) out.push({ locale: e.locale, area: e.area });
  }
  return out;
};

export { CHANNEL_OPS, channelEdits, channelKey, landing, unplacedTexts };
