// The text fields of the selected language: the album, disc, area and track
// boxes, what was typed in them, the change count and the page's refresh
// (the editor's frame wires it as the redraw of redraw.js, for the modules
// below this one).

import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { activeArea, selectedLocale, state, titleCaseSnapshotCleared, trackCountShown, workingLocales } from '../core/store.js';
import * as AreaLabelLogic from './area-label-logic.js';
import { areaOfBox, trackCountOnScreen } from './box-places.js';
import * as DiscFieldsLogic from './disc-fields-logic.js';
import { fillAllButton } from './editor-aids.js';
import { areaDisplayName, localeLabel, phKey } from './editor-names.js';
import { decorateTrackFields, fieldChangeCount, fieldEdits, giView, refreshAfterFieldKey, refreshAfterTextKey, refreshFields, withFieldEdits } from './field-boxes.js';
import { decorateTrackMarks, marksBlockSave, marksChangedAreaCount } from './marks-editor.js';
import { textInput } from './redraw.js';
import * as TrackNumberLogic from '../shared/track-number-logic.js';
import * as AreaLogic from '../shared/area-logic.js';
import * as EditPlanLogic from '../shared/edit-plan-logic.js';

// A writable copy of the typed texts of `slot` (empty when none yet).
function slotBuf(root, slot) {
  return { ...(root[slot] || { master: {}, tracksByArea: {}, areaTextByArea: {} }) };
}

function typedOr(value, baseline) {
  return value === undefined ? baseline : value;
}

function fieldRow(labelKey, input) {
  return el('label', { class: 'field' }, el('span', { class: 'field-label' }, t(labelKey)), input);
}

export function renderMasterFields() {
  const entry = selectedLocale();
  const baseline = EditPlanLogic.masterBaselineFor(state.editable, entry);
  const typed = (state.buf[state.selLocale] && state.buf[state.selLocale].master) || {};
  const row = ([, key]) =>
    fieldRow(`editor.${phKey(key)}`, textInput({ 'data-master': key, id: `f-${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}` }, typedOr(typed[key], baseline[key])));
  // The four album fields and the four disc fields each in rows of their
  // own, whatever the width of the window.
  const grids = (fields) => [el('div', { class: 'field-grid quad' }, fields.slice(0, 4).map(row)), el('div', { class: 'field-grid quad' }, fields.slice(4).map(row))];
  $('master-fields').replaceChildren(
    ...grids(EditPlanLogic.MASTER_FIELDS),
    el('details', { class: 'phonetic' }, el('summary', {}, t('editor.phoneticGroup')), ...grids(EditPlanLogic.MASTER_PHONETIC_FIELDS)),
  );
  // A damaged position reads as empty; its notice is a placeholder and a
  // tooltip, never a value, so it can never be saved.
  for (const { key, position } of EditPlanLogic.damagedMasterKeys(state.editable, entry)) {
    const box = document.querySelector(`#master-fields input[data-master="${key}"]`);
    const notice = t('editor.fieldPositionDamaged', { pos: position });
    box.placeholder = notice;
    box.title = notice;
    box.classList.add('damaged');
  }
}

// The base fields of the shown area, then the phonetic fields of every
// area (each box names its area: the phonetic ones stay in the page while
// another area is shown, and write into their own area).
export function renderAreaTextFields() {
  const holder = $('area-text-fields');
  const areas = state.editable && Array.isArray(state.editable.areas) ? state.editable.areas : [];
  if (areas.length === 0) {
    holder.replaceChildren();
    return;
  }
  const entry = selectedLocale();
  const typedIn = (area) => (state.buf[state.selLocale] && state.buf[state.selLocale].areaTextByArea && state.buf[state.selLocale].areaTextByArea[area]) || {};
  const row = (area) => ([, key]) =>
    fieldRow(
      `area.${phKey(key)}`,
      textInput({ 'data-area-text': key, 'data-area': String(area) }, typedOr(typedIn(area)[key], EditPlanLogic.areaTextBaselineFor(state.editable, entry, area, key))),
    );
  const open = Boolean(holder.querySelector('details.phonetic[open]'));
  const phonetic = areas.flatMap((a, area) => [
    areas.length > 1 ? el('h5', { class: 'area-phonetic-head', 'data-area': String(area) }, areaDisplayName(area)) : null,
    el('div', { class: 'field-grid' }, EditPlanLogic.AREA_TEXT_PHONETIC_FIELDS.map(row(area))),
  ]);
  holder.replaceChildren(
    el('div', { class: 'field-grid' }, EditPlanLogic.AREA_TEXT_FIELDS.map(row(activeArea()))),
    el('details', { class: 'phonetic', open }, el('summary', {}, t('editor.phoneticGroup')), ...phonetic),
  );
  for (const box of holder.querySelectorAll('input[data-area-text]')) {
    const area = areaOfBox(box);
    if (EditPlanLogic.landsNowhere(state.editable, entry, area)) landsNowhere(box, area);
  }
}

