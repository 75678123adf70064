// Saving: the review of what will be written, the save itself with its
// progress, the report of what was saved and the unverified-save dialogs.

import { backupFolderFor, reopenScanList, runRestore } from '../core/asks.js';
import { el } from '../core/dom.js';
import { askBeforeDroppingEdits } from '../core/keep-typed.js';
import { t } from '../core/i18n.js';
import { closeModal, errMsg, errorModal, showModal } from '../core/modal.js';
import { backupFolderChosen, busySet, discSaved, modalCloseSet, rereadFailed, state, workingLocales } from '../core/store.js';
import { catalogMarkup } from '../core/texts.js';
import { busy, hideSaveProgress, lockQuietly, showSaveProgress, unbusy, updateSaveProgress } from '../core/veil.js';
import * as AreaChannelLogic from '../shared/area-channel-logic.js';
import { settleLiveCharsetChecks } from './editor-aids.js';
import { areaDisplayName, charsetCodeName, localeLabel, phKey } from './editor-names.js';
import * as GenreLogic from './genre-logic.js';
import * as IndexMarksLogic from './index-marks-logic.js';
import * as LanguageLogic from './language-logic.js';
import { areaChannelAsk, languageChangeStepsModal, refusalCardKind, refuseAreaChannelCollisions, routeRefusedPreview } from './refusal-cards.js';
import * as EngineChannelsLogic from './engine-channels-logic.js';
import { stagedChannels } from './engine-channels.js';
import * as RefusalLogic from './refusal-logic.js';
import * as RepairReviewLogic from './repair-review-logic.js';
import * as TextBudgetLogic from './text-budget-logic.js';
import { collectPlan, refresh, unsavedChangeCount } from './text-fields.js';
import * as TrackNumberLogic from '../shared/track-number-logic.js';
import { commands, events } from '../services/commands.js';
import { openIso, reloadAlbum } from '../services/disc-files.js';
import * as ScanLogic from '../shared/scan-logic.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';
import * as EditPlanLogic from '../shared/edit-plan-logic.js';
import * as RestoreLogic from '../shared/restore-logic.js';
import * as VisibleText from '../shared/visible-text-logic.js';
import * as WebLinkLogic from '../shared/weblink-logic.js';
import * as WindowFaultLogic from '../shared/window-fault-logic.js';

// A refusal in the window's words, chosen by its kind; `message` is the back
// end's sentence, shown when the window has no words of its own.
function refusalLine(refusal, message, factOnly) {
  const r = RefusalLogic.refusalLine(refusal, message, factOnly, { area: areaDisplayName, charset: charsetCodeName });
  return r.key ? t(r.key, r.args) : r.text;
}

// One line of the review: where, the value it had, the value it gets. The
// channel is named whenever the disc has more than one, and always for a
// write addressed to one channel of an area.
function reviewLine(line) {
  const labelKey =
    line.op === 'SetMasterTextField' || line.op === 'SetMasterTextPhonetic'
      ? `editor.${phKey(line.key)}`
      : line.op === 'SetAreaTextField' || line.op === 'SetAreaTextFieldInAreaChannel'
        ? `area.${phKey(line.key)}`
        : `track.${phKey(line.key)}`;
  const where = [];
  if (line.areaChannel) where.push(localeLabel(line.areaChannel));
  else if (line.channel && (workingLocales().length > 1 || (state.editable.locales || []).length > 1 || line.channel.sourceIndex === null)) where.push(localeLabel(line.channel));
  return changeItem([t(labelKey), ...where, ...areaTrackWhere(line)].join(' · '), reviewValue('text', line.old), reviewValue('text', line.value));
}

// The area (on a disc edited by areas) and the track a review line names.
function areaTrackWhere(line) {
  const where = [];
  const areas = state.editable.areas || [];
  if (state.separate && line.area !== undefined) where.push(areaDisplayName(line.area));
  if (line.track !== undefined)
    where.push(t('save.reviewTrack', { n: TrackNumberLogic.trackNumberOnDisc(line.track - 1, areas[line.area] ? areas[line.area].trackOffset : 0) }));
  return where;
}

