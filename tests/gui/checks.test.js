'use strict';
// The page's checks and backups in headless Chromium against orvisk-serve:
// the image check on a clean and a damaged disc, the full audio check and its
// Cancel, one-click repairs through the save road (the declared character
// set among them), Backup now, restores
// (the original bytes back, another disc refused, a moved image located, a
// backup without a fingerprint, a crafted backup refused), a used backup
// moved to the trash under this run's own data folder, and paths holding
// direction controls shown with the controls visible.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { required, request, artifactsDir, startPageSuite, endPageSuite, testHook } = require('./support.js');

let home;
let discs;
let suite;
let pageUrl;
let base;
let page;
const pageErrors = [];

const hook = (name, body) => testHook(base, name, body);

async function freshPage() {
  await page.goto(pageUrl);
  await page.waitForFunction(() => typeof started !== 'undefined');
  await page.evaluate(() => started);
}

function discCopy(name, from) {
  const file = path.join(home.root, name);
  fs.copyFileSync(from, file);
  return file;
}

async function open(file) {
  await hook('pick', { answers: [{ path: file }] });
  await page.click('#btn-open');
  await page.waitForFunction(
    (p) => !document.getElementById('editor').hidden && document.getElementById('iso-path').textContent === p && document.getElementById('busy').hidden,
    file,
  );
}

async function dialogTitled(title, timeout = 120000) {
  await page.waitForFunction((t) => !document.getElementById('modal-scrim').hidden && document.getElementById('modal-title').textContent === t, title, { timeout });
  return page.evaluate(() => document.getElementById('modal-body').textContent);
}

async function press(label) {
  await page.click(`#modal-foot button:text-is("${label}")`);
}

function screenshot(name) {
  return page.screenshot({ path: path.join(artifactsDir(), `chromium-checks-${name}.png`) });
}

function banner() {
  return page.evaluate(() => ({
    cls: document.getElementById('disc-warnings').className,
    text: document.getElementById('disc-warnings').textContent,
    repair: document.getElementById('conf-repair') ? document.getElementById('conf-repair').textContent : null,
  }));
}

function sameBytes(a, b) {
  try {
    execFileSync('cmp', ['-s', a, b]);
    return true;
  } catch {
    return false;
  }
}

// Backup now into the image's own folder: the folder made.
async function backupNow() {
  await page.click('#btn-backup');
  await dialogTitled('Create a backup');
  await press('Create backup');
  await dialogTitled('Backup created');
  const folder = (await page.textContent('#backup-made')).trim();
  await press('Close');
  return folder;
}

// A new album title saved through the save road.
async function saveAlbumTitle(title) {
  await page.fill('#f-album-title', title);
  await page.click('#btn-save');
  await dialogTitled('Review changes');
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => /Saved/.test(document.getElementById('modal-title').textContent), null, { timeout: 120000 });
  await press('Close');
  await page.waitForFunction(() => document.getElementById('busy').hidden);
}

function backupsIn(dir) {
  return fs.readdirSync(dir).filter((n) => n.startsWith('backup_')).map((n) => path.join(dir, n));
}

before(async () => {
  suite = await startPageSuite({}, pageErrors);
  ({ home, discs, pageUrl, base, page } = suite);
});

after(async () => {
  await endPageSuite(suite);
});