// A channel text box whose text the save could write nowhere: marked, with
// the reason as its tooltip; while it holds nothing it takes nothing, and
// what it holds can still be cleared.
function landsNowhere(box, area) {
  const reason = landsNowhereText(selectedLocale(), area);
  box.classList.add('lands-nowhere');
  box.title = reason;
  if (box.value === '') box.disabled = true;
}

// Why a tab's boxes of an area land nowhere: a language added took the
// channel the tab had there, or the tab never had one there and no save
// can give the area one.
function landsNowhereText(entry, area) {
  const lost = EditPlanLogic.hadAreaChannel(state.editable, entry ? entry.sourceIndex : null, area);
  return t(lost ? 'save.boxLandsNowhere' : 'save.boxHasNoChannel', { name: localeLabel(entry), area: areaDisplayName(area) });
}

// A track's copyright exists from specification 1.30 on; an older disc
// shows no box for it, so none reaches a plan.
function trackFieldOnDisc([, key]) {
  return DiscFieldsLogic.discSupportsV13(state.editable) || (key !== 'copyright' && key !== 'copyrightPhonetic');
}

export function renderTrackRows() {
  const area = activeArea();
  trackCountShown(trackCountOnScreen(area));
  const areas = state.editable && Array.isArray(state.editable.areas) ? state.editable.areas : [];
  const offset = TrackNumberLogic.trackOffsetForNumbering(state.trackOffsetByArea, area, areas[area] ? areas[area].trackOffset : 0);
  const entry = selectedLocale();
  const typedRows = (state.buf[state.selLocale] && state.buf[state.selLocale].tracksByArea && state.buf[state.selLocale].tracksByArea[area]) || [];
  // An area whose track title table cannot be read shows its rows, but none
  // takes typing that no save could write.
  const unreadable = Boolean(areas[area] && areas[area].trackTextUnreadable === true);
  const editable = unreadable ? 0 : state.editable && Array.isArray(state.editable.tracks) && Array.isArray(state.editable.tracks[area]) ? state.editable.tracks[area].length : 0;
  // Under a tab whose area channel a staged addition takes over, the boxes
  // say that what they hold lands nowhere, and an empty one takes nothing.
  const nowhere = !unreadable && EditPlanLogic.landsNowhere(state.editable, entry, area);
  const note = $('track-text-unreadable');
  note.textContent = unreadable ? t('save.trackTextUnreadable') : nowhere ? landsNowhereText(entry, area) : '';
  note.hidden = !unreadable && !nowhere;
  const rows = [];
  for (let i = 0; i < state.trackCount; i += 1) {
    const typed = typedRows[i] || {};
    const value = (key) => typedOr(typed[key], EditPlanLogic.trackBaselineFor(state.editable, entry, area, i, key));
    const input = (key, cls) => {
      const box = textInput({ class: cls, 'data-track': String(i), 'data-key': key, title: t(`track.${phKey(key)}`) }, value(key));
      // A row past the area's editable tracks (or of an unreadable table) is
      // shown, never written.
      box.disabled = i >= editable;
      if (nowhere) landsNowhere(box, area);
      return box;
    };
    const more = [
      ...EditPlanLogic.TRACK_FIELDS.filter(trackFieldOnDisc).map(([, key]) => {
        const box = input(key, 'track-field');
        const fill = fillAllButton(key, box);
        fill.disabled = box.disabled;
        return el('div', { class: 'field fill-row' }, fieldRow(`track.${phKey(key)}`, box), fill);
      }),
      ...EditPlanLogic.TRACK_PHONETIC_FIELDS.filter(trackFieldOnDisc).map(([, key]) => fieldRow(`track.${phKey(key)}`, input(key, 'track-field'))),
    ];
    rows.push(
      el(
        'li',
        { 'data-track': String(i) },
        el('span', { class: 'num' }, TrackNumberLogic.trackNumberOnDisc(i, offset)),
        input('title', 'title'),
        el('details', { class: 'track-more' }, el('summary', {}, t('editor.moreFields')), el('div', { class: 'field-grid' }, more)),
      ),
    );
  }
  $('track-list').replaceChildren(...rows);
  decorateTrackMarks(area);
  decorateTrackFields(area);
}

