// Window code of the editor's fields that hold no channel text: catalogue
// numbers, the disc web link, the date, the album set, the album and disc
// genres, each track's genre, ISRC and web link, the area's track number
// offset, and the byte counters beside the text boxes. What is typed into
// them goes into the store as it is typed; the rules are the *-logic.js
// modules', which judge what the store holds, and this file writes their
// verdict onto the page.

import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { activeArea, discFieldTyped, state, trackFieldTyped, trackFieldsTyped, trackOffsetTyped, workingLocales } from '../core/store.js';
import { areaCharsetCode, diskCharsetCode, recordTextBox } from './box-places.js';
import * as DiscFieldsLogic from './disc-fields-logic.js';
import { CHARSET_CODES } from './editor-names.js';
import * as FieldVerdict from './field-verdict-logic.js';
import * as GenreLogic from './genre-logic.js';
import * as IsrcLogic from './isrc-logic.js';
import { markEdits, marksNow } from './marks-editor.js';
import { onEdit, textInput } from './redraw.js';
import * as TextBudgetLogic from './text-budget-logic.js';
import * as TrackNumberLogic from '../shared/track-number-logic.js';
import * as AreaLogic from '../shared/area-logic.js';
import * as EditPlanLogic from '../shared/edit-plan-logic.js';

const GENRE_SCOPE_KEYS = { album: 'albumGenre', disc: 'discGenre' };

function discV13() {
  return DiscFieldsLogic.discSupportsV13(state.editable);
}

const plainText = (v) => (v === null || v === undefined ? '' : String(v));

// A box of digits only, cut to its width as it is typed or pasted.
function numericBox(id, width, value) {
  const box = el('input', { type: 'text', id, class: 'num-box', inputmode: 'numeric', spellcheck: 'false', maxlength: String(width), size: String(width + 1) });
  box.value = value;
  // The key's own event goes on, so the redraw is the one of a key beside
  // the texts and not of the whole editor.
  box.addEventListener('input', (e) => {
    const kept = DiscFieldsLogic.digitsOnly(box.value, width);
    if (kept !== box.value) discFieldsRecorded([[DISC_BOXES[id], kept]]);
    onEdit(e);
  });
  return box;
}

function byteCounter(id) {
  return el('span', { class: 'bytes', id });
}

// `counter.bytes` against an optional budget; over the budget it turns red.
// A counter that already reads right is left alone: writing the same text
// again would still make the page lay it out anew.
function setCount(node, bytes, budget) {
  if (!node) return;
  const shown = budget ? `${t('counter.bytes', { n: bytes })} / ${budget}` : t('counter.bytes', { n: bytes });
  if (node.textContent !== shown) node.textContent = shown;
  node.classList.toggle('over', Boolean(budget) && bytes > budget);
}

function problemLine(id, key) {
  return el('p', { class: 'field-problem', id, hidden: true, 'data-i18n': key }, t(key));
}

// Labels carry their key: a language switch re-translates them in place,
// leaving what was typed in the boxes.
function fieldLabel(labelKey) {
  return el('span', { class: 'field-label', 'data-i18n': labelKey }, t(labelKey));
}

function discRow(labelKey, controls, extra) {
  return el('div', { class: 'field' }, fieldLabel(labelKey), el('div', { class: 'field-line' }, ...controls), extra || null);
}

// ---- what is typed goes into the store ----

// The disc-level boxes by id, with the key their value is kept under.
const DISC_BOXES = {
  'f-cat-album': 'albumCatalog',
  'f-cat-disc': 'discCatalog',
  'f-weblink': 'discWeblink',
  'f-date-y': 'year',
  'f-date-m': 'month',
  'f-date-d': 'day',
  'f-set-seq': 'setSequence',
  'f-set-size': 'setSize',
};

