// The editor's text channels: the language tabs and the buttons beside
// them, the dialogs that add, change and remove a channel (queued until the
// next save), the character-set correction (saved at once), and the move of
// typed text into a channel the save's character-set help created. Rules live in
// LanguageLogic, DiscIdentity and EditPlanLogic; this file reads and writes
// the page. Labels of the ten languages are shown as written; every other
// text comes from the catalog, and nothing is put in as markup.

import { repairSave } from '../core/asks.js';
import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, showModal } from '../core/modal.js';
import { activeArea, allTextsSet, copyOf, localeOpsChanged, localeSelected, localeTextsRemoved, localeTextsSet, modalCloseSet, state, titleCaseSnapshotCleared, workingLocales } from '../core/store.js';
import { revalidateLiveCharsetAll } from './editor-aids.js';
import { areaDisplayName, localeLabel, phKey } from './editor-names.js';
import * as LanguageLogic from './language-logic.js';
import * as PlanChannelLogic from './plan-channel-logic.js';
import { collectPlan, refresh, renderAreaTextFields, renderMasterFields, renderTrackRows } from './text-fields.js';
import * as TrackNumberLogic from '../shared/track-number-logic.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';
import * as EditPlanLogic from '../shared/edit-plan-logic.js';

const EMPTY_SLOT = () => ({ master: {}, tracksByArea: {}, areaTextByArea: {} });

function charsetFullName(wire) {
  const code = DiscIdentity.charsetCode(wire);
  return code ? t(`charset.${code}`) : String(wire);
}

// ---- the language tabs ----

export function renderLocaleTabs() {
  const bar = $('locale-tabs');
  const working = workingLocales();
  // A removal may have left the selection past the end.
  if (state.selLocale >= working.length) localeSelected(Math.max(0, working.length - 1));
  bar.hidden = false;
  bar.replaceChildren(
    ...working.map((entry, i) =>
      el('button', { type: 'button', class: i === state.selLocale ? 'active' : '', 'data-locale': String(i), onclick: () => selectLocale(i) }, localeLabel(entry)),
    ),
    ...localeTabActions(working),
  );
}

export function selectLocale(i) {
  if (state.busy || i === state.selLocale || i < 0 || i >= workingLocales().length) return;
  localeSelected(i);
  showSelectedLocale();
}

// The tab shown now drawn again with its fields, counters and advisory.
export function showSelectedLocale() {
  titleCaseSnapshotCleared();
  renderLocaleTabs();
  renderMasterFields();
  renderTrackRows();
  renderAreaTextFields();
  refresh();
  revalidateLiveCharsetAll();
}

// ---- the buttons beside the tabs ----

function soleAreaBlocking(entry) {
  if (!entry || entry.sourceIndex === null || entry.sourceIndex === undefined) return null;
  const ed = state.editable || {};
  return DiscIdentity.soleAreaOfLocale(ed.areas, ed.locales, entry.sourceIndex, state.localeOps.removed);
}

export function localeTabActions(working) {
  const out = [el('button', { type: 'button', id: 'locale-add', class: 'tab-action', onclick: openAddLocaleDialog }, t('locale.add'))];
  if (working.length > 0) {
    const entry = working[state.selLocale];
    const remove = el('button', { type: 'button', id: 'locale-remove', class: 'tab-action', onclick: removeSelectedLocale }, t('locale.remove'));
    const sole = soleAreaBlocking(entry);
    if (working.length <= 1) {
      remove.disabled = true;
      remove.title = t('locale.lastDisabled');
    } else if (sole !== null) {
      remove.disabled = true;
      const kind = ((state.editable.areas || [])[sole] || {}).kind;
      remove.title = t('locale.soleInAreaDisabled', { area: t(kind === 'Stereo' ? 'locale.areaOfStereo' : 'locale.areaOfMultichannel') });
    }
    out.push(remove);
    if (entry && entry.sourceIndex !== null && entry.sourceIndex !== undefined)
      out.push(el('button', { type: 'button', id: 'locale-change', class: 'tab-action', onclick: openChangeLocaleDialog }, t('locale.change')));
  }
  if (state.album && DiscIdentity.charsetRepairOffered(state.album.failedChecks))
    out.push(
      el('button', { type: 'button', id: 'locale-fix', class: 'tab-action', title: t('locale.fixCharsetHint'), onclick: openFixCharsetDialog }, t('locale.fixCharset')),
    );
  return out;
}