function changeItem(label, old, value) {
  return el('li', { class: 'change' }, el('span', { class: 'change-label' }, label), ': ', el('span', { class: 'old' }, old), ' → ', el('span', { class: 'new' }, value));
}

// A value of the review as it reads: an empty one says so.
function reviewValue(kind, v) {
  const genre = (g) =>
    GenreLogic.classifyGenreSlot(g) === 'unused' ? '' : GenreLogic.classifyGenreSlot(g) === 'named' ? t(`genre.name${g.index}`) : GenreLogic.storedCodeLabel(g);
  const part = (n) => (n > 0 ? String(n) : '–');
  let out;
  if (kind === 'date') out = v.year || v.month || v.day ? `${part(v.year)} / ${part(v.month)} / ${part(v.day)}` : '';
  else if (kind === 'set') out = v.sequence || v.size ? `${part(v.sequence)} ${t('editor.setOf')} ${part(v.size)}` : '';
  else if (kind === 'genres') out = v.map(genre).filter((g) => g !== '').join(', ');
  else if (kind === 'genre') out = genre(v);
  else if (kind === 'marks') out = IndexMarksLogic.indexMarkTimes(v).join(', ');
  else out = String(v);
  return out === '' ? el('i', {}, t('save.reviewEmpty')) : out;
}

// One line of the review for a change that holds no channel text.
function fieldReviewLine(line) {
  return changeItem([t(line.labelKey), ...areaTrackWhere(line)].join(' · '), reviewValue(line.kind, line.old), reviewValue(line.kind, line.value));
}

// The review's account of everything the plan writes: the repair it makes,
// then the languages, the texts and every other field, each old → new. The
// plan is read as it will be sent, with its area-channel answers applied
// and its channels as the engine walks them.
function reviewBody(plan, isRepair) {
  const body = [];
  if (isRepair) body.push(el('p', {}, t('save.repairExplain')));
  const disc = state.editable.locales || [];
  const edits = plan.edits || [];
  const channels = EditPlanLogic.planChannels(state.editable, edits);
  const items = [
    ...RepairReviewLogic.repairReviewKeys(edits).map((key) => el('li', { class: 'change' }, t(key))),
    ...LanguageLogic.changeLines(edits, disc).map((c) => el('li', { class: 'change' }, t('save.localeChange', { old: localeLabel(c.was), new: localeLabel(c.becomes) }))),
    ...channels.redeclared.map((c) => el('li', { class: 'change' }, t('save.localeRedeclared', { name: localeLabel(c.was), lang: c.language }))),
    ...channels.added.map((c) => el('li', { class: 'change' }, t('save.localeAdded', { name: localeLabel(c) }))),
    ...channels.removed.map((c) => el('li', { class: 'change' }, t(c.empty ? 'save.localeRemovedEmpty' : 'save.localeRemoved', { name: localeLabel(c) }))),
    ...EditPlanLogic.reviewLines(state.editable, plan).map(reviewLine),
    ...EditPlanLogic.fieldReviewLines(state.editable, plan).map(fieldReviewLine),
  ];
  if (items.length > 0) body.push(el('h4', {}, t('save.reviewHeading')), el('ul', { class: 'review-list' }, items));
  return body;
}

export async function doSave() {
  if (state.busy || !state.isoPath) return;
  // A typographic character typed just before is replaced first, or the
  // save would judge it (and offer a channel for it).
  await settleLiveCharsetChecks();
  if (state.busy || !state.isoPath) return;
  await doSaveWithPlan(collectPlan());
}

// A repair offered beside the editor (the conformance banner, the verify
// screen, the character-set correction), saved on its own. What was typed
// stays in the editor across it when the repair keeps the disc's channels
// and their numbers; one that changes them asks first, as Reset does.
export async function doRepairSave(plan) {
  if (state.busy || !state.isoPath) return;
  if (unsavedChangeCount() === 0) {
    await doSaveWithPlan(plan);
    return;
  }
  if (EditPlanLogic.keepsChannels(plan.edits)) {
    await doSaveWithPlan(plan, true);
    return;
  }
  askBeforeDroppingEdits(() => doSaveWithPlan(plan), 'disc.repairDropsEditsQ');
}