// A box of this file written into the store as it now reads: nothing the
// editor draws again can then lose it.
function recordFieldBox(box) {
  if (!state.editable || !(box instanceof HTMLElement) || !box.closest('#editor')) return;
  if (DISC_BOXES[box.id]) discFieldTyped(DISC_BOXES[box.id], box.value);
  else if (box.closest('#genre-album')) discFieldTyped('albumGenre', genreCodesOfScope('album'));
  else if (box.closest('#genre-disc')) discFieldTyped('discGenre', genreCodesOfScope('disc'));
  else if (box.dataset.track === undefined || !box.closest('#track-list')) return;
  else if (box.classList.contains('track-genre')) {
    if (!box.disabled) trackFieldTyped(activeArea(), 'genre', Number(box.dataset.track), genreCodeFromSelect(box));
  } else if (box.classList.contains('track-isrc')) trackFieldTyped(activeArea(), 'isrc', Number(box.dataset.track), IsrcLogic.normalizeIsrc(box.value));
  else if (box.classList.contains('track-weblink')) trackFieldTyped(activeArea(), 'weblink', Number(box.dataset.track), box.value.trim());
}

export function recordBox(box) {
  if (!recordTextBox(box)) recordFieldBox(box);
}

// Disc-level values the program works out ([[key, value]], keys as
// DISC_BOXES names them) put into the store, then those boxes drawn from it.
export function discFieldsRecorded(values) {
  if (!state.editable) return;
  for (const [key, value] of values) discFieldTyped(key, value);
  const shown = discFieldValues();
  for (const [id, key] of Object.entries(DISC_BOXES)) {
    const box = $(id);
    if (box && shown[key] !== undefined && box.value !== shown[key]) box.value = shown[key];
  }
}

// Every edit of a box reaches the store before the box's own handler runs.
document.addEventListener('input', (e) => recordBox(e.target), true);
document.addEventListener('change', (e) => recordBox(e.target), true);

// ---- the disc-level fields ----

// The date's three boxes stay on one line whatever the column's width.
function dateRow(labelKey, controls, extra) {
  const row = discRow(labelKey, controls, extra);
  row.querySelector('.field-line').classList.add('date-line');
  return row;
}

export function renderDiscFields() {
  const shown = FieldVerdict.discValuesShown(state.editable, state.discTyped);
  const catAlbum = textInput({ id: 'f-cat-album', maxlength: String(DiscFieldsLogic.CATALOG_MAX) }, shown.albumCatalog);
  const catDisc = textInput({ id: 'f-cat-disc', maxlength: String(DiscFieldsLogic.CATALOG_MAX) }, shown.discCatalog);
  const link = textInput({ id: 'f-weblink', maxlength: String(DiscFieldsLogic.WEBLINK_MAX) }, shown.discWeblink);
  const linkRow = discRow('editor.discWeblink', [link, byteCounter('f-weblink-bytes')], problemLine('f-weblink-problem', 'editor.webLinkNotWeb'));
  linkRow.classList.add('wide');
  linkRow.hidden = !discV13();
  $('disc-fields').replaceChildren(
    el(
      'div',
      { class: 'field-grid' },
      discRow('editor.catalogAlbum', [catAlbum, byteCounter('f-cat-album-bytes')]),
      discRow('editor.catalogDisc', [catDisc, byteCounter('f-cat-disc-bytes')]),
      dateRow(
        'editor.date',
        [
          numericBox('f-date-y', 4, shown.year),
          ' / ',
          numericBox('f-date-m', 2, shown.month),
          ' / ',
          numericBox('f-date-d', 2, shown.day),
        ],
        problemLine('f-date-problem', 'counter.dateRange'),
      ),
      discRow(
        'editor.albumSet',
        [
          numericBox('f-set-seq', 3, shown.setSequence),
          el('span', { class: 'set-of', 'data-i18n': 'editor.setOf' }, t('editor.setOf')),
          numericBox('f-set-size', 3, shown.setSize),
        ],
        problemLine('f-set-problem', 'counter.setRange'),
      ),
      linkRow,
    ),
    el(
      'div',
      { class: 'field-grid' },
      el('div', { class: 'field' }, fieldLabel('editor.genreAlbum'), el('div', { id: 'genre-album', class: 'genre-scope' })),
      el('div', { class: 'field' }, fieldLabel('editor.genreDisc'), el('div', { id: 'genre-disc', class: 'genre-scope' })),
    ),
  );
  renderGenreScope('album');
  renderGenreScope('disc');
}

// What the disc-level boxes show, as the store holds it; the web link only
// on a disc that has one.
function discFieldValues() {
  const shown = FieldVerdict.discValuesShown(state.editable, state.discTyped);
  return { ...shown, discWeblink: discV13() ? shown.discWeblink : undefined };
}

// ---- genre lists ----

