// What follows a refused save: the area-channel question and the two-save
// steps, the "bring to standard" and shared-text cards, the character-set
// card that creates the right channel, and the Cyrillic card that
// transliterates all or nothing. Every way out re-enters the ordinary save
// road with a new plan; nothing is written from here. Rules live in
// AreaChannelLogic, PlanChannelLogic, DiscIdentity, RefusalLogic and
// BufferTextLogic; every text from a disc or the back end is placed as text.

import { showRepairFirstCard } from '../core/asks.js';
import { el } from '../core/dom.js';
import { I18N, LANG, t } from '../core/i18n.js';
import { closeModal, showModal } from '../core/modal.js';
import { activeArea, allTextsSet, areaChannelPicked, copyOf, selectedLocale, state, titleCaseSnapshotCleared, workingLocales } from '../core/store.js';
import { busy, unbusy } from '../core/veil.js';
import * as AreaChannelLogic from '../shared/area-channel-logic.js';
import * as BufferTextLogic from './buffer-text-logic.js';
import * as CharsetNames from './charset-names-logic.js';
import { liveCharsetFieldLabel, liveCharsetTargets, revalidateLiveCharsetAll } from './editor-aids.js';
import { areaDisplayName, localeLabel, phKey } from './editor-names.js';
import * as PlanChannelLogic from './plan-channel-logic.js';
import * as EngineChannelsLogic from './engine-channels-logic.js';
import { stagedChannels } from './engine-channels.js';
import * as RefusalLogic from './refusal-logic.js';
import { createDetectedLocaleAndCollect, detectedChannelLacksDiscText, detectedLocalePlan, discTextForDetected, openAddLocaleDialog, prefillAddLocaleDialog } from './text-channels.js';
import { refresh, renderAreaTextFields, renderMasterFields, renderTrackRows } from './text-fields.js';
import { showDiagnosticBanner } from '../services/disc-files.js';
import { commands } from '../services/commands.js';
import * as AreaLogic from '../shared/area-logic.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';
import * as EditPlanLogic from '../shared/edit-plan-logic.js';
import { shown } from '../shared/visible-text-logic.js';

// ---- helpers ----

// A sentence whose character-set names stay on one line.
export function withCharsetNames(text) {
  const names = CharsetNames.namesFrom(I18N[LANG] || I18N.en);
  return CharsetNames.keepTogether(String(text), names).map((p) => (p.keep ? el('span', { class: 'keep-together' }, p.text) : p.text));
}

function selectedPlanLocaleIndex() {
  const working = workingLocales();
  return EditPlanLogic.localeIndexFor(working, state.selLocale, (state.editable.locales || []).length);
}

function areaTrackOffset(area) {
  const areas = (state.editable && state.editable.areas) || [];
  return areas[area] ? areas[area].trackOffset : 0;
}

// The tab labels of the disc's channels by their plan index, for the
// question's rows and the collision sentence.
function discTabLabels() {
  return ((state.editable && state.editable.locales) || []).map((l) => localeLabel({ language: l.language, charSet: l.charSet }));
}

// Whether a character refusal concerns the tab on screen.
function charsetRefusalOnScreen(refusal) {
  const entry = selectedLocale();
  return DiscIdentity.repairTargetsSelectedTab(
    RefusalLogic.refusalLocale(refusal),
    selectedPlanLocaleIndex(),
    entry ? entry.charSet : null,
    Number(refusal.args.charsetCode),
  );
}

// Which one-click card a refused preview leads to, in the order they are offered.
export function refusalCardKind(reply, typed) {
  return RefusalLogic.cardKind(RefusalLogic.refusalOf(reply), (op) => typed.edits.some((e) => e.op === op), charsetRefusalOnScreen);
}

// ---- the routing of a refused preview ----