// Text typed under a tab for an area where the staged channel changes
// leave that tab no channel would be refused by the engine after the
// review: it is named before, with the way out (the tab that took the
// channel, or a tab whose channel the area holds). Where the text lands is
// the engine's answer for the staged channel edits (`channels`).
function refuseUnplacedTexts(plan, channels) {
  const unplaced = EngineChannelsLogic.unplacedTexts(plan.edits, channels);
  if (unplaced.length === 0) return false;
  const working = workingLocales();
  const entryOf = (u) => working.find((w) => w.planned && w.planned.index === u.locale);
  const name = (u) => {
    const entry = entryOf(u);
    const disc = channels && Array.isArray(channels.disc) ? channels.disc[u.locale] : null;
    return localeLabel(entry || disc || { language: '', charSet: null });
  };
  const hadOne = (u) => {
    const entry = entryOf(u);
    return EditPlanLogic.hadAreaChannel(state.editable, entry ? entry.sourceIndex : null, u.area);
  };
  showModal(
    t('title.cannotSave'),
    unplaced.map((u) =>
      el('p', { class: 'error', 'data-unplaced': `${u.locale}/${u.area}` }, `✖ ${t(hadOne(u) ? 'save.textLandsNowhere' : 'save.textHasNoChannel', { name: name(u), area: areaDisplayName(u.area) })}`),
    ),
  );
  return true;
}

