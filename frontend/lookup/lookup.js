// Window code of the online lookup and the cover: the lookup bar (source,
// Find, the lookup field, Fetch, Get cover), the hit list, the review of a
// release, what of it goes where on the disc (the editor takes it in), and
// the cover box. Rules live
// in lookup-logic.js, match-logic.js and area-logic.js; every text a service
// sends is put into the page as text, never as markup.

import { applyRelease, offerTextChannel } from '../core/asks.js';
import { localeLabel } from '../core/channel-name.js';
import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, errorModal, showModal } from '../core/modal.js';
import { activeArea, coverShown, onNews, lookupBound, lookupCleared, lookupSourceChosen, searchHitsCleared, searchHitsListed, selectedLocale, state, workingLocales } from '../core/store.js';
import { catalogMarkup } from '../core/texts.js';
import { busy, unbusy } from '../core/veil.js';
import * as LookupLogic from './lookup-logic.js';
import * as MatchLogic from './match-logic.js';
import { commands } from '../services/commands.js';
import * as AreaLogic from '../shared/area-logic.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';
import * as EditPlanLogic from '../shared/edit-plan-logic.js';
import * as VisibleText from '../shared/visible-text-logic.js';

// ---- source and bar ----

function srcLabel() {
  return LookupLogic.sourceLabel(state.metaSource);
}

function needsDiscogsToken() {
  return LookupLogic.needsToken(state.metaSource, state.settings);
}

function trackCheckOn() {
  return LookupLogic.trackCheckOn(state.settings);
}

function updateUrlPlaceholder() {
  const field = $('discogs-url');
  // Kept as the key, so a language switch translates it too.
  field.dataset.i18nPlaceholder = state.metaSource === 'musicbrainz' ? 'editor.urlPlaceholderMb' : 'editor.urlPlaceholderDiscogs';
  field.placeholder = t(field.dataset.i18nPlaceholder);
  fitToPlaceholder(field);
}

// The box is at least as wide as its hint in the current language (the bar
// wraps it onto a line of its own when the line is too short). Set through
// the style object, which the page's content policy allows. Measured once
// per text: each disc shown draws the toggle again, and a measure asks the
// page for its styles in the middle of drawing the editor.
let fittedHint = null;
function fitToPlaceholder(field) {
  if (field.placeholder === fittedHint) return;
  const style = getComputedStyle(field);
  const context = document.createElement('canvas').getContext('2d');
  if (!context) return;
  context.font = style.font;
  const extra = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'].reduce((sum, k) => sum + (parseFloat(style[k]) || 0), 0);
  field.style.minWidth = `min(100%, ${Math.ceil(context.measureText(field.placeholder).width + extra + 4)}px)`;
  fittedHint = field.placeholder;
}

function renderMetaSourceToggle() {
  $('btn-src-discogs').classList.toggle('active', state.metaSource === 'discogs');
  $('btn-src-musicbrainz').classList.toggle('active', state.metaSource === 'musicbrainz');
  updateUrlPlaceholder();
}

function setMetaSource(source) {
  if (!LookupLogic.isSource(source) || source === state.metaSource) return;
  lookupSourceChosen(source);
  // An identifier of one source would otherwise be fetched from the other.
  $('discogs-url').value = '';
  renderMetaSourceToggle();
}

function setCoverUrl(url) {
  coverShown(LookupLogic.safeCoverUrl(url));
  $('btn-discogs-cover').disabled = state.coverUrl === '';
}

// Every disc the editor shows starts its lookup afresh; the source stays.
function lookupForNewDisc() {
  searchHitsCleared();
  $('discogs-url').value = '';
  setCoverUrl('');
  renderMetaSourceToggle();
  refreshCover();
}

// ---- find ----

function tokenNeededModal() {
  showModal(t('title.tokenNeeded'), el('p', {}, catalogMarkup(t('discogs.tokenNeeded'))));
}

function boxValue(id) {
  const box = $(id);
  return box ? box.value : '';
}