// A list that keeps a foreign or damaged stored code as its first option,
// selected, so an untouched list writes that code back byte for byte.
function buildGenreSelect(slot) {
  const s = slot && typeof slot === 'object' ? slot : {};
  const stored = { table: Number(s.table) || 0, index: Number(s.index) || 0 };
  const select = el('select', { class: 'genre-select', 'data-table': String(stored.table), 'data-index': String(stored.index) });
  if (GenreLogic.genreSlotNeedsPreserving(stored)) select.append(el('option', { value: 'ro' }, GenreLogic.storedCodeLabel(stored)));
  select.append(el('option', { value: '0', 'data-i18n': 'genre.notUsed' }, t('genre.notUsed')));
  GenreLogic.GENRE_NAMES.forEach((_, i) => select.append(el('option', { value: String(i + 1), 'data-i18n': `genre.name${i + 1}` }, t(`genre.name${i + 1}`))));
  select.value = GenreLogic.genreValueFor(stored, stored);
  select.disabled = GenreLogic.genreSlotIsReadOnly(stored);
  return select;
}

function storedGenreOf(select) {
  return { table: Number(select.dataset.table), index: Number(select.dataset.index) };
}

function genreCodeFromSelect(select) {
  return select.disabled ? storedGenreOf(select) : DiscFieldsLogic.genreCodeFromValue(select.value, storedGenreOf(select));
}

function genreCodesOfScope(scope) {
  return [...document.querySelectorAll(`#genre-${scope} select`)].map(genreCodeFromSelect);
}

function syncGenreScopeButtons(scope) {
  const holder = $(`genre-${scope}`);
  const rows = holder.querySelectorAll('.genre-row');
  for (const row of rows) row.querySelector('.genre-remove').hidden = !GenreLogic.canRemoveGenre(rows.length);
  holder.querySelector('.genre-add').hidden = !GenreLogic.canAddGenre(rows.length);
}

function genreScopeRow(scope, slot) {
  const select = buildGenreSelect(slot);
  select.addEventListener('change', onEdit);
  const row = el('div', { class: 'genre-row' }, select);
  const remove = el('button', { type: 'button', class: 'genre-remove', title: t('editor.removeGenre'), 'data-i18n-title': 'editor.removeGenre' }, '×');
  remove.addEventListener('click', () => {
    row.remove();
    syncGenreScopeButtons(scope);
    discFieldTyped(GENRE_SCOPE_KEYS[scope], genreCodesOfScope(scope));
    onEdit();
  });
  row.append(remove);
  return row;
}

// One list per stored slot in use (at most four), one "Not used" list when
// none: the library always sends all four slots, and empty ones padded
// after the used ones would leave no room to add a genre. The lists as
// typed, when they were.
function renderGenreScope(scope) {
  const stored = FieldVerdict.genreListShown(state.editable, state.discTyped, GENRE_SCOPE_KEYS[scope]);
  const rows = el('div', { class: 'genre-rows' }, (stored.length > 0 ? stored : [{ table: 0, index: 0 }]).map((slot) => genreScopeRow(scope, slot)));
  const add = el('button', { type: 'button', class: 'genre-add link-button', 'data-i18n': 'editor.addGenre' }, t('editor.addGenre'));
  add.addEventListener('click', () => {
    rows.append(genreScopeRow(scope, { table: 0, index: 0 }));
    syncGenreScopeButtons(scope);
    discFieldTyped(GENRE_SCOPE_KEYS[scope], genreCodesOfScope(scope));
    onEdit();
  });
  $(`genre-${scope}`).replaceChildren(rows, add);
  syncGenreScopeButtons(scope);
}

// ---- each track's genre, ISRC and web link ----

const hasOwn = (map, key) => map !== null && typeof map === 'object' && Object.prototype.hasOwnProperty.call(map, key);

function storedTrackOf(area, track) {
  return FieldVerdict.storedTrack(state.editable, area, track);
}

function storedTrackLink(area, track) {
  return FieldVerdict.storedTrackLink(state.editable, area, track);
}

function syncGenreFillState(select, button) {
  const ok = GenreLogic.mayBulkFillFromSelection(select.value) && !select.disabled;
  button.disabled = !ok;
  button.title = t(GenreLogic.fillButtonHintKey(select.value, storedGenreOf(select)));
}

