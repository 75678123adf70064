// The image check and the audio check: their reports, verdict and progress.

import * as ConformanceLogic from './conformance-logic.js';
import { fullAudioChecked, knownFullAudio } from './banner.js';
import * as RepairLogic from './repair-logic.js';
import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, errMsg, errorModal, showModal } from '../core/modal.js';
import { reportBlock } from '../core/report-view.js';
import { modalCloseSet, state } from '../core/store.js';
import { busy, unbusy } from '../core/veil.js';
import { repairSave } from '../core/asks.js';
import { commands, events } from '../services/commands.js';
import * as DiscIdentity from '../shared/disc-identity-logic.js';

// Lines of the engine, each keeping its own line breaks and indent.
function engineList(lines, cls) {
  return el('ul', { class: ['engine-lines', cls || ''].join(' ').trim() }, lines.map((line) => el('li', {}, String(line))));
}

// ---- the image check ----

export async function doVerify() {
  if (state.busy || !state.isoPath) return;
  const isoPath = state.isoPath;
  // The disc as it is now, saved or not: no word of a save here.
  busy(t('busy.checkingDisc'));
  let r;
  try {
    r = await commands.verifyIso({ isoPath });
  } catch (e) {
    unbusy();
    errorModal(t('title.verifyFailed'), e);
    return;
  }
  unbusy();
  if (!DiscIdentity.stillSameDisc(isoPath, state.isoPath)) return;
  showVerification(r);
}

function undecidedBlocks(r) {
  const out = [];
  const unreadable = Array.isArray(r.unreadable) ? r.unreadable : [];
  const undecidable = Array.isArray(r.undecidable) ? r.undecidable : [];
  if (unreadable.length > 0)
    out.push(el('p', { class: 'warn' }, t('verify.undecided', { bad: unreadable.length })), el('h4', {}, t('verify.unreadableHead')), engineList(unreadable));
  if (undecidable.length > 0)
    out.push(
      el('p', { class: 'warn' }, t('verify.undecidable', { bad: undecidable.length })),
      el('h4', {}, t('verify.undecidableHead')),
      engineList(undecidable),
    );
  return out;
}

// The audio block from the quick check's lines and the full check's reply.
function audioBlockNode(quick, audio, onFixSeek) {
  const b = ConformanceLogic.audioBlock(quick, audio);
  const box = el('div', { id: 'verify-audio' });
  if (b.block.length > 0) box.append(el('h4', { class: 'warn' }, `⚠ ${t('verify.audioHead')}`), engineList(b.block, 'amber'));
  for (const line of b.plain) box.append(el('p', { class: 'ok-line' }, line));
  if (b.unreadable.length > 0) box.append(engineList(b.unreadable));
  if (b.seekIndex.length > 0) {
    box.append(engineList(b.seekIndex));
    if (onFixSeek) box.append(el('button', { type: 'button', id: 'verify-seek-fix', onclick: onFixSeek }, t('verify.seekIndexFix')));
  }
  for (const line of b.notices) box.append(el('p', { class: 'engine-line' }, line));
  return box;
}

function verdictText(v) {
  return t(v.key, { pass: v.pass, n: v.n });
}