// `keepTyped`: the plan is a repair alone, and what was typed stays in the
// editor for a save of its own.
export async function doSaveWithPlan(typed, keepTyped) {
  if (state.busy || !state.isoPath) return;
  const planIso = state.isoPath;
  const locales = state.editable.locales || [];
  // Remembered area-channel answers first; two tabs that would then write
  // one place stop the save before the engine is asked.
  const plan = { ...typed, edits: AreaChannelLogic.applyAreaChannelPicks(typed.edits, state.areaChannelPick, locales, state.editable.areas || []) };
  if (refuseAreaChannelCollisions(plan, typed)) return;
  const edits = plan.edits;
  if (edits.some((e) => EngineChannelsLogic.CHANNEL_OPS.includes(e.op))) {
    busy(t('busy.checking'));
    const channels = await stagedChannels(planIso, state.editable, plan);
    unbusy();
    if (!DiscIdentity.stillSameDisc(planIso, state.isoPath)) return;
    if (refuseUnplacedTexts(plan, channels)) return;
  }
  if (edits.length === 0) {
    showModal(t('title.cannotSave'), el('p', {}, t(locales.length === 0 ? 'save.areaTextNeedsALanguage' : 'save.nothingToWrite')));
    return;
  }
  // The last check of typed web links before the plan reaches the engine.
  const badLink = WebLinkLogic.refusedWebLinkInEdits(edits, WebLinkLogic.webLinksOnDisc(state.editable));
  if (badLink !== null) {
    showModal(t('title.cannotSave'), el('p', { class: 'error' }, t('save.webLinkNotWeb', { value: badLink })));
    return;
  }
  const count = (op) => edits.filter((e) => e.op === op).length;
  if (EditPlanLogic.localeSwapNeedsTwoSaves(locales.length, count('AddLocale'), count('RemoveLocale'))) {
    showModal(t('title.cannotSave'), el('p', {}, t('save.localeSwapTwoSaves')));
    return;
  }
  busy(t('busy.checking'));
  let reply;
  try {
    reply = await commands.previewChanges({ isoPath: planIso, plan });
  } catch (e) {
    unbusy();
    errorModal(t('title.preflightFailed'), e);
    return;
  }
  unbusy();
  if (!DiscIdentity.stillSameDisc(planIso, state.isoPath)) {
    showModal(t('title.discChanged'), el('p', {}, t('disc.changedMidOperation')));
    return;
  }
  const willGrow = reply.willGrow === true;
  const isRepair = edits.some((e) => e.op === 'RepairMirrorCopies');
  const showGrowWarning = willGrow && !isRepair;
  const body = reviewBody(plan, isRepair);
  if (keepTyped) body.push(el('p', { class: 'hint', id: 'save-typed-kept' }, t('save.typedKept')));
  if (reply.ok) {
    const facts = [[t('save.charset'), reply.charset], [t('save.albumMeta'), t('save.bytesUsed', { n: reply.masterTextUsed, m: TextBudgetLogic.MASTER_TEXT_BUDGET })]];
    if (showGrowWarning) facts.push([t('save.trackTitles'), t('save.willGrow')]);
    else {
      if (reply.stereoBlockUsed !== null && reply.stereoBlockCap !== null)
        facts.push([t('save.stereoTitles'), t('save.bytesUsed', { n: reply.stereoBlockUsed, m: reply.stereoBlockCap })]);
      if (reply.mchBlockUsed !== null && reply.mchBlockCap !== null)
        facts.push([t('save.mchTitles'), t('save.bytesUsed', { n: reply.mchBlockUsed, m: reply.mchBlockCap })]);
    }
    body.push(el('dl', { class: 'facts' }, facts.flatMap(([k, v]) => [el('dt', {}, k), el('dd', {}, v)])));
  }
  // The refusal lines in two wordings: with their own advice, and as the
  // bare fact when a card with advice follows; amber when a card follows.
  const refusal = RefusalLogic.refusalOf(reply);
  const others = (reply.errors || []).filter((r) => typeof r === 'string' && r !== '' && r !== reply.refused);
  const card = reply.ok ? null : refusalCardKind(reply, typed);
  const lines = (factOnly) =>
    [...new Set([...(typeof reply.refused === 'string' && reply.refused !== '' ? [refusalLine(refusal, reply.refused, factOnly)] : []), ...others])];
  const refusalNodes = (factOnly) => lines(factOnly).map((line) => (card ? el('p', { class: 'warn' }, `⚠ ${line}`) : el('p', { class: 'error' }, `✖ ${line}`)));
  const tail = [];
  if (reply.refusalDiagnostic && !lines(false).includes(reply.refusalDiagnostic)) tail.push(el('pre', { class: 'selectable' }, reply.refusalDiagnostic));
  for (const w of reply.warnings || []) tail.push(el('p', { class: 'warn' }, w));
  if ((reply.collateral || []).length > 0) tail.push(el('h4', {}, t('save.collateralHeading')), el('ul', {}, reply.collateral.map((c) => el('li', {}, c))));
  if (!reply.ok) {
    const head = body.map((node) => node.cloneNode(true));
    const saves = { again: (next) => (keepTyped ? doRepairSave(next) : doSaveWithPlan(next)), save: doSaveWithPlan };
    routeRefusedPreview(reply, plan, typed, [...body, ...refusalNodes(false), ...tail], [...head, ...refusalNodes(true), ...tail.map((node) => node.cloneNode(true))], saves);
    return;
  }
  body.push(...tail);
  if (showGrowWarning) body.push(el('p', { class: 'warn' }, t('save.growNote')));
  const pathLine = el('code', { id: 'save-backup-path', class: 'selectable' }, VisibleText.shown(await backupFolderFor(planIso)));
  const pick = el('button', { type: 'button', id: 'save-backup-pick' }, t('btn.chooseBackupDir'));
  pick.addEventListener('click', async () => {
    try {
      const chosen = await commands.pickFolder({ title: t('btn.chooseBackupDir') });
      if (chosen) {
        backupFolderChosen(chosen);
        pathLine.textContent = VisibleText.shown(chosen);
      }
    } catch (e) {
      errorModal(t('title.folderDialogFailed'), e);
    }
  });
  body.push(el('p', {}, ...catalogMarkup(t('save.applyBackedUp'))), el('p', { class: 'backup-line' }, pathLine, ' ', pick), el('p', { class: 'hint' }, t('save.backupDirHint')));
  showModal(
    t('title.reviewChanges'),
    body,
    [
      { label: t('btn.cancel') },
      {
        label: t('btn.applyChanges'),
        kind: 'btn-primary',
        default: true,
        onClick: () => {
          modalCloseSet(null);
          closeModal();
          busySet(false);
          applySave(plan, willGrow, planIso, keepTyped);
        },
      },
    ],
    true,
  );
  // The plan waits for the person with the window locked; leaving the
  // dialog any way unlocks it.
  modalCloseSet(() => unbusy());
  lockQuietly();
}