// Every track of the shown area takes the genre, except one whose stored
// code is foreign; a damaged code is overwritten. The codes go into the
// store and the lists on screen are drawn from it.
function fillGenreToAll(value) {
  if (!GenreLogic.mayBulkFillFromSelection(value) || !state.editable) return;
  const area = activeArea();
  const codes = [];
  const tracks = Array.isArray(state.editable.tracks) && Array.isArray(state.editable.tracks[area]) ? state.editable.tracks[area].length : 0;
  for (let track = 0; track < tracks; track += 1) {
    const stored = storedGenreSlot(area, track);
    if (GenreLogic.genreSlotIsReadOnly(stored) || !GenreLogic.mayBulkFillGenreSlot(stored)) continue;
    codes.push([track, DiscFieldsLogic.genreCodeFromValue(value, stored)]);
  }
  trackFieldsTyped(area, 'genre', codes);
  const gi = state.giByArea[area] || {};
  for (const select of document.querySelectorAll('#track-list select.track-genre')) {
    const track = Number(select.dataset.track);
    if (select.disabled || !hasOwn(gi.genre, track)) continue;
    select.value = GenreLogic.genreValueFor(gi.genre[track], storedGenreOf(select));
    const button = select.parentElement.querySelector('.genre-fill');
    if (button) syncGenreFillState(select, button);
  }
  onEdit();
}

// The genre code `track` of `area` holds on the disc.
function storedGenreSlot(area, track) {
  const stored = storedTrackOf(area, track);
  return stored && stored.genre && typeof stored.genre === 'object' ? { table: Number(stored.genre.table) || 0, index: Number(stored.genre.index) || 0 } : { table: 0, index: 0 };
}

// The title's byte counter and the detail fields of each row of `area`,
// seeded from what the area's controls held when last on screen, else from
// the disc.
export function decorateTrackFields(area) {
  const gi = state.giByArea && state.giByArea[area] ? state.giByArea[area] : {};
  const v13 = discV13();
  for (const li of document.querySelectorAll('#track-list li[data-track]')) {
    const track = Number(li.dataset.track);
    const title = li.querySelector('input.title');
    if (title) title.after(byteCounter(`track-bytes-${track}`), el('span', { class: 'detail-dot', id: `track-dot-${track}`, hidden: true }, '●'));
    const stored = storedTrackOf(area, track);
    if (!stored) continue;
    const shown = FieldVerdict.trackFieldsShown(state.editable, gi, area, track);
    const storedGenre = stored.genre && typeof stored.genre === 'object' ? stored.genre : { table: 0, index: 0 };
    const select = buildGenreSelect(storedGenre);
    select.classList.add('track-genre');
    select.dataset.track = String(track);
    if (hasOwn(gi.genre, track)) select.value = GenreLogic.genreValueFor(gi.genre[track], storedGenreOf(select));
    const fill = el('button', { type: 'button', class: 'fill-all genre-fill' }, '↓');
    fill.addEventListener('click', () => fillGenreToAll(select.value));
    select.addEventListener('change', () => {
      syncGenreFillState(select, fill);
      onEdit();
    });
    syncGenreFillState(select, fill);
    const isrc = textInput({ class: 'track-isrc', 'data-track': String(track) }, shown.isrc);
    // Leaving the box puts the code itself in it; the format advisory then
    // judges the code as committed.
    isrc.addEventListener('change', () => {
      const code = IsrcLogic.normalizeIsrc(isrc.value);
      if (code !== isrc.value) {
        isrc.value = code;
        onEdit();
      }
    });
    const parts = [
      el('div', { class: 'field fill-row' }, el('label', { class: 'field' }, el('span', { class: 'field-label' }, t('track.genre')), select), fill),
      el('label', { class: 'field' }, el('span', { class: 'field-label' }, t('track.isrc')), isrc),
    ];
    if (v13) {
      const link = textInput({ class: 'track-weblink', 'data-track': String(track), maxlength: String(DiscFieldsLogic.WEBLINK_MAX) }, shown.weblink);
      parts.push(el('label', { class: 'field' }, el('span', { class: 'field-label' }, t('track.weblink')), link, problemLine(`track-weblink-problem-${track}`, 'editor.webLinkNotWeb')));
    }
    const grid = li.querySelector('.track-more .field-grid');
    const rows = grid ? grid.querySelectorAll('.fill-row') : [];
    if (rows.length > 0) rows[rows.length - 1].after(...parts);
    else if (grid) grid.append(...parts);
  }
}