// Ends in a question, a card or the plain refusal. `plan` went to the
// preview; `typed` is the plan before remembered answers were applied.
// The save hands its two ways on: `saves.again(next)` sends a plan from a
// card the way the refused one went (a repair saved beside what was typed
// keeps it as well, or asks about it first when the card's step moves the
// channels), `saves.save(next)` saves a plan of what was typed.
export function routeRefusedPreview(reply, plan, typed, body, bodyFact, saves) {
  const ed = state.editable;
  const { again } = saves;
  const refusal = RefusalLogic.refusalOf(reply);
  if (languageChangeStepsModal(refusal, plan)) return;
  const q = AreaChannelLogic.areaChannelQuestion(refusal, ed.locales || [], plan.edits, ed.areas || []);
  if (q) {
    areaChannelAsk(q, plan, again);
    return;
  }
  const kind = refusalCardKind(reply, typed);
  if (kind === 'normalize') {
    body.push(el('p', {}, t('save.normalizeNotice')));
    cardDialog(body, t('save.normalizeBtn'), () => {
      const edits = PlanChannelLogic.planForNormalizing(typed.edits, ed.locales || []);
      again({ edits: edits || [{ op: 'NormalizeEmptyTextChannels' }, ...typed.edits] });
    });
    return;
  }
  if (kind === 'repair') {
    cardDialog(body, t('btn.repairRetry'), () => again({ edits: [{ op: 'RepairAliasedPositions', scope: 'MasterTextAll' }, ...typed.edits] }));
    return;
  }
  if (kind === 'charset') {
    offerCharsetChannelCard(typed, body, bodyFact, saves.save);
    return;
  }
  if (reply.repairableRefusal === true) {
    showRepairFirstCard();
    return;
  }
  // A structure the program cannot write yet: nothing the person can edit
  // fixes it, so the banner asks for the technical detail instead.
  if (typeof reply.refusalDiagnostic === 'string' && reply.refusalDiagnostic !== '') {
    showDiagnosticBanner('diag.body', reply.refusalDiagnostic, null);
    return;
  }
  showModal(t('title.cannotSave'), body, [{ label: t('btn.close'), default: true }], true);
}

function cardDialog(body, label, action) {
  showModal(
    t('title.cannotSave'),
    body,
    [
      { label: t('btn.cancel') },
      {
        label,
        kind: 'btn-primary',
        default: true,
        onClick: () => {
          closeModal();
          action();
        },
      },
    ],
    true,
  );
}

// ---- the character-set card ----

