// The online lookup's rules: what a search goes by, how the hit list is
// ordered and labelled, which addresses a release may hand the window, how
// a release's texts are cleaned before they reach the editor, and what the
// review offers. Pure functions of their arguments.

import { isObject } from '../shared/is-object.js';
import { shown } from '../shared/visible-text-logic.js';

const text = (v) => (v === null || v === undefined ? '' : String(v));

const SOURCES = ['discogs', 'musicbrainz'];
const isSource = (s) => SOURCES.includes(s);
const sourceLabel = (s) => (s === 'musicbrainz' ? 'MusicBrainz' : 'Discogs');
// Discogs needs the person's token; MusicBrainz none.
const needsToken = (source, settings) =>
  source !== 'musicbrainz' && !(isObject(settings) && text(settings.discogsToken).trim() !== '');
// On unless the setting is exactly false.
const trackCheckOn = (settings) => !(isObject(settings) && settings.blockTrackMismatch === false);

// The catalogue numbers of a search: an edited box goes first (the album's
// when both are), blanks and exact repeats dropped.
const searchCatalogs = (albumBox, discBox, baseline) => {
  const a = text(albumBox).trim();
  const d = text(discBox).trim();
  const loaded = isObject(baseline);
  const aEdited = loaded && a !== text(baseline.albumCatalog).trim();
  const dEdited = loaded && d !== text(baseline.discCatalog).trim();
  const order = !aEdited && dEdited ? [d, a] : [a, d];
  const out = [];
  for (const c of order) if (c !== '' && !out.includes(c)) out.push(c);
  return out;
};

// Tier 0 a catalogue match, 1 an SACD pressing, 2 the disc's year, 3 the rest.
const hitTier = (hit, discYear) => {
  if (hit.catalogMatch) return 0;
  if (hit.sacdMatch) return 1;
  const y = Number(discYear) || 0;
  if (y !== 0 && Number(hit.year) === y) return 2;
  return 3;
};
const orderHits = (hits, discYear) =>
  (Array.isArray(hits) ? hits : [])
    .map((h, i) => ({ h, i, tier: hitTier(h, discYear) }))
    .sort((x, y) => x.tier - y.tier || x.i - y.i)
    .map((x) => x.h);
const hitBadgeKey = (hit) => (hit.catalogMatch ? 'counter.catalogMatch' : hit.sacdMatch ? 'counter.sacdMatch' : null);
// The second line of a hit: [text, isTheDiscsYear] pieces; the year is left out when 0.
const hitDetailParts = (hit, discYear) => {
  const parts = [];
  const y = Number(hit.year) || 0;
  if (y !== 0) parts.push([String(y), y === (Number(discYear) || 0)]);
  for (const k of ['catalog', 'format', 'country']) if (text(hit[k]).trim() !== '') parts.push([shown(text(hit[k])), false]);
  return parts;
};

// A cover address the window may hand the cover command: https on a
// Discogs host or on the Cover Art Archive, else the empty string.
const DISCOGS_COVER = /^https:\/\/[a-z0-9.-]+\.discogs\.com\//i;
const CAA_COVER = /^https:\/\/coverartarchive\.org\//i;
const safeCoverUrl = (u) => (typeof u === 'string' && (DISCOGS_COVER.test(u) || CAA_COVER.test(u)) ? u : '');

const isMostlyCyrillic = (s) => {
  const letters = [...text(s)].filter((c) => /\p{L}/u.test(c));
  const cyrillic = letters.filter((c) => c >= '\u0400' && c <= '\u04FF').length;
  return letters.length > 0 && cyrillic * 2 > letters.length;
};

/** @type {Array<[RegExp, string]>} */
const FOLDS = [
  [/\u2116/gu, 'No.'],
  [/[\u2010-\u2015\u2212]/gu, '-'],
  [/[\u2018\u2019\u201B\u2032]/gu, "'"],
  [/[\u201C-\u201F\u2033]/gu, '"'],
  [/\u2026/gu, '...'],
];
const cleanImportText = (s) => {
  if (typeof s !== 'string' || s === '') return s;
  let out = s;
  const at = out.indexOf(' = ');
  if (at > 0) {
    const left = out.slice(0, at);
    const right = out.slice(at + 3);
    if (isMostlyCyrillic(right) && !isMostlyCyrillic(left)) out = left;
  }
  for (const [from, to] of FOLDS) out = out.replace(from, to);
  return out;
};

// A release as it is imported: its artist and album name cleaned.
const cleanedRelease = (rel) => ({ ...rel, artist: cleanImportText(rel.artist), album: cleanImportText(rel.album) });

// A release's tracks as they are imported: the title and the credits
// cleaned, every other field kept.
const cleanedTracks = (tracks) =>
  (Array.isArray(tracks) ? tracks : []).map((tr) => {
    const out = { ...tr };
    for (const key of ['title', 'performer', 'songwriter', 'composer', 'arranger']) out[key] = cleanImportText(tr ? tr[key] : '');
    return out;
  });