// ---- the track number offset ----

function discTrackOffset(area) {
  const areas = state.editable && Array.isArray(state.editable.areas) ? state.editable.areas : [];
  return areas[area] ? areas[area].trackOffset : 0;
}

function numberingOffset() {
  const area = activeArea();
  return TrackNumberLogic.trackOffsetForNumbering(state.trackOffsetByArea, area, discTrackOffset(area));
}

// Numbers the rows `lis` for the offset typed now, those being drawn only
// (a row the browser has not said it skips counts as drawn).
function numberRows(lis) {
  const rows = [];
  for (const li of lis) {
    const num = li.firstElementChild;
    if (li.dataset.track === undefined || !num || !num.classList.contains('num')) continue;
    const skipped = rowsSkipped.has(li);
    // A skipped row is left unread: reading every row's number was most
    // of the key.
    rows.push({ num, track: Number(li.dataset.track), shown: skipped ? null : num.textContent, skipped });
  }
  for (const row of TrackNumberLogic.numbersToWrite(rows, numberingOffset())) row.num.textContent = row.text;
}

// The rows the browser is not drawing (far off screen, their content
// skipped): a key in the offset box leaves their numbers, and each is
// numbered when it is about to be drawn again. Rewriting all 255 numbers
// on every key made the browser restyle every row for a frame that shows
// a few. A browser that never says which rows it skips numbers them all.
const rowsSkipped = new WeakSet();
let skippingWatched = false;
function watchSkippedRows() {
  if (skippingWatched) return;
  skippingWatched = true;
  $('track-list').addEventListener(
    'contentvisibilityautostatechange',
    (e) => {
      const li = e.target;
      if (!(li instanceof HTMLLIElement) || li.parentElement !== $('track-list')) return;
      if (e.skipped) rowsSkipped.add(li);
      else {
        rowsSkipped.delete(li);
        numberRows([li]);
      }
    },
    true,
  );
}

function renumberTracks() {
  numberRows($('track-list').children);
}

export function renderTrackOffsetField() {
  const holder = $('track-offset-field');
  const areas = state.editable && Array.isArray(state.editable.areas) ? state.editable.areas : [];
  if (areas.length === 0) {
    holder.replaceChildren();
    return;
  }
  watchSkippedRows();
  const area = activeArea();
  const box = el('input', { type: 'text', id: 'f-track-offset', class: 'num-box', spellcheck: 'false', maxlength: '3', size: '4', title: t('tip.trackOffset'), 'data-i18n-title': 'tip.trackOffset' });
  box.value = TrackNumberLogic.trackOffsetShown(state.trackOffsetByArea, area, discTrackOffset(area));
  box.addEventListener('input', (e) => {
    trackOffsetTyped(area, box.value);
    renumberTracks();
    onEdit(e);
  });
  holder.replaceChildren(
    el('label', { class: 'field offset-field' }, fieldLabel('editor.trackOffset'), el('div', { class: 'field-line' }, box, problemLine('f-track-offset-problem', 'counter.trackOffsetRange'))),
  );
}

// ---- the plan ----

// The text plan completed by the fields of this file, in plan order:
// disc fields, track genres and ISRCs, track web links, index marks,
// track number offsets. `giRoot` is the capture to read (default the real).
export function withFieldEdits(plan, giRoot) {
  return { ...plan, edits: [...plan.edits, ...fieldEdits(giRoot)] };
}

// The edits of these fields alone, in plan order.
export function fieldEdits(giRoot) {
  const gi = giRoot || state.giByArea;
  return [
    ...DiscFieldsLogic.discFieldOps(discFieldValues(), state.editable),
    ...AreaLogic.genreIsrcOps(gi, state.editable),
    ...(discV13() ? AreaLogic.areaWebLinkOps(gi, state.editable) : []),
    ...markEdits(),
    ...TrackNumberLogic.trackOffsetOps(state.trackOffsetByArea, FieldVerdict.trackOffsetBaseline(state.editable)),
  ];
}

// ---- counting, marking and the Save gate ----

// The capture of every area, as the store holds it.
export function giView() {
  return state.giByArea || {};
}