test('Verify: a clean disc conforms; a flipped Master TOC byte shows in the banner, the check and the details', async () => {
  await freshPage();
  await open(discs.conformant);
  assert.match((await banner()).cls, /banner-ok/);
  // A disc just opened was never saved: neither the overlay nor the dialog
  // speaks of a save.
  await hook('hold', { command: 'verify_iso' });
  await page.click('#btn-verify');
  assert.equal(await hook('held', {}), true);
  assert.equal(await page.textContent('#busy-text'), 'Checking the disc…');
  await hook('release', {});
  let body = await dialogTitled('Image check');
  assert.match(body, /^✔ The disc reads correctly\./);
  assert.match(body, /The disc reads - structure OK\. \d+ titled tracks? found\./);
  assert.doesNotMatch(body, /saved/i);
  assert.match(await page.textContent('#verify-verdict'), /^✔ The disc's structure and all the data written to it match the SACD specification \(\d+ of 318 checks passed/);
  assert.match(body, /titled tracks found/);
  assert.ok(await page.isVisible('#verify-audio-btn'));
  await screenshot('verify-clean');
  await press('Close');

  const flipped = path.join(discs.dir, 'flipped-mtoc.iso');
  await open(flipped);
  const b = await banner();
  assert.doesNotMatch(b.cls, /banner-ok/);
  assert.match(b.text, /Disc details/);
  await screenshot('banner-flipped');
  await page.click('#btn-verify');
  body = await dialogTitled('Image check');
  assert.match(await page.textContent('#verify-verdict'), /^⚠ Does not match the SACD specification: \d+ of \d+ checks? did not pass\./);
  assert.match(body, /What does not match:/);
  assert.match(body, /Technical detail: /);
  await screenshot('verify-flipped');
  await press('Close');

  await page.click('#btn-describe');
  body = await dialogTitled('Disc details');
  assert.match(body, /flipped-mtoc\.iso/);
  const brief = body.length;
  await press('More detail');
  body = await dialogTitled('Disc details');
  assert.ok(body.length > brief, 'More detail shows more');
  assert.ok(await page.isVisible('#modal-foot button:text-is("Less detail")'));
  assert.ok((await page.$$('#modal-body pre.report b')).length > 0, 'headers are bold');
  await screenshot('describe-full');
  await press('Close');
  assert.deepEqual(pageErrors, []);
});

test('the full audio check shows a damaged sector; Cancel stops it and reports nothing as clean', async () => {
  await freshPage();
  await open(path.join(discs.dir, 'damaged-audio.iso'));
  // Its structure conforms: the banner is green until the audio is read.
  const before = await banner();
  assert.equal(before.cls, 'banner-ok');
  assert.match(before.text, /Disc conforms to the SACD specification/);
  await page.click('#btn-verify');
  await dialogTitled('Image check');

  // Held before it starts, cancelled, then let go: it stops at once.
  await hook('hold', { command: 'verify_audio' });
  await page.click('#verify-audio-btn');
  assert.equal((await hook('held', {})), true);
  assert.ok(await page.isVisible('#verify-audio-run'));
  await screenshot('audio-running');
  // The cancel has reached the server before the held run is let go.
  const cancelled = page.waitForResponse((r) => r.url().includes('invoke?name=cancel_audio_check'));
  await page.click('#verify-audio-cancel');
  await cancelled;
  await hook('release', {});
  await page.waitForSelector('#verify-audio-btn', { state: 'visible' });
  assert.equal(await page.isVisible('#verify-audio-run'), false);
  assert.equal(await page.textContent('#verify-audio'), '');
  assert.match(await page.textContent('#verify-verdict'), /and all the data written to it/);

  // The run's own progress reaches the bar and the line; its reply waits
  // until they have been seen.
  await hook('hold', { command: 'verify_audio', reply: true });
  await page.click('#verify-audio-btn');
  assert.equal(await hook('held', {}), true);
  await page.waitForFunction(() => document.getElementById('verify-audio-bar').style.width === '100%', null, { timeout: 30000 });
  assert.match(await page.textContent('#verify-audio-stats'), /^Read \d+\.\d of \d+\.\d GB - about <1s left$/);
  await screenshot('audio-progress');
  await hook('release', {});
  await page.waitForSelector('#verify-audio li', { timeout: 120000 });
  const audio = await page.textContent('#verify-audio');
  assert.match(audio, /Audio/);
  assert.match(audio, /1 empty sector \(all zeros\)/);
  assert.doesNotMatch(audio, /no damaged places/);
  assert.match(await page.textContent('#verify-verdict'), /^✔ The disc's structure matches the SACD specification/);
  // Known damage turns the verdict into a warning: no second green tick.
  const verdictLine = () => page.evaluate(() => ({ cls: document.getElementById('verify-verdict').className, text: document.getElementById('verify-verdict').textContent }));
  assert.equal((await verdictLine()).cls, 'warn');
  assert.equal(await page.isVisible('#verify-only-start'), false);
  await screenshot('audio-damaged');
  await press('Close');
  // The banner says what the full check found, in either language.
  const lostLine = 'The full audio check found damaged audio. The check window lists where.';
  let after = await banner();
  assert.equal(after.cls, 'banner-neutral');
  assert.doesNotMatch(after.text, /Disc conforms/);
  assert.match(after.text, /The disc's structure conforms to the SACD specification/);
  assert.equal(await page.textContent('#conf-audio-lost'), lostLine);
  await screenshot('banner-audio-lost');
  await setLanguage('ru');
  after = await banner();
  assert.equal(after.cls, 'banner-neutral');
  assert.doesNotMatch(after.text, /Диск соответствует/);
  assert.equal(await page.textContent('#conf-audio-lost'), 'Полная проверка звука нашла повреждённый звук. Где именно - указано в окне проверки.');
  await screenshot('banner-audio-lost-ru');
  await setLanguage('en');
  assert.equal(await page.textContent('#conf-audio-lost'), lostLine);
  // The image check opened again for the same disc still knows the damage
  // and does not say that all the data matches.
  await page.click('#btn-verify');
  await dialogTitled('Image check');
  const again = await verdictLine();
  assert.equal(again.cls, 'warn');
  assert.match(again.text, /^✔ The disc's structure matches the SACD specification/);
  assert.doesNotMatch(again.text, /all the data written to it/);
  assert.match(await page.textContent('#verify-audio'), /1 empty sector \(all zeros\)/);
  await screenshot('audio-damaged-again');
  await press('Close');
  assert.deepEqual(pageErrors, []);
});

test('a one-click repair of a shifted seek table saves, and the re-verify is clean', async () => {
  await freshPage();
  const file = discCopy('shifted.iso', path.join(discs.dir, 'shifted-access.iso'));
  await open(file);
  const b = await banner();
  assert.match(b.text, /The table a player uses to jump around the sound/);
  assert.equal(b.repair, 'Bring to standard');
  await screenshot('banner-repair');
  await page.click('#conf-repair');
  await dialogTitled('Review changes');
  // The review names what the repair writes.
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.review-list li')].map((li) => li.textContent)), [
    'The seek table of each area is rewritten to match its audio',
  ]);
  await screenshot('review-seek-repair');
  // The same review in Russian.
  await press('Cancel');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  await setLanguage('ru');
  await page.click('#conf-repair');
  await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.querySelector('.review-list li'));
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.review-list li')].map((li) => li.textContent)), [
    'Таблица перехода каждой области переписывается по её звуку',
  ]);
  await screenshot('review-seek-repair-ru');
  await press('Отмена');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  await setLanguage('en');
  await page.click('#conf-repair');
  await dialogTitled('Review changes');
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => /Saved/.test(document.getElementById('modal-title').textContent), null, { timeout: 120000 });
  assert.match(await page.textContent('#modal-body'), /Re-read the saved disc - it reads correctly/);
  await press('Close');
  await page.waitForFunction(() => document.getElementById('busy').hidden);
  assert.equal((await banner()).repair, null);
  await page.click('#btn-verify');
  await dialogTitled('Image check');
  assert.match(await page.textContent('#verify-verdict'), /^✔ The disc's structure and all the data written to it match/);
  await press('Close');
  assert.deepEqual(pageErrors, []);
});