async function offerCharsetChannelCard(refusedPlan, body, bodyFact, save) {
  const texts = PlanChannelLogic.planLocaleTexts(refusedPlan, selectedPlanLocaleIndex());
  const startedOn = state.isoPath;
  busy(t('busy.checking'));
  let found;
  try {
    found = await commands.detectCharset({ texts, isoPath: startedOn, releaseCountry: null });
    if (found && found.noSingleCharset && texts.length > 1) {
      const each = await Promise.all(texts.map((text) => commands.detectCharset({ texts: [text], isoPath: startedOn, releaseCountry: null })));
      found = PlanChannelLogic.judgedTexts(found, each);
    }
  } catch {
    unbusy();
    showModal(t('title.cannotSave'), body, [{ label: t('btn.close'), default: true }], true);
    return;
  }
  unbusy();
  if (!DiscIdentity.stillSameDisc(startedOn, state.isoPath)) {
    showModal(t('title.discChanged'), el('p', {}, t('disc.changedMidOperation')));
    return;
  }
  const card = [...bodyFact];
  if (found.noSingleCharset) {
    let line;
    if (found.textsApart) line = t('save.csTextsApart');
    else if (found.mixedScripts) line = t('save.csMixedScripts');
    else if (found.scriptTableLacks) line = `${found.reason} ${t('save.csRemoveOrReplace')}`;
    else line = t('save.csNoSingle', { chars: (found.badChars || []).join(' ') });
    card.push(el('p', { class: 'error', id: 'cs-card-line' }, '✖ ', ...withCharsetNames(line)));
    showModal(t('title.cannotSave'), card, [{ label: t('btn.close'), default: true }], true);
    return;
  }
  if (found.unsupportedScript) {
    showUnsupportedScriptCard(t('title.cannotSave'), body);
    return;
  }
  const code = DiscIdentity.charsetCode(found.charset);
  const cs = code ? t(`charsetShort.${code}`) : String(found.charset);
  // The channel is created in the tab's own language for a Latin set; a tab
  // that already is that channel gets the area channel its text goes to
  // explained, since another channel of the same pair would change nothing.
  const tab = selectedLocale();
  const pair = PlanChannelLogic.detectedChannel(found, tab, workingLocales());
  if (pair.same) {
    const landing = landingAreaChannel(refusedPlan, found.charset, await stagedChannels(startedOn, state.editable, refusedPlan));
    const line = landing
      ? t('save.csAreaChannel', { name: localeLabel(tab), area: areaDisplayName(landing.area), channel: localeLabel(landing), cs })
      : t('save.csTabHasSet', { name: localeLabel(tab), cs });
    card.push(el('p', { class: 'error', id: 'cs-card-line' }, '✖ ', ...withCharsetNames(line)));
    showModal(t('title.cannotSave'), card, [{ label: t('btn.close'), default: true }], true);
    return;
  }
  const advisory = found.advisory ? [el('p', { class: 'warn', id: 'cs-card-advisory' }, ...withCharsetNames(found.advisory))] : [];
  const chooseSet = () => {
    closeModal();
    openAddLocaleDialog();
    prefillAddLocaleDialog(pair.language, found.charset);
  };
  // Latin text under a tab of a double-byte set, and no tab whose set
  // holds it: the set says nothing of the language, so the person names it.
  if (pair.language === null) {
    card.push(el('p', { class: 'warn', id: 'cs-card-line' }, '⚠ ', ...withCharsetNames(t('save.csAskLanguage', { name: localeLabel(tab), cs }))), ...advisory);
    showModal(t('title.cannotSave'), card, [{ label: t('btn.cancel') }, { label: t('save.csChooseLanguageBtn'), kind: 'btn-primary', default: true, onClick: chooseSet }], true);
    return;
  }
  if (found.confidence === 'Ambiguous') {
    card.push(el('p', { class: 'warn', id: 'cs-card-line' }, '⚠ ', ...withCharsetNames(t('save.csAmbiguous', { cs, reason: found.reason }))), ...advisory);
    showModal(t('title.cannotSave'), card, charsetCardButtons(found, cs, chooseSet), true);
    return;
  }
  const notice = pair.existing ? 'save.csNeedsNotice' : 'save.csCreateNotice';
  card.push(el('p', { id: 'cs-card-line' }, ...withCharsetNames(t(notice, { cs, reason: found.reason }))), ...advisory);
  // Nothing is copied in unseen: the card names the text the new channel takes.
  const take = pair.existing ? null : discTextForDetected(pair.language, found.charset);
  if (take) {
    const line = t('save.csTakesDiscText', { field: t(`editor.${phKey(take.key)}`), lang: localeLabel(take.from), value: shown(take.value) });
    card.push(el('p', { id: 'cs-card-takes' }, ...withCharsetNames(line)));
  }
  if (!take && detectedChannelLacksDiscText(pair.language, found.charset)) {
    albumTitleCard(card, found, cs, chooseSet, pair, refusedPlan, (title) =>
      save(createDetectedLocaleAndCollect(pair.language, found.charset, refusedPlan, { key: 'albumTitle', value: title })),
    );
    return;
  }
  // The remedy is offered only once the engine has taken its plan.
  const tried = await remedyTried(pair, found.charset, refusedPlan, take, startedOn);
  if (tried === null) return;
  card.push(tried.line);
  if (!tried.ok) {
    showModal(t('title.cannotSave'), card, charsetCardButtons({ confidence: 'Ambiguous' }, cs, chooseSet), true);
    return;
  }
  const create = () => save(createDetectedLocaleAndCollect(pair.language, found.charset, refusedPlan, take));
  const buttons = charsetCardButtons(found, cs, chooseSet, create);
  if (pair.existing) buttons[buttons.length - 1].label = t('save.csMoveBtn', { name: localeLabel({ language: pair.language, charSet: found.charset }) });
  showModal(t('title.cannotSave'), card, buttons, true);
}