// A catalogue box, or the disc's own number where the editor shows no box.
function catalogBoxValue(id, baselineKey) {
  if ($(id)) return $(id).value;
  return state.editable && typeof state.editable[baselineKey] === 'string' ? state.editable[baselineKey] : '';
}

async function doDiscogsSearch() {
  if (state.busy || !state.isoPath) return;
  if ($('discogs-url').value.trim() !== '') {
    await doDiscogsFetch();
    return;
  }
  lookupBound();
  if (needsDiscogsToken()) {
    tokenNeededModal();
    return;
  }
  const artist = boxValue('f-album-artist').trim();
  const album = boxValue('f-album-title').trim();
  const catalogs = LookupLogic.searchCatalogs(catalogBoxValue('f-cat-album', 'albumCatalog'), catalogBoxValue('f-cat-disc', 'discCatalog'), state.editable);
  if (artist === '' && album === '' && catalogs.length === 0) {
    showModal(t('title.nothingToSearch'), el('p', {}, t('discogs.nothingToSearch')));
    return;
  }
  busy(t(state.metaSource === 'musicbrainz' ? 'busy.searchingMb' : 'busy.searching'));
  let hits;
  try {
    hits = await commands.metaSearch({ source: state.metaSource, artist, album, catalogs });
  } catch (e) {
    unbusy();
    errorModal(t('title.searchFailed', { source: srcLabel() }), e);
    return;
  }
  unbusy();
  if (!Array.isArray(hits) || hits.length === 0) {
    searchHitsCleared();
    showModal(t('title.noMatches'), el('p', {}, t('discogs.noMatches')));
    return;
  }
  renderSearchHits(hits);
}

function discYear() {
  return state.album && Number(state.album.year) ? Number(state.album.year) : 0;
}

function renderSearchHits(hits) {
  searchHitsListed(hits);
  const year = discYear();
  const ordered = LookupLogic.orderHits(hits, year);
  const rows = ordered.map((hit) => {
    const badgeKey = LookupLogic.hitBadgeKey(hit);
    const parts = LookupLogic.hitDetailParts(hit, year);
    const detail = [];
    parts.forEach(([value, ownYear], i) => {
      if (i > 0) detail.push(' · ');
      detail.push(ownYear ? el('span', { class: 'hit-year-ok' }, value) : value);
    });
    return el(
      'button',
      {
        type: 'button',
        class: hit.catalogMatch ? 'hit-row hit-match' : 'hit-row',
        'data-hit-id': String(hit.id),
        onclick: () => {
          closeModal();
          fetchDiscogsById(String(hit.id));
        },
      },
      el('span', { class: 'hit-title' }, VisibleText.shown(hit.title || '') || '-', badgeKey ? el('span', { class: 'hit-badge' }, t(badgeKey)) : null),
      el('span', { class: 'hit-detail' }, detail.length ? detail : '-'),
    );
  });
  const body = [el('p', {}, t('discogs.releasesFound', { n: ordered.length })), el('div', { class: 'hit-list' }, rows)];
  const partial = ordered.filter((h) => h.catalogPartial).length;
  if (partial > 0) {
    const numbers = MatchLogic.partialCatalogNumbers(ordered);
    body.push(el('p', { class: 'hint' }, t('discogs.catalogPartial', { n: partial, m: numbers.length, numbers: numbers.map((v) => VisibleText.shown(v)) })));
  }
  showModal(t('title.findOnDiscogs', { source: srcLabel() }), body, [{ label: t('btn.close') }], true);
}

// ---- fetch ----

async function fetchDiscogsById(id) {
  busy(t(state.metaSource === 'musicbrainz' ? 'busy.fetchingMb' : 'busy.fetching'));
  let rel;
  try {
    rel = await commands.metaFetch({ source: state.metaSource, id: String(id) });
  } catch (e) {
    unbusy();
    errorModal(t('title.fetchFailed', { source: srcLabel() }), e);
    return;
  }
  unbusy();
  confirmApplyDiscogs(rel);
}