// ---- the language list shared by the add and change dialogs ----

function languageChooser(prefix, start, sets, withNone) {
  const select = el(
    'select',
    { id: `${prefix}-lang` },
    LanguageLogic.ADD_LANGUAGES.map((l, i) => el('option', { value: String(i) }, l.label)),
    el('option', { value: 'other' }, t('locale.otherLanguage')),
  );
  const code = el('input', { type: 'text', id: `${prefix}-code`, maxlength: '2', spellcheck: 'false', autocomplete: 'off' });
  const codeRow = el('label', { class: 'field' }, el('span', { class: 'field-label' }, t('locale.codeLabel')), code);
  const cs = el(
    'select',
    { id: `${prefix}-cs` },
    withNone ? el('option', { value: '' }, '--') : null,
    sets.map((w) => el('option', { value: w }, charsetFullName(w))),
  );
  const advanced = el('details', { id: `${prefix}-adv` }, el('summary', {}, t('locale.advanced')), el('label', { class: 'field' }, el('span', { class: 'field-label' }, t('locale.charsetLabel')), cs));
  const error = el('p', { class: 'error', id: `${prefix}-err` });
  error.hidden = true;
  select.value = start.value;
  code.value = start.typed;
  cs.value = start.charSet;
  const sync = () => {
    codeRow.hidden = select.value !== 'other';
  };
  select.addEventListener('change', sync);
  sync();
  const chosen = () => LanguageLogic.chosenLanguage(select.value, code.value, LanguageLogic.ADD_LANGUAGES);
  const showError = (key) => {
    error.textContent = t(key);
    error.hidden = false;
  };
  return {
    nodes: [el('label', { class: 'field' }, el('span', { class: 'field-label' }, t('locale.langLabel')), select), codeRow, advanced, error],
    select,
    code,
    cs,
    advanced,
    chosen,
    showError,
  };
}

// ---- adding ----

let addLocaleForm = null;

function effectiveAddCharset() {
  if (!addLocaleForm) return null;
  if (addLocaleForm.cs.value) return addLocaleForm.cs.value;
  const chosen = addLocaleForm.chosen();
  return chosen ? chosen.defCharset : null;
}

export function openAddLocaleDialog() {
  if (state.busy || !state.editable) return;
  const form = languageChooser('add-locale', { value: '0', typed: '', charSet: '' }, LanguageLogic.ALL_CHARSETS, true);
  const auto = el('p', { id: 'add-locale-auto', class: 'hint' });
  const syncAuto = () => {
    const set = effectiveAddCharset();
    auto.textContent = t('locale.charsetAuto', { cs: set ? charsetFullName(set) : '--' });
  };
  form.select.addEventListener('change', syncAuto);
  form.cs.addEventListener('change', syncAuto);
  addLocaleForm = form;
  syncAuto();
  showModal(
    t('locale.addTitle'),
    [form.nodes[0], form.nodes[1], auto, form.nodes[2], form.nodes[3]],
    [{ label: t('locale.btnCancel') }, { label: t('locale.btnAdd'), kind: 'btn-primary', default: true, onClick: addLocaleFromDialog }],
    false,
    true,
  );
  modalCloseSet(() => {
    addLocaleForm = null;
  });
}

// The add dialog set to what the character-set help proposes; nothing when
// the dialog is not open.
export function prefillAddLocaleDialog(language, charSet) {
  const form = addLocaleForm;
  if (!form || !document.body.contains(form.select)) return;
  const start = LanguageLogic.changeDialogStart(
    LanguageLogic.ADD_LANGUAGES.map((l) => ({ code: l.code, defCharset: l.defCharset })),
    language,
    charSet,
  );
  form.select.value = start.value;
  form.code.value = start.typed;
  if (LanguageLogic.ALL_CHARSETS.includes(charSet)) {
    form.cs.value = charSet;
    form.advanced.open = true;
  }
  form.select.dispatchEvent(new Event('change'));
}

function addLocaleFromDialog() {
  const form = addLocaleForm;
  if (!form) return;
  const chosen = form.chosen();
  const problem = chosen ? LanguageLogic.newChannelProblem(chosen.code) : 'notIso';
  if (problem) {
    form.showError(LanguageLogic.problemKey(problem));
    return;
  }
  const charSet = effectiveAddCharset();
  closeModal();
  const ops = state.localeOps;
  localeOpsChanged({ ...ops, added: [...ops.added, { language: [chosen.code.charCodeAt(0), chosen.code.charCodeAt(1)], charSet }] });
  localeSelected(workingLocales().length - 1);
  showSelectedLocale();
}