// The plan of everything that differs from the disc: every edit is in the
// store as it is made.
export function collectPlan() {
  return withFieldEdits(EditPlanLogic.collectPlan(state.editable, state.localeOps, state.buf));
}

// The buffers the counts read: every box writes into the store as it is
// typed, so they already hold what the page shows.
function counterView() {
  return state.buf;
}

// The plan the buffers and the page give now.
export function planOnScreen(view) {
  return withFieldEdits(EditPlanLogic.collectPlan(state.editable, state.localeOps, view || counterView()), giView());
}

export function unsavedChangeCount() {
  if (!state.isoPath || !state.editable) return 0;
  return EditPlanLogic.changeCount(textPlanOnScreen(), state.localeOps) + besideTextsNow(true).count;
}

// The plan of the channel texts alone. Kept while the typed texts, the
// staged channel changes and the disc are the same ones (the store replaces
// each on a change): a key outside the text boxes does not build it again.
let textPlanKept = null;
function textPlanOnScreen(view) {
  const v = view || counterView();
  const k = textPlanKept;
  if (k && k.view === v && k.ops === state.localeOps && k.editable === state.editable) return k.plan;
  const plan = EditPlanLogic.collectPlan(state.editable, state.localeOps, v);
  textPlanKept = { view: v, ops: state.localeOps, editable: state.editable, plan };
  return plan;
}

// Everything but the channel texts: the edits of the other fields, their
// count and whether they hold Save shut (`fieldsOk`: whether the fields'
// own checks pass). Marks count by area even while one is still being
// typed and the plan holds none of them.
function besideTextsNow(fieldsOk) {
  return { edits: fieldEdits(giView()), count: marksChangedAreaCount() + fieldChangeCount(), blocked: marksBlockSave() || !fieldsOk };
}

// The same as the last full refresh found it: a key in a channel text box
// cannot change any of it.
let besideLast = null;

// A key in a channel text box changes that box's value only: what it can
// change is drawn again, the rest stays as the last full refresh left it.
export function onEdit(e) {
  titleCaseSnapshotCleared();
  const box = e && e.type === 'input' ? e.target : null;
  if (box instanceof HTMLInputElement && isChannelTextBox(box)) refreshAfterKey(box);
  else if (box instanceof HTMLInputElement && isFieldBox(box)) refreshFieldKey(box);
  else refresh();
}

// A box of the fields beside the channel texts: a key there changes no
// channel text box, so their marks are left as they are.
function isFieldBox(box) {
  return Boolean(box.closest('#disc-fields')) || box.classList.contains('track-isrc') || box.classList.contains('track-weblink') || box.id === 'f-track-offset';
}

// What a key in such a box can change: the fields' own marks, counters and
// lines, the count and Save; the offset also numbers the line of titles
// that differ between the areas, when it is shown (which titles differ
// does not depend on it).
function refreshFieldKey(box) {
  if (!state.isoPath || !state.album || !state.editable) return;
  besideLast = besideTextsNow(refreshAfterFieldKey(box));
  refreshCounts(box.id === 'f-track-offset' && !$('titles-diverge').hidden);
}

function isChannelTextBox(box) {
  return (
    (box.dataset.master !== undefined && Boolean(box.closest('#master-fields'))) ||
    (box.dataset.track !== undefined && box.dataset.key !== undefined && Boolean(box.closest('#track-list'))) ||
    (box.dataset.areaText !== undefined && Boolean(box.closest('#area-text-fields')))
  );
}