async function applySave(plan, willGrow, planIso, keepTyped) {
  if (state.busy || !state.isoPath) return;
  if (planIso && !DiscIdentity.stillSameDisc(planIso, state.isoPath)) {
    showModal(t('title.discChanged'), el('p', {}, t('disc.changedMidOperation')));
    return;
  }
  const isoPath = planIso || state.isoPath;
  if (refuseAreaChannelCollisions(plan, null)) return;
  busy(t(willGrow ? 'busy.savingGrow' : 'busy.backingUpWriting'));
  // Resolved again: a folder chosen at the review and deleted since falls
  // back to the image's own.
  const backupDir = await backupFolderFor(isoPath);
  let unlisten = null;
  if (willGrow) {
    try {
      unlisten = await events.onSaveProgress((payload) => updateSaveProgress(payload));
      showSaveProgress();
    } catch {
      unlisten = null;
    }
  }
  let report;
  try {
    report = await commands.saveIso({ isoPath, plan, backupDir });
  } catch (e) {
    if (unlisten) unlisten();
    unbusy();
    const facts = EditPlanLogic.unverifiedSaveFacts(e);
    const refusal = RefusalLogic.refusalOf(e);
    const ed = state.editable;
    const asked = facts ? null : AreaChannelLogic.areaChannelQuestion(refusal, ed.locales || [], plan.edits, ed.areas || []);
    if (facts) unverifiedSaveModal(facts);
    else if (languageChangeStepsModal(refusal, plan)) return;
    // The answer sends the save again directly: the preview already passed.
    else if (asked) areaChannelAsk(asked, plan, (next) => applySave(next, willGrow, isoPath, keepTyped));
    else errorModal(t('title.saveFailed'), refusal ? refusalLine(refusal, WindowFaultLogic.refusalText(e), false) : e);
    return;
  }
  if (unlisten) unlisten();
  hideSaveProgress();
  discSaved(isoPath, plan.edits, EditPlanLogic.saveAddsTrackText(plan.edits), keepTyped === true);
  busy(t('busy.verifying'));
  let verification = null;
  try {
    verification = await commands.verifyIso({ isoPath });
  } catch {
    verification = null;
  }
  busy(t('busy.refreshing'));
  const reread = await reloadAlbum();
  unbusy();
  if (reread !== null) rereadFailed(true);
  refresh();
  const body = savedBody(report, verification, reread);
  const buttons = [{ label: t('btn.close'), default: true }];
  const next = ScanLogic.nextUntitledDisc(state.scanEntries, state.isoPath);
  if (next) {
    body.push(el('p', { id: 'saved-more-untitled' }, t('saved.moreUntitled', { n: ScanLogic.remainingUntitled(state.scanEntries) })));
    buttons[0].default = false;
    buttons.push({
      label: t('btn.nextUntitled'),
      kind: 'btn-primary',
      default: true,
      onClick: () => {
        closeModal();
        askBeforeDroppingEdits(() => openIso(next));
      },
    });
  }
  if (Array.isArray(state.scanEntries) && state.scanEntries.length > 0)
    buttons.push({
      label: t('menu.backToScan'),
      onClick: () => {
        closeModal();
        reopenScanList();
      },
    });
  showModal(t(report.ok && verification && verification.ok ? 'title.savedVerified' : 'title.savedNotes'), body, buttons, true);
}

