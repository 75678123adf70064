// The extraction dialog, its progress and its summary, and the check of the
// files just written. Every rule is in extract-logic.js. File names, titles and the back end's
// sentences are put into the page as text only, paths and sentences that may
// hold them with their controls shown visibly.

import { foldedReport } from '../core/report-view.js';
import { $, el } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, errMsg, showModal } from '../core/modal.js';
import { busySet, modalCloseSet, state } from '../core/store.js';
import * as ExtractLogic from './extract-logic.js';
import { commands, events } from '../services/commands.js';
import { openSettings } from '../core/asks.js';
import * as VisibleText from '../shared/visible-text-logic.js';

// A fresh token for each run, so that a Cancel pressed before the run has
// reached the back end still stops that run and no other.
let extractRunToken = 0;
function nextExtractToken() {
  extractRunToken = (extractRunToken % 0x1fffffffffffff) + 1;
  return Date.now() * 1024 + extractRunToken;
}

function extractRadioRow(group, labelKey, options, selected, onChange) {
  const row = el('div', { class: 'extract-row', 'data-row': group }, el('span', { class: 'label' }, t(labelKey)));
  const box = el('div', { class: 'extract-choices' });
  for (const o of options) {
    const input = el('input', { type: 'radio', name: group, value: o.value, id: `${group}-${o.value}` });
    input.checked = o.value === selected;
    input.addEventListener('change', () => onChange && onChange(o.value));
    box.append(el('label', { class: 'radio', for: `${group}-${o.value}` }, input, ' ', t(o.key)));
  }
  row.append(box);
  return row;
}

function extractChosen(group) {
  const node = document.querySelector(`input[name="${group}"]:checked`);
  return node ? node.value : null;
}

