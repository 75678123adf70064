'use strict';
// Extraction from the page in headless Chromium against orvisk-serve: the
// dialog, the progress events, the summary and the check of the written
// files on a disc with a plain-DSD stereo area and a DST multichannel area,
// every file read back by ffprobe; and a Cancel in the middle of a run.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { request, artifactsDir, startPageSuite, endPageSuite, testHook } = require('./support.js');

let home;
let discs;
let suite;
let pageUrl;
let base;
let page;
const pageErrors = [];

async function answerPickers(answers) {
  const r = await request(`${base}test/pick`, { method: 'POST', body: JSON.stringify({ answers }) });
  assert.equal(r.status, 200, r.body);
}

function shot(name) {
  return page.screenshot({ path: path.join(artifactsDir(), `chromium-extract-${name}.png`) });
}

// Every regular file below `dir`, relative to it.
function filesBelow(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true }).filter((f) => fs.statSync(path.join(dir, f)).isFile()).sort();
}

async function openDisc(file) {
  await page.goto(pageUrl);
  await page.waitForFunction(() => typeof started !== 'undefined');
  await page.evaluate(() => started);
  await answerPickers([{ path: file }]);
  await page.click('#btn-open');
  await page.waitForFunction((p) => !document.getElementById('editor').hidden && document.getElementById('iso-path').textContent === p && document.getElementById('busy').hidden, file);
  // Every progress event the page receives, in order.
  await page.evaluate(() => {
    window.__progress = [];
    listen('extract-progress', (e) => window.__progress.push(e.payload));
  });
}

// Opens the dialog, picks area, format and folder, and presses Extract.
async function runDialog({ area, format, folder, shotName }) {
  await page.click('#btn-extract');
  await page.waitForSelector('#ex-name-example');
  await page.check(`#ex-area-${area}`);
  await page.check(`#ex-fmt-${format}`);
  await answerPickers([{ path: folder }]);
  await page.click('#ex-browse');
  await page.waitForFunction((f) => document.getElementById('ex-folder').textContent === f, folder);
  await page.waitForFunction(() => document.getElementById('ex-name-example').textContent !== '');
  if (shotName) await shot(shotName);
  await page.click('#modal-foot .btn-primary');
}

before(async () => {
  suite = await startPageSuite({}, pageErrors);
  ({ home, discs, pageUrl, base, page } = suite);
});

after(async () => {
  await endPageSuite(suite);
});

for (const area of ['stereo', 'mch']) {
  for (const format of ['dsf', 'dsdiff']) {
    test(`the ${area} area to ${format}: ordered progress, a summary of the files, ffprobe and a clean check`, async () => {
      await openDisc(discs.conformant);
      const out = path.join(home.root, `out-${area}-${format}`);
      fs.mkdirSync(out);
      await runDialog({ area, format, folder: out, shotName: area === 'stereo' && format === 'dsf' ? 'dialog' : null });
      await page.waitForSelector('#ex-done', { timeout: 120000 });
      const events = await page.evaluate(() => window.__progress);
      const summaryText = await page.textContent('#ex-areas');

      // Each track: started, then frame ticks that never go back, the last at its total.
      const tracks = [];
      for (const e of events) {
        assert.equal(e.area, area);
        if (e.skippedTrack !== undefined) continue;
        if (e.framesTotal === 0) {
          tracks.push([]);
          assert.equal(e.position, tracks.length, 'tracks start in order');
        } else {
          assert.ok(tracks.length > 0, 'a frame tick before its track started');
          const ticks = tracks.at(-1);
          if (ticks.length) assert.ok(e.framesDone >= ticks.at(-1).framesDone, 'frames never go back');
          ticks.push(e);
        }
      }
      assert.ok(tracks.length > 0, 'no track started');
      for (const ticks of tracks) {
        assert.ok(ticks.length > 0, 'a track without frame ticks');
        assert.equal(ticks.at(-1).framesDone, ticks.at(-1).framesTotal, 'a track stopped short of its total');
      }

      const files = filesBelow(out);
      assert.equal(files.length, tracks.length);
      const folder = path.dirname(path.join(out, files[0]));
      assert.ok(summaryText.includes(folder), `the summary names ${folder}: ${summaryText}`);
      for (const f of files) {
        assert.ok(f.endsWith(format === 'dsf' ? '.dsf' : '.dff'), f);
        const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', path.join(out, f)]).toString());
        assert.equal(probe.streams.length, 1, f);
        assert.equal(probe.streams[0].channels, area === 'stereo' ? 2 : 5, f);
      }
      await page.waitForSelector('#ex-verify-line:not([hidden])', { timeout: 60000 });
      assert.equal(await page.getAttribute('#ex-verify-line', 'class'), 'good-line', await page.textContent('#ex-verify-line'));
      assert.match(await page.textContent('#ex-verify-line'), new RegExp(`^${files.length} files? checked, nothing to report\\.`));
      if (area === 'mch' && format === 'dsdiff') {
        await shot('summary');
        await page.click('#ex-verify-details');
        await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'The extracted files');
        await shot('details');
      }
      assert.deepEqual(pageErrors, []);
    });
  }
}

