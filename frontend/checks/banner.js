// The conformance banner of an open disc and the repair it offers.

import * as ConformanceLogic from './conformance-logic.js';
import * as RepairLogic from './repair-logic.js';
import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, showModal } from '../core/modal.js';
import { repairSave } from '../core/asks.js';
import { onNews, state } from '../core/store.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';

// The card's button: the whole repair plan through the ordinary save road.
function repairButton(card, plan) {
  return el('button', { type: 'button', class: 'btn-primary', id: 'conf-repair', onclick: () => repairSave({ edits: plan }) }, t(card.button));
}

// The mirror copies rewritten from the main tables, through the save road.
function doRepairCopies() {
  if (state.busy || !state.isoPath) return;
  repairSave({ edits: [{ op: 'RepairMirrorCopies' }] });
}

// An edit the engine refuses until the drifted copies are repaired.
export function showRepairFirstCard() {
  showModal(t('saveRepairFirst.title'), el('p', {}, t('saveRepairFirst.body')), [
    { label: t('btn.cancel') },
    {
      label: t('discWarn.repairBtn'),
      kind: 'btn-primary',
      onClick: () => {
        closeModal();
        doRepairCopies();
      },
    },
  ]);
}

// The last full audio check's reply and the disc it was made of: the
// banner and the image check of the same disc, opened again, tell what it
// found.
let fullCheck = { album: null, reply: null };
const fullAudioOf = (album) => (fullCheck.album !== null && fullCheck.album === album ? fullCheck.reply : null);

export function knownFullAudio() {
  return fullAudioOf(state.album);
}

// A full audio check's reply on `album`: the banner says what it found.
export function fullAudioChecked(album, reply) {
  fullCheck = { album, reply };
  if (state.isoPath && state.album === album) renderConformance(album);
}

export function renderConformance(album) {
  const panel = $('disc-warnings');
  const findings = Array.isArray(album.conformance) ? album.conformance : [];
  const failed = Array.isArray(album.failedChecks) ? album.failedChecks : [];
  const audio = fullAudioOf(album);
  const state = ConformanceLogic.bannerState(album, audio);
  panel.className = ConformanceLogic.bannerClass(state);
  const blocks = [];
  for (const block of ConformanceLogic.brokenBlocks(findings)) {
    blocks.push(
      el(
        'div',
        { class: 'broken' },
        el('h4', {}, block.headingKey ? t(block.headingKey) : block.heading),
        block.details.map((d) => el('p', {}, d)),
      ),
    );
  }
  const repairable = findings.filter((f) => f && f.category === 'A');
  const codes = repairable.map((f) => f.code);
  const card = RepairLogic.repairCardFor(codes, repairable);
  if (card) {
    const lines = RepairLogic.repairCardBodyLines(card, repairable);
    blocks.push(
      el(
        'div',
        { class: 'card' },
        el('h4', {}, t(card.title)),
        (lines.length ? lines : [t(card.body)]).map((line) => el('p', {}, line)),
        repairButton(card, RepairLogic.repairPlanFor(codes, repairable)),
      ),
    );
  }
  const failedBlock = DiscIdentity.failedChecksBlock(state, failed);
  if (failedBlock)
    blocks.push(
      el(
        'div',
        { class: 'failed' },
        failedBlock.heading ? el('h4', {}, t('conf.failedTitle', { n: failed.length })) : null,
        el('p', { id: 'conf-failed-body' }, t(failedBlock.bodyKey)),
      ),
    );
  if (ConformanceLogic.showsOkLine(state)) blocks.push(el('p', { class: 'ok-line' }, t('conf.ok')));
  if (state === 'audioLost') blocks.push(el('p', {}, t('conf.structureOk')));
  if (ConformanceLogic.showsFullAudioLine(audio)) blocks.push(el('p', { id: 'conf-audio-lost', class: 'warn' }, t('conf.audioLost')));
  if (ConformanceLogic.showsUnsettledLine(state)) blocks.push(el('p', { id: 'conf-unsettled' }, t('conf.unsettled')));
  if (ConformanceLogic.showsAudioLine(album)) blocks.push(el('p', {}, t('conf.audioDamaged', { btn: t('verify.audioCheckBtn') })));
  if (findings.length > 0 || failed.length > 0) {
    const details = el('details', {}, el('summary', {}, t('conf.details')));
    for (const group of ConformanceLogic.detailGroups(findings)) {
      details.append(el('h4', {}, t(group.headingKey)));
      for (const f of group.findings) {
        details.append(el('p', { class: 'finding-line' }, el('b', {}, String(f.title || '')), ' - ', String(f.detail || '')));
      }
    }
    if (failed.length > 0) {
      details.append(el('h4', {}, t('conf.catFailed')));
      for (const line of failed) details.append(el('pre', { class: 'selectable' }, String(line)));
    }
    blocks.push(details);
  }
  panel.replaceChildren(...blocks);
  panel.hidden = false;
}

// The banner follows the disc the editor shows, and its language.
export function wireBanner() {
  onNews('disc-shown', renderConformance);
  onNews('language-changed', () => {
    if (state.isoPath && state.album) renderConformance(state.album);
  });
}
