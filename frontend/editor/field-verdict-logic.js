// What the editor's fields beside the channel texts say, read from what was
// typed (the store) against the disc's record: for each field whether it
// differs from the disc and whether it holds a value the disc cannot take,
// which problem lines show, and whether these fields let Save open. A box
// nobody typed in shows the disc's own value. Pure functions of their
// arguments.

import * as DiscFieldsLogic from './disc-fields-logic.js';
import * as GenreLogic from './genre-logic.js';
import * as IsrcLogic from './isrc-logic.js';
import { isObject } from '../shared/is-object.js';
import * as TrackNumberLogic from '../shared/track-number-logic.js';
import * as WebLinkLogic from '../shared/weblink-logic.js';

const text = (v) => (v === null || v === undefined ? '' : String(v));
const shownPart = (n) => (Number(n) > 0 ? String(n) : '');
const hasOwn = (map, key) => isObject(map) && Object.prototype.hasOwnProperty.call(map, key);
const codeNumber = (v) => Number(v) || 0;
const sameCode = (a, b) => codeNumber(a && a.table) === codeNumber(b && b.table) && codeNumber(a && a.index) === codeNumber(b && b.index);

const GENRE_KEYS = ['albumGenre', 'discGenre'];

// The genre codes a scope's lists show: as typed, else the disc's slots in
// use (at most four), in their order.
const genreListShown = (editable, discTyped, key) => {
  const typed = isObject(discTyped) ? discTyped[key] : undefined;
  if (Array.isArray(typed)) return typed;
  const slots = isObject(editable) && Array.isArray(editable[key]) ? editable[key] : [];
  return slots.slice(0, GenreLogic.MAX_GENRES).filter((slot) => GenreLogic.classifyGenreSlot(slot) !== 'unused');
};

// What every disc-level box shows: the text typed into it, else the disc's
// (an empty date or set part for 0); the genre scopes as lists of codes.
const discValuesShown = (editable, discTyped) => {
  const ed = isObject(editable) ? editable : {};
  const typed = isObject(discTyped) ? discTyped : {};
  const date = isObject(ed.date) ? ed.date : {};
  const set = isObject(ed.albumSet) ? ed.albumSet : {};
  const or = (key, onDisc) => (typed[key] !== undefined ? typed[key] : onDisc);
  return {
    albumCatalog: or('albumCatalog', text(ed.albumCatalog)),
    discCatalog: or('discCatalog', text(ed.discCatalog)),
    discWeblink: or('discWeblink', text(ed.discWeblink)),
    year: or('year', shownPart(date.year)),
    month: or('month', shownPart(date.month)),
    day: or('day', shownPart(date.day)),
    setSequence: or('setSequence', shownPart(set.sequence)),
    setSize: or('setSize', shownPart(set.size)),
    albumGenre: genreListShown(ed, typed, 'albumGenre'),
    discGenre: genreListShown(ed, typed, 'discGenre'),
  };
};

const storedTrack = (editable, area, track) => {
  const tracks = isObject(editable) && Array.isArray(editable.tracks) && Array.isArray(editable.tracks[area]) ? editable.tracks[area] : [];
  return isObject(tracks[track]) ? tracks[track] : null;
};

const storedTrackLink = (editable, area, track) => {
  const links = isObject(editable) && Array.isArray(editable.trackWeblinks) && Array.isArray(editable.trackWeblinks[area]) ? editable.trackWeblinks[area] : [];
  return text(links[track]);
};

// What a track's genre list, ISRC box and web link box show: as typed
// (`capture`, the area's entry of the typed genres, ISRCs and links), else
// the disc's.
const trackFieldsShown = (editable, capture, area, track) => {
  const stored = storedTrack(editable, area, track) || {};
  const gi = isObject(capture) ? capture : {};
  const storedGenre = isObject(stored.genre) ? stored.genre : { table: 0, index: 0 };
  return {
    genre: hasOwn(gi.genre, track) ? gi.genre[track] : { table: codeNumber(storedGenre.table), index: codeNumber(storedGenre.index) },
    isrc: hasOwn(gi.isrc, track) ? text(gi.isrc[track]) : text(stored.isrc),
    weblink: hasOwn(gi.weblink, track) ? text(gi.weblink[track]) : storedTrackLink(editable, area, track),
  };
};

const discTrackOffset = (editable, area) => {
  const areas = isObject(editable) && Array.isArray(editable.areas) ? editable.areas : [];
  return isObject(areas[area]) ? areas[area].trackOffset : 0;
};

// Each area's track number offset on the disc, in area order.
const trackOffsetBaseline = (editable) => (isObject(editable) && Array.isArray(editable.areas) ? editable.areas : []).map((a) => (isObject(a) ? a.trackOffset : 0));

