// Window code of the index marks inside a track: the editor in each track's
// detail panel, the price of saving the area's marks, and the note on the
// track line. The rules are PlanLogic's; the edited lists live in
// state.marksByArea, an untouched track showing the disc's marks.

import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import * as IndexMarksLogic from './index-marks-logic.js';
import { marksTyped, state } from '../core/store.js';
import { onEdit } from './redraw.js';
import * as TrackNumberLogic from '../shared/track-number-logic.js';

function discTracksOf(area) {
  const tracks = state.editable && Array.isArray(state.editable.tracks) ? state.editable.tracks[area] : null;
  return Array.isArray(tracks) ? tracks : [];
}

function discMarksOf(area, track) {
  const row = discTracksOf(area)[track];
  return row && Array.isArray(row.indexMarks) ? row.indexMarks : [];
}

function listSectorsOf(area) {
  const all = state.editable && Array.isArray(state.editable.indexListSectors) ? state.editable.indexListSectors : [];
  return typeof all[area] === 'number' ? all[area] : null;
}

function marksEditable(area) {
  const unread = state.editable && Array.isArray(state.editable.indexMarksUnread) ? state.editable.indexMarksUnread[area] === true : false;
  const sectors = listSectorsOf(area);
  return sectors !== null && sectors > 0 && !unread;
}

export function marksNow(area, track) {
  return IndexMarksLogic.marksOfTrack(state.marksByArea, area, track, discMarksOf(area, track));
}

function setMarksNow(area, track, list) {
  marksTyped(area, track, list);
}

const capitalised = (word) => word.charAt(0).toUpperCase() + word.slice(1);

function markEchoText(frames) {
  const echo = IndexMarksLogic.markEcho(frames);
  return echo ? t('track.markEcho', { m: echo.minutes, s: echo.seconds }) : '';
}

function buildMarksEditor(panel, area, track) {
  const box = el('div', { class: 'marks-editor', 'data-area': String(area), 'data-track': String(track) });
  panel.append(box);
  fillMarksEditor(box, area, track);
}

function fillMarksEditor(box, area, track) {
  const now = marksNow(area, track);
  const times = IndexMarksLogic.indexMarkTimes(now);
  const rows = times.map((time, k) => {
    const input = el('input', { type: 'text', class: 'mark-time', spellcheck: 'false', autocomplete: 'off', 'aria-label': t('track.markLabel', { n: k + 2 }) });
    // A time typed badly is held as its text and shown as typed.
    input.value = typeof now[k] === 'string' ? now[k] : time === '?' ? '' : time;
    input.addEventListener('input', () => readMarkFields(box, area, track, true));
    const remove = el('button', { type: 'button', class: 'btn-x mark-remove', title: t('track.markRemove') }, '×');
    remove.addEventListener('click', () => {
      const list = marksNow(area, track);
      list.splice(k, 1);
      setMarksNow(area, track, list);
      box.dataset.touched = '1';
      fillMarksEditor(box, area, track);
      onEdit();
    });
    return el('div', { class: 'mark-row' }, el('span', { class: 'mark-label' }, t('track.markLabel', { n: k + 2 })), input, remove, el('span', { class: 'mark-echo' }));
  });
  const add = el('button', { type: 'button', class: 'mark-add' }, t('track.markAdd'));
  add.addEventListener('click', () => {
    // An empty row: no time is guessed.
    setMarksNow(area, track, [...marksNow(area, track), null]);
    box.dataset.touched = '1';
    fillMarksEditor(box, area, track);
    onEdit();
  });
  box.replaceChildren(
    el('div', { class: 'marks-head' }, t('track.marks')),
    ...rows,
    add,
    el('p', { class: 'hint' }, t('track.marksHint')),
    el('p', { class: 'mark-cost' }),
  );
  readMarkFields(box, area, track, false);
}