// The language switched as the settings dialog does it, the dialog closed,
// and the back end's sentences in that language once its save is answered.
async function speak(code) {
  await page.evaluate((c) => switchLanguage(c), code);
  await page.waitForSelector('#modal-scrim:not([hidden])');
  await page.click('#modal-foot button');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  await page.evaluate(() => invoke('save_settings', { cfg: state.settings }));
}

// Damaged audio an Edited Master cannot be written around costs its area
// only: the other area is written, and the summary names the one left out
// and why, in the page's language.
for (const lang of ['en', 'ru']) {
  test(`an Edited Master of both areas of the damaged-audio disc writes the sound area and names the other (${lang})`, async () => {
    await openDisc(path.join(discs.dir, 'damaged-audio.iso'));
    if (lang === 'ru') await speak('ru');
    const out = path.join(home.root, `out-damaged-${lang}`);
    fs.mkdirSync(out);
    await runDialog({ area: 'all', format: 'edit-master', folder: out });
    await page.waitForSelector('#ex-done', { timeout: 120000 });
    const files = filesBelow(out);
    assert.equal(files.length, 1, files.join(', '));
    assert.match(files[0], /^[^/]+\/Multichannel \[Edit Master DS[DT]\]\/[^/]+\.dff$/);
    const written = await page.textContent('#ex-areas');
    assert.ok(written.includes(path.dirname(path.join(out, files[0]))), written);
    const warnings = await page.$$eval('.warn-line', (ps) => ps.map((p) => p.textContent));
    assert.equal(warnings.length, 1, warnings.join('\n'));
    const [head, reason] = lang === 'en'
      ? [/^⚠ Stereo was not extracted; the other areas were\. Reason: could not read this area's audio/, /blank or corrupt audio/]
      : [/^⚠ Стерео: область не извлечена, остальные извлечены\. Причина: не удалось прочитать звук этой области/, /испорченный звук/];
    assert.match(warnings[0], head);
    assert.match(warnings[0], reason);
    await shot(`damaged-${lang}`);
    if (lang === 'ru') await speak('en');
    assert.deepEqual(pageErrors, []);
  });
}

// The only area asked for, left out: the summary says so without claiming
// other areas were extracted.
for (const lang of ['en', 'ru']) {
  test(`an Edited Master of the damaged stereo area alone writes nothing and names no other area (${lang})`, async () => {
    await openDisc(path.join(discs.dir, 'damaged-audio.iso'));
    if (lang === 'ru') await speak('ru');
    const out = path.join(home.root, `out-damaged-alone-${lang}`);
    fs.mkdirSync(out);
    await runDialog({ area: 'stereo', format: 'edit-master', folder: out });
    await page.waitForSelector('#ex-done', { timeout: 120000 });
    assert.deepEqual(filesBelow(out), []);
    const warnings = await page.$$eval('.warn-line', (ps) => ps.map((p) => p.textContent));
    assert.equal(warnings.length, 1, warnings.join('\n'));
    const head = lang === 'en'
      ? /^⚠ Stereo was not extracted\. Reason: could not read this area's audio/
      : /^⚠ Стерео: область не извлечена\. Причина: не удалось прочитать звук этой области/;
    assert.match(warnings[0], head);
    assert.doesNotMatch(warnings[0], lang === 'en' ? /other areas/ : /остальные/);
    await shot(`damaged-alone-${lang}`);
    if (lang === 'ru') await speak('en');
    assert.deepEqual(pageErrors, []);
  });
}

// A folder whose name holds a direction control reads in the order it is
// stored, in the dialog and the summary.
test('a folder named with a direction control shows the control in the dialog and the summary', async () => {
  await openDisc(discs.conformant);
  const out = path.join(home.root, 'out-\u202Eexe.pdf');
  fs.mkdirSync(out);
  const shown = out.replace('\u202E', '[U+202E]');
  await page.click('#btn-extract');
  await page.waitForSelector('#ex-name-example');
  await page.check('#ex-area-stereo');
  await page.check('#ex-fmt-dsf');
  await answerPickers([{ path: out }]);
  await page.click('#ex-browse');
  // The picker's answer arrives after the click: wait for the folder to be
  // shown, with its control made visible (shown raw, this never comes).
  await page.waitForFunction((folder) => document.getElementById('ex-folder').textContent === folder, shown);
  await shot('control-folder');
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#ex-done', { timeout: 120000 });
  const summary = await page.textContent('#ex-areas');
  assert.ok(summary.includes(shown), summary);
  assert.ok(!summary.includes('\u202E'), summary);
  assert.ok(filesBelow(out).length > 0);
  await shot('control-folder-summary');
  assert.deepEqual(pageErrors, []);
});

test('the details of the check of extracted files fold their empty fields, headings bold and empty marks dim', async () => {
  await openDisc(discs.conformant);
  const out = path.join(home.root, 'out-folds');
  fs.mkdirSync(out);
  await runDialog({ area: 'stereo', format: 'dsf', folder: out });
  await page.waitForSelector('#ex-verify-line:not([hidden])', { timeout: 120000 });
  await page.click('#ex-verify-details');
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'The extracted files');
  const folds = () =>
    page.$$eval('#modal-body details.report-fold', (ds) => ds.map((d) => ({ open: d.open, summary: d.querySelector(':scope > summary').textContent, nested: d.querySelectorAll('details').length })));
  const closed = await folds();
  assert.ok(closed.length > 0, 'the reports have folds');
  assert.ok(closed.every((f) => !f.open && f.summary !== '' && f.summary === f.summary.trim()), JSON.stringify(closed));
  assert.ok(closed.some((f) => f.nested > 0), 'a fold holds a fold');
  // Folded lines are out of sight until the fold is opened.
  const hiddenDim = await page.$eval('#modal-body details.report-fold .dim', (n) => !n.checkVisibility());
  assert.ok(hiddenDim, 'an empty mark inside a closed fold is not shown');
  assert.ok((await page.$$('#modal-body pre.report b')).length > 0, 'headings are bold');
  await shot('details-folded');
  await page.click('#modal-body details.report-fold > summary');
  assert.equal((await folds())[0].open, true);
  assert.ok(await page.$eval('#modal-body details.report-fold[open] .dim', (n) => n.checkVisibility()), 'an opened fold shows its dimmed empty marks');
  await shot('details-open');
  assert.deepEqual(pageErrors, []);
});