// The verdict of the fields beside the channel texts. `typed` holds what the
// store keeps of them: {discTyped, giByArea, trackOffsetByArea} and `area`,
// the area on screen, whose track rows and offset box are judged.
// Answers {values, disc, tracks, trackOffset, problems, saveOpen}: `values`
// what the disc-level boxes show; `disc[key]` and `tracks[track][kind]`
// (genre, isrc, weblink; the web link only on a disc that has links) each
// {modified, invalid}; `trackOffset` {value, modified, invalid};
// `problems` {discWeblink, date, albumSet, trackOffset, trackWeblinks: the
// tracks whose link line shows}.
const fieldsVerdict = (editable, typed) => {
  const ed = isObject(editable) ? editable : {};
  const now = isObject(typed) ? typed : {};
  const area = Number(now.area) || 0;
  const giByArea = isObject(now.giByArea) ? now.giByArea : {};
  const offsets = isObject(now.trackOffsetByArea) ? now.trackOffsetByArea : {};
  const links = DiscFieldsLogic.discSupportsV13(ed);
  const known = WebLinkLogic.webLinksOnDisc(ed);
  const linkFault = (value) => WebLinkLogic.typedWebLinkFault(value.trim(), known) !== null;
  const values = discValuesShown(ed, now.discTyped);
  const disc = {};

  for (const key of ['albumCatalog', 'discCatalog', 'discWeblink']) disc[key] = { modified: text(values[key]).trim() !== text(ed[key]).trim(), invalid: false };
  const discLinkBad = links && linkFault(text(values.discWeblink));
  disc.discWeblink.invalid = discLinkBad;

  const date = DiscFieldsLogic.dateVerdict(values, ed);
  const onDiscDate = isObject(ed.date) ? ed.date : {};
  for (const key of ['year', 'month', 'day']) disc[key] = { modified: DiscFieldsLogic.boxNumber(values[key]) !== codeNumber(onDiscDate[key]), invalid: !date[key] };
  const setOk = DiscFieldsLogic.albumSetOk(values, ed);
  const onDiscSet = isObject(ed.albumSet) ? ed.albumSet : {};
  disc.setSequence = { modified: DiscFieldsLogic.boxNumber(values.setSequence) !== codeNumber(onDiscSet.sequence), invalid: !setOk };
  disc.setSize = { modified: DiscFieldsLogic.boxNumber(values.setSize) !== codeNumber(onDiscSet.size), invalid: !setOk };
  for (const key of GENRE_KEYS) {
    const shown = GenreLogic.genre4(values[key]);
    disc[key] = { modified: GenreLogic.genre4(ed[key]).some((g, i) => !sameCode(g, shown[i])), invalid: false };
  }

  const capture = giByArea[area];
  const onDisc = Array.isArray(ed.tracks) && Array.isArray(ed.tracks[area]) ? ed.tracks[area] : [];
  const tracks = [];
  const trackWeblinks = [];
  onDisc.forEach((row, track) => {
    if (!isObject(row)) return;
    const shown = trackFieldsShown(ed, capture, area, track);
    const stored = storedTrack(ed, area, track);
    const verdict = {
      genre: { modified: !sameCode(shown.genre, stored.genre), invalid: false },
      isrc: { modified: IsrcLogic.normalizeIsrc(shown.isrc) !== text(stored.isrc), invalid: false },
    };
    if (links) {
      const bad = linkFault(shown.weblink);
      verdict.weblink = { modified: shown.weblink.trim() !== storedTrackLink(ed, area, track), invalid: bad };
      if (bad) trackWeblinks.push(track);
    }
    tracks[track] = verdict;
  });
  const otherLinksBad = links && WebLinkLogic.firstRefusedWebLink(WebLinkLogic.bufferedWebLinks(giByArea, area), known) !== null;

  const offsetShown = TrackNumberLogic.trackOffsetShown(offsets, area, discTrackOffset(ed, area));
  const trackOffset = {
    value: offsetShown,
    modified: TrackNumberLogic.trackOffsetOps({ [area]: offsets[area] }, trackOffsetBaseline(ed)).length > 0,
    invalid: TrackNumberLogic.parseTrackOffset(offsetShown) === null,
  };
  const offsetsOk = TrackNumberLogic.firstBadTrackOffset(offsets) === null;

  const linksOk = !discLinkBad && trackWeblinks.length === 0 && !otherLinksBad;
  return {
    values,
    disc,
    tracks,
    trackOffset,
    problems: { discWeblink: discLinkBad, date: !date.ok, albumSet: !setOk, trackOffset: trackOffset.invalid, trackWeblinks },
    saveOpen: date.ok && setOk && linksOk && offsetsOk,
  };
};

export { sameCode, genreListShown, discValuesShown, storedTrack, storedTrackLink, trackFieldsShown, trackOffsetBaseline, fieldsVerdict };