// Reads every box of one track's editor; the track's list is stored only
// when every box reads well.
function readMarkFields(box, area, track, notify) {
  const length = discTracksOf(area)[track] ? discTracksOf(area)[track].lengthFrames : 0;
  const inputs = [...box.querySelectorAll('input.mark-time')];
  const held = [];
  // What each box holds for the store: its frames, or, while it reads
  // badly, its text, so a redraw shows it again and Save stays shut.
  const typed = [];
  let bad = false;
  const show = (input, text, isError) => {
    const echo = input.parentElement.querySelector('.mark-echo');
    echo.textContent = text;
    echo.classList.toggle('err', isError);
    input.classList.toggle('invalid', isError);
  };
  for (const input of inputs) {
    const read = IndexMarksLogic.parseMarkTime(input.value);
    if (read.error) {
      bad = true;
      held.push(null);
      typed.push(input.value);
      show(input, read.error === 'empty' ? '' : t(`track.markErr${capitalised(read.error)}`), true);
    } else if (!IndexMarksLogic.markFitsTrack(read.frames, length)) {
      bad = true;
      held.push(null);
      typed.push(input.value);
      show(input, t('track.markErrPastEnd', { len: IndexMarksLogic.indexMarkTimes([length])[0] }), true);
    } else {
      held.push(read.frames);
      typed.push(read.frames);
      show(input, markEchoText(read.frames), false);
    }
  }
  if (!bad) {
    const k = IndexMarksLogic.firstMarkOutOfOrder(held);
    if (k >= 0) {
      bad = true;
      typed[k] = inputs[k].value;
      show(inputs[k], t('track.markErrOrder'), true);
    }
  }
  box.dataset.bad = bad ? '1' : '';
  if (notify) box.dataset.touched = '1';
  if (!bad) setMarksNow(area, track, held);
  else if (notify) setMarksNow(area, track, typed);
  paintMarksCost(area);
  // Built with the list, the notes' width is set once the list is whole.
  refreshMarksBadge(area, track, notify);
  if (notify) onEdit();
}

// What is wrong with a mark that cannot be written, as its own box says it.
function markFaultText(stuck, area) {
  const length = discTracksOf(area)[stuck.track] ? discTracksOf(area)[stuck.track].lengthFrames : 0;
  return t(`track.markErr${capitalised(stuck.why)}`, { len: IndexMarksLogic.indexMarkTimes([length])[0] });
}

function paintMarksCost(area) {
  const counts = discTracksOf(area).map((_, tr) => marksNow(area, tr).length);
  const cost = IndexMarksLogic.marksEditCost(listSectorsOf(area), counts);
  const stuck = IndexMarksLogic.firstUnwritableMark(state.marksByArea, area, discTracksOf(area));
  const areas = state.editable && Array.isArray(state.editable.areas) ? state.editable.areas : [];
  const offset = areas[area] ? areas[area].trackOffset : 0;
  for (const line of document.querySelectorAll(`.marks-editor[data-area="${area}"] .mark-cost`)) {
    // A mark the disc itself holds where none can be written stops the
    // save here, in the window's words, before the engine refuses it.
    line.textContent =
      cost.kind === 'inPlace' && stuck
        ? t('track.markCostBad', { n: stuck.k + 2, track: Number(TrackNumberLogic.trackNumberOnDisc(stuck.track, offset)), why: markFaultText(stuck, area) })
        : t(IndexMarksLogic.markCostKey(cost));
    line.dataset.kind = stuck ? 'unwritable' : cost.kind;
    line.className = `mark-cost ${cost.kind === 'inPlace' && !stuck ? 'ok-line' : 'err'}`;
  }
}

// The note "indexes: n" on a track line; kept invisible (its room held) on
// a track without marks while another track of the area has some. The
// notes' common width follows unless the caller sets it once for many.
function refreshMarksBadge(area, track, reserve = true) {
  const note = document.querySelector(`#track-list li[data-track="${track}"] .marks-count`);
  if (!note) return;
  const n = marksNow(area, track).length;
  const areaHasMarks = discTracksOf(area).some((_, tr) => discMarksOf(area, tr).length > 0);
  note.hidden = n === 0 && !areaHasMarks;
  note.style.visibility = n === 0 ? 'hidden' : 'visible';
  note.textContent = `${t('track.marksCount')} ${n}`;
  if (reserve) applyMarksReserve(area);
}

