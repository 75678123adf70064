// Window code of the editor's aids while the person types: the live
// character-set advisory (asked of the library, never changing text by
// itself except the typographic replacements the person allowed in the
// settings), the format advisory of ISRC and catalogue boxes, Title Case and
// "copy to all tracks". The rules are the *-logic.js modules'; this file
// asks them about what the store holds, records what they give and draws
// the boxes from the store.

import { $, el } from '../core/dom.js';
import { I18N, LANG, t } from '../core/i18n.js';
import { activeArea, selectedLocale, state, textsTyped, titleCaseSnapshotCleared, titleCaseSnapshotTaken, workingLocales } from '../core/store.js';
import { areaCharsetName, areaOfBox, placeOfBox, textsRecorded } from './box-places.js';
import * as CharsetNames from './charset-names-logic.js';
import * as DiscFieldsLogic from './disc-fields-logic.js';
import { areaDisplayName, charsetCodeName, phKey } from './editor-names.js';
import * as IsrcLogic from './isrc-logic.js';
import * as ProgramEditLogic from './program-edit-logic.js';
import * as EditPlanLogic from '../shared/edit-plan-logic.js';
import { refresh } from './redraw.js';
import * as SubstituteLogic from './substitute-logic.js';
import * as TitleCaseLogic from './title-case-logic.js';
import { commands } from '../services/commands.js';

const LIVE_CS_DEBOUNCE_MS = 300;
// `seq` makes every answer in flight stale when it grows.
// `pending`: each box whose check waits for its timer, with the tab and the
// place it was typed in, so that a box that left the page is still cleaned
// in the store; `running`: the checks in flight.
const LIVE_CS = { pending: new Map(), running: new Set(), bad: new Map(), seq: 0 };
// Kept apart: a character-set re-check clears its own map only.
const LIVE_FMT = { bad: new Map() };

// ---- the boxes the advisory reads ----

function isLiveCharsetTarget(box) {
  if (!(box instanceof HTMLInputElement) || box.type !== 'text' || box.disabled) return false;
  return box.dataset.master !== undefined || box.dataset.areaText !== undefined || (box.dataset.track !== undefined && box.dataset.key !== undefined);
}

export function liveCharsetTargets() {
  return [...document.querySelectorAll('#master-fields input[data-master], #area-text-fields input[data-area-text], #track-list input[data-track][data-key]')].filter(
    isLiveCharsetTarget,
  );
}

function charsetNameForElement(box) {
  const entry = selectedLocale();
  if (!entry) return null;
  if (box.dataset.master !== undefined) return entry.charSet;
  return areaCharsetName(box.dataset.areaText !== undefined ? areaOfBox(box) : activeArea());
}

function twoAreas() {
  return state.editable && Array.isArray(state.editable.areas) && state.editable.areas.length > 1;
}

export function liveCharsetFieldLabel(box) {
  if (box.dataset.master !== undefined) return t(`editor.${phKey(box.dataset.master)}`);
  if (box.dataset.areaText !== undefined) {
    const label = t(`area.${phKey(box.dataset.areaText)}`);
    const phonetic = /Phonetic$/.test(box.dataset.areaText);
    return twoAreas() && (state.separate || phonetic) ? `${label} (${areaDisplayName(areaOfBox(box))})` : label;
  }
  const n = Number(box.dataset.track) + 1;
  const key = box.dataset.key;
  const label = key === 'title' ? t('live.fieldTrackTitle', { n }) : t('live.fieldTrack', { label: t(`track.${phKey(key)}`), n });
  return state.separate ? `${label} (${areaDisplayName(activeArea())})` : label;
}

// ---- the character-set advisory ----

// Each check says on the document when it is asked for, when it starts and
// when it has ended ("live-charset-check", detail {phase, box}), so that a
// wait for the advisory can tell when none is pending.
function sayLiveCharsetCheck(phase, box) {
  document.dispatchEvent(new CustomEvent('live-charset-check', { detail: { phase, box } }));
}