export function doExtract(prefill) {
  if (state.busy || !state.isoPath) return;
  const p = prefill && typeof prefill === 'object' ? prefill : {};
  const offers = ExtractLogic.areaOffers(state.album);
  let area = typeof p.area === 'string' && offers.list.includes(p.area) ? p.area : offers.fallback;
  const formatsFor = (a) => ExtractLogic.formatOffers(state.album, a);
  const defaults = ExtractLogic.extractDialogDefaults(formatsFor(area).map((f) => f.fmt), { fmt: p.fmt, pause: p.pause });
  let fmt = defaults.fmt;
  let outDir = typeof p.outDir === 'string' ? p.outDir : '';
  let namesAsked = 0;

  const formatSlot = el('div');
  const example = el('span', { id: 'ex-name-example', class: 'selectable' });
  const warn = el('div', { id: 'ex-name-warn', class: 'warn-line', hidden: true });
  const msg = el('div', { id: 'ex-msg', class: 'error', hidden: true });
  const folderText = el('span', { id: 'ex-folder', class: 'selectable' }, VisibleText.shown(outDir));
  const tracks = el('input', { type: 'text', id: 'ex-tracks', placeholder: t('extract.tracksHint'), spellcheck: 'false' });
  tracks.value = typeof p.tracks === 'string' ? p.tracks : '';
  const overwrite = el('input', { type: 'checkbox', id: 'ex-overwrite' });
  overwrite.checked = p.overwrite === true;

  const refreshNames = () => {
    namesAsked += 1;
    const ticket = namesAsked;
    if (!outDir) {
      example.textContent = '';
      warn.hidden = true;
    }
    commands.extractPreview({ isoPath: state.isoPath, outDir, area, format: extractChosen('ex-fmt') || 'dsf' })
      .then((preview) => {
        if (ticket !== namesAsked) return;
        const shown = ExtractLogic.nameExample(preview);
        example.textContent = VisibleText.shown(shown.example);
        warn.textContent = VisibleText.shown(shown.warn);
        warn.hidden = shown.warn === '';
      })
      .catch(() => {
        if (ticket !== namesAsked) return;
        example.textContent = '';
        warn.hidden = true;
      });
  };

  const rows = {};
  const applyRows = () => {
    const shown = ExtractLogic.rowsShown(state.album, area, extractChosen('ex-fmt') || fmt);
    rows.tracks.hidden = !shown.tracks;
    rows.pause.hidden = !shown.pause;
    rows.compression.hidden = !shown.compression;
  };
  const buildFormats = () => {
    const list = formatsFor(area);
    if (!list.some((f) => f.fmt === fmt)) fmt = ExtractLogic.extractDialogDefaults(list.map((f) => f.fmt), {}).fmt;
    formatSlot.replaceChildren(
      extractRadioRow('ex-fmt', 'extract.format', list.map((f) => ({ value: f.fmt, key: f.key })), fmt, (v) => {
        fmt = v;
        applyRows();
        refreshNames();
      }),
    );
  };
  buildFormats();
  const areaRow = extractRadioRow(
    'ex-area',
    'extract.area',
    offers.list.map((a) => ({ value: a, key: a === 'stereo' ? 'extract.areaStereo' : a === 'mch' ? 'extract.areaMch' : 'extract.areaAll' })),
    area,
    (v) => {
      area = v;
      buildFormats();
      applyRows();
      refreshNames();
    },
  );
  rows.pause = extractRadioRow('ex-pause', 'extract.pause', [
    { value: 'track-only', key: 'extract.pauseTrackOnly' },
    { value: 'with-pause', key: 'extract.pauseWithPause' },
  ], defaults.pause);
  const comp = typeof p.compression === 'string' ? p.compression : 'max';
  rows.compression = extractRadioRow('ex-comp', 'extract.compression', [
    { value: 'max', key: 'extract.compMax' },
    { value: 'high', key: 'extract.compHigh' },
    { value: 'fast', key: 'extract.compFast' },
    { value: 'turbo', key: 'extract.compTurbo' },
  ], comp);
  rows.tracks = el('div', { class: 'extract-row', 'data-row': 'tracks' }, el('label', { class: 'label', for: 'ex-tracks' }, t('extract.tracks')), tracks);

  const browse = el('button', { type: 'button', id: 'ex-browse' }, t('extract.browse'));
  browse.addEventListener('click', async () => {
    let chosen = null;
    try {
      chosen = await commands.pickFolder({ title: t('extract.title') });
    } catch {
      chosen = null;
    }
    if (typeof chosen !== 'string' || chosen === '') return;
    outDir = chosen;
    folderText.textContent = VisibleText.shown(outDir);
    msg.hidden = true;
    refreshNames();
  });
  const change = el('button', { type: 'button', id: 'ex-names-edit', class: 'btn-ghost' }, t('extract.namesEdit'));
  change.addEventListener('click', () => {
    closeModal();
    openSettings();
  });

  const run = () => {
    if (!outDir) {
      msg.textContent = t('extract.needFolder');
      msg.hidden = false;
      return;
    }
    const choice = {
      fmt: extractChosen('ex-fmt') || 'dsf',
      area: extractChosen('ex-area') || area,
      tracks: tracks.value,
      outDir,
      overwrite: overwrite.checked,
      compression: extractChosen('ex-comp') || 'max',
      pause: extractChosen('ex-pause') || 'with-pause',
    };
    closeModal();
    startExtract(choice);
  };

  showModal(
    t('extract.title'),
    [
      formatSlot,
      areaRow,
      rows.pause,
      rows.compression,
      rows.tracks,
      el('div', { class: 'extract-row' }, el('span', { class: 'label' }, t('extract.folder')), folderText, browse),
      el('div', { class: 'extract-row' }, el('label', { class: 'tick' }, overwrite, ' ', t('extract.overwrite'))),
      el('div', { class: 'extract-row' }, el('span', { class: 'label' }, t('extract.names')), example, change),
      warn,
      msg,
    ],
    [
      { label: t('extract.run'), kind: 'btn-primary', onClick: run },
      { label: t('extract.cancel'), onClick: closeModal },
    ],
    true,
    true,
    'extract',
  );
  applyRows();
  if (typeof p.error === 'string' && p.error !== '') {
    msg.textContent = VisibleText.shown(p.error);
    msg.hidden = false;
  }
  refreshNames();
}

function extractProgressBody() {
  return [
    el('div', { id: 'ex-stage' }, t('extract.progressTitle')),
    el('div', { id: 'ex-track', class: 'selectable' }),
    el('div', { class: 'bar' }, el('div', { id: 'ex-bar' })),
    el('div', { id: 'ex-stats' }),
  ];
}

function showExtractProgress(payload, format, clock) {
  const p = ExtractLogic.progressOf(payload);
  if (p.skipped) return;
  const key = `${p.area}/${p.trackNo}`;
  if (clock.key !== key) {
    clock.key = key;
    clock.start = performance.now();
  }
  const areaKey = ExtractLogic.areaNameKey(p.area);
  $('ex-stage').textContent = [areaKey ? t(areaKey) : '', p.phase ? t(`extract.phase_${p.phase}`) : ''].filter(Boolean).join(' - ');
  const line = ExtractLogic.trackLine(format, p);
  $('ex-track').textContent = t(line.key, line.args) + (line.title ? ` - ${line.title}` : '');
  $('ex-bar').style.width = `${ExtractLogic.barPercent(p)}%`;
  const elapsed = (performance.now() - clock.start) / 1000;
  const parts = ExtractLogic.statParts(p, elapsed).map((part) =>
    part.text !== undefined ? part.text : t(part.key, part.args) + (part.after ? ` ${part.after}` : ''),
  );
  $('ex-stats').textContent = parts.length ? parts.join('  -  ') : t('extract.etaUnknown');
}