// ---- changing what a channel declares ----

let changeLocaleForm = null;

function openChangeLocaleDialog() {
  if (state.busy) return;
  const slot = state.selLocale;
  const entry = workingLocales()[slot];
  if (!entry || entry.sourceIndex === null || entry.sourceIndex === undefined) return;
  const onDisc = (state.editable.locales || [])[entry.sourceIndex];
  const sets = LanguageLogic.changeCharsets(onDisc ? onDisc.charSet : null);
  const start = LanguageLogic.changeDialogStart(
    LanguageLogic.ADD_LANGUAGES.map((l) => ({ code: l.code, defCharset: l.defCharset })),
    entry.language,
    entry.charSet,
    sets,
  );
  const form = languageChooser('change-locale', start, sets, false);
  changeLocaleForm = form;
  showModal(
    t('locale.changeTitle'),
    [el('p', {}, t('locale.changeBody')), ...form.nodes],
    [{ label: t('locale.btnCancel') }, { label: t('locale.btnChange'), kind: 'btn-primary', default: true, onClick: () => changeLocaleFromDialog(slot) }],
    false,
    true,
  );
  modalCloseSet(() => {
    changeLocaleForm = null;
  });
}

function changeLocaleFromDialog(slot) {
  const form = changeLocaleForm;
  if (!form) return;
  const chosen = form.chosen();
  if (!chosen) {
    form.showError('locale.codeNotIso');
    return;
  }
  const working = workingLocales();
  const entry = working[slot];
  const onDisc = entry ? (state.editable.locales || [])[entry.sourceIndex] : null;
  const charSet = form.cs.value;
  const problem = LanguageLogic.localeChangeProblem(working, slot, chosen.code, charSet, onDisc ? onDisc.language : undefined, onDisc ? onDisc.charSet : undefined);
  const key = problem ? LanguageLogic.problemKey(problem) : null;
  if (key) {
    form.showError(key);
    return;
  }
  closeModal();
  if (problem) return;
  localeOpsChanged({ ...state.localeOps, changed: LanguageLogic.withChange(state.localeOps.changed, entry.sourceIndex, chosen.code, charSet, onDisc) });
  showSelectedLocale();
}

// ---- removing ----

// What the disc holds in this tab's language and a removal would drop:
// [{label, value}], the disc's own text only.
// How many boxes of the tab `slot` hold typed text that is not saved yet:
// removing the tab drops them.
function typedTextsOf(slot) {
  const entry = workingLocales()[slot];
  if (!entry || !entry.planned) return 0;
  const TEXT_OPS = ['SetMasterTextField', 'SetMasterTextPhonetic', 'SetTrackField', 'SetTrackPhonetic', 'SetAreaTextField'];
  return EditPlanLogic.collectPlan(state.editable, state.localeOps, state.buf).edits.filter((e) => TEXT_OPS.includes(e.op) && e.locale === entry.planned.index).length;
}

function textsOnDiscOf(slot) {
  const entry = workingLocales()[slot];
  if (!entry || entry.sourceIndex === null || entry.sourceIndex === undefined) return [];
  const ed = state.editable;
  const out = [];
  const master = EditPlanLogic.masterBaselineFor(ed, entry);
  for (const [, key] of [...EditPlanLogic.MASTER_FIELDS, ...EditPlanLogic.MASTER_PHONETIC_FIELDS])
    if (master[key] !== '') out.push({ label: t(`editor.${phKey(key)}`), value: master[key] });
  const areas = ed.areas || [];
  const named = areas.length > 1;
  areas.forEach((_, area) => {
    const suffix = named ? ` (${areaDisplayName(area)})` : '';
    const tracks = Array.isArray(ed.tracks) && Array.isArray(ed.tracks[area]) ? ed.tracks[area].length : 0;
    for (let i = 0; i < tracks; i += 1) {
      const offset = areas[area] ? areas[area].trackOffset : 0;
      for (const [, key] of [EditPlanLogic.TITLE, ...EditPlanLogic.TRACK_FIELDS, ...EditPlanLogic.TRACK_PHONETIC_FIELDS]) {
        const value = EditPlanLogic.trackBaselineFor(ed, entry, area, i, key);
        if (value !== '') out.push({ label: `${t(`track.${phKey(key)}`)} ${TrackNumberLogic.trackNumberOnDisc(i, offset)}${suffix}`, value });
      }
    }
    for (const [, key] of [...EditPlanLogic.AREA_TEXT_FIELDS, ...EditPlanLogic.AREA_TEXT_PHONETIC_FIELDS]) {
      const value = EditPlanLogic.areaTextBaselineFor(ed, entry, area, key);
      if (value !== '') out.push({ label: `${t(`area.${phKey(key)}`)}${suffix}`, value });
    }
  });
  return out;
}