// The engine's dry run of a character-set card's remedy: {ok, line}, the
// line naming what the remedy creates (or the tab the text moves to) when
// the engine took the plan, and the engine's refusal when it did not; null
// when another disc was opened meanwhile or the engine could not be asked
// (the card is then not shown: the plain refusal stands).
async function remedyTried(pair, charSet, refusedPlan, take, startedOn) {
  const dry = detectedLocalePlan(pair.language, charSet, refusedPlan, take);
  const ed = state.editable;
  const edits = AreaChannelLogic.applyAreaChannelPicks(dry.plan.edits, state.areaChannelPick, ed.locales || [], ed.areas || []);
  busy(t('busy.checking'));
  let reply;
  try {
    reply = await commands.previewChanges({ isoPath: startedOn, plan: { ...dry.plan, edits } });
  } catch {
    reply = null;
  } finally {
    unbusy();
  }
  if (!DiscIdentity.stillSameDisc(startedOn, state.isoPath)) return null;
  if (!reply) return { ok: false, line: el('p', { class: 'error', id: 'cs-card-remedy' }, '✖ ', t('save.csRemedyUnknown')) };
  if (reply.ok !== true) {
    const reason = typeof reply.refused === 'string' ? reply.refused : Array.isArray(reply.errors) ? String(reply.errors[0] || '') : '';
    const line = t('save.csRemedyRefused', { reason });
    return { ok: false, line: el('p', { class: 'error', id: 'cs-card-remedy' }, '✖ ', ...withCharsetNames(line)) };
  }
  const names = dry.added.map((a) => localeLabel(a)).join(', ');
  const line = names !== '' ? t('save.csWillCreate', { names }) : t('save.csMovesInto', { name: localeLabel({ language: pair.language, charSet }) });
  return { ok: true, line: el('p', { id: 'cs-card-remedy' }, ...withCharsetNames(line)) };
}

// Every language needs an album or disc text and none of the disc's fits
// the new set: the card asks for the new language's album title, checked
// against that set before the channel is made with it (`create(title)`).
function albumTitleCard(card, found, cs, chooseSet, pair, refusedPlan, create) {
  const box = el('input', { type: 'text', id: 'cs-card-album', spellcheck: 'false' });
  const problem = el('p', { class: 'error', id: 'cs-card-album-problem', hidden: true });
  const say = (text) => {
    problem.textContent = text;
    problem.hidden = text === '';
  };
  card.push(
    el('p', { id: 'cs-card-album-ask' }, ...withCharsetNames(t('save.csAlbumTitleAsk', { cs }))),
    el('label', { class: 'field' }, el('span', { class: 'field-label' }, t('editor.albumTitle')), box),
    problem,
  );
  const buttons = charsetCardButtons(found, cs, chooseSet, () => {});
  const press = buttons[buttons.length - 1];
  press.onClick = async () => {
    const title = box.value.trim();
    if (title === '') {
      say(t('save.csAlbumTitleMissing'));
      return;
    }
    let bad = [];
    try {
      const answer = await commands.validateTextCharset({ texts: [title], charSet: found.charset });
      bad = answer && Array.isArray(answer.badChars) && Array.isArray(answer.badChars[0]) ? answer.badChars[0] : [];
    } catch {
      bad = [];
    }
    if (box.value.trim() !== title) return;
    if (bad.length > 0) {
      say(t('save.csAlbumTitleBad', { cs, chars: bad.join(' ') }));
      return;
    }
    const tried = await remedyTried(pair, found.charset, refusedPlan, { key: 'albumTitle', value: title }, state.isoPath);
    if (tried === null || box.value.trim() !== title) return;
    if (!tried.ok) {
      say(tried.line.textContent);
      return;
    }
    closeModal();
    create(title);
  };
  showModal(t('title.cannotSave'), card, buttons, true);
  box.focus();
}

// The area channel the selected tab's text goes to whose set is not
// `charSet` ({area, language, charSet}), as the engine places the refused
// plan's texts (`channels`, its answer for the plan's channel edits); null
// when every text lands in a channel of that set.
function landingAreaChannel(plan, charSet, channels) {
  const edits = plan && Array.isArray(plan.edits) ? plan.edits : [];
  const locale = selectedPlanLocaleIndex();
  for (const e of edits) {
    if (!e || e.locale !== locale || !Number.isInteger(e.area)) continue;
    const at = EngineChannelsLogic.landing(channels, locale, e.area);
    if (at && at.index !== null && at.charSet !== charSet) return { area: e.area, language: at.language, charSet: at.charSet };
  }
  return null;
}

