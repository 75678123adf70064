// The screens that look after a disc: the image check with the full audio
// check, the disc details, "Backup now" and the whole restore flow. Loaded
// after main.js, whose helpers it uses; the rules live in
// conformance-logic.js, report-markup-logic.js and plan-logic.js. Every text
// from the engine or a file name is put in as text.
'use strict';

// ---- reports ----

// Lines of pieces ({text, look}) as one preformatted block.
function reportPre(lines) {
  const pre = el('pre', { class: 'report selectable' });
  lines.forEach((pieces, i) => {
    if (i > 0) pre.append('\n');
    for (const p of pieces) pre.append(p.look === 'bold' ? el('b', {}, p.text) : p.look === 'dim' ? el('span', { class: 'dim' }, p.text) : p.text);
  });
  return pre;
}

// A report the engine sent as text plus line kinds, as one preformatted block.
function reportBlock(text, kinds, column) {
  return reportPre(ReportMarkup.markup(text, kinds, column));
}

// The same with its fold lines as closed folds (the reports of extracted files).
function foldedReport(text, kinds, column) {
  const build = (blocks) =>
    blocks.map((b) => {
      if (b.type === 'pre') return reportPre(b.lines);
      const fold = el('details', { class: 'report-fold' }, el('summary', {}, b.summary), build(b.blocks));
      // Set through the style object: the page's policy refuses style markup.
      fold.style.marginLeft = `${b.indent}ch`;
      return fold;
    });
  return el('div', { class: 'report-folds selectable' }, build(ReportMarkup.markupWithFolds(text, kinds, column)));
}

// Lines of the engine, each keeping its own line breaks and indent.
function engineList(lines, cls) {
  return el('ul', { class: ['engine-lines', cls || ''].join(' ').trim() }, lines.map((line) => el('li', {}, String(line))));
}

// ---- the image check ----

async function doVerify() {
  if (S.busy || !S.isoPath) return;
  const isoPath = S.isoPath;
  // The disc as it is now, saved or not: no word of a save here.
  busy(t('busy.checkingDisc'));
  let r;
  try {
    r = await invoke('verify_iso', { isoPath });
  } catch (e) {
    unbusy();
    errorModal(t('title.verifyFailed'), e);
    return;
  }
  unbusy();
  if (!DiscIdentity.stillSameDisc(isoPath, S.isoPath)) return;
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
    box.append(el('button', { type: 'button', id: 'verify-seek-fix', onclick: onFixSeek }, t('verify.seekIndexFix')));
  }
  for (const line of b.notices) box.append(el('p', { class: 'engine-line' }, line));
  return box;
}

function verdictText(v) {
  return t(v.key, { pass: v.pass, n: v.n });
}