async function saveReviewed() {
  await dialogTitled('Review changes');
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => /Saved/.test(document.getElementById('modal-title').textContent), null, { timeout: 120000 });
  await press('Close');
  await page.waitForFunction(() => document.getElementById('busy').hidden);
}

test('a misdeclared character set: the panel and the check point at the correction, which saves; the re-verify is clean', async () => {
  await freshPage();
  const file = discCopy('misdeclared.iso', discs.misdeclared);
  // A drifted Master TOC copy too, so the disc is shown as repairable: the
  // panel still points at the correction, which "Bring to standard" is not.
  const bytes = fs.readFileSync(file);
  bytes[520 * 2048 + 12] ^= 0x01;
  fs.writeFileSync(file, bytes);
  const pointer = 'The disc is not written as the standard requires. The "Fix the character set" button repairs it.';
  await open(file);
  let b = await banner();
  assert.equal(b.repair, 'Bring to standard');
  assert.equal(await page.textContent('#conf-failed-body'), pointer);
  assert.doesNotMatch(b.text, /checks not passed/);
  assert.ok(await page.isVisible('#locale-fix'));
  await screenshot('banner-charset-repairable');
  await page.click('#btn-verify');
  await dialogTitled('Image check');
  assert.match(await page.textContent('#modal-body ul.engine-lines'), /text_channels\.text_fits_declared_charset: text channel 1 declares Character_Set_Code 1/);
  await press('Close');

  await page.click('#conf-repair');
  await saveReviewed();
  b = await banner();
  assert.equal(b.repair, null);
  assert.match(b.text, /checks not passed: 1\)/);
  assert.equal(await page.textContent('#conf-failed-body'), pointer);
  await screenshot('banner-charset-failed');

  await page.click('#locale-fix');
  await dialogTitled('Fix the character set');
  await page.click('#modal-foot .btn-primary');
  await saveReviewed();
  b = await banner();
  assert.match(b.cls, /banner-ok/);
  assert.equal(await page.$('#conf-failed-body'), null);
  assert.equal(await page.$('#locale-fix'), null);
  const d = JSON.parse(execFileSync(required('ORVISK_CLI'), ['describe', '--json', file], { env: home.env, encoding: 'utf8' }));
  assert.deepEqual(d.locales.map((l) => [l.language, l.char_set]), [['en', 'Iso8859_1']]);
  assert.equal(d.master_text[0].album_title, 'Café');
  await page.click('#btn-verify');
  await dialogTitled('Image check');
  assert.match(await page.textContent('#verify-verdict'), /^✔ The disc's structure and all the data written to it match/);
  await press('Close');
  assert.deepEqual(pageErrors, []);
});