function scheduleLiveCharsetCheck(box) {
  sayLiveCharsetCheck('scheduled', box);
  const pending = LIVE_CS.pending.get(box);
  if (pending) window.clearTimeout(pending.timer);
  // Nothing more is worked out on a key: the set is asked for when the check runs.
  const typed = { slot: state.selLocale, place: placeOfBox(box), value: box.value };
  typed.timer = window.setTimeout(() => {
    LIVE_CS.pending.delete(box);
    runLiveCharsetCheck(box, typed);
  }, LIVE_CS_DEBOUNCE_MS);
  LIVE_CS.pending.set(box, typed);
}

function runLiveCharsetCheck(box, typed) {
  sayLiveCharsetCheck('started', box);
  // The box may have left the page, or now show another tab's or area's text.
  const onScreen = box.isConnected && state.selLocale === typed.slot && JSON.stringify(placeOfBox(box)) === JSON.stringify(typed.place);
  const run = (onScreen ? checkLiveCharset(box) : replaceOffScreen(typed.value, typed)).finally(() => {
    LIVE_CS.running.delete(run);
    sayLiveCharsetCheck('ended', box);
  });
  LIVE_CS.running.add(run);
  return run;
}

// Every check still waiting for its timer run now, and every check in
// flight awaited: typographic characters are replaced before the text is
// judged by anything else (the save's plan, the character-set detection),
// however soon after the last key that comes.
export async function settleLiveCharsetChecks() {
  for (let round = 0; round < 4 && (LIVE_CS.pending.size > 0 || LIVE_CS.running.size > 0); round += 1) {
    const waiting = [...LIVE_CS.pending.entries()];
    LIVE_CS.pending.clear();
    for (const [box, typed] of waiting) {
      window.clearTimeout(typed.timer);
      runLiveCharsetCheck(box, typed);
    }
    await Promise.allSettled([...LIVE_CS.running]);
  }
}

// The set the text of a tab's place is stored in: the tab's own for an
// album or disc text, the area channel's it lands in for an area's.
function charsetOfPlace(slot, place) {
  const entry = workingLocales()[slot];
  if (!entry) return null;
  if (place.master !== undefined) return entry.charSet;
  return EditPlanLogic.charSetOf(state.editable, entry, place.area) || entry.charSet;
}

// A box that left the page before its check ran (another area or tab was
// shown): its text is cleaned in the store, in the tab and place it was
// typed in, as long as the store still holds what the box held.
async function replaceOffScreen(value, typed) {
  if (!typed.place || value === '' || !state.editable) return;
  if (state.settings && state.settings.replaceUnsupportedChars === false) return;
  const stillThere = () => ProgramEditLogic.shownAt(state.editable, workingLocales()[typed.slot], state.buf[typed.slot], typed.place) === value;
  const set = charsetOfPlace(typed.slot, typed.place);
  if (!set || !stillThere()) return;
  let answer;
  try {
    answer = await commands.validateTextCharset({ texts: [value], charSet: set });
  } catch {
    return;
  }
  const lists = answer && Array.isArray(answer.badChars) ? answer.badChars : [];
  const done = SubstituteLogic.substituteBlocked(value, Array.isArray(lists[0]) ? lists[0] : [], null);
  if (!done.changed || !stillThere()) return;
  textsTyped(typed.slot, [{ place: typed.place, value: done.text }]);
  refresh();
}

async function checkLiveCharset(box) {
  const set = charsetNameForElement(box);
  if (!set || !box.isConnected || box.value === '') {
    setLiveCharsetWarn(box, null);
    return;
  }
  const seq = LIVE_CS.seq;
  const value = box.value;
  let answer;
  try {
    answer = await commands.validateTextCharset({ texts: [value], charSet: set });
  } catch (e) {
    // No hint: the save's own refusal still guards.
    setLiveCharsetWarn(box, null);
    return;
  }
  if (seq !== LIVE_CS.seq || box.value !== value) return;
  const lists = answer && Array.isArray(answer.badChars) ? answer.badChars : [];
  applyLiveCharsetResult(box, Array.isArray(lists[0]) ? lists[0] : [], answer.charsetCode);
}