async function startExtract(choice) {
  busySet(true);
  const token = nextExtractToken();
  const cancel = () => {
    commands.cancelExtract({ token }).catch(() => {});
  };
  showModal(t('extract.progressTitle'), extractProgressBody(), [{ label: t('extract.cancel'), onClick: cancel }], true, true, 'extract');
  modalCloseSet(cancel);
  const args = ExtractLogic.extractArgs(state.isoPath, choice, token);
  const clock = { key: null, start: performance.now() };
  let unlisten = null;
  let failure = null;
  let summary = null;
  try {
    unlisten = await events.onExtractProgress((payload) => {
      if ($('ex-stage')) showExtractProgress(payload, args.format, clock);
    });
    summary = await commands.extractIso(args);
  } catch (e) {
    failure = e;
  } finally {
    if (typeof unlisten === 'function') unlisten();
    busySet(false);
    modalCloseSet(null);
  }
  if (failure !== null) {
    closeModal();
    doExtract({ ...choice, error: errMsg(failure) });
    return;
  }
  showExtractSummary(summary);
}

function showExtractSummary(summary) {
  const areaName = (a) => t(a === 'stereo' ? 'extract.areaStereo' : 'extract.areaMch');
  const head = ExtractLogic.summaryHead(summary);
  const lines = [el('p', { id: 'ex-done' }, t(head.key, head.args))];
  if (summary && summary.verified) lines.push(el('p', { class: 'good-line' }, t('extract.verified')));
  const list = el('ul', { id: 'ex-areas', class: 'selectable' });
  for (const a of (summary && Array.isArray(summary.areas) ? summary.areas : [])) {
    const frames = Number(a.frames) || 0;
    if (typeof a.skipped === 'string' && a.skipped !== '') continue;
    list.append(el('li', {}, `${areaName(a.area)}: ${Number(a.files) || 0}${frames > 0 ? ` · ${ExtractLogic.fmtDuration(frames / 75)}` : ''} → ${VisibleText.shown(a.folder)}`));
  }
  lines.push(list);
  for (const w of ExtractLogic.summaryWarnings(summary)) {
    lines.push(el('p', { class: 'warn-line' }, `⚠ ${t(w.key, { area: areaName(w.area), list: w.list, n: w.n, why: w.why })}`));
  }
  lines.push(
    el('div', { id: 'ex-verify-reading', hidden: true }, el('div', { class: 'bar indeterminate' }, el('div')), el('span', {}, t('verify.reading'))),
    el('p', { id: 'ex-verify-line', hidden: true }),
  );
  showModal(t('extract.title'), lines, [{ label: t('btn.close') }], true, true, 'extract');
  verifyExtracted(summary);
}

async function verifyExtracted(summary) {
  const line = $('ex-verify-line');
  if (!line) return;
  const folders = ExtractLogic.summaryFolders(summary);
  if (folders.length === 0) return;
  const reading = $('ex-verify-reading');
  reading.hidden = false;
  let reply = null;
  let failed = false;
  try {
    reply = await commands.verifyExtracted({ isoPath: state.isoPath, folders });
  } catch {
    failed = true;
  }
  // The dialog may have been closed or replaced meanwhile.
  if (!line.isConnected) return;
  reading.hidden = true;
  const outcome = ExtractLogic.extractVerifyOutcome(reply, failed);
  line.className = outcome === 'clean' ? 'good-line' : 'warn-line';
  if (outcome === 'failed') {
    line.replaceChildren(t('verify.readFailed'));
  } else {
    const n = reply.files.length;
    const bad = Number(reply.withProblems) || 0;
    const text = outcome === 'clean' ? t('verify.allClean', { n }) : t('verify.someProblems', { n, bad });
    const link = el('a', { href: '#', class: 'text-link', id: 'ex-verify-details' }, t('verify.details'));
    link.addEventListener('click', (e) => {
      e.preventDefault();
      showVerifyDetails(reply);
    });
    line.replaceChildren(el('span', {}, text), ' ', link);
  }
  line.hidden = false;
}

function showVerifyDetails(res) {
  const body = [];
  for (const file of (res && Array.isArray(res.files) ? res.files : [])) {
    body.push(el('h4', { class: 'selectable' }, VisibleText.shown(ExtractLogic.extractedFileLabel(file))));
    const report = file && file.report && typeof file.report === 'object' ? file.report : {};
    body.push(foldedReport(report.text, report.kinds, report.column));
  }
  showModal(t('verify.detailsTitle'), body, [{ label: t('btn.close') }], true, true);
}