function showVerification(r) {
  const audio = knownFullAudio();
  const body = [el('p', { class: r.ok ? 'ok-line' : 'error' }, t(r.ok ? 'verify.ok' : 'verify.fail'))];
  if (r.conformant === true) {
    body.push(
      el('p', { id: 'verify-verdict', class: ConformanceLogic.verdictClass(r, audio) }, verdictText(ConformanceLogic.conformantVerdict(r, audio))),
    );
  } else if (r.conformant === false) {
    const violations = Array.isArray(r.violations) ? r.violations : [];
    body.push(
      el('p', { id: 'verify-verdict', class: 'warn' }, t('verify.notConformant', { bad: violations.length, n: ConformanceLogic.structureChecks(r) })),
      el('h4', {}, t('verify.violationsHead')),
      engineList(violations),
    );
    body.push(...undecidedBlocks(r));
  } else {
    body.push(...undecidedBlocks(r));
  }
  body.push(audioBlockNode(r.audioViolations, audio, null));
  body.push(el('p', {}, t('verify.levelNotChecked')));
  body.push(
    el(
      'div',
      { id: 'verify-audio-ask' },
      el('p', { id: 'verify-only-start' }, t('verify.audioOnlyStart')),
      el('button', { type: 'button', id: 'verify-audio-btn', onclick: () => runAudioCheck(r) }, t('verify.audioCheckBtn')),
      el('p', { id: 'verify-audio-hint', class: 'hint' }, t('verify.audioCheckHint')),
    ),
    el(
      'div',
      { id: 'verify-audio-run', hidden: true },
      el('div', { class: 'progress' }, el('div', { id: 'verify-audio-bar', class: 'progress-fill' })),
      el('span', { id: 'verify-audio-stats' }),
      ' ',
      el('button', { type: 'button', id: 'verify-audio-cancel' }, t('extract.cancel')),
    ),
    el('p', { id: 'verify-audio-error', class: 'error', hidden: true }),
  );
  body.push(el('p', {}, t('verify.independent', { n: Number(r.titledTracks) || 0 })));
  body.push(reportBlock(r.output, r.outputKinds, r.outputColumn));
  showModal(t('title.verification'), body, null, true, false, 'verify');
}

async function runAudioCheck(r) {
  const isoPath = state.isoPath;
  if (!isoPath) return;
  const ask = $('verify-audio-btn');
  const hint = $('verify-audio-hint');
  const running = $('verify-audio-run');
  const failed = $('verify-audio-error');
  ask.hidden = true;
  hint.hidden = true;
  running.hidden = false;
  failed.hidden = true;
  $('verify-audio-bar').style.width = '0%';
  $('verify-audio-stats').textContent = t('extract.etaUnknown');

  const token = ConformanceLogic.audioCheckToken(Date.now(), Math.random());
  const cancel = () => commands.cancelAudioCheck({ token }).catch(() => {});
  $('verify-audio-cancel').onclick = cancel;
  modalCloseSet(cancel);

  const started = Date.now();
  const sep = t('verify.decimalSep');
  let stop = null;
  try {
    stop = await events.onAudioCheckProgress((payload) => {
      const done = payload && Number(payload.done) >= 0 ? Number(payload.done) : 0;
      const total = payload && Number(payload.total) >= 0 ? Number(payload.total) : 0;
      const p = ConformanceLogic.audioProgress(done, total, (Date.now() - started) / 1000);
      const bar = $('verify-audio-bar');
      const stats = $('verify-audio-stats');
      if (!bar || !stats) return;
      bar.style.width = `${Math.round(p.frac * 100)}%`;
      const eta = p.eta === null ? t('extract.etaUnknown') : t('extract.eta', { t: ConformanceLogic.fmtDuration(p.eta) });
      stats.textContent = `${t('verify.audioRead', { d: ConformanceLogic.gbText(done, sep), n: ConformanceLogic.gbText(total, sep) })} - ${eta}`;
    });
  } catch {
    stop = null;
  }
  // This dialog's own part, or nothing when another dialog replaced it.
  const stillHere = () => running.isConnected;
  try {
    const reply = await commands.verifyAudio({ isoPath, token });
    if (!stillHere()) return;
    if (reply && reply.cancelled) {
      running.hidden = true;
      ask.hidden = false;
      hint.hidden = false;
      return;
    }
    fullAudioChecked(state.album, reply);
    running.hidden = true;
    $('verify-only-start').hidden = true;
    const fix = () => {
      closeModal();
      repairSave(RepairLogic.seekIndexRepairPlan());
    };
    $('verify-audio').replaceWith(audioBlockNode(r.audioViolations, reply, fix));
    if (r.conformant === true) {
      const verdict = $('verify-verdict');
      if (verdict) {
        verdict.textContent = verdictText(ConformanceLogic.conformantVerdict(r, reply));
        verdict.className = ConformanceLogic.verdictClass(r, reply);
      }
    }
  } catch (e) {
    if (!stillHere()) return;
    running.hidden = true;
    ask.hidden = false;
    hint.hidden = false;
    failed.textContent = t('verify.audioFailed', { e: errMsg(e) });
    failed.hidden = false;
  } finally {
    if (typeof stop === 'function') stop();
    if (state.modalOnClose === cancel) modalCloseSet(null);
  }
}