// The cleaned title of each track of a release ('' where it has none),
// as the area matching compares them.
const releaseTitlesOf = (tracks) =>
  (Array.isArray(tracks) ? tracks : []).map((tr) => cleanImportText(tr && typeof tr.title === 'string' ? tr.title : '') || '');

const isCatalogClean = (s) => /^[\x20-\x7E]*$/.test(text(s));

// A release's country as the detection command takes it: the text the
// release gives, null when blank. The back end reads the region it names.
const importReleaseCountry = (rel) => {
  const c = text(isObject(rel) ? rel.country : '');
  return c.trim() === '' ? null : c;
};

// The credits an apply may fill: [release track key, editor field key].
const RELEASE_TRACK_CREDITS = [
  ['performer', 'performer'],
  ['songwriter', 'songwriter'],
  ['composer', 'composer'],
  ['arranger', 'arranger'],
];
const hasCredits = (rel) =>
  (isObject(rel) && Array.isArray(rel.discs) ? rel.discs : []).some((d) =>
    (Array.isArray(d.tracks) ? d.tracks : []).some((t) => RELEASE_TRACK_CREDITS.some(([k]) => text(t[k]) !== '')),
  );

// The review of a release of at most one disc: its track count n against
// the disc's m, whether the apply is blocked, and the warning keys in order.
const singleDiscReview = (n, m, checkOn, countBlocks) => {
  const blocked = n !== m && checkOn && countBlocks;
  const warnings = [];
  if (n !== m) warnings.push('discogs.lists');
  if (blocked) warnings.push('discogs.blockedSingle');
  else if (n > m) warnings.push('discogs.extraDropped');
  else if (n < m) warnings.push('discogs.slotsPast');
  return { blocked, warnings, reviewAfter: !blocked && n !== m };
};

// The text channel a release fills, by tab. `holds[i]`: whether tab i's
// sets (its disc set and its set in every area) hold every text of the
// release; `matched[i]`: how many of the disc's tracks in tab i match the
// release by title; `latin[i]`: whether every one of tab i's sets is a
// one-byte Latin set; `latinRelease`: whether the release is written in
// Latin letters (isLatinText). Among the tabs that hold the release, those
// whose titles match it best; of them, for a Latin release, the Latin tabs
// (a double-byte set stores Latin letters full width, over the text of its
// own script); of those the tab on screen, else the first. When no tab
// holds it, the tab on screen. The command line's rule is the library's
// (orvisk/online/import_channel.hpp); tests/data/rules/import_channel.json
// holds cases both must answer alike.
const importChannelDefault = (holds, matched, shown, latin = [], latinRelease = false) => {
  const h = Array.isArray(holds) ? holds : [];
  const m = Array.isArray(matched) ? matched : [];
  const l = Array.isArray(latin) ? latin : [];
  const score = (i) => (Number.isInteger(m[i]) ? m[i] : 0);
  const candidates = h.map((x, i) => (x === true ? i : -1)).filter((i) => i >= 0);
  if (candidates.length === 0) return shown;
  const best = Math.max(...candidates.map(score));
  let top = candidates.filter((i) => score(i) === best);
  if (latinRelease === true && top.some((i) => l[i] === true)) top = top.filter((i) => l[i] === true);
  return top.includes(shown) ? shown : top[0];
};

// Whether a text is written in Latin letters: every character one of
// ISO 8859-1's printable ones.
const isLatinText = (s) => [...text(s)].every((ch) => {
  const c = ch.codePointAt(0);
  return (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff);
});

// The one-byte Latin sets.
const LATIN_SETS = ['Iso646', 'Iso8859_1', 'Iso8859_1Esc'];
const isLatinSet = (set) => LATIN_SETS.includes(set);

// The disc buttons of a multi-disc release: enabled, and which is suggested.
const discButtons = (discs, m, ownNumber, enforced) =>
  (Array.isArray(discs) ? discs : []).map((d) => {
    const n = Array.isArray(d.tracks) ? d.tracks.length : 0;
    const enabled = !(enforced && n !== m);
    const suggested = enabled && (ownNumber >= 1 ? Number(d.number) === ownNumber : n === m);
    return { number: Number(d.number), n, enabled, suggested };
  });

export { SOURCES, isSource, sourceLabel, needsToken, trackCheckOn, searchCatalogs, hitTier, orderHits, hitBadgeKey, hitDetailParts, safeCoverUrl, isMostlyCyrillic, cleanImportText, cleanedRelease, cleanedTracks, releaseTitlesOf, isCatalogClean, importReleaseCountry, RELEASE_TRACK_CREDITS, hasCredits, singleDiscReview, importChannelDefault, isLatinText, isLatinSet, discButtons };