// One per box of these fields that differs from the disc, on screen or not.
export function fieldChangeCount() {
  if (!state.editable) return 0;
  const gi = giView();
  let n = DiscFieldsLogic.discFieldChangeCount(discFieldValues(), state.editable);
  for (const area of Object.keys(gi)) {
    const capture = gi[area] || {};
    for (const [track, code] of Object.entries(capture.genre || {})) if (AreaLogic.countsAsOwnEdit(code, (storedTrackOf(area, Number(track)) || {}).genre, FieldVerdict.sameCode)) n += 1;
    for (const [track, code] of Object.entries(capture.isrc || {})) if (AreaLogic.countsAsOwnEdit(code, plainText((storedTrackOf(area, Number(track)) || {}).isrc))) n += 1;
    if (discV13()) for (const [track, link] of Object.entries(capture.weblink || {})) if (AreaLogic.countsAsOwnEdit(link, storedTrackLink(area, Number(track)))) n += 1;
  }
  return n + TrackNumberLogic.trackOffsetOps(state.trackOffsetByArea, FieldVerdict.trackOffsetBaseline(state.editable)).length;
}

function markBoxState(box, modified, invalid) {
  if (!box) return;
  box.classList.toggle('modified', Boolean(modified));
  box.classList.toggle('invalid', Boolean(invalid));
}

function showProblem(id, shown) {
  const line = $(id);
  if (line) line.hidden = !shown;
}

// The track entries of `area` the edits change, in every language tab
// (as the store holds them): each with its values on
// the disc and as typed, in the set of the area channel it is written to.
// An entry two tabs write is counted once.
function editedTrackEntries(area) {
  const ed = state.editable;
  const view = state.buf;
  const keys = [EditPlanLogic.TITLE, ...EditPlanLogic.TRACK_FIELDS, ...EditPlanLogic.TRACK_PHONETIC_FIELDS].map(([, key]) => key);
  const onDisc = Array.isArray(ed.tracks) && Array.isArray(ed.tracks[area]) ? ed.tracks[area].length : 0;
  const seen = new Set();
  const out = [];
  workingLocales().forEach((entry, slot) => {
    const rows = view[slot] && view[slot].tracksByArea ? view[slot].tracksByArea[area] : null;
    if (!Array.isArray(rows)) return;
    for (const [id, change] of slotTrackChanges(ed, entry, slot, rows, area, onDisc, keys)) {
      if (seen.has(id)) continue;
      seen.add(id);
      out.push(change);
    }
  });
  return out;
}

// One tab's changed rows of `area`, [[id, change]] (the id names the area
// channel and the track). Kept while the tab's rows of the area (the store
// replaces only those a key changes), the record and the tab are the same:
// a key under one tab reads that tab's rows only.
const slotChanges = new WeakMap();
function slotTrackChanges(ed, entry, slot, rows, area, onDisc, keys) {
  const kept = slotChanges.get(rows);
  if (kept && kept.ed === ed && kept.entry === entry && kept.slot === slot && kept.area === area) return kept.changes;
  const channel = EditPlanLogic.areaChannelOf(ed, entry, area);
  const code = CHARSET_CODES[EditPlanLogic.charSetOf(ed, entry, area)] || 1;
  const baselineOf = EditPlanLogic.trackBaselineReader(ed, entry);
  const changes = [];
  rows.forEach((typed, track) => {
    if (!typed || track >= onDisc) return;
    const change = rowChange(typed, baselineOf(area, track), keys, code);
    if (change !== null) changes.push([`${channel === null ? `new${slot}` : channel}/${track}`, change]);
  });
  if (Object.isFrozen(rows) && Object.isFrozen(entry)) slotChanges.set(rows, { ed, entry, slot, area, changes });
  return changes;
}

// A typed row's entry against its baseline, {before, after, code}, or null
// when it changes nothing. Kept per row while the row (the store replaces a
// row a key changes), its baseline (kept per reading of its channel) and
// the set are the same: a key reads only its own row again.
const rowChanges = new WeakMap();
function rowChange(typed, baseline, keys, code) {
  const kept = Object.isFrozen(typed) && Object.isFrozen(baseline) ? rowChanges.get(typed) : undefined;
  if (kept && kept.baseline === baseline && kept.code === code) return kept.change;
  const before = keys.map((key) => baseline[key]);
  const after = keys.map((key, i) => (typed[key] === undefined ? before[i] : typed[key]));
  const change = after.every((v, i) => v === before[i]) ? null : Object.freeze({ before: Object.freeze(before), after: Object.freeze(after), code });
  if (Object.isFrozen(typed) && Object.isFrozen(baseline)) rowChanges.set(typed, { baseline, code, change });
  return change;
}