async function doDiscogsFetch() {
  const id = $('discogs-url').value.trim();
  if (state.busy || !state.isoPath || id === '') return;
  lookupBound();
  // A manual fetch has no list to go back to.
  searchHitsCleared();
  if (needsDiscogsToken()) {
    tokenNeededModal();
    return;
  }
  await fetchDiscogsById(id);
}

// ---- review ----

function presentAreas() {
  return state.editable && Array.isArray(state.editable.areas) ? state.editable.areas.map((_, i) => i) : [];
}

function areaTrackCount(idx) {
  const tracks = state.editable && Array.isArray(state.editable.tracks) ? state.editable.tracks[idx] : null;
  return Array.isArray(tracks) ? tracks.length : 0;
}

// The track count the release is held against: the area it fills.
function discTrackTotal(filled) {
  return AreaLogic.importTrackTotal(presentAreas().map(areaTrackCount), filled, activeArea());
}

// ---- the text channel the release fills ----

// The tab whose channel the release fills, chosen when its dialog opens;
// the person may pick another there.
const importChannel = { slot: 0, holds: [] };

function importEntry() {
  return workingLocales()[importChannel.slot] || selectedLocale();
}

// The release's texts as the editor would take them in.
function releaseTexts(rel, tracks) {
  const out = [rel.artist, rel.album];
  for (const tr of tracks) {
    out.push(tr.title);
    for (const [key] of LookupLogic.RELEASE_TRACK_CREDITS) out.push(tr[key]);
  }
  return out.filter((v) => typeof v === 'string' && v !== '');
}

// The sets tab `entry` stores text in: its disc set and its set in each area.
function entrySets(entry) {
  const sets = [EditPlanLogic.charSetOf(state.editable, entry), ...presentAreas().map((a) => EditPlanLogic.charSetOf(state.editable, entry, a))];
  return [...new Set(sets.filter((s) => typeof s === 'string' && s !== ''))];
}

// Whether each tab's sets hold the release's texts, asked of the same set
// check as the editor's boxes; a set the check cannot answer for holds
// nothing.
async function tabsHolding(texts) {
  const working = workingLocales();
  const verdict = new Map();
  for (const set of new Set(working.flatMap(entrySets))) {
    let holds = false;
    try {
      const answer = await commands.validateTextCharset({ texts, charSet: set });
      holds = Boolean(answer) && Array.isArray(answer.badChars) && answer.badChars.every((list) => !Array.isArray(list) || list.length === 0);
    } catch {
      holds = false;
    }
    verdict.set(set, holds);
  }
  return working.map((entry) => entrySets(entry).length > 0 && entrySets(entry).every((set) => verdict.get(set) === true));
}

// How many of the disc's tracks match the release by title in tab `entry`.
function tracksMatchedIn(entry, tracks) {
  const releaseTitles = LookupLogic.releaseTitlesOf(tracks);
  const areas = state.separate ? presentAreas() : [activeArea()];
  return areas.reduce((sum, idx) => sum + MatchLogic.matchAreaToRelease(areaImportTitles(idx, entry), releaseTitles, false).filter((j) => j !== null).length, 0);
}

async function chooseImportChannel(rel, tracks) {
  const cleaned = LookupLogic.cleanedTracks(tracks);
  const texts = releaseTexts(LookupLogic.cleanedRelease(rel), cleaned);
  const holds = texts.length > 0 ? await tabsHolding(texts) : workingLocales().map(() => true);
  importChannel.holds = holds;
  const working = workingLocales();
  const latinTabs = working.map((entry) => entrySets(entry).length > 0 && entrySets(entry).every(LookupLogic.isLatinSet));
  const latinRelease = texts.every(LookupLogic.isLatinText);
  importChannel.slot = LookupLogic.importChannelDefault(holds, working.map((entry) => tracksMatchedIn(entry, cleaned)), state.selLocale, latinTabs, latinRelease);
}