test('Backup now, an edit, then Restore gives the original bytes; the used backup goes to the trash', async () => {
  await freshPage();
  const file = discCopy('kept.iso', discs.conformant);
  const original = path.join(home.root, 'kept-original.iso');
  fs.copyFileSync(file, original);
  const chosen = path.join(home.root, 'chosen-backups');
  fs.mkdirSync(chosen);
  await open(file);

  await page.click('#btn-backup');
  let body = await dialogTitled('Create a backup');
  assert.match(body, new RegExp(`copied to:${home.root.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
  await hook('pick', { answers: [{ path: chosen }] });
  await page.click('#backup-dir-pick');
  await page.waitForFunction((c) => document.getElementById('backup-dir-path').textContent === c, chosen);
  await screenshot('backup-now');
  await press('Create backup');
  await dialogTitled('Backup created');
  const folder = (await page.textContent('#backup-made')).trim();
  assert.deepEqual(backupsIn(chosen), [folder]);
  await screenshot('backup-created');
  await press('Close');

  await saveAlbumTitle('Edited After The Backup');
  assert.equal(sameBytes(file, original), false);

  await hook('pick', { answers: [{ path: folder }] });
  await page.click('#btn-restore');
  body = await dialogTitled('Restore from backup');
  assert.match(body, /This will restore the disc:/);
  assert.match(body, /returned to its pre-patch state/);
  await screenshot('restore-confirm');
  await press('Restore');
  body = await dialogTitled('Restored');
  assert.match(body, /✔ Restored:/);
  assert.equal(await page.textContent('#restored-path'), file);
  assert.ok(sameBytes(file, original), 'the restored image has the original bytes');
  await screenshot('restored');
  await press('Move to Recycle Bin');
  await dialogTitled('Restored');
  assert.match(await page.textContent('#modal-body'), /Backup moved to the Recycle Bin/);
  assert.equal(fs.existsSync(folder), false);
  const trashed = path.join(home.env.XDG_DATA_HOME, 'Trash', 'files', path.basename(folder));
  assert.ok(fs.existsSync(path.join(trashed, 'manifest.json')), 'the backup is in this run\'s trash');
  await press('Close');
  await page.waitForFunction((p) => document.getElementById('iso-path').textContent === p && document.getElementById('busy').hidden, file);
  assert.notEqual(await page.inputValue('#f-album-title'), 'Edited After The Backup');
  assert.deepEqual(pageErrors, []);
});

test('a backup of another disc is refused while a disc is open, which it offers to close; a moved image is located', async () => {
  await freshPage();
  const a = discCopy('first.iso', discs.conformant);
  const b = discCopy('second.iso', discs.sampler);
  const aBytes = path.join(home.root, 'first-original.iso');
  fs.copyFileSync(a, aBytes);
  const bBytes = path.join(home.root, 'second-original.iso');
  fs.copyFileSync(b, bBytes);
  await open(a);
  const folder = await backupNow();

  await open(b);
  const wrongDisc = async () => {
    await hook('pick', { answers: [{ path: folder }] });
    await page.click('#btn-restore');
    const body = await dialogTitled('Restore from backup');
    assert.match(body, /This backup belongs to a different disc than the one open in the editor/);
    assert.ok(body.includes(a) && body.includes(b));
    assert.deepEqual(await page.$$eval('#modal-foot button', (bs) => bs.map((x) => x.textContent)),
      ['Cancel', 'Close the open disc and restore']);
  };
  await wrongDisc();
  await screenshot('restore-wrong-disc');
  await press('Cancel');
  assert.equal(await page.textContent('#iso-path'), b);
  assert.ok(sameBytes(b, bBytes));

  // The window does what its sentence asks: the open disc closes and the
  // backup's own disc is restored.
  const changed = Buffer.from(fs.readFileSync(aBytes));
  changed[510 * 2048 + 100] ^= 0xff;
  fs.writeFileSync(a, changed);
  await wrongDisc();
  await press('Close the open disc and restore');
  assert.ok((await dialogTitled('Restore from backup')).includes(a));
  await press('Restore');
  await dialogTitled('Restored');
  assert.ok(sameBytes(a, aBytes));
  assert.ok(sameBytes(b, bBytes));
  await press('Keep backup');

  // With no disc open: the image moved, the backup finds it through the picker.
  await freshPage();
  const moved = path.join(home.root, 'moved-away.iso');
  fs.renameSync(a, moved);
  const before = fs.readFileSync(moved);
  const patched = Buffer.from(before);
  patched[510 * 2048 + 100] ^= 0xff;
  fs.writeFileSync(moved, patched);
  await hook('pick', { answers: [{ path: folder }, { path: moved }] });
  await page.click('#btn-restore');
  await dialogTitled('Restore from backup');
  await press('Restore');
  const missing = await dialogTitled('ISO not found');
  assert.match(missing, /the original ISO is no longer at/);
  await screenshot('iso-not-found');
  await press('Locate ISO…');
  const confirm = await dialogTitled('Restore from backup');
  assert.match(confirm, /Restoring into this file/);
  assert.ok(confirm.includes(moved));
  await press('Restore');
  await dialogTitled('Restored');
  assert.equal(await page.textContent('#restored-path'), moved);
  assert.ok(sameBytes(moved, aBytes), 'the located image has its original bytes back');
  await press('Keep backup');
  assert.ok(fs.existsSync(folder));
  assert.deepEqual(pageErrors, []);
});

// The window shut during a restore asks the page what to do once the restore
// has answered: a restore of the open disc that the person let the typed text
// go for is waited for until the disc is read again, and then nothing is left
// to ask about.
test('shut during a restore of the open disc after Discard, the window waits for it and asks nothing again', async () => {
  await freshPage();
  const file = discCopy('restore-close.iso', discs.conformant);
  await open(file);
  const folder = await backupNow();
  await saveAlbumTitle('Saved Before The Restore');
  await page.fill('#f-album-title', 'Typed After The Save');
  await hook('pick', { answers: [{ path: folder }] });
  await page.click('#btn-restore');
  await dialogTitled('Restore from backup');
  await hook('hold', { command: 'restore_backup' });
  await press('Restore');
  await dialogTitled('Unsaved changes');
  await press('Discard changes');
  assert.equal(await hook('held', {}), true);
  // Shut now: the write is waited for, whatever kind it is.
  assert.deepEqual(await page.evaluate(() => closeQuestion()), { wait: true });
  const answer = page.evaluate(() => closeAfterWrite());
  await hook('release', {});
  assert.equal(await answer, null);
  assert.equal(await page.textContent('#iso-path'), file);
  assert.ok(sameBytes(file, discs.conformant), 'the backup is restored');
  assert.deepEqual(pageErrors, []);
});

test('a chosen backup folder that is gone is forgotten; an image folder that is gone is refused, never made', async () => {
  await freshPage();
  const place = path.join(home.root, 'gone-soon');
  fs.mkdirSync(place);
  const file = path.join(place, 'disc.iso');
  fs.copyFileSync(discs.conformant, file);
  const chosen = path.join(home.root, 'chosen-then-gone');
  fs.mkdirSync(chosen);
  await open(file);
  await page.click('#btn-backup');
  await dialogTitled('Create a backup');
  await hook('pick', { answers: [{ path: chosen }] });
  await page.click('#backup-dir-pick');
  await page.waitForFunction((c) => document.getElementById('backup-dir-path').textContent === c, chosen);
  await press('Cancel');
  fs.rmdirSync(chosen);
  await page.click('#btn-backup');
  await dialogTitled('Create a backup');
  assert.equal(await page.textContent('#backup-dir-path'), place);
  assert.equal(await page.evaluate(() => state.sessionBackupDir), '');
  fs.rmSync(place, { recursive: true });
  await press('Create backup');
  const body = await dialogTitled('Backup failed');
  assert.match(body, /The folder for the backup does not exist/);
  assert.equal(fs.existsSync(place), false);
  await press('Close');
  assert.deepEqual(pageErrors, []);
});

test('restoring a backup of the open disc asks before it drops what was typed', async () => {
  await freshPage();
  const file = discCopy('restore-typed.iso', discs.conformant);
  await open(file);
  const folder = await backupNow();
  await saveAlbumTitle('Saved Before The Restore');
  const saved = fs.readFileSync(file);
  await page.fill('#f-album-title', 'Typed After The Save');
  for (const answer of ['Cancel', 'Discard changes']) {
    await hook('pick', { answers: [{ path: folder }] });
    await page.click('#btn-restore');
    await dialogTitled('Restore from backup');
    await press('Restore');
    assert.match(await dialogTitled('Unsaved changes'), /not saved yet/);
    await press(answer);
    if (answer === 'Cancel') {
      await page.waitForSelector('#modal-scrim', { state: 'hidden' });
      assert.ok(fs.readFileSync(file).equals(saved), 'nothing is restored');
      assert.equal(await page.inputValue('#f-album-title'), 'Typed After The Save');
    }
  }
  await dialogTitled('Restored');
  await page.click('#modal-foot button.btn-default');
  await page.waitForFunction((p) => document.getElementById('iso-path').textContent === p && document.getElementById('busy').hidden, file);
  assert.ok(sameBytes(file, discs.conformant), 'the backup is restored');
  assert.notEqual(await page.inputValue('#f-album-title'), 'Typed After The Save');
  assert.deepEqual(pageErrors, []);
});

test('an edit over a damaged first Master TOC copy takes the copy the others agree on first and saves; one over a damaged last copy asks for the repair first', async () => {
  await freshPage();
  const file = discCopy('drifted.iso', path.join(discs.dir, 'flipped-mtoc.iso'));
  await open(file);
  await page.fill('#f-album-title', 'Held Back');
  await page.click('#btn-save');
  const review = await dialogTitled('Review changes');
  assert.match(review, /Held Back/);
  // The damaged first copy is named, and the copy kept in its place.
  assert.match(review, /The Master TOC: its copies differ; the copy at sector 520 is kept \(it passes the checks and 1 other copy agrees with it\) and sector 510 \(fails the check master_toc\.header_reserved_zero\) will be rewritten from it\./);
  await screenshot('review-edit-kept');
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => /Saved/.test(document.getElementById('modal-title').textContent), null, { timeout: 120000 });
  await press('Close');
  await page.waitForFunction(() => document.getElementById('busy').hidden);
  // The two intact copies outvote the damaged first one: every copy is the
  // intact Master TOC again, never the damaged one spread over the others.
  const mtoc = (image, copy) => fs.readFileSync(image).subarray(copy * 2048, (copy + 1) * 2048);
  for (const copy of [510, 520, 530]) assert.deepEqual(mtoc(file, copy), mtoc(discs.conformant, 520), `copy ${copy}`);

  // A damaged last copy the edit would leave behind: the edit asks for the
  // repair first, and the repair rewrites that copy from the first.
  const mirror = discCopy('drifted-mirror.iso', discs.conformant);
  const bytes = fs.readFileSync(mirror);
  bytes[530 * 2048 + 12] ^= 0x01;
  fs.writeFileSync(mirror, bytes);
  await open(mirror);
  await page.fill('#f-album-title', 'Held Back');
  await page.click('#btn-save');
  assert.match(await dialogTitled('Bring the disc to standard first'), /backup metadata copies have drifted/);
  await screenshot('repair-first');
  await press('Bring to standard');
  const repair = await dialogTitled('Review changes');
  assert.doesNotMatch(repair, /Held Back/);
  assert.match(repair, /The Master TOC: its copies differ; the copy at sector 510 is kept \(it passes the checks and 1 other copy agrees with it\) and sector 530 \(fails the check master_toc\.header_reserved_zero\) will be rewritten from it\./);
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => /Saved/.test(document.getElementById('modal-title').textContent), null, { timeout: 120000 });
  await press('Close');
  await page.waitForFunction(() => document.getElementById('busy').hidden);
  assert.ok(sameBytes(mirror, discs.conformant), 'the repaired disc is the intact one again');
  assert.deepEqual(pageErrors, []);
});

// The first sector of each copy of the stereo area's table of contents.
function stereoTocSectors(image) {
  const bytes = fs.readFileSync(image);
  const out = [];
  for (let lsn = 544; lsn * 2048 < bytes.length && out.length < 2; lsn += 1)
    if (bytes.subarray(lsn * 2048, lsn * 2048 + 8).toString('latin1') === 'TWOCHTOC') out.push(lsn);
  return out;
}

// The repair offered by the banner, opened to its review.
async function repairReview() {
  await page.click('#conf-repair');
  await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('modal-foot').querySelector('.btn-primary') !== null, null, { timeout: 120000 });
  return page.evaluate(() => document.getElementById('modal-body').textContent);
}

test('the repair keeps the Area TOC that passes and names it in both languages; a disc with no copy to keep is offered no repair', async () => {
  await freshPage();
  const file = discCopy('fs-code.iso', path.join(discs.dir, 'fs-code-toc1.iso'));
  const [toc1, toc2] = stereoTocSectors(file);
  await open(file);
  let b = await banner();
  assert.equal(b.repair, 'Bring to standard');
  assert.match(b.text, /the backup's record is kept/);
  let review = await repairReview();
  assert.match(review, /^This save brings the disc to standard: the copies of the disc's tables of contents are made the same again, each from the copy that passes the checks of its record and that the most other copies agree with/);
  assert.match(review, new RegExp(`Stereo area, table of contents: its copies differ in Area_TOC; the copy at sector ${toc2} is kept \\(it passes the checks\\) and sector ${toc1} \\(fails the check area_data\\.fs_code_value\\) will be rewritten from it\\.`));
  await screenshot('review-kept-en');
  await press('Cancel');
  await setLanguage('ru');
  b = await banner();
  assert.doesNotMatch(b.text, /Area_TOC|Track_List_/);
  review = await repairReview();
  assert.match(review, new RegExp(`Стереообласть, оглавление: копии различаются \\(запись оглавления области\\); остаётся копия в секторе ${toc2} \\(она проходит проверки\\), по ней будет переписано: сектор ${toc1} \\(не проходит проверку area_data\\.fs_code_value\\)\\.`));
  assert.doesNotMatch(review, /Area_TOC|Track_List_|MasterText/);
  await screenshot('review-kept-ru');
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => /Сохранено/.test(document.getElementById('modal-title').textContent), null, { timeout: 120000 });
  await page.click('#modal-foot button');
  await page.waitForFunction(() => document.getElementById('busy').hidden);
  await setLanguage('en');
  assert.ok(sameBytes(file, discs.conformant), 'the repaired disc is the intact one again');

  const unkept = discCopy('unkept.iso', path.join(discs.dir, 'unkept-mtoc.iso'));
  await open(unkept);
  b = await banner();
  assert.equal(b.repair, null);
  assert.match(b.text, /none of them passes the checks of its record, so no copy can be kept and this cannot be repaired/);
  await screenshot('banner-unkept-en');
  await setLanguage('ru');
  assert.match((await banner()).text, /сохранить нечего и исправить это нельзя/);
  await screenshot('banner-unkept-ru');
  await setLanguage('en');
  assert.deepEqual(pageErrors, []);
});

// A backup folder made by hand, as one could be handed over: a "full file"
// backup that names a file outside any disc and carries bytes that are no
// disc image.
function craftedFullBackup(target, bytes) {
  fs.mkdirSync(path.join(home.root, 'Downloads'), { recursive: true });
  const folder = fs.mkdtempSync(path.join(home.root, 'Downloads', 'backup_20250102-030405_'));
  fs.writeFileSync(path.join(folder, 'original.iso'), bytes);
  const manifest = {
    iso_path: target,
    iso_size_before: Buffer.byteLength(bytes),
    timestamp: '2025-01-02T03:04:05Z',
    tool_version: '2.12.0',
    kind: 'full_file',
    ranges: [],
    fingerprint: null,
    payload_hash: null,
    integrity: null,
    baseline: null,
  };
  fs.writeFileSync(path.join(folder, 'manifest.json'), JSON.stringify(manifest, null, 2));
  return folder;
}

async function setLanguage(lang) {
  await page.click('#btn-settings');
  await page.waitForSelector('#settings-token');
  await page.click(`.lang-btn[data-lang="${lang}"]`);
  await page.waitForFunction((l) => document.documentElement.lang === l, lang);
  await page.click('#modal-foot button');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
}

// An edit's own backup, then a save that rebuilt the image: the restore
// calls the image rebuilt since, in either language, and writes nothing. It
// says so before asking: no question whose answer would only be refused. The
// disc's first area is too short for a fingerprint; the image, an SACD
// image at its new length only, used to be called no SACD image at all.
test('the backup of an image rebuilt since is called that, in both languages', async () => {
  await freshPage();
  const file = discCopy('rebuilt.iso', discs.latin);
  const cli = (args) => execFileSync(required('ORVISK_CLI'), args, { env: home.env, encoding: 'utf8' });
  cli(['edit', file, '--backup', path.join(home.root, 'first'), '--set', 'album-title', 'Changed Title']);
  const [first] = backupsIn(path.join(home.root, 'first'));
  const size = fs.statSync(file).size;
  cli(['edit', file, '--backup', path.join(home.root, 'second'), '--set-track', 'stereo', '1', 'title', 'x'.repeat(6000)]);
  assert.ok(fs.statSync(file).size > size, 'the second save rebuilt the image');
  const rebuilt = fs.readFileSync(file);
  for (const [lang, title, restore, says] of [
    ['en', 'Restore from backup', 'Restore', /was saved again, and that save rebuilt it/],
    ['ru', 'Восстановление из копии', 'Восстановить', /пересобрало/],
  ]) {
    if (lang === 'ru') await setLanguage('ru');
    await hook('pick', { answers: [{ path: first }] });
    await page.click('#btn-restore');
    const body = await dialogTitled(title);
    assert.match(body, says);
    assert.equal(await page.locator('#restore-refused').count(), 1);
    assert.equal(await page.locator(`#modal-foot button:text-is("${restore}")`).count(), 0, 'nothing to confirm');
    assert.doesNotMatch(body, /report this|сообщите/);
    assert.ok(fs.readFileSync(file).equals(rebuilt));
    await screenshot(`restore-rebuilt-${lang}`);
    await page.click('#modal-foot button');
  }
  await setLanguage('en');
});

test('a crafted backup writes nothing; a full copy whose file is gone is written only where the person picks', async () => {
  await freshPage();
  const ssh = path.join(home.root, '.ssh');
  fs.mkdirSync(ssh, { recursive: true });
  const keys = path.join(ssh, 'authorized_keys');
  const folder = craftedFullBackup(keys, 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA someone-else\n');
  for (const there of [false, true]) {
    if (there) fs.writeFileSync(keys, 'ssh-ed25519 mine\n');
    await hook('pick', { answers: [{ path: folder }] });
    await page.click('#btn-restore');
    const body = await dialogTitled('Restore from backup');
    if (there) {
      // The file is there: what the restore would refuse is said at once,
      // with nothing to confirm.
      assert.match(body, /do not read as an SACD disc image/);
      assert.equal(await page.locator('#modal-foot button:text-is("Restore")').count(), 0);
    } else {
      assert.ok(body.includes(keys));
      assert.match(body, /FULL copy/);
      await press('Restore');
      assert.match(await dialogTitled('Restore failed'), /do not read as an SACD disc image/);
    }
    if (there) assert.equal(fs.readFileSync(keys, 'utf8'), 'ssh-ed25519 mine\n');
    else assert.equal(fs.existsSync(keys), false);
    if (!there) await screenshot('restore-crafted-refused');
    await press('Close');
  }

  // A real disc's full copy, its file gone: nothing is made until the person
  // picks a place with the save dialog.
  const gone = path.join(home.root, 'gone', 'disc.iso');
  const full = craftedFullBackup(gone, fs.readFileSync(discs.conformant));
  const picked = path.join(home.root, 'picked.iso');
  await hook('pick', { answers: [{ path: full }, { path: picked }] });
  await page.click('#btn-restore');
  await dialogTitled('Restore from backup');
  await press('Restore');
  const body = await dialogTitled('ISO not found');
  assert.match(body, /full copy of the disc, so it can be written to a new file/);
  // The sentence names the button the dialog offers.
  assert.match(body, /use "Choose where…" to write the disc from this backup/);
  assert.doesNotMatch(body, /Locate ISO/);
  assert.equal(fs.existsSync(gone), false);
  await screenshot('restore-choose-where');
  await press('Choose where…');
  assert.match(await dialogTitled('Restore from backup'), /Restoring into this file/);
  await press('Restore');
  await dialogTitled('Restored');
  assert.equal(await page.textContent('#restored-path'), picked);
  assert.ok(sameBytes(picked, discs.conformant));
  assert.equal(fs.existsSync(gone), false);
  await press('Keep backup');
  assert.deepEqual(pageErrors, []);
});

test('a backup without a disc fingerprint restores once Restore is pressed after the warning', async () => {
  await freshPage();
  const file = discCopy('no-fingerprint.iso', discs.conformant);
  const original = path.join(home.root, 'no-fingerprint-original.iso');
  fs.copyFileSync(file, original);
  await open(file);
  const folder = await backupNow();
  // As an older version wrote it: no fingerprint, so no integrity value over one.
  const manifest = path.join(folder, 'manifest.json');
  const text = fs.readFileSync(manifest, 'utf8');
  const old = text.replace(/"fingerprint": \{[^}]*\}/, '"fingerprint": null').replace(/"integrity": \d+/, '"integrity": null');
  assert.notEqual(old, text);
  fs.writeFileSync(manifest, old);

  await saveAlbumTitle('Edited Before An Old Backup');
  assert.equal(sameBytes(file, original), false);

  await hook('pick', { answers: [{ path: folder }] });
  await page.click('#btn-restore');
  const body = await dialogTitled('Restore from backup');
  assert.match(body, /Continue only if you are sure it is the same disc/);
  await screenshot('restore-no-fingerprint');
  await press('Restore');
  await dialogTitled('Restored');
  assert.equal(await page.textContent('#restored-path'), file);
  assert.ok(sameBytes(file, original), 'the image has its bytes from before the edit');
  await press('Keep backup');
  assert.deepEqual(pageErrors, []);
});

test('paths and disc texts that hold direction controls are shown with the controls visible', async () => {
  await freshPage();
  const tricky = path.join(home.root, 'Kind of Blue \u202eosi.txt');
  fs.copyFileSync(discs.conformant, tricky);
  await hook('pick', { answers: [{ path: tricky }] });
  await page.click('#btn-open');
  await page.waitForFunction(() => !document.getElementById('editor').hidden && document.getElementById('busy').hidden);
  const shownPath = path.join(home.root, 'Kind of Blue [U+202E]osi.txt');
  assert.equal(await page.textContent('#iso-path'), shownPath);
  // The page still works on the file itself.
  assert.equal(await page.evaluate(() => state.isoPath), tricky);

  const folder = await backupNow();
  await hook('pick', { answers: [{ path: folder }] });
  await page.click('#btn-restore');
  await dialogTitled('Restore from backup');
  assert.equal(await page.textContent('#restore-target'), shownPath);
  await screenshot('restore-bidi-target');
  await press('Cancel');

  // The same screens in Russian.
  await setLanguage('ru');
  try {
    await hook('pick', { answers: [{ path: folder }] });
    await page.click('#btn-restore');
    await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('restore-target'));
    assert.equal(await page.textContent('#restore-target'), shownPath);
    await screenshot('restore-bidi-target-ru');
    await page.click('#modal-foot button:first-child');
    await freshPage();
    const keys = path.join(home.root, 'ru-keys');
    const crafted = craftedFullBackup(keys, 'not a disc\n');
    await hook('pick', { answers: [{ path: crafted }] });
    await page.click('#btn-restore');
    await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('restore-kind'));
    await page.click('#modal-foot button.danger');
    await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Восстановить не удалось');
    await screenshot('restore-crafted-refused-ru');
    assert.equal(fs.existsSync(keys), false);
    await page.click('#modal-foot button:last-child');
    const full = craftedFullBackup(path.join(home.root, 'gone-ru', 'disc.iso'), fs.readFileSync(discs.conformant));
    await hook('pick', { answers: [{ path: full }] });
    await page.click('#btn-restore');
    await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('restore-kind'));
    await page.click('#modal-foot button.danger');
    await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'ISO не найден');
    await screenshot('restore-choose-where-ru');
    await page.click('#modal-foot button:first-child');
  } finally {
    await setLanguage('en');
  }
  assert.deepEqual(pageErrors, []);
});