// A plain-DSD track is written in milliseconds, so a Cancel pressed while
// frames flow can come after the last one. The run is held back before it
// starts, cancelled while the progress dialog shows, then let go: it must
// stop without a file. A Cancel in the middle of a track is held to its
// promise by the library's own rows.
const hook = (name, body) => testHook(base, name, body);

test('Cancel pressed while the run shows stops it and says nothing was kept', async () => {
  await openDisc(discs.long);
  const out = path.join(home.root, 'out-cancel');
  fs.mkdirSync(out);
  await hook('hold', { command: 'extract_iso' });
  await runDialog({ area: 'stereo', format: 'dsf', folder: out });
  assert.equal(await hook('held', {}), true);
  await shot('progress');
  // The cancel has reached the server before the held run is let go.
  const cancelled = page.waitForResponse((r) => r.url().includes('invoke?name=cancel_extract'));
  await page.click('#modal-foot button');
  await cancelled;
  await hook('release', {});
  await page.waitForSelector('#ex-msg:not([hidden])', { timeout: 60000 });
  const message = await page.textContent('#ex-msg');
  await shot('cancelled');
  assert.equal(message, 'extraction cancelled. No complete file was kept.');
  assert.deepEqual(filesBelow(out), [], 'no file, finished or partial, is left');
  // The dialog came back with the choices kept.
  assert.equal(await page.textContent('#ex-folder'), out);
  assert.ok(await page.isChecked('#ex-fmt-dsf'));
  assert.deepEqual(pageErrors, []);
});