// The buttons of a character-set card, on saving or importing: with an
// ambiguous finding only choosing the set oneself; else creating the
// detected channel (`create`, after the card closes) or choosing another.
export function charsetCardButtons(found, cs, choose, create) {
  if (found.confidence === 'Ambiguous') {
    return [{ label: t('btn.cancel') }, { label: t('save.csChooseBtn'), kind: 'btn-primary', default: true, onClick: choose }];
  }
  return [
    { label: t('btn.cancel') },
    { label: t('save.csOverrideBtn'), onClick: choose },
    {
      label: t('save.csCreateBtn', { cs }),
      kind: 'btn-primary',
      default: true,
      onClick: () => {
        closeModal();
        create();
      },
    },
  ];
}

// ---- Cyrillic ----

// The places still holding Cyrillic: the boxes on screen first, then the
// buffered text of other tabs and areas, each (label, value) once.
function collectOffendingCyrillicEntries() {
  const onScreen = liveCharsetTargets()
    .filter((box) => BufferTextLogic.hasCyrillic(box.value))
    .map((box) => ({ label: liveCharsetFieldLabel(box), value: box.value }));
  const areas = (state.editable && state.editable.areas) || [];
  const manyTabs = workingLocales().length > 1;
  const working = workingLocales();
  const areaName = (a) => ` (${areaDisplayName(a)})`;
  const buffered = BufferTextLogic.bufferedCyrillicEntries({
    buf: state.buf,
    selLocale: state.selLocale,
    activeArea: activeArea(),
    masterLabel: (field) => t(`editor.${phKey(field)}`),
    localeSuffix: (slot) => (manyTabs && working[slot] ? ` [${working[slot].language}]` : ''),
    trackLabel: (field, n) => (field === 'title' ? t('live.fieldTrackTitle', { n }) : t('live.fieldTrack', { label: t(`track.${phKey(field)}`), n })),
    trackAreaSuffix: (a) => (AreaLogic.byAreaTabs(areas) ? areaName(a) : ''),
    areaTextLabel: (field) => t(`area.${phKey(field)}`),
    areaTextSuffix: (a) => (areas.length > 1 ? areaName(a) : ''),
  });
  return BufferTextLogic.dedupeEntries([...onScreen, ...buffered]);
}

export function showUnsupportedScriptCard(title, extraBody) {
  const entries = collectOffendingCyrillicEntries();
  const body = [...[extraBody || []].flat(), el('p', {}, t('save.csUnsupportedScript'))];
  if (entries.length > 0)
    body.push(
      el('p', {}, t('save.csUnsupportedScriptWhere')),
      el('ul', { class: 'cyrillic-list', id: 'cyrillic-list' }, entries.map((e) => el('li', {}, el('b', {}, e.label), ': ', e.value))),
    );
  body.push(el('p', {}, t('save.csUnsupportedScriptAction')));
  showModal(
    title,
    body,
    [
      { label: t('btn.cancel') },
      {
        label: t('save.translitBtn'),
        kind: 'btn-primary',
        default: true,
        onClick: async () => {
          const answer = await transliterateAllFields();
          closeModal();
          if (answer.unsupported) showModal(title, el('p', { id: 'translit-unsupported' }, t('save.translitUnsupported')));
        },
      },
    ],
    true,
  );
}