// The channel the release fills, named (language, set, and its set in each
// area), with a list to pick another; `redraw` draws the dialog again.
function channelPicker(redraw) {
  const working = workingLocales();
  if (working.length === 0) return null;
  const select = el(
    'select',
    { id: 'import-channel' },
    working.map((entry, i) => {
      const option = el('option', { value: String(i) }, localeLabel(entry));
      option.selected = i === importChannel.slot;
      return option;
    }),
  );
  select.addEventListener('change', () => {
    importChannel.slot = Number(select.value);
    redraw();
  });
  const entry = importEntry();
  const areas = presentAreas().map((idx) =>
    el('li', {}, t('import.channelInArea', { area: importAreaName(idx), channel: localeLabel({ language: entry.language, charSet: EditPlanLogic.charSetOf(state.editable, entry, idx) || entry.charSet }) })),
  );
  return el(
    'div',
    { class: 'import-channel' },
    el('label', {}, t('import.channelFills'), ' ', select),
    areas.length > 0 ? el('ul', { class: 'import-channel-areas' }, areas) : null,
    importChannel.holds[importChannel.slot] === false ? el('p', { class: 'warn' }, t('import.channelNoFit', { channel: localeLabel(entry) })) : null,
  );
}

// The disc's own titles of an area in the tab the release fills, as on the disc.
function areaImportTitles(idx, entry = importEntry()) {
  const out = [];
  for (let i = 0; i < areaTrackCount(idx); i += 1) out.push(entry ? EditPlanLogic.trackBaselineFor(state.editable, entry, idx, i, 'title') : '');
  return out;
}

function importAreaName(idx) {
  return t(state.editable.areas[idx].kind === 'Stereo' ? 'import.areaStereo' : 'import.areaMch');
}

// How far each area matches the release in the tab it fills: [{idx, row}].
function importAreaMatches(tracks, explicitDisc) {
  if (!state.separate) return [];
  const releaseTitles = LookupLogic.releaseTitlesOf(tracks);
  return presentAreas().map((idx) => {
    const titles = areaImportTitles(idx);
    const mapping = MatchLogic.matchAreaToRelease(titles, releaseTitles, explicitDisc);
    const matched = mapping.filter((j) => j !== null).length;
    return { idx, row: AreaLogic.importAreaRow(matched, titles.length, releaseTitles.length, AreaLogic.namelessTitles(titles)) };
  });
}

// The one area a disc not edited by areas fills: a line that none of its
// tracks matches the release (then no track is filled), else nothing.
function oneAreaUnmatched(tracks) {
  if (state.separate) return [];
  const idx = activeArea();
  const titles = areaImportTitles(idx);
  const releaseTitles = LookupLogic.releaseTitlesOf(tracks);
  const matched = MatchLogic.matchAreaToRelease(titles, releaseTitles, false).filter((j) => j !== null).length;
  const row = AreaLogic.importAreaRow(matched, titles.length, releaseTitles.length, AreaLogic.namelessTitles(titles));
  return row.ticked || releaseTitles.length === 0 ? [] : [el('p', { class: 'warn', id: 'import-none-matched' }, t(row.key, { ...row.params, area: importAreaName(idx) }))];
}

function importAreaRows(matches) {
  return matches.map(({ idx, row }) => {
    const box = el('input', { type: 'checkbox', id: `import-area-${idx}` });
    box.checked = row.ticked;
    box.disabled = !row.enabled;
    return el('label', { class: 'import-area-row' }, box, ' ', t(row.key, { ...row.params, area: importAreaName(idx) }));
  });
}

function pickedImportAreas() {
  if (!state.separate) return [activeArea()];
  return presentAreas().filter((idx) => {
    const box = $(`import-area-${idx}`);
    return box && box.checked && !box.disabled;
  });
}