// The byte counters of the album and disc boxes: each its own count, all
// of them red when together they pass the room the disc has for them.
function refreshMasterCounters() {
  const code = diskCharsetCode();
  const masters = [...document.querySelectorAll('#master-fields input[data-master]')];
  const heapOver = TextBudgetLogic.masterHeapUsed(masters.map((b) => b.value), code) > TextBudgetLogic.MASTER_TEXT_BUDGET;
  for (const box of masters) {
    const label = box.parentElement.querySelector('.field-label');
    let counter = label.querySelector('.bytes');
    if (!counter) {
      counter = byteCounter(`${box.id}-bytes`);
      label.append(counter);
    }
    setCount(counter, TextBudgetLogic.encodedLen(box.value, code));
    counter.classList.toggle('over', heapOver);
  }
}

function refreshAreaTextCounter(box, areaCode) {
  if (/Phonetic$/.test(box.dataset.areaText)) return;
  const label = box.parentElement.querySelector('.field-label');
  let counter = label.querySelector('.bytes');
  if (!counter) {
    counter = byteCounter(`area-${box.dataset.areaText}-bytes`);
    label.append(counter);
  }
  setCount(counter, TextBudgetLogic.encodedLen(box.value, areaCode));
}

// The room the shown area's track texts take after the edits.
function refreshAreaMeter(area) {
  const areas = Array.isArray(state.editable.areas) ? state.editable.areas : [];
  const meter = $('area-meter');
  meter.hidden = areas.length === 0;
  if (!areas[area]) return;
  const block = TextBudgetLogic.blockVerdict(TextBudgetLogic.blockAfterEdits(areas[area].trackTextUsed, editedTrackEntries(area)), areas[area].trackTextRoom);
  const shown = t(TextBudgetLogic.blockSentenceKey(block), { n: block.used, m: block.room });
  if (meter.textContent !== shown) meter.textContent = shown;
}

// The dot of a row that holds something beyond its title; `boxes` are the
// row's text boxes, whose values the store holds as they read. A row past
// the disc's tracks has no genre, ISRC or link.
function refreshRowDot(area, track, boxes) {
  const dot = $(`track-dot-${track}`);
  if (!dot) return;
  const beside = storedTrackOf(area, track) ? FieldVerdict.trackFieldsShown(state.editable, state.giByArea[area], area, track) : null;
  const hidden = !(
    boxes.some((b) => b.dataset.key !== 'title' && b.value !== '') ||
    (beside !== null && (Number(beside.genre.table) !== 0 || beside.isrc.trim() !== '' || (discV13() && beside.weblink.trim() !== ''))) ||
    marksNow(area, track).length > 0
  );
  if (dot.hidden !== hidden) dot.hidden = hidden;
}

// What a key typed into a channel text box can change among the fields of
// this file: that box's counter, and for a track's box its title's
// counter, the area's text block and the row's dot.
export function refreshAfterTextKey(box) {
  if (!state.editable || !$('f-cat-album')) return;
  if (box.dataset.master !== undefined) refreshMasterCounters();
  else if (box.dataset.areaText !== undefined) refreshAreaTextCounter(box, areaCharsetCode(activeArea()));
  else if (box.dataset.track !== undefined) {
    const area = activeArea();
    const track = Number(box.dataset.track);
    const li = box.closest('li[data-track]');
    const boxes = li ? [...li.querySelectorAll('input[data-track][data-key]')] : [];
    if (box.dataset.key === 'title') setCount($(`track-bytes-${track}`), TextBudgetLogic.encodedLen(box.value, areaCharsetCode(area)));
    refreshAreaMeter(area);
    refreshRowDot(area, track, boxes);
  }
}