// One width for every note of the area: the widest text on the disc or on
// screen, measured as the page draws it.
function applyMarksReserve(area) {
  const notes = [...document.querySelectorAll('#track-list .marks-count')];
  if (notes.length === 0) return;
  const widest = IndexMarksLogic.marksReserveText(t('track.marksCount'), discTracksOf(area));
  const texts = notes.map((n) => n.textContent);
  if (widest) texts.push(widest);
  // One probe per distinct text, all in place before the first is read, so
  // the page is laid out once whatever the number of tracks. A class, not a
  // style attribute: the page's content policy refuses inline style text.
  const probes = [...new Set(texts)].map((text) => el('span', { class: 'marks-count marks-probe' }, text));
  $('track-list').append(...probes);
  const width = Math.max(0, ...probes.map((probe) => probe.getBoundingClientRect().width));
  for (const probe of probes) probe.remove();
  for (const note of notes) note.style.minWidth = `${Math.ceil(width)}px`;
}

// The marks of every track row on screen: the editor, or the marks shown
// read-only where the list cannot be rewritten in place.
export function decorateTrackMarks(area) {
  for (const li of document.querySelectorAll('#track-list li[data-track]')) {
    const track = Number(li.dataset.track);
    if (track >= discTracksOf(area).length) continue;
    const note = el('span', { class: 'marks-count', hidden: true });
    li.querySelector('.num').after(note);
    const panel = li.querySelector('.track-more');
    if (marksEditable(area)) buildMarksEditor(panel, area, track);
    else if (discMarksOf(area, track).length > 0) {
      const lines = [
        el('div', { class: 'marks-head' }, `${t('track.marks')}: ${IndexMarksLogic.indexMarkTimes(discMarksOf(area, track)).join('   ')}`),
        el('p', { class: 'hint' }, t('track.marksHint')),
      ];
      if (listSectorsOf(area) === null) lines.push(el('p', { class: 'err' }, t('track.markCostBlocked')));
      panel.append(el('div', { class: 'marks-editor read-only' }, lines));
    }
    refreshMarksBadge(area, track, false);
  }
  applyMarksReserveSoon(area);
}

// The notes' common width measured once the draw under way is whole (the
// editor draws more after the track rows): measured mid-draw, the page
// would be laid out once more before it is first shown. The last area
// asked for is the one measured.
let reserveDue = null;
function applyMarksReserveSoon(area) {
  const first = reserveDue === null;
  reserveDue = area;
  if (!first) return;
  queueMicrotask(() => {
    const due = reserveDue;
    reserveDue = null;
    applyMarksReserve(due);
  });
}

// Save waits while a mark is untyped anywhere, a marks editor the person
// worked in reads badly, or a changed area's marks would not fit where the
// list stands. A disc's own odd marks, untouched, keep no text edit from
// being saved.
export function marksBlockSave() {
  if (IndexMarksLogic.firstIncompleteMark(state.marksByArea) !== null) return true;
  if (document.querySelector('.marks-editor[data-bad="1"][data-touched="1"]')) return true;
  const areas = state.editable && Array.isArray(state.editable.tracks) ? state.editable.tracks : [];
  return areas.some((tracks, area) => {
    if (!IndexMarksLogic.areaMarksChanged(state.marksByArea, area, tracks)) return false;
    if (IndexMarksLogic.firstUnwritableMark(state.marksByArea, area, tracks) !== null) return true;
    const counts = tracks.map((_, tr) => marksNow(area, tr).length);
    return IndexMarksLogic.marksEditCost(listSectorsOf(area), counts).kind !== 'inPlace';
  });
}

export function marksChangedAreaCount() {
  const areas = state.editable && Array.isArray(state.editable.tracks) ? state.editable.tracks : [];
  return areas.filter((tracks, area) => IndexMarksLogic.areaMarksChanged(state.marksByArea, area, tracks)).length;
}

export function markEdits() {
  return IndexMarksLogic.marksPlanEdits(state.marksByArea, state.editable && Array.isArray(state.editable.tracks) ? state.editable.tracks : []);
}