function releaseSummary(rel) {
  const dash = (value) => (value === '' || value === 0 || value === null || value === undefined ? '-' : VisibleText.shown(value));
  const italicDash = (value) => (typeof value === 'string' && value !== '' ? VisibleText.shown(value) : el('i', {}, '-'));
  return el(
    'dl',
    { class: 'facts release-summary' },
    el('dt', {}, t('editor.artist')),
    el('dd', {}, italicDash(rel.artist)),
    el('dt', {}, t('editor.album')),
    el('dd', {}, italicDash(rel.album)),
    el('dt', {}, t('editor.year')),
    el('dd', {}, dash(rel.year)),
    el('dt', {}, t('editor.catalog')),
    el('dd', {}, dash(rel.catalog)),
  );
}

function coverNote(rel) {
  return el('p', { class: 'hint' }, catalogMarkup(t(LookupLogic.safeCoverUrl(rel.coverUrl) !== '' ? 'discogs.coverAvailable' : 'discogs.noCover')));
}

function creditsNote(rel) {
  return LookupLogic.hasCredits(rel) ? el('p', { class: 'hint' }, t('discogs.creditsNote')) : null;
}

function backButtons() {
  if (!Array.isArray(state.searchHits) || state.searchHits.length === 0) return [];
  const hits = state.searchHits;
  return [{ label: t('btn.backToResults'), kind: 'btn-ghost', onClick: () => renderSearchHits(hits) }];
}

async function confirmApplyDiscogs(rel) {
  if (!DiscIdentity.lookupStillForOpenDisc(state)) {
    showModal(t('title.discChanged'), el('p', { class: 'error' }, t('discogs.discChanged')));
    return;
  }
  const r = rel !== null && typeof rel === 'object' ? rel : {};
  const discs = Array.isArray(r.discs) ? r.discs : [];
  const pinned = state.isoPath;
  await chooseImportChannel(r, discs.flatMap((d) => (Array.isArray(d.tracks) ? d.tracks : [])));
  if (!DiscIdentity.stillSameDisc(pinned, state.isoPath)) return;
  showApplyDialog(r);
}

// The review of release `r` against the disc, in the channel chosen.
function showApplyDialog(r) {
  const discs = Array.isArray(r.discs) ? r.discs : [];
  const redraw = () => showApplyDialog(r);
  const relationship = state.album ? state.album.areaRelationship : 'single';
  const countBlocks = AreaLogic.importCountBlocks(relationship);
  const src = srcLabel();
  if (discs.length <= 1) {
    const tracks = discs.length === 1 && Array.isArray(discs[0].tracks) ? discs[0].tracks : [];
    const n = tracks.length;
    const matches = importAreaMatches(tracks, false);
    const m = discTrackTotal(matches.filter(({ row }) => row.ticked).map(({ idx }) => idx));
    const review = LookupLogic.singleDiscReview(n, m, trackCheckOn(), countBlocks);
    const warnings = review.warnings.map((key) => el('p', { class: 'warn' }, t(key, { src, n, m })));
    if (review.reviewAfter) warnings.push(el('p', { class: 'warn' }, t('discogs.reviewAfter')));
    const body = [releaseSummary(r), channelPicker(redraw), el('p', {}, t('discogs.tracksFromDiscogs', { n, src })), ...warnings, ...oneAreaUnmatched(tracks), ...importAreaRows(matches), creditsNote(r), coverNote(r)];
    const buttons = review.blocked
      ? [...backButtons(), { label: t('btn.close') }]
      : [
          ...backButtons(),
          ...applyButtons(r, tracks, false),
        ];
    showModal(t('title.applyDiscogs', { src }), body, buttons, true);
    return;
  }
  const m = discTrackTotal([]);
  const d = state.album && Number(state.album.discTotal) >= 2 ? Number(state.album.discNumber) || 0 : 0;
  const enforced = trackCheckOn() && countBlocks;
  const iso = d >= 1 ? t('discogs.multiDiscIso', { n: d, total: Number(state.album.discTotal) }) : '';
  const buttonsOfDiscs = LookupLogic.discButtons(discs, m, d, enforced);
  const discRow = el(
    'div',
    { class: 'disc-buttons' },
    buttonsOfDiscs.map((b, i) => {
      const button = el('button', { type: 'button', class: b.suggested ? 'btn-primary' : '', 'data-disc': String(b.number) }, t('discogs.discBtn', { number: b.number, n: b.n }));
      button.disabled = !b.enabled;
      button.addEventListener('click', () => {
        const tracks = Array.isArray(discs[i].tracks) ? discs[i].tracks : [];
        closeModal();
        if (state.separate) confirmImportAreas(r, tracks);
        else applyDiscogs(r, tracks, true);
      });
      return button;
    }),
  );
  const body = [releaseSummary(r), channelPicker(redraw), el('p', { class: 'warn' }, t('discogs.multiDisc', { m, iso })), discRow];
  if (enforced && buttonsOfDiscs.every((b) => !b.enabled)) body.push(el('p', { class: 'warn' }, t('discogs.noDiscMatches', { m })));
  body.push(creditsNote(r), coverNote(r));
  showModal(t('title.multiDisc'), body, [...backButtons(), { label: t('btn.cancel'), kind: 'btn-ghost' }], true);
}