// Marks, counters and problem lines of every field of this file, as the
// verdict on what the store holds gives them; answers whether these fields
// let Save open.
export function refreshFields() {
  if (!state.editable || !$('f-cat-album')) return true;
  refreshMasterCounters();
  const area = activeArea();
  const areaCode = areaCharsetCode(area);
  for (const box of document.querySelectorAll('#area-text-fields input[data-area-text]')) refreshAreaTextCounter(box, areaCode);
  const rows = new Map();
  for (const box of document.querySelectorAll('#track-list input[data-track][data-key]')) {
    const track = Number(box.dataset.track);
    if (!rows.has(track)) rows.set(track, []);
    rows.get(track).push(box);
  }
  for (const [track, boxes] of rows) {
    const title = boxes.find((b) => b.dataset.key === 'title');
    setCount($(`track-bytes-${track}`), TextBudgetLogic.encodedLen(title ? title.value : '', areaCode));
  }
  refreshAreaMeter(area);
  const saveOpen = refreshFieldMarks(area);
  for (const [track, boxes] of rows) refreshRowDot(area, track, boxes);
  return saveOpen;
}

// What a key in a box beside the channel texts can change: a disc-level
// box its own marks, counters and lines; a track's box those of its own row
// and the row's dot. The other rows cannot change, so they are not drawn.
export function refreshAfterFieldKey(box) {
  if (!state.editable || !$('f-cat-album')) return true;
  const area = activeArea();
  const verdict = fieldsVerdictNow(area);
  const li = box && box.closest('#track-list li[data-track]');
  if (li) {
    drawTrackMarks(verdict, li);
    refreshRowDot(area, Number(li.dataset.track), [...li.querySelectorAll('input[data-track][data-key]')]);
  } else drawDiscMarks(verdict);
  return verdict.saveOpen;
}

function fieldsVerdictNow(area) {
  return FieldVerdict.fieldsVerdict(state.editable, {
    discTyped: state.discTyped,
    giByArea: state.giByArea,
    trackOffsetByArea: state.trackOffsetByArea,
    area,
  });
}

// The verdict on the fields beside the channel texts, drawn as marks,
// counters and lines; answers whether these fields let Save open.
function refreshFieldMarks(area) {
  const verdict = fieldsVerdictNow(area);
  drawDiscMarks(verdict);
  drawTrackMarks(verdict, $('track-list'));
  return verdict.saveOpen;
}

// The disc-level boxes and the track number offset of the area on screen.
function drawDiscMarks(verdict) {
  for (const [id, key, budget] of [
    ['f-cat-album', 'albumCatalog', DiscFieldsLogic.CATALOG_MAX],
    ['f-cat-disc', 'discCatalog', DiscFieldsLogic.CATALOG_MAX],
    ['f-weblink', 'discWeblink', DiscFieldsLogic.WEBLINK_MAX],
  ])
    setCount($(`${id}-bytes`), DiscFieldsLogic.byteLen(String(verdict.values[key]).trim()), budget);
  for (const [id, key] of Object.entries(DISC_BOXES)) markBoxState($(id), verdict.disc[key].modified, verdict.disc[key].invalid);
  for (const scope of Object.keys(GENRE_SCOPE_KEYS))
    for (const select of document.querySelectorAll(`#genre-${scope} select`)) select.classList.toggle('modified', verdict.disc[GENRE_SCOPE_KEYS[scope]].modified);
  showProblem('f-weblink-problem', verdict.problems.discWeblink);
  showProblem('f-date-problem', verdict.problems.date);
  showProblem('f-set-problem', verdict.problems.albumSet);
  markBoxState($('f-track-offset'), verdict.trackOffset.modified, verdict.trackOffset.invalid);
  showProblem('f-track-offset-problem', verdict.problems.trackOffset);
}

// Each track row's genre, ISRC and web link below `root` (the list, or one row).
function drawTrackMarks(verdict, root) {
  if (!root) return;
  const trackBox = (selector) => [...root.querySelectorAll(selector)].map((box) => [box, verdict.tracks[Number(box.dataset.track)]]).filter(([, v]) => v);
  for (const [select, v] of trackBox('select.track-genre')) select.classList.toggle('modified', v.genre.modified);
  for (const [box, v] of trackBox('input.track-isrc')) markBoxState(box, v.isrc.modified, v.isrc.invalid);
  for (const [box, v] of trackBox('input.track-weblink')) {
    if (!v.weblink) continue;
    markBoxState(box, v.weblink.modified, v.weblink.invalid);
    showProblem(`track-weblink-problem-${box.dataset.track}`, v.weblink.invalid);
  }
}