// Every text of every tab and area in Latin letters, or none of it.
async function transliterateAllFields() {
  const ed = state.editable;
  const working = workingLocales();
  const keys = (fields) => fields.map(([, k]) => k);
  const buf = copyOf(state.buf);
  BufferTextLogic.seedAllText(buf, {
    slots: working.length,
    masterBases: keys([...EditPlanLogic.MASTER_FIELDS, ...EditPlanLogic.MASTER_PHONETIC_FIELDS]),
    trackBases: keys([EditPlanLogic.TITLE, ...EditPlanLogic.TRACK_FIELDS, ...EditPlanLogic.TRACK_PHONETIC_FIELDS]),
    areaBases: keys([...EditPlanLogic.AREA_TEXT_FIELDS, ...EditPlanLogic.AREA_TEXT_PHONETIC_FIELDS]),
    areas: (ed.areas || []).map((_, idx) => ({ idx, tracks: Array.isArray(ed.tracks) && Array.isArray(ed.tracks[idx]) ? ed.tracks[idx].length : 0 })),
    masterBaseline: (slot, f) => EditPlanLogic.masterBaselineFor(ed, working[slot])[f],
    trackBaseline: (slot, a, track, f) => EditPlanLogic.trackBaselineFor(ed, working[slot], a, track, f),
    areaBaseline: (slot, a, f) => EditPlanLogic.areaTextBaselineFor(ed, working[slot], a, f),
  });
  allTextsSet(buf);
  const cells = BufferTextLogic.collectTextCells(buf);
  if (cells.length === 0) return { done: false };
  let reply;
  try {
    reply = await commands.transliterate({ texts: cells.map((c) => c.val) });
  } catch {
    return { done: false };
  }
  const answer = BufferTextLogic.applyTransliteration(cells, reply);
  if (!answer.done) return answer;
  allTextsSet(buf);
  titleCaseSnapshotCleared();
  renderMasterFields();
  renderTrackRows();
  renderAreaTextFields();
  refresh();
  revalidateLiveCharsetAll();
  return answer;
}

// ---- area-channel questions ----

export function areaChannelAsk(q, plan, next) {
  if (q.kind === 'perTab') areaChannelPerTabModal(q, q.tabs, plan, next);
  else if (q.kind === 'contested') areaChannelContestedModal(q, q.tabs, plan, next);
  else areaChannelModal(q.choice, q.tabs, plan, next);
}

function channelOptionLabel(language, code) {
  const charset = code >= 1 && code <= 7 ? t(`charsetShort.${code}`) : String(code);
  return t('areaChannel.option', { lang: language, charset });
}

// After Write: the plan with the writes moved, checked for two tabs writing
// one place, then saved on.
function areaChannelAnswered(before, after, next) {
  closeModal();
  const moved = { ...before, edits: after };
  if (refuseAreaChannelCollisions(moved, before)) return;
  next(moved);
}

function radioGroup(name, channels, language, checked) {
  return channels.map((c, i) =>
    el(
      'label',
      { class: 'radio-row' },
      el('input', { type: 'radio', name, value: String(c.channel), checked: i === checked }),
      ' ',
      ...withCharsetNames(channelOptionLabel(language, c.charset)),
    ),
  );
}

function checkedChannel(name, channels) {
  const box = document.querySelector(`#modal-body input[name="${name}"]:checked`);
  return box ? Number(box.value) : channels[0].channel;
}

// The question's dialog: Cancel writes nothing; Write remembers the answer
// and moves the writes (`answer` gives the moved edits).
function areaChannelDialog(body, answer, plan, next) {
  showModal(t('areaChannel.title'), [...body, el('p', { class: 'hint' }, t('areaChannel.memo'))], [
    { label: t('btn.cancel') },
    { label: t('areaChannel.write'), kind: 'btn-primary', default: true, onClick: () => areaChannelAnswered(plan, answer(), next) },
  ]);
}

function rememberAreaChannel(key, channel) {
  areaChannelPicked(key, channel);
}

function areaChannelModal(choice, tabs, plan, next) {
  const body = [
    el('p', {}, t('areaChannel.body', { area: areaDisplayName(choice.area), lang: choice.language })),
    el('div', { class: 'radio-group', id: 'area-channel-options' }, radioGroup('area-channel', choice.channels, choice.language, 0)),
  ];
  areaChannelDialog(
    body,
    () => {
      const channel = checkedChannel('area-channel', choice.channels);
      rememberAreaChannel(AreaChannelLogic.areaChannelPickKey(choice.area, choice.language), channel);
      return AreaChannelLogic.retargetToAreaChannel(plan.edits, choice.area, channel, tabs);
    },
    plan,
    next,
  );
}

function areaChannelContestedModal(q, tabs, plan, next) {
  const c = q.contested;
  const charset = c.channel.charset >= 1 && c.channel.charset <= 7 ? t(`charsetShort.${c.channel.charset}`) : String(c.channel.charset);
  const key = AreaChannelLogic.areaChannelBodyKey(q);
  areaChannelDialog(
    [el('p', {}, ...withCharsetNames(t(key, { area: areaDisplayName(c.area), lang: c.language, charset })))],
    () => {
      rememberAreaChannel(AreaChannelLogic.areaChannelPickKey(c.area, c.language), c.channel.channel);
      return AreaChannelLogic.retargetToAreaChannel(plan.edits, c.area, c.channel.channel, tabs);
    },
    plan,
    next,
  );
}