function savedBody(report, verification, reread) {
  const body = [el('p', { class: report.ok ? 'ok-line' : 'error' }, t(report.ok ? 'saved.ok' : 'saved.fail'))];
  if ((report.collateral || []).length > 0) {
    body.push(el('h4', {}, t('save.collateralHeading')));
    for (const c of report.collateral) body.push(el('p', { class: 'warn' }, `⚠ ${c}`));
  }
  const method = report.writeMethod && typeof report.writeMethod === 'object' ? report.writeMethod : {};
  const facts = [[t('saved.backup'), el('code', { class: 'selectable' }, VisibleText.shown(report.backupPath || ''))]];
  if (method.kind === 'fullRewrite') facts.push([t('saved.method'), t('saved.rebuilt')]);
  else facts.push([t('saved.sectorsWritten'), String(Number.isFinite(method.sectors) ? method.sectors : 0)]);
  facts.push([t('saved.isoSize'), t('counter.bytes', { n: Number(report.isoSizeAfter) || 0 })]);
  body.push(el('dl', { class: 'facts' }, facts.flatMap(([k, v]) => [el('dt', {}, k), el('dd', {}, v)])));
  for (const w of report.warnings || []) body.push(el('p', { class: 'warn pre-line' }, `⚠ ${w}`));
  if (!verification) body.push(el('p', { class: 'warn' }, t('saved.verifyNoRun')));
  else {
    body.push(el('p', { class: verification.ok ? 'ok-line' : 'warn' }, t(verification.ok ? 'saved.verifyOk' : 'saved.verifyFail')));
    const list = (v) => (Array.isArray(v) ? v : []);
    if (verification.conformant === false) body.push(el('p', { class: 'warn' }, t('saved.discNotConformant', { bad: list(verification.violations).length })));
    else if (verification.conformant === null && list(verification.unreadable).length > 0)
      body.push(el('p', { class: 'warn' }, t('saved.verifyUndecided', { bad: list(verification.unreadable).length })));
    else if (verification.conformant === null && list(verification.undecidable).length > 0)
      body.push(el('p', { class: 'warn' }, t('saved.verifyUndecidable', { bad: list(verification.undecidable).length })));
  }
  if (reread !== null) body.push(el('p', { class: 'error', id: 'reread-failed' }, t('saved.rereadFailed', { why: errMsg(reread) })));
  return body;
}

// A write that reached the disc but could not be read back: a question for
// the person, never a failure. Leaving the dialog any way leaves the image
// as it is, marker included.
function unverifiedSaveModal(u, summary) {
  const body = [];
  if (summary !== undefined) body.push(el('p', { class: 'warn pre-line', id: 'unverified-summary' }, summary));
  body.push(el('p', { class: 'error' }, t('unverified.head')));
  for (const line of [u.editLine, u.backupLine, u.rollbackLine]) body.push(el('p', { class: 'pre-line' }, line));
  body.push(el('p', { class: 'hint' }, t('unverified.markerNote', { marker: u.markerPath })));
  showModal(
    t('unverified.title'),
    body,
    [
      { label: t('unverified.leave'), default: true },
      {
        label: t('unverified.recheck'),
        onClick: () => {
          closeModal();
          recheckUnverifiedSave(u);
        },
      },
      {
        label: t('unverified.rollback'),
        kind: 'danger',
        onClick: () => {
          closeModal();
          rollbackUnverifiedSave(u);
        },
      },
    ],
    true,
  );
}

async function recheckUnverifiedSave(u) {
  const action = EditPlanLogic.unverifiedAction('recheck', u);
  busy(t('busy.verifying'));
  let summary;
  try {
    summary = (await commands.recheckSavedIso(action.args)).summary;
  } catch (e) {
    summary = errMsg(e);
  }
  unbusy();
  unverifiedSaveModal(u, summary);
}

async function rollbackUnverifiedSave(u) {
  const action = EditPlanLogic.unverifiedAction('rollback', u);
  let kind = null;
  try {
    kind = await commands.backupKind(action.args);
  } catch {
    kind = null;
  }
  showModal(
    t('title.restoreFromBackup'),
    [
      el('p', {}, t('restore.target')),
      el('p', {}, el('code', { class: 'selectable' }, VisibleText.shown(u.isoPath))),
      el('p', { class: 'warn', id: 'restore-kind' }, t(RestoreLogic.restoreKindKey(kind))),
    ],
    [
      {
        label: t('btn.cancel'),
        default: true,
        onClick: () => {
          closeModal();
          unverifiedSaveModal(u);
        },
      },
      {
        label: t('btn.restore'),
        kind: 'danger',
        onClick: () => {
          closeModal();
          // Rolling the unchecked write back drops what it wrote, which is
          // what the editor still shows: the person has just chosen that.
          runRestore(u.backupPath, null, kind, true);
        },
      },
    ],
    false,
    false,
    'restoreBackup',
  );
}