function confirmImportAreas(rel, tracks) {
  const body = [channelPicker(() => confirmImportAreas(rel, tracks)), ...importAreaRows(importAreaMatches(tracks, true))];
  showModal(t('title.applyDiscogs', { src: srcLabel() }), body, applyButtons(rel, tracks, true));
}

// Cancel and Apply; the ticked areas are read while the dialog still shows them.
function applyButtons(rel, tracks, explicitDisc) {
  return [
    { label: t('btn.cancel'), kind: 'btn-ghost' },
    {
      label: t('btn.apply'),
      kind: 'btn-primary',
      default: true,
      onClick: () => {
        const areas = pickedImportAreas();
        closeModal();
        applyDiscogs(rel, tracks, explicitDisc, areas);
      },
    },
  ];
}

// ---- apply ----

// Where each matched release track goes in area `idx`: its row, the release
// track's index, its title and its credits (the empty ones left out).
function areaFill(idx, releaseTitles, tracks, forcePositional) {
  const mapping = MatchLogic.matchAreaToRelease(areaImportTitles(idx), releaseTitles, forcePositional);
  const rows = [];
  mapping.forEach((j, row) => {
    if (j === null) return;
    const credits = [];
    for (const [relKey, field] of LookupLogic.RELEASE_TRACK_CREDITS) {
      const value = tracks[j] && typeof tracks[j][relKey] === 'string' ? tracks[j][relKey] : '';
      if (value !== '') credits.push([field, value]);
    }
    rows.push({ row, from: j, title: releaseTitles[j], credits });
  });
  return { area: idx, rows };
}

// The release goes into the editor's typed values (the editor decides which
// of its boxes take it); the lookup keeps the cover and the address.
function applyDiscogs(relIn, tracksIn, explicitDisc = false, areas = null) {
  const rel = LookupLogic.cleanedRelease(relIn);
  const tracks = LookupLogic.cleanedTracks(tracksIn);
  const catalogs = [];
  const skipped = [];
  for (const [value, field] of [
    [rel.barcode, 'albumCatalog'],
    [rel.catalog, 'discCatalog'],
  ]) {
    if (typeof value !== 'string' || value === '') continue;
    if (LookupLogic.isCatalogClean(value)) catalogs.push([field, value]);
    else skipped.push(value);
  }
  const releaseTitles = LookupLogic.releaseTitlesOf(tracks);
  const targets = Array.isArray(areas) ? areas : [activeArea()];
  const written = applyRelease({
    artist: typeof rel.artist === 'string' ? rel.artist : '',
    album: typeof rel.album === 'string' ? rel.album : '',
    date: { year: rel.year, month: rel.month, day: rel.day },
    catalogs,
    areas: targets.map((idx) => areaFill(idx, releaseTitles, tracks, explicitDisc)),
    slot: workingLocales()[importChannel.slot] ? importChannel.slot : state.selLocale,
  });
  setCoverUrl(rel.coverUrl);
  if (typeof rel.releaseUrl === 'string' && rel.releaseUrl !== '') $('discogs-url').value = rel.releaseUrl;
  if (skipped.length > 0) {
    showModal(
      t('title.catalogSkipped'),
      skipped.map((v) => el('p', {}, t('import.catalogSkipped', { v: VisibleText.shown(v) }))),
    );
    return;
  }
  const placed = written.map((j) => tracks[j]);
  const texts = [rel.artist, rel.album];
  for (const tr of placed) for (const key of ['title', 'performer', 'songwriter', 'composer', 'arranger']) texts.push(tr ? tr[key] : '');
  offerTextChannel(texts, LookupLogic.importReleaseCountry(rel));
}