function areaChannelPerTabModal(q, tabs, plan, next) {
  const p = q.perTab;
  const labels = discTabLabels();
  const body = [el('p', {}, t(AreaChannelLogic.areaChannelBodyKey(q), { area: areaDisplayName(p.area), lang: p.language }))];
  tabs.forEach((tab, g) => {
    body.push(
      el('p', { class: 'tab-row-label' }, t('areaChannel.tabRow', { tab: labels[tab] || String(tab) })),
      el('div', { class: 'radio-group' }, radioGroup(`area-channel-${tab}`, p.channels, p.language, g % p.channels.length)),
    );
  });
  areaChannelDialog(
    body,
    () => {
      let edits = plan.edits;
      for (const tab of tabs) {
        const channel = checkedChannel(`area-channel-${tab}`, p.channels);
        rememberAreaChannel(AreaChannelLogic.areaChannelPickKey(p.area, p.language, tab), channel);
        edits = AreaChannelLogic.retargetToAreaChannel(edits, p.area, channel, [tab]);
      }
      return edits;
    },
    plan,
    next,
  );
}

// Two tabs writing different values into one area channel: nothing is
// written and nothing typed changes. True when it stopped the save.
export function refuseAreaChannelCollisions(plan, before) {
  const hits = AreaChannelLogic.areaChannelCollisions(plan.edits, before && before.edits);
  if (hits.length === 0) return false;
  const labels = discTabLabels();
  const body = [el('p', { class: 'error' }, t('save.areaChannelCollision'))];
  for (const hit of hits) {
    const place = AreaChannelLogic.areaChannelCollisionPlace(hit, areaTrackOffset(hit.area));
    const named = AreaChannelLogic.areaChannelCollisionTabs(hit, labels);
    const sentence = t(place.key, {
      field: t(place.labelKey),
      track: place.track,
      area: areaDisplayName(hit.area),
      edited: t(`save.areaChannelCollisionEdited.${place.gender}`),
      where: named ? t('save.areaChannelCollisionTabs', { tabs: named.map((n) => n.label) }) : t('save.areaChannelCollisionSomeTabs'),
      values: named ? named.map((n) => n.value) : hit.values,
    });
    body.push(el('p', { class: 'collision' }, `${sentence} ${t(AreaChannelLogic.areaChannelCollisionWhyKey(named))}`));
  }
  body.push(el('p', {}, t('save.areaChannelCollisionDo')));
  showModal(t('title.cannotSave'), body, [{ label: t('btn.close'), default: true }], true);
  return true;
}

// A save that changes a tab's language and meets the area-channel refusal
// is done in two saves; true when the steps were shown.
export function languageChangeStepsModal(refusal, plan) {
  const steps = AreaChannelLogic.languageChangeSaveSteps(refusal, (state.editable && state.editable.locales) || [], plan.edits, areaTrackOffset);
  if (!steps) return false;
  const working = workingLocales();
  const labelOf = (locale) => {
    const tab = working.find((w) => w.sourceIndex === locale);
    return tab ? localeLabel(tab) : String(locale);
  };
  const args = {
    changed: steps.changedTabs.map(labelOf),
    areas: steps.areas.map(areaDisplayName),
    groups: steps.groups.map((g) => ({
      tab: labelOf(g.tab),
      items: g.items.map((i) => ({ field: t(i.labelKey), track: i.track === undefined ? null : i.track, area: areaDisplayName(i.area), value: i.value })),
    })),
    close: t('btn.close'),
    save: t('footer.save'),
    review: t('title.reviewChanges'),
    apply: t('btn.applyChanges'),
  };
  showModal(
    t('title.cannotSave'),
    [el('p', { class: 'error' }, t('save.langStepsLead', args)), el('ol', { id: 'lang-steps' }, [1, 2, 3, 4].map((n) => el('li', {}, t(`save.langStepsStep${n}`, args))))],
    [{ label: t('btn.close'), kind: 'btn-primary', default: true }],
    true,
  );
  return true;
}