function applyLiveCharsetResult(box, chars, charsetCode) {
  if (chars.length === 0) {
    setLiveCharsetWarn(box, null);
    return;
  }
  // The changed value raises its own input and is judged again.
  if (substituteInField(box, chars)) return;
  setLiveCharsetWarn(
    box,
    t('live.charsetWarn', { ch: chars[0], more: chars.length - 1, cs: charsetCodeName(charsetCode), field: liveCharsetFieldLabel(box) }),
  );
}

// Only characters the library just named as unstorable in this box's set
// are replaced, and only when the person's setting allows it. The new text
// goes into the store and the box is drawn from it; the changed value then
// raises its own input, to be judged again.
function substituteInField(box, badChars) {
  if (state.settings && state.settings.replaceUnsupportedChars === false) return false;
  const place = placeOfBox(box);
  if (!place) return false;
  const caret = typeof box.selectionStart === 'number' ? box.selectionStart : null;
  const done = SubstituteLogic.substituteBlocked(box.value, badChars, caret);
  if (!done.changed) return false;
  textsRecorded([{ place, value: done.text }]);
  if (caret !== null) {
    try {
      box.setSelectionRange(caret + done.caretShift, caret + done.caretShift);
    } catch (e) {
      // A box that cannot place a caret keeps the text all the same.
    }
  }
  box.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
}

// A marked box shows its message as its tooltip; its own tooltip comes
// back when the last message goes.
function markBox(map, box, message) {
  if (message) {
    if (box.dataset.plainTitle === undefined) box.dataset.plainTitle = box.title;
    map.set(box, message);
    box.classList.add('charset-warn');
    box.title = message;
  } else if (map.has(box)) {
    map.delete(box);
    if (!LIVE_CS.bad.has(box) && !LIVE_FMT.bad.has(box)) {
      box.classList.remove('charset-warn');
      box.title = box.dataset.plainTitle || '';
      delete box.dataset.plainTitle;
    }
  }
}

function setLiveCharsetWarn(box, message) {
  markBox(LIVE_CS.bad, box, message);
  renderLiveCharsetBar();
}

// The advisory bar: one line per message, character-set names kept whole,
// every text placed as text.
function renderLiveCharsetBar() {
  for (const map of [LIVE_CS.bad, LIVE_FMT.bad]) for (const box of [...map.keys()]) if (!box.isConnected) map.delete(box);
  const messages = [...LIVE_CS.bad.values(), ...LIVE_FMT.bad.values()];
  const bar = $('charset-live-warn');
  if (messages.length === 0) {
    bar.hidden = true;
    bar.replaceChildren();
    return;
  }
  const names = CharsetNames.namesFrom(I18N[LANG] || I18N.en);
  bar.replaceChildren(
    ...messages.map((m) =>
      el('p', {}, '⚠ ', ...CharsetNames.keepTogether(m, names).map((piece) => (piece.keep ? el('span', { class: 'keep-together' }, piece.text) : piece.text))),
    ),
  );
  bar.hidden = false;
}

export function clearLiveCharsetWarns() {
  LIVE_CS.seq += 1;
  for (const box of [...LIVE_CS.bad.keys()]) markBox(LIVE_CS.bad, box, null);
  renderLiveCharsetBar();
}

export async function revalidateLiveCharsetAll() {
  clearLiveCharsetWarns();
  revalidateLiveFormatsAll();
  if (!selectedLocale()) return;
  const seq = LIVE_CS.seq;
  const groups = new Map();
  for (const box of liveCharsetTargets()) {
    if (box.value === '') continue;
    const set = charsetNameForElement(box) || selectedLocale().charSet;
    if (!groups.has(set)) groups.set(set, []);
    groups.get(set).push({ box, value: box.value });
  }
  for (const [set, items] of groups) {
    let answer;
    try {
      answer = await commands.validateTextCharset({ texts: items.map((i) => i.value), charSet: set });
    } catch (e) {
      continue;
    }
    if (seq !== LIVE_CS.seq) return;
    const lists = answer && Array.isArray(answer.badChars) ? answer.badChars : [];
    items.forEach((item, i) => {
      if (item.box.isConnected && item.box.value === item.value) applyLiveCharsetResult(item.box, Array.isArray(lists[i]) ? lists[i] : [], answer.charsetCode);
    });
  }
}