function showVerification(r) {
  const body = [el('p', { class: r.ok ? 'ok-line' : 'error' }, t(r.ok ? 'verify.ok' : 'verify.fail'))];
  if (r.conformant === true) {
    body.push(el('p', { id: 'verify-verdict', class: 'ok-line' }, verdictText(ConformanceLogic.conformantVerdict(r, null))));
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
  body.push(audioBlockNode(r.audioViolations, null, null));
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
  const isoPath = S.isoPath;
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
  const cancel = () => invoke('cancel_audio_check', { token }).catch(() => {});
  $('verify-audio-cancel').onclick = cancel;
  S.modalOnClose = cancel;

  const started = Date.now();
  const sep = t('verify.decimalSep');
  let stop = null;
  try {
    stop = await listen('audio-check-progress', ({ payload }) => {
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
    const reply = await invoke('verify_audio', { isoPath, token });
    if (!stillHere()) return;
    if (reply && reply.cancelled) {
      running.hidden = true;
      ask.hidden = false;
      hint.hidden = false;
      return;
    }
    running.hidden = true;
    $('verify-only-start').hidden = true;
    const fix = () => {
      closeModal();
      doSaveWithPlan(PlanLogic.seekIndexRepairPlan());
    };
    $('verify-audio').replaceWith(audioBlockNode(r.audioViolations, reply, fix));
    if (r.conformant === true) {
      const verdict = $('verify-verdict');
      if (verdict) verdict.textContent = verdictText(ConformanceLogic.conformantVerdict(r, reply));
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
    if (S.modalOnClose === cancel) S.modalOnClose = null;
  }
}

// ---- disc details ----

async function doDescribe(full, ms) {
  if (S.busy || !S.isoPath) return;
  const isoPath = S.isoPath;
  busy(t('busy.describing'));
  let report;
  try {
    report = await invoke('describe_iso', { isoPath, full: Boolean(full), ms: Boolean(ms) });
  } catch (e) {
    unbusy();
    errorModal(t('describe.title'), e);
    return;
  }
  unbusy();
  if (!DiscIdentity.stillSameDisc(isoPath, S.isoPath)) return;
  showModal(
    t('describe.title'),
    reportBlock(report.text, report.kinds, report.column),
    [
      {
        label: t(full ? 'describe.brief' : 'describe.full'),
        onClick: () => {
          closeModal();
          doDescribe(!full, ms);
        },
      },
      {
        label: t(ms ? 'describe.frames' : 'describe.ms'),
        onClick: () => {
          closeModal();
          doDescribe(full, !ms);
        },
      },
      { label: t('btn.close') },
    ],
    true,
  );
}

// ---- conformance banner ----

// The card's button: the whole repair plan through the ordinary save road.
function repairButton(card, plan) {
  return el('button', { type: 'button', class: 'btn-primary', id: 'conf-repair', onclick: () => doSaveWithPlan({ edits: plan }) }, t(card.button));
}

// The mirror copies rewritten from the main tables, through the save road.
function doRepairCopies() {
  if (S.busy || !S.isoPath) return;
  doSaveWithPlan({ edits: [{ op: 'RepairMirrorCopies' }] });
}

// An edit the engine refuses until the drifted copies are repaired.
function showRepairFirstCard() {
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

// ---- backups ----

// The chosen folder when it still exists, else the image's own folder.
async function resolveBackupDir(isoPath) {
  if (S.sessionBackupDir) {
    if (await dirExists(S.sessionBackupDir)) return S.sessionBackupDir;
    S.sessionBackupDir = '';
  }
  return PlanLogic.isoParentDir(isoPath);
}

function wireBackupDirPick(btnId, pathElId) {
  const button = $(btnId);
  if (!button) return;
  button.addEventListener('click', async () => {
    const chosen = await pickFolder(t('dialog.backupFolder'));
    if (!chosen) return;
    S.sessionBackupDir = chosen;
    const shown = $(pathElId);
    if (shown) shown.textContent = chosen;
  });
}

async function doBackup() {
  if (S.busy || !S.isoPath) return;
  const isoPath = S.isoPath;
  const dir = await resolveBackupDir(isoPath);
  showModal(
    t('title.backupNow'),
    [
      el('p', {}, t('backup.willCopyTo')),
      el('p', {}, el('code', { id: 'backup-dir-path', class: 'selectable' }, dir)),
      el('button', { type: 'button', id: 'backup-dir-pick' }, t('btn.chooseBackupDir')),
      el('p', { class: 'hint' }, t('save.backupDirHint')),
    ],
    [
      { label: t('btn.cancel') },
      {
        label: t('btn.createBackup'),
        kind: 'btn-primary',
        onClick: () => {
          closeModal();
          runBackup(isoPath);
        },
      },
    ],
    false,
    false,
    'backupNow',
  );
  wireBackupDirPick('backup-dir-pick', 'backup-dir-path');
}

async function dirExists(path) {
  try {
    return (await invoke('dir_exists', { path })) === true;
  } catch {
    return false;
  }
}

async function runBackup(isoPath) {
  const backupDir = await resolveBackupDir(isoPath);
  // The image's own folder may be gone with the image; a backup never makes
  // a folder where the disc used to be.
  if (!(await dirExists(backupDir))) {
    errorModal(t('title.backupFailed'), t('backup.folderMissing', { dir: backupDir }));
    return;
  }
  busy(t('busy.backingUp'));
  try {
    const folder = await invoke('backup_only', { isoPath, backupDir });
    unbusy();
    showModal(t('title.backupCreated'), [el('p', {}, t('backup.copiedTo')), el('p', {}, el('code', { id: 'backup-made', class: 'selectable' }, folder))]);
  } catch (e) {
    unbusy();
    errorModal(t('title.backupFailed'), e);
  }
}

// ---- restore ----

// The preflight warnings as nodes, and whether any were shown.
async function restoreWarnNodes(folder, isoOverride) {
  let warns = [];
  try {
    warns = await invoke('restore_preflight', { backupFolder: folder, isoOverride: isoOverride || null });
  } catch {
    warns = [];
  }
  const parts = PlanLogic.restoreWarnParts(warns);
  const nodes = parts.lines.map((line) => el('p', { class: 'warn restore-warn' }, `⚠ ${line}`));
  if (parts.damage) nodes.push(el('p', { class: 'error restore-legacy' }, t('restore.legacyWarn')));
  return nodes;
}

function kindWarning(kind) {
  return el('p', { class: 'warn' }, t(kind === 'full_file' ? 'restore.willReplaceWhole' : 'restore.willOverwrite'));
}

async function doRestore() {
  if (S.busy) return;
  const folder = await pickFolder(t('dialog.restoreFolder'));
  if (!folder) return;
  busy(t('busy.reading'));
  let target;
  try {
    target = await invoke('backup_target', { backupFolder: folder });
  } catch (e) {
    unbusy();
    errorModal(t('title.restoreFromBackup'), e);
    return;
  }
  let kind = 'sectors';
  try {
    kind = await invoke('backup_kind', { backupFolder: folder });
  } catch {
    kind = 'sectors';
  }
  const warnings = await restoreWarnNodes(folder, null);
  unbusy();
  if (S.isoPath && !DiscIdentity.samePath(target, S.isoPath)) {
    showModal(t('title.restoreFromBackup'), [
      el('p', { class: 'error', id: 'restore-wrong-disc' }, t('restore.wrongDisc')),
      el('p', {}, t('restore.backupFor')),
      el('p', {}, el('code', { class: 'selectable' }, target)),
      el('p', {}, t('restore.currentlyOpen')),
      el('p', {}, el('code', { class: 'selectable' }, S.isoPath)),
    ]);
    return;
  }
  confirmRestore(folder, null, kind, [el('p', {}, t('restore.target')), el('p', {}, el('code', { class: 'selectable' }, target))], warnings);
}

function confirmRestore(folder, isoOverride, kind, head, warnings) {
  showModal(
    t('title.restoreFromBackup'),
    [...head, kindWarning(kind), ...warnings],
    [
      { label: t('btn.cancel'), default: warnings.length > 0 },
      {
        label: t('btn.restore'),
        kind: 'danger',
        onClick: () => {
          closeModal();
          runRestore(folder, isoOverride, kind);
        },
      },
    ],
    false,
    false,
    'restoreBackup',
  );
}

async function runRestore(folder, isoOverride, kind) {
  busy(t('busy.restoring'));
  let restored;
  try {
    restored = await invoke('restore_backup', { backupFolder: folder, isoOverride: isoOverride || null });
  } catch (e) {
    unbusy();
    if (!isoOverride && e && typeof e === 'object' && e.kind === 'iso_missing') {
      offerLocate(folder, kind, e.message);
      return;
    }
    errorModal(t('title.restoreFailed'), e);
    return;
  }
  unbusy();
  if (S.isoPath && DiscIdentity.samePath(restored.path, S.isoPath)) {
    S.rereadFailed = false;
    openIso(restored.path);
  }
  showModal(
    t('title.restored'),
    [
      el('p', { class: 'ok-line' }, t('restore.done'), ' ', el('code', { id: 'restored-path', class: 'selectable' }, restored.path)),
      ...(Array.isArray(restored.warnings) ? restored.warnings : []).map((w) => el('p', { class: 'warn' }, String(w))),
      el('p', {}, t('restore.deleteBackupQ')),
    ],
    [
      { label: t('restore.keepBackup'), default: true },
      {
        label: t('restore.deleteBackup'),
        kind: 'danger',
        onClick: async () => {
          closeModal();
          try {
            await invoke('delete_backup', { backupFolder: folder });
            showModal(t('title.restored'), el('p', { class: 'ok-line' }, t('restore.backupDeleted')));
          } catch (e) {
            errorModal(t('title.deleteBackupFailed'), e);
          }
        },
      },
    ],
  );
}

function offerLocate(folder, kind, message) {
  showModal(
    t('title.isoNotFound'),
    [el('p', { class: 'warn' }, String(message || '')), el('p', {}, t('restore.locateHint'))],
    [
      { label: t('btn.cancel') },
      {
        label: t('btn.locateIso'),
        kind: 'btn-primary',
        onClick: async () => {
          closeModal();
          const chosen = await pickIso();
          if (!chosen) return;
          const warnings = await restoreWarnNodes(folder, chosen);
          confirmRestore(folder, chosen, kind, [el('p', {}, t('restore.locateInto')), el('p', {}, el('code', { class: 'selectable' }, chosen))], warnings);
        },
      },
    ],
  );
}

function wireCheckScreens() {
  for (const id of ['btn-backup', 'btn-verify', 'btn-restore', 'btn-describe']) $(id).hidden = false;
  $('btn-verify').addEventListener('click', doVerify);
  $('btn-describe').addEventListener('click', () => doDescribe(false, false));
  $('btn-backup').addEventListener('click', doBackup);
  $('btn-restore').addEventListener('click', doRestore);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wireCheckScreens);
else wireCheckScreens();