export function renderMetaLine() {
  const album = state.album || {};
  const parts = [t('meta.areas'), ' '];
  const areaPart = (summary, nameKey, detail) => {
    if (!summary) return el('span', { class: 'absent' }, `${t(nameKey)} –`);
    return el('span', { class: 'present' }, `${t(nameKey)} ✓${detail ? ` (${detail})` : ''}`);
  };
  const coding = album.stereo ? AreaLabelLogic.areaCoding(album.stereo.frameFormat) : null;
  parts.push(areaPart(album.stereo, 'meta.stereo', coding));
  parts.push(' ');
  const layout = album.mch ? AreaLabelLogic.areaLayoutLabel(album.mch) : null;
  parts.push(areaPart(album.mch, 'meta.multichannel', layout ? layout.text || t(layout.key) : null));
  parts.push(el('span', { class: 'sep' }, '|'), `${t('meta.tracks')} ${state.trackCount}`);
  const text = (album.stereo && album.stereo.hasTrackText) || (album.mch && album.mch.hasTrackText);
  parts.push(el('span', { class: 'sep' }, '|'), `${t('meta.trackText')} ${t(text ? 'meta.present' : 'meta.none')}`);
  $('meta-line').replaceChildren(...parts);
}

export function renderWarnings() {
  const lines = state.album && Array.isArray(state.album.warnings) ? [...state.album.warnings] : [];
  const over = state.editable && Array.isArray(state.editable.overCapTracks) ? state.editable.overCapTracks : [];
  if (over.length > 0) {
    const areas = state.editable && Array.isArray(state.editable.areas) ? state.editable.areas : [];
    const named = over.map((o) => {
      const offset = areas[o.area] ? areas[o.area].trackOffset : 0;
      const number = TrackNumberLogic.trackNumberOnDisc(Number(o.track) - 1, offset);
      return areas.length > 1 ? `${areaDisplayName(o.area)} ${number}` : number;
    });
    lines.push(t('warn.overCapTracks', { list: named.join(', ') }));
  }
  const list = $('warnings');
  list.replaceChildren(...lines.map((line) => el('li', {}, line)));
  list.hidden = lines.length === 0;
}

// The baseline a channel text box of the selected tab is measured against.
function baselineOfBox(box, entry) {
  if (box.dataset.master !== undefined) return EditPlanLogic.masterBaselineFor(state.editable, entry)[box.dataset.master];
  if (box.dataset.areaText !== undefined) return EditPlanLogic.areaTextBaselineFor(state.editable, entry, areaOfBox(box), box.dataset.areaText);
  return EditPlanLogic.trackBaselineFor(state.editable, entry, activeArea(), Number(box.dataset.track), box.dataset.key);
}

// Whether a channel text box of the selected tab changes what its channel
// holds, both values read as that channel stores them.
function boxChanged(box, entry) {
  const area = box.dataset.master !== undefined ? null : box.dataset.areaText !== undefined ? areaOfBox(box) : activeArea();
  return EditPlanLogic.isChanged(box.value, baselineOfBox(box, entry), EditPlanLogic.charSetOf(state.editable, entry, area));
}

// The change counter and the Save gate: one count per box that differs
// from the disc, in any language tab or area.
export function refresh() {
  if (!state.isoPath || !state.album || !state.editable) return;
  const entry = selectedLocale();
  for (const input of document.querySelectorAll('#master-fields input[data-master], #track-list input[data-track][data-key], #area-text-fields input[data-area-text]'))
    input.classList.toggle('modified', boxChanged(input, entry));
  besideLast = besideTextsNow(refreshFields());
  refreshCounts(true);
}

// What one key in the channel text box `box` can change: its mark, its
// counters, its row, the titles that differ between areas, the counts and
// Save.
function refreshAfterKey(box) {
  if (!state.isoPath || !state.album || !state.editable) return;
  box.classList.toggle('modified', boxChanged(box, selectedLocale()));
  refreshAfterTextKey(box);
  refreshCounts(box.dataset.key === 'title');
}