// ---- the format advisory (ISRC and catalogue boxes) ----

function isLiveFormatTarget(box) {
  return box instanceof HTMLInputElement && (box.classList.contains('track-isrc') || box.id === 'f-cat-album' || box.id === 'f-cat-disc');
}

function liveFormatMessage(box, committed) {
  if (box.classList.contains('track-isrc')) {
    const fault = IsrcLogic.isrcFault(box.value, committed);
    if (!fault) return null;
    return `${t('live.fieldTrack', { label: t('track.isrc'), n: Number(box.dataset.track) + 1 })}: ${t(`isrcFault.${fault}`)}`;
  }
  const ch = DiscFieldsLogic.catalogBadChar(box.value);
  return ch === null ? null : t('save.charErrCatalog', { ch });
}

function runLiveFormatCheck(box, committed) {
  markBox(LIVE_FMT.bad, box, liveFormatMessage(box, committed));
  renderLiveCharsetBar();
}

function revalidateLiveFormatsAll() {
  for (const box of [...LIVE_FMT.bad.keys()]) markBox(LIVE_FMT.bad, box, null);
  for (const box of document.querySelectorAll('input.track-isrc, #f-cat-album, #f-cat-disc'))
    if (box.value !== '') markBox(LIVE_FMT.bad, box, liveFormatMessage(box, true));
  renderLiveCharsetBar();
}

export function wireLiveAdvisory() {
  document.addEventListener('input', (ev) => {
    const box = ev.target;
    if (isLiveCharsetTarget(box)) scheduleLiveCharsetCheck(box);
    else if (isLiveFormatTarget(box)) runLiveFormatCheck(box, false);
  });
  document.addEventListener('change', (ev) => {
    if (isLiveFormatTarget(ev.target)) runLiveFormatCheck(ev.target, true);
  });
}

// ---- Title Case and copy to all tracks ----

// The first press cases the shown titles and names in the store and keeps
// what undoes it; a second press with nothing edited in between puts back
// what was typed. Both name the fields by their place in the store, so a
// redraw in between (the window's language switched) changes nothing.
export function doTitleCase() {
  if (state.busy || !state.editable) return;
  const snapshot = state.titleCaseSnapshot;
  if (snapshot && snapshot.slot === state.selLocale) {
    textsRecorded(snapshot.entries);
    titleCaseSnapshotCleared();
  } else {
    const changes = ProgramEditLogic.titleCaseChanges(state.editable, selectedLocale(), state.buf[state.selLocale], activeArea(), TitleCaseLogic.titleCase);
    textsRecorded(changes);
    titleCaseSnapshotTaken({ slot: state.selLocale, entries: ProgramEditLogic.undoOf(changes) });
  }
  refresh();
  revalidateLiveCharsetAll();
}

function fillFieldToAll(field, box) {
  const place = placeOfBox(box);
  if (!place || !state.editable) return;
  const value = ProgramEditLogic.shownAt(state.editable, selectedLocale(), state.buf[state.selLocale], place);
  textsRecorded(ProgramEditLogic.copyToEveryTrack(state.editable, place.area, field, value));
  titleCaseSnapshotCleared();
  refresh();
  revalidateLiveCharsetAll();
}

// The "↓" button beside a per-track text box.
export function fillAllButton(field, box) {
  return el('button', { type: 'button', class: 'fill-all', title: t('track.fillAll'), 'data-fill': field, onclick: () => fillFieldToAll(field, box) }, '↓');
}