// ---- cover ----

async function refreshCover() {
  const started = state.isoPath;
  let answer = '';
  if (started) {
    try {
      answer = await commands.readCover({ isoPath: started });
    } catch {
      answer = '';
    }
  }
  const noneThenNoneNow = !started && !state.isoPath;
  if (!noneThenNoneNow && !DiscIdentity.stillSameDisc(started, state.isoPath)) return;
  // The picture exists only while there is one to show.
  const box = $('cover-box');
  if (typeof answer === 'string' && answer.startsWith('data:image/')) {
    const img = el('img', { id: 'cover-img', alt: '' });
    img.src = answer;
    box.replaceChildren(img);
    box.hidden = false;
  } else {
    box.replaceChildren();
    box.hidden = true;
  }
}

async function doDiscogsCover() {
  if (state.busy || !state.isoPath || !state.coverUrl) return;
  const started = state.isoPath;
  let exists = true;
  try {
    exists = (await commands.coverTargetExists({ isoPath: started })) !== false;
  } catch {
    // Unknown counts as there: the window asks rather than replace unasked.
    exists = true;
  }
  if (!DiscIdentity.stillSameDisc(started, state.isoPath)) return;
  if (!exists) {
    await performCoverDownload(false);
    return;
  }
  showModal(t('title.coverOverwrite'), el('p', {}, t('cover.overwritePrompt')), [
    { label: t('locale.btnCancel') },
    {
      label: t('cover.btnOverwrite'),
      kind: 'danger',
      onClick: () => {
        closeModal();
        performCoverDownload(true);
      },
    },
  ]);
}

async function performCoverDownload(overwrite) {
  if (state.busy || !state.isoPath || !state.coverUrl) return;
  busy(t('busy.downloadingCover'));
  try {
    const saved = await commands.metaCover({ source: state.metaSource, coverRef: state.coverUrl, isoPath: state.isoPath, overwrite: Boolean(overwrite) });
    unbusy();
    refreshCover();
    showModal(t('title.coverSaved'), [el('p', {}, t('discogs.coverSaved')), el('p', { class: 'selectable' }, VisibleText.shown(saved))]);
  } catch (e) {
    unbusy();
    errorModal(t('title.coverFailed'), e);
  }
}

// ---- wiring ----

export function wireLookupBar() {
  onNews('disc-shown', lookupForNewDisc);
  onNews('language-changed', updateUrlPlaceholder);
  $('btn-src-discogs').addEventListener('click', () => setMetaSource('discogs'));
  $('btn-src-musicbrainz').addEventListener('click', () => setMetaSource('musicbrainz'));
  $('btn-discogs-search').addEventListener('click', doDiscogsSearch);
  $('btn-discogs-fetch').addEventListener('click', doDiscogsFetch);
  $('btn-discogs-cover').addEventListener('click', doDiscogsCover);
  $('discogs-url').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      doDiscogsFetch();
    }
  });
  lookupCleared();
  renderMetaSourceToggle();
}