function removeSelectedLocale() {
  const working = workingLocales();
  const slot = state.selLocale;
  const entry = working[slot];
  if (state.busy || !entry || working.length <= 1 || soleAreaBlocking(entry) !== null) return;
  const name = localeLabel(entry);
  const body = [el('p', {}, t(slot === 0 ? 'locale.removeFirstConfirm' : 'locale.removeConfirm', { name }))];
  const lost = textsOnDiscOf(slot);
  if (lost.length > 0)
    body.push(
      el('p', {}, t('locale.removeLoses', { n: lost.length })),
      el('ul', { class: 'lost-list', id: 'locale-remove-lost' }, lost.map((l) => el('li', {}, el('b', {}, l.label), ': ', l.value))),
    );
  const typed = typedTextsOf(slot);
  if (typed > 0) body.push(el('p', { id: 'locale-remove-typed' }, t('locale.removeDropsTyped', { n: typed })));
  showModal(t('locale.remove'), body, [
    { label: t('locale.btnCancel'), default: true },
    {
      label: t('locale.btnRemove'),
      kind: 'btn-danger',
      onClick: () => {
        closeModal();
        applyRemoveLocale();
      },
    },
  ]);
}

function applyRemoveLocale() {
  const working = workingLocales();
  const slot = state.selLocale;
  const entry = working[slot];
  if (!entry || working.length <= 1) return;
  dropTab(slot, working);
  localeSelected(Math.min(slot, workingLocales().length - 1));
  showSelectedLocale();
}

// Takes a tab out of the working list and its buffer slot with it, so the
// other tabs keep their typed text.
function dropTab(slot, working) {
  const entry = working[slot];
  const ops = state.localeOps;
  if (entry.sourceIndex === null || entry.sourceIndex === undefined) {
    const kept = working.filter((w) => w.sourceIndex !== null && w.sourceIndex !== undefined).length;
    const added = [...ops.added];
    added.splice(slot - kept, 1);
    localeOpsChanged({ ...ops, added });
  } else if (!ops.removed.includes(entry.sourceIndex)) {
    localeOpsChanged({ ...ops, removed: [...ops.removed, entry.sourceIndex] });
  }
  localeTextsRemoved(slot);
}

// ---- correcting the declared character set ----

let fixCharsetChoices = null;

function openFixCharsetDialog() {
  if (state.busy || !state.album) return;
  const target = DiscIdentity.charsetRepairTarget(state.album.failedChecks, workingLocales(), state.selLocale);
  if (!target) return;
  if (target.tab >= 0 && target.tab !== state.selLocale) selectLocale(target.tab);
  const onDisc = (state.editable.locales || [])[target.sourceIndex] || {};
  const choices = DiscIdentity.fixCharsetLanguageChoices(LanguageLogic.ADD_LANGUAGES, onDisc.language);
  fixCharsetChoices = choices.options;
  const select = el('select', { id: 'fix-charset-lang' }, choices.options.map((o, i) => el('option', { value: String(i) }, o.label)));
  select.value = String(choices.selected);
  showModal(
    t('locale.fixCharsetTitle'),
    [el('p', {}, t('locale.fixCharsetBody')), el('label', { class: 'field' }, el('span', { class: 'field-label' }, t('locale.langLabel')), select), el('p', { class: 'hint' }, t('locale.fixCharsetAuto'))],
    [
      { label: t('locale.btnCancel') },
      { label: t('locale.fixCharset'), kind: 'btn-primary', default: true, onClick: () => fixCharsetFromDialog(target.sourceIndex, Number(select.value)) },
    ],
    false,
    true,
  );
}

// Pressing the button is the confirmation: the save road runs at once with
// the one header edit, the engine choosing the narrowest set that holds
// the channel's bytes.
function fixCharsetFromDialog(sourceIndex, index) {
  const option = Array.isArray(fixCharsetChoices) ? fixCharsetChoices[index] : undefined;
  closeModal();
  if (!option) return;
  repairSave({ edits: [{ op: 'SetLocaleHeader', locale: sourceIndex, language: option.code, char_set: null }] });
}