// The change count, the area tabs holding edits, the Save gate and, when
// `titles` may have changed, the line of titles that differ between areas.
function refreshCounts(titles) {
  const view = counterView();
  const texts = textPlanOnScreen(view);
  if (besideLast === null) besideLast = besideTextsNow(refreshFields());
  const beside = besideLast;
  const plan = { ...texts, edits: [...texts.edits, ...beside.edits] };
  const dirty = EditPlanLogic.changeCount(texts, state.localeOps) + beside.count;
  markAreaTabs(plan);
  if (titles) showTitlesDiverged(view);
  const status = $('status');
  const said = dirty > 0 ? t('footer.modified', { n: dirty }) : t('footer.noChanges');
  if (status.textContent !== said) status.textContent = said;
  status.classList.toggle('changed', dirty > 0);
  // After a save whose re-read failed the editor may be stale: no second
  // save from it until the disc is opened again.
  $('btn-save').disabled = dirty === 0 || state.rereadFailed === true || beside.blocked;
  $('btn-reset').disabled = dirty === 0;
}

// An area tab holding edits that are not on screen is marked.
function markAreaTabs(plan) {
  const areas = state.editable && Array.isArray(state.editable.areas) ? state.editable.areas : [];
  const working = workingLocales();
  const selected = working.length === 0 ? 0 : EditPlanLogic.localeIndexFor(working, state.selLocale, (state.editable.locales || []).length);
  const hidden = EditPlanLogic.hiddenAreaEdits(plan, activeArea(), selected, areas.length);
  for (const button of document.querySelectorAll('#area-tabs button[data-area]')) {
    const holds = state.separate && hidden[Number(button.dataset.area)] > 0;
    button.classList.toggle('hidden-edits', holds);
    if (holds) button.title = t('area.holdsEdits');
    else button.removeAttribute('title');
  }
}

// Every tab's track titles on the disc, by area, read once per disc and
// staged channel changes (the tabs' list is kept for them): a title key
// compares them all, and reading each through its channel on every key
// made the first keys on a newly opened disc slow.
const baselineTitlesKept = new WeakMap();
function baselineTitlesOf(ed, working) {
  const kept = baselineTitlesKept.get(working);
  if (kept && kept.ed === ed) return kept.titles;
  const areas = Array.isArray(ed.areas) ? ed.areas : [];
  const titles = working.map((entry) =>
    areas.map((_, area) => {
      const n = Array.isArray(ed.tracks) && Array.isArray(ed.tracks[area]) ? ed.tracks[area].length : 0;
      return Array.from({ length: n }, (__, track) => EditPlanLogic.trackBaselineFor(ed, entry, area, track, 'title'));
    }),
  );
  if (Object.isFrozen(working)) baselineTitlesKept.set(working, { ed, titles });
  return titles;
}

// The tracks whose titles were equal in both areas and now differ, numbered
// as the area on screen numbers them. Different titles are legal: a note.
function showTitlesDiverged(view) {
  const line = $('titles-diverge');
  const ed = state.editable;
  const areas = Array.isArray(ed.areas) ? ed.areas : [];
  const working = workingLocales();
  const titles = baselineTitlesOf(ed, working);
  const baseline = (slot, area, track) => titles[slot][area][track];
  // Each tab's typed rows by area, read once rather than per track.
  const typedRows = working.map((_, slot) => (view[slot] && view[slot].tracksByArea ? view[slot].tracksByArea : {}));
  const current = (slot, area, track) => {
    const rows = typedRows[slot][area];
    const typed = Array.isArray(rows) && rows[track] ? rows[track].title : undefined;
    return typed === undefined ? baseline(slot, area, track) : typed;
  };
  const counts = areas.map((_, area) => (Array.isArray(ed.tracks) && Array.isArray(ed.tracks[area]) ? ed.tracks[area].length : 0));
  const emptyIsSame = !state.album || state.album.areaRelationship !== 'different';
  const tracks = AreaLogic.titlesDivergedTracks(counts, working, baseline, current, emptyIsSame);
  const shown = activeArea();
  const offset = TrackNumberLogic.trackOffsetForNumbering(state.trackOffsetByArea, shown, areas[shown] ? areas[shown].trackOffset : 0);
  line.textContent = tracks.length > 0 ? t('area.titlesDiverge', { tracks: tracks.map((i) => String(Number(TrackNumberLogic.trackNumberOnDisc(i, offset)))) }) : '';
  line.hidden = tracks.length === 0;
}