// ---- a channel for detected text ----

function localeIsEmptyOnDisc(slot) {
  const entry = workingLocales()[slot];
  if (!entry) return false;
  if (entry.sourceIndex === null || entry.sourceIndex === undefined) return true;
  const ed = state.editable;
  const master = EditPlanLogic.masterBaselineFor(ed, entry);
  if (Object.values(master).some((v) => v !== '')) return false;
  const trackKeys = [EditPlanLogic.TITLE, ...EditPlanLogic.TRACK_FIELDS, ...EditPlanLogic.TRACK_PHONETIC_FIELDS].map(([, k]) => k);
  const areaKeys = [...EditPlanLogic.AREA_TEXT_FIELDS, ...EditPlanLogic.AREA_TEXT_PHONETIC_FIELDS].map(([, k]) => k);
  const tracks = Array.isArray(ed.tracks) ? ed.tracks : [];
  for (let area = 0; area < tracks.length; area += 1)
    for (let i = 0; i < (Array.isArray(tracks[area]) ? tracks[area].length : 0); i += 1)
      if (trackKeys.some((k) => EditPlanLogic.trackBaselineFor(ed, entry, area, i, k) !== '')) return false;
  // Area text is read from its own table: an area can carry it without tracks.
  const areaText = Array.isArray(ed.areaText) ? ed.areaText : [];
  for (let area = 0; area < areaText.length; area += 1)
    if (areaKeys.some((k) => EditPlanLogic.areaTextBaselineFor(ed, entry, area, k) !== '')) return false;
  return true;
}

// Only what the person changed on the source tab goes over the target's
// buffer; the target's other edits stay, untouched fields stay absent.
function mergeMovedEditsOntoTab(targetBuf, movedBuf, srcEntry) {
  const ed = state.editable;
  const out = copyOf(targetBuf || EMPTY_SLOT());
  out.master = out.master || {};
  out.tracksByArea = out.tracksByArea || {};
  out.areaTextByArea = out.areaTextByArea || {};
  const moved = movedBuf || EMPTY_SLOT();
  const master = EditPlanLogic.masterBaselineFor(ed, srcEntry);
  for (const [key, value] of Object.entries(moved.master || {})) if (EditPlanLogic.isChanged(value, master[key])) out.master[key] = value;
  for (const [area, rows] of Object.entries(moved.tracksByArea || {})) {
    (Array.isArray(rows) ? rows : []).forEach((row, i) => {
      if (!row) return;
      for (const [key, value] of Object.entries(row)) {
        if (!EditPlanLogic.isChanged(value, EditPlanLogic.trackBaselineFor(ed, srcEntry, Number(area), i, key))) continue;
        const target = Array.isArray(out.tracksByArea[area]) ? [...out.tracksByArea[area]] : [];
        target[i] = { ...(target[i] || {}), [key]: value };
        out.tracksByArea[area] = target;
      }
    });
  }
  for (const [area, texts] of Object.entries(moved.areaTextByArea || {}))
    for (const [key, value] of Object.entries(texts || {}))
      if (EditPlanLogic.isChanged(value, EditPlanLogic.areaTextBaselineFor(ed, srcEntry, Number(area), key)))
        out.areaTextByArea[area] = { ...(out.areaTextByArea[area] || {}), [key]: value };
  return out;
}

// The album or disc text a channel created for the selected tab's typed
// text takes from the disc's first channel (so the engine accepts the new
// language), with that channel's tab: null when the channel is already
// there or what moves into it carries one of its own.
export function discTextForDetected(code, charSet) {
  const working = workingLocales();
  if (working.some((w) => w.language === code && w.charSet === charSet)) return null;
  const first = working.find((w) => w.sourceIndex === 0);
  if (!first) return null;
  const moved = mergeMovedEditsOntoTab(null, state.buf[state.selLocale], working[state.selLocale]);
  const taken = PlanChannelLogic.discTextForNewChannel(moved.master, EditPlanLogic.masterBaselineFor(state.editable, first), first.charSet, charSet);
  return taken ? { ...taken, from: first } : null;
}

// Whether the channel made for the selected tab's typed text would hold no
// album or disc text (none typed, none of the first channel's it surely
// holds), which the engine refuses: the card then asks for one.
export function detectedChannelLacksDiscText(code, charSet) {
  const working = workingLocales();
  if (working.some((w) => w.language === code && w.charSet === charSet)) return false;
  const moved = mergeMovedEditsOntoTab(null, state.buf[state.selLocale], working[state.selLocale]);
  const typed = Object.values(moved.master || {}).some((v) => typeof v === 'string' && v !== '');
  return !typed && discTextForDetected(code, charSet) === null;
}

// The channels staged for a detected set and the typed text moved into
// them, nothing drawn; answers the tab that receives the text. `take`
// (from `discTextForDetected`, shown to the person on the card) goes into
// the new channel beside what moves there.
function stageDetectedLocale(code, charSet, take) {
  const source = state.selLocale;
  let working = workingLocales();
  const srcEntry = working[source];
  const moved = state.buf[source] || EMPTY_SLOT();
  const sourceEmpty = localeIsEmptyOnDisc(source);
  let target = working.findIndex((w) => w.language === code && w.charSet === charSet);
  // A language the person added and has not saved yet is theirs to keep:
  // it is declared in the set its text needs, with its text where it is.
  const staged = srcEntry && (srcEntry.sourceIndex === null || srcEntry.sourceIndex === undefined);
  if (target < 0 && staged) {
    const k = srcEntry.planned.index - (state.editable.locales || []).length;
    const added = state.localeOps.added.map((a, i) => (i === k ? { language: [code.charCodeAt(0), code.charCodeAt(1)], charSet } : a));
    localeOpsChanged({ ...state.localeOps, added });
    if (take) {
      const own = copyOf(moved);
      localeTextsSet(source, { ...own, master: { ...(own.master || {}), [take.key]: take.value } });
    }
    target = source;
  }
  const fresh = target < 0;
  if (fresh) {
    localeOpsChanged({ ...state.localeOps, added: [...state.localeOps.added, { language: [code.charCodeAt(0), code.charCodeAt(1)], charSet }] });
    working = workingLocales();
    target = working.length - 1;
  }
  if (target !== source) {
    // Only what was typed moves: the buffer may also hold values equal to
    // what the source shows from the disc, which the new channel never had.
    const merged = mergeMovedEditsOntoTab(fresh ? null : state.buf[target], moved, srcEntry);
    if (fresh && take) merged.master[take.key] = take.value;
    localeTextsSet(target, merged);
    localeTextsSet(source, EMPTY_SLOT());
    // A channel that held nothing on the disc gives way to the detected one;
    // one that holds text stays, with the new channel beside it, and so
    // does a language the person added: it was asked for by name.
    if (sourceEmpty && fresh && !staged) {
      dropTab(source, working);
      target = workingLocales().length - 1;
    }
  }
  return target;
}

// The plan of what was typed once the detected channel is made (`priorPlan`
// held a normalisation, so does the plan).
function planAfterDetection(priorPlan) {
  const plan = collectPlan();
  const hadNormalize = (priorPlan && Array.isArray(priorPlan.edits) ? priorPlan.edits : []).some((e) => e.op === 'NormalizeEmptyTextChannels');
  if (hadNormalize && !plan.edits.some((e) => e.op === 'NormalizeEmptyTextChannels')) {
    const normalized = PlanChannelLogic.planForNormalizing(plan.edits, state.editable.locales || []);
    return { edits: normalized || [{ op: 'NormalizeEmptyTextChannels' }, ...plan.edits] };
  }
  return plan;
}

export function createDetectedLocaleAndCollect(code, charSet, priorPlan, take) {
  const target = stageDetectedLocale(code, charSet, take);
  localeSelected(target);
  showSelectedLocale();
  return planAfterDetection(priorPlan);
}

// The plan `createDetectedLocaleAndCollect` would give, with nothing
// changed: a card asks the engine about it before it offers the remedy.
// Answers {plan, added: the channels the remedy adds ({language, charSet})}.
export function detectedLocalePlan(code, charSet, priorPlan, take) {
  const kept = { ops: state.localeOps, buf: state.buf, sel: state.selLocale };
  const was = kept.ops.added.map((a) => JSON.stringify(a));
  try {
    stageDetectedLocale(code, charSet, take);
    const added = state.localeOps.added
      .filter((a, i) => was[i] !== JSON.stringify(a))
      .map((a) => ({ language: String.fromCharCode(...a.language), charSet: a.charSet }));
    return { plan: planAfterDetection(priorPlan), added };
  } finally {
    localeOpsChanged(kept.ops);
    allTextsSet(kept.buf);
    localeSelected(kept.sel);
  }
}
