'use strict';
// The page in headless Chromium (playwright-core driving Debian's chromium)
// against orvisk-serve: opening discs through the picker hook and by drops,
// the error dialog, late answers, text from discs and file names shown as
// text, and the server's own checks of every request.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { required, writeSettings, request, updateSite, artifactsDir, startPageSuite, endPageSuite } = require('./support.js');

let home;
let discs;
let suite;
let pageUrl;
let base; // http://127.0.0.1:PORT/TOKEN/
let page;
let site; // the project's web site on loopback
const pageErrors = [];

// Tells the server what a person would do: answer a picker, drop files.
async function hook(name, body) {
  const r = await request(`${base}test/${name}`, { method: 'POST', body: JSON.stringify(body) });
  assert.equal(r.status, 200, `hook ${name}: ${r.body}`);
  return JSON.parse(r.body);
}

// The new page's event stream is open on the server before any hook sends it
// an event: a reload leaves the old page's stream listed until a write to it
// fails, and a drop sent while that one is the only stream never arrives.
async function freshPage() {
  const listening = page.waitForResponse((r) => new URL(r.url()).pathname.endsWith('/events'));
  await page.goto(pageUrl);
  await listening;
  await page.waitForFunction(() => typeof started !== 'undefined');
  await page.evaluate(() => started);
}

async function openWithPicker(file) {
  await hook('pick', { answers: [{ path: file }] });
  await page.click('#btn-open');
}

// What the editor shows of the open disc.
function shown() {
  return page.evaluate(() => ({
    path: document.getElementById('iso-path').textContent,
    facts: [...document.querySelectorAll('#album-facts dd')].map((n) => n.textContent),
    warnings: [...document.querySelectorAll('#warnings li')].map((n) => n.textContent),
    tracks: [...document.querySelectorAll('#track-list li')].map((n) => [n.querySelector('.num').textContent, n.querySelector('.title').value]),
    meta: document.getElementById('meta-line').textContent,
    tabs: [...document.querySelectorAll('#area-tabs button')].map((n) => n.textContent),
    findings: [...document.querySelectorAll('#disc-warnings .finding-line b')].map((n) => n.textContent),
    failed: [...document.querySelectorAll('#disc-warnings pre')].map((n) => n.textContent),
    okLine: Boolean(document.querySelector('#disc-warnings .ok-line')),
    editorShown: !document.getElementById('editor').hidden,
    busy: !document.getElementById('busy').hidden,
  }));
}

async function waitForDisc(file) {
  await page.waitForFunction((p) => !document.getElementById('editor').hidden && document.getElementById('iso-path').textContent === p && document.getElementById('busy').hidden, file);
}

async function dialog() {
  await page.waitForSelector('#modal-scrim:not([hidden])');
  return page.evaluate(() => ({
    title: document.getElementById('modal-title').textContent,
    body: document.getElementById('modal-body').textContent,
  }));
}

async function closeDialog() {
  await page.click('#modal-foot button');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
}

function screenshot(name) {
  return page.screenshot({ path: path.join(artifactsDir(), `chromium-${name}.png`) });
}

before(async () => {
  site = await updateSite();
  suite = await startPageSuite(site.env, pageErrors);
  ({ home, discs, pageUrl, base, page } = suite);
});

after(async () => {
  if (site) site.close();
  await endPageSuite(suite);
});

test('the page starts in English and invoke round-trips', async () => {
  await freshPage();
  assert.equal(await page.textContent('#btn-open'), 'Open ISO');
  const info = await page.evaluate(() => invoke('backend_info'));
  assert.equal(info.app, 'Orvisk');
  assert.equal(info.version, '2.12.0');
  assert.equal(await page.textContent('#app-version'), 'v2.12.0');
  await assert.rejects(page.evaluate(() => invoke('Open_ISO', {})), /Command Open_ISO not found/);
  await screenshot('start');
  assert.deepEqual(pageErrors, []);
});

test('a disc opened with the picker shows album, areas, tracks, warnings and findings as the Album says', async () => {
  await freshPage();
  await openWithPicker(discs.sampler);
  await waitForDisc(discs.sampler);
  const album = await page.evaluate((p) => invoke('open_iso', { path: p }), discs.sampler);
  const editable = await page.evaluate((p) => invoke('read_editable', { isoPath: p }), discs.sampler);
  const s = await shown();
  assert.equal(s.facts[0], album.artist);
  assert.equal(s.facts[1], album.album);
  assert.equal(s.facts[2], String(album.year));
  assert.equal(s.facts[3], album.catalog || '-');
  assert.deepEqual(s.warnings.slice(0, album.warnings.length), album.warnings);
  assert.ok(album.stereo && album.mch, 'the sample disc has both areas');
  assert.equal(s.tabs.length, 2);
  assert.match(s.tabs[0], new RegExp(`^Stereo · ${editable.tracks[0].length} tr$`));
  const stereoIndex = editable.areas.findIndex((a) => a.kind === 'Stereo');
  const offset = editable.areas[stereoIndex].trackOffset;
  assert.deepEqual(s.tracks, album.stereo.tracks.map((title, i) => [String(i + 1 + offset).padStart(2, '0'), title]));
  assert.match(s.meta, /Stereo ✓ \(DSD\)/);
  assert.match(s.meta, new RegExp(`Tracks: ${album.stereo.trackCount}`));
  assert.match(s.meta, /Track text: present/);
  // The details list the findings by category (A, B, C), each in the scan's order.
  const byCategory = ['A', 'B', 'C'].flatMap((c) => album.conformance.filter((f) => f.category === c));
  assert.deepEqual(s.findings, byCategory.map((f) => f.title));
  assert.deepEqual(s.failed, album.failedChecks);
  await screenshot('sampler');

  // The multichannel tab shows that area's titles.
  await page.click('#area-tabs button:nth-child(2)');
  const mch = await shown();
  assert.deepEqual(mch.tracks.map(([, title]) => title), album.mch.tracks);
  assert.deepEqual(pageErrors, []);
});

test('a drop opens the first image among the dropped files', async () => {
  await freshPage();
  await hook('drop', { paths: [{ path: discs.dir }, { path: discs.conformant }] });
  await waitForDisc(discs.conformant);
  const s = await shown();
  assert.ok(s.okLine, 'the conformant disc shows the green line');
  assert.equal(await page.evaluate(() => document.getElementById('disc-warnings').className), 'banner-ok');
  await screenshot('conformant-dropped');

  await hook('drop', { paths: [{ path: path.join(discs.dir, 'song.flac') }] });
  assert.deepEqual(await dialog(), { title: 'Not a SACD ISO', body: 'Drop a file with an .iso extension.' });
  // A drop while a dialog is shown changes nothing.
  await hook('drop', { paths: [{ path: discs.sampler }] });
  await closeDialog();
  assert.equal((await shown()).path, discs.conformant);
});

test('a file that is no SACD image is called what it is, its Close taking Enter; a folder gets the error dialog; the open disc stays', async () => {
  await freshPage();
  await openWithPicker(discs.conformant);
  await waitForDisc(discs.conformant);

  const text = path.join(home.root, 'notes.iso');
  fs.writeFileSync(text, 'a shopping list, not a disc\n');
  const content = fs.mkdtempSync(path.join(home.root, 'data-'));
  fs.writeFileSync(path.join(content, 'data.bin'), Buffer.alloc(3 << 20, 0x64));
  const data = path.join(home.root, 'data.iso');
  execFileSync('xorriso', ['-as', 'mkisofs', '-quiet', '-o', data, content], { stdio: 'ignore' });
  const notSacd = 'This file is not a SACD disc image - it has no SACD master directory. Make sure it is an SACD ISO, not a CD, DVD or Blu-ray image.';
  for (const file of [discs.notSacd, text, data]) {
    await openWithPicker(file);
    assert.deepEqual(await dialog(), { title: 'Could not open ISO', body: notSacd }, file);
    assert.equal(await page.$('#support-email'), null, 'no e-mail to support for a file that is no disc');
    // Shown under the busy overlay, the dialog takes the focus once it lifts.
    await page.waitForFunction(() => document.getElementById('busy').hidden);
    await page.waitForFunction(() => document.activeElement && document.activeElement.matches('#modal-foot button.btn-default'));
    if (file === data) await screenshot('not-sacd');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    assert.equal((await shown()).path, discs.conformant);
  }

  await openWithPicker(discs.folder);
  const folder = await dialog();
  assert.equal(folder.title, 'Could not open ISO');
  assert.notEqual(folder.body.trim(), '');
  await closeDialog();
  const s = await shown();
  assert.equal(s.path, discs.conformant);
  assert.ok(s.okLine);
});

test('a path that is not UTF-8 is refused, never replaced and opened', async () => {
  await freshPage();
  const hex = Buffer.from(path.join(discs.dir, 'caf\xe9.iso'), 'latin1').toString('hex');
  await hook('drop', { paths: [{ hex }] });
  const d = await dialog();
  assert.equal(d.title, 'Could not open ISO');
  assert.match(d.body, /caf/);
  assert.doesNotMatch(d.body, /\uFFFD/);
  await closeDialog();
  assert.ok(await page.evaluate(() => document.getElementById('editor').hidden));
});

test('markup in a disc title and in a file name is shown as text and runs nothing', async () => {
  await freshPage();
  await openWithPicker(discs.markup);
  await waitForDisc(discs.markup);
  let s = await shown();
  assert.equal(s.facts[1], discs.markupTitle);
  assert.equal(s.tracks[0][1], discs.markupTrack);
  await page.hover('#track-list li:first-child .title');
  await screenshot('markup-title');

  await hook('drop', { paths: [{ path: discs.markupName }] });
  await waitForDisc(discs.markupName);
  s = await shown();
  assert.equal(s.path, discs.markupName);

  await openWithPicker(path.join(discs.dir, "<img src=x onerror=document.title='pwned'>-missing.iso"));
  assert.equal((await dialog()).title, 'Could not open ISO');
  await closeDialog();

  // Nothing of the markup became an element: no image, no handler attribute.
  const effects = await page.evaluate(() => ({
    title: document.title,
    images: document.querySelectorAll('img').length,
    handlers: document.querySelectorAll('[onerror], [onmouseover]').length,
  }));
  assert.deepEqual(effects, { title: 'Orvisk', images: 0, handlers: 0 });
  assert.deepEqual(pageErrors, []);
});

test('an answer that arrives after another disc was opened is dropped', async () => {
  await freshPage();
  await openWithPicker(discs.sampler);
  await waitForDisc(discs.sampler);
  await hook('hold', { command: 'open_iso' });
  await page.evaluate(() => {
    window.lateReload = reloadAlbum();
  });
  assert.equal(await hook('held', {}), true, 'the quiet re-read is waiting for its answer');
  await openWithPicker(discs.conformant);
  await waitForDisc(discs.conformant);
  await hook('release', {});
  // The late answer (and the read that follows it) has come back and been dealt with.
  assert.equal(await page.evaluate(() => window.lateReload), null);
  const s = await shown();
  assert.equal(s.path, discs.conformant);
  assert.ok(s.okLine);
  assert.equal(await page.evaluate(() => state.album.isoPath), discs.conformant);
});

test('the help panel stays live under a dialog; the busy veil covers everything', async () => {
  await freshPage();
  await page.click('#btn-help');
  await page.waitForSelector('#help-panel:not([hidden])');
  assert.equal(await page.textContent('#help-body h3'), 'Getting started');
  assert.equal(await page.locator('#help-toc button').count(), 7);
  await page.evaluate(() => errorModal('Title', 'a refusal'));
  const inert = () =>
    page.evaluate(() => Object.fromEntries([...document.body.children].filter((c) => c.tagName !== 'SCRIPT').map((c) => [c.id, c.inert])));
  let state = await inert();
  assert.equal(state['help-panel'], false);
  assert.equal(state['modal-scrim'], false);
  assert.equal(state.content, true);
  assert.equal(state.topbar, true);
  await page.click('#help-toc button:nth-child(6)');
  assert.equal(await page.textContent('#help-body h3'), 'Extracting audio');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  await page.evaluate(() => busy());
  state = await inert();
  assert.equal(state['help-panel'], true);
  assert.equal(state.busy, false);
  await page.evaluate(() => unbusy());
  state = await inert();
  assert.ok(Object.values(state).every((v) => v === false));
});

test('a fault of the page itself is shown as the program\'s defect with a report line', async () => {
  await freshPage();
  await page.evaluate(() => errorModal('Could not open ISO', new TypeError('renderEditor is not a function')));
  const d = await dialog();
  assert.match(d.body, /This is an error in the program itself/);
  const report = await page.textContent('#modal-body pre');
  assert.match(report, /^Orvisk 2\.12\.0 \| Could not open ISO \| renderEditor is not a function/);
  await closeDialog();
  await page.evaluate(() => errorModal('Could not open ISO', ''));
  assert.equal((await dialog()).body, 'Unknown error.');
  await closeDialog();
});

test('a settings file in Russian opens the page in Russian', async () => {
  writeSettings(home.configDir, { language: 'ru' });
  try {
    await freshPage();
    assert.equal(await page.textContent('#btn-open'), 'Открыть ISO');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ru');
    await screenshot('start-ru');
  } finally {
    fs.rmSync(path.join(home.configDir, 'settings.json'));
  }
});

// The addresses the page asked the shell to open, in order.
async function opened() {
  const r = await request(`${base}test/opened`);
  return JSON.parse(r.body);
}

// The addresses once more than `count` have been opened.
async function openedAfter(count) {
  await page.waitForFunction(async (n) => (await (await fetch('test/opened')).json()).length > n, count);
  return opened();
}

async function openSettings() {
  await page.click('#btn-settings');
  await page.waitForSelector('#settings-token');
}

test('settings: the token stays hidden until asked, masks show live examples, Save writes the file', async () => {
  writeSettings(home.configDir, { discogsToken: 'secret-token-123', trackFileMask: '%track%. %title%' });
  try {
    await freshPage();
    await openSettings();
    const token = page.locator('#settings-token');
    assert.equal(await token.getAttribute('type'), 'password');
    assert.equal(await token.inputValue(), 'secret-token-123');
    await page.click('#settings-token-show');
    assert.equal(await token.getAttribute('type'), 'text');
    await page.click('#settings-token-show');
    assert.equal(await token.getAttribute('type'), 'password');

    const example = (scope) => page.locator(`.mask-example[data-scope="${scope}"]`);
    const field = (scope) => page.locator(`.mask-input[data-scope="${scope}"]`);
    const exampleIs = (scope, text) =>
      page.waitForFunction(([sc, t]) => document.querySelector(`.mask-example[data-scope="${sc}"]`).textContent === t, [scope, text]);
    await exampleIs('albumFolder', 'Example Artist - Example Album (1985)');
    await exampleIs('trackFile', '01. Example Title.dsf');
    await exampleIs('editMaster', 'Edit Master.dff');
    assert.equal(await field('editMaster').getAttribute('placeholder'), 'Edit Master.dff');
    assert.equal(await field('albumFolder').getAttribute('placeholder'), '%albumartist% - %album% (%year%)');

    // Per-track variables have no value in the album folder: disabled there.
    await field('albumFolder').click();
    assert.equal(await page.locator('.mask-var[data-token="%title%"]').isDisabled(), true);
    assert.equal(await page.locator('.mask-var[data-token="%album%"]').isDisabled(), false);
    assert.equal(await page.locator('#mask-disabled-hint').isHidden(), false);
    await field('trackFile').click();
    assert.equal(await page.locator('.mask-var[data-token="%title%"]').isDisabled(), false);
    assert.equal(await page.locator('#mask-disabled-hint').isHidden(), true);

    // A variable replaces the selection and leaves the caret after it.
    await field('albumFolder').fill('Album - %year%');
    await field('albumFolder').evaluate((n) => n.setSelectionRange(0, 5));
    await page.click('.mask-var[data-token="%album%"]');
    assert.equal(await field('albumFolder').inputValue(), '%album% - %year%');
    assert.deepEqual(await field('albumFolder').evaluate((n) => [n.selectionStart, n.selectionEnd, document.activeElement === n]), [7, 7, true]);
    await exampleIs('albumFolder', 'Example Album - 1985');
    // A name that is no variable is not filled: the example shows it as typed.
    await field('albumFolder').fill('%album% %albm%');
    await exampleIs('albumFolder', 'Example Album %albm%');
    // Only spaces: the built-in mask's example, and nothing stored.
    await field('trackFile').fill('   ');
    await exampleIs('trackFile', '01 - Example Title.dsf');
    await token.fill('  new-token  ');
    await page.click('#settings-check-updates');
    await screenshot('settings');
    await page.click('#modal-foot button.btn-primary');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    const file = path.join(home.configDir, 'settings.json');
    assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), {
      discogsToken: 'new-token',
      blockTrackMismatch: true,
      language: 'en',
      checkUpdates: false,
      albumFolderMask: '%album% %albm%',
      trackFileMask: '',
      editMasterFileMask: '',
      replaceUnsupportedChars: true,
    });
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    // The stored token never shows in the page's text.
    await openSettings();
    assert.ok(!(await page.evaluate(() => document.body.innerText)).includes('new-token'));
    // A write the system refuses is said, and what was stored stays.
    fs.rmSync(home.configDir, { recursive: true });
    fs.writeFileSync(home.configDir, 'not a folder');
    await token.fill('other-token');
    await page.click('#modal-foot button.btn-primary');
    await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Settings were not saved');
    assert.notEqual((await page.textContent('#modal-body .error')).trim(), '');
    assert.equal(await page.evaluate(() => state.settings.discogsToken), 'new-token');
    await closeDialog();
    assert.deepEqual(pageErrors, []);
  } finally {
    fs.rmSync(home.configDir, { recursive: true, force: true });
  }
});

test('a language switch with a disc open re-renders the page and the back end\'s sentences', async () => {
  try {
    await freshPage();
    await openWithPicker(discs.sampler);
    await waitForDisc(discs.sampler);
    const english = await shown();
    assert.ok(english.warnings.length > 0 && english.findings.length > 0, 'the sample disc has warnings and findings');
    const russian = await page.evaluate(
      () => Promise.all([invoke('render_specs', { lang: 'ru', specs: state.album.warningSpecs }),
        invoke('render_specs', { lang: 'ru', specs: state.album.conformance.map((f) => f.titleSpec) })]),
    );
    assert.notDeepEqual(russian[0], english.warnings.slice(0, russian[0].length));
    await openSettings();
    const saved = page.waitForResponse((r) => new URL(r.url()).searchParams.get('name') === 'save_settings');
    await page.click('.lang-btn[data-lang="ru"]');
    // The dialog comes back in Russian, the page's texts follow at once and
    // the back end's sentences once re-rendered.
    await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Настройки');
    assert.equal(await page.textContent('#btn-open'), 'Открыть ISO');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ru');
    await page.waitForFunction((w) => document.querySelector('#warnings li').textContent === w, russian[0][0]);
    const after = await shown();
    assert.deepEqual(after.warnings.slice(0, russian[0].length), russian[0]);
    assert.ok(after.findings.every((f) => russian[1].includes(f)), after.findings.join(' | '));
    assert.match(after.meta, /Стерео/);
    // The page does not wait for the settings to be written before it
    // re-renders: the file is there once the back end has answered.
    const written = path.join(home.configDir, 'settings.json');
    assert.ok((await saved).ok(), 'save_settings answered');
    assert.equal(JSON.parse(fs.readFileSync(written, 'utf8')).language, 'ru');
    // New sentences of the back end come in Russian too.
    await assert.rejects(page.evaluate(() => invoke('open_url', { url: 'ftp://x' })), /открывать можно только ссылки, которые показывает сама программа/);
    await screenshot('settings-ru');

    await page.click('.lang-btn[data-lang="en"]');
    await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Settings');
    await page.waitForFunction((w) => document.querySelector('#warnings li').textContent === w, english.warnings[0]);
    assert.deepEqual((await shown()).warnings, english.warnings);
    assert.deepEqual((await shown()).findings, english.findings);
    await closeDialog();
    assert.deepEqual(pageErrors, []);
  } finally {
    fs.rmSync(path.join(home.configDir, 'settings.json'), { force: true });
  }
});

// Where the album's and the disc's boxes stand, how wide the lookup box is
// against its hint, and what the Artist/Album/Year/Catalog block says.
function editorLook() {
  return page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    const album = ['f-album-title', 'f-album-artist', 'f-album-publisher', 'f-album-copyright'].map(box);
    const disc = ['f-disc-title', 'f-disc-artist', 'f-disc-publisher', 'f-disc-copyright'].map(box);
    const url = document.getElementById('discogs-url');
    const style = getComputedStyle(url);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = style.font;
    return {
      albumRows: new Set(album.map((r) => Math.round(r.top))).size,
      discRows: new Set(disc.map((r) => Math.round(r.top))).size,
      albumAboveDisc: Math.max(...album.map((r) => r.bottom)) <= Math.min(...disc.map((r) => r.top)),
      hintFits: ctx.measureText(url.placeholder).width <= url.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
      facts: [...document.querySelectorAll('#album-facts dt')].map((n) => n.textContent),
      genre: document.querySelector('#genre-album select option[value="14"]').textContent,
      scheme: getComputedStyle(document.querySelector('#genre-album select')).colorScheme,
      genres: [document.querySelector('#genre-album select').getBoundingClientRect().right, document.querySelector('#genre-disc select').getBoundingClientRect().left, document.querySelector('#genre-album').getBoundingClientRect().width, document.querySelector('#genre-album .genre-row').getBoundingClientRect().width, document.querySelector('#genre-album select').getBoundingClientRect().width],
    };
  });
}

test('the editor reads as one dark page at 1400 and 1000 px, in English and Russian; a new disc opens at its top', async () => {
  try {
    await freshPage();
    await page.evaluate(() => {
      window.__csp = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__csp.push(`${e.violatedDirective}: ${e.sample}`));
    });
    await page.setViewportSize({ width: 1000, height: 600 });
    await openWithPicker(discs.conformant);
    await waitForDisc(discs.conformant);
    const scrolled = await page.evaluate(() => {
      const content = document.getElementById('content');
      content.scrollTop = content.scrollHeight;
      return content.scrollTop;
    });
    assert.ok(scrolled > 0);
    // The sample disc carries index marks: their notes are measured without
    // a style the page's policy refuses.
    await openWithPicker(discs.sampler);
    await waitForDisc(discs.sampler);
    assert.equal(await page.evaluate(() => document.getElementById('content').scrollTop), 0);
    assert.ok(await page.evaluate(() => document.querySelectorAll('#track-list .marks-count').length > 0));
    const expected = {
      en: { facts: ['Artist', 'Album', 'Year', 'Catalog'], genre: 'Jazz' },
      ru: { facts: ['Исполнитель', 'Альбом', 'Год', 'Каталожный номер'], genre: 'Джаз' },
    };
    for (const lang of ['en', 'ru']) {
      if (lang === 'ru') {
        await openSettings();
        await page.click('.lang-btn[data-lang="ru"]');
        await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Настройки');
        await screenshot('settings-controls-ru');
        await closeDialog();
      } else {
        await openSettings();
        await screenshot('settings-controls-en');
        await closeDialog();
      }
      for (const [width, height] of [[1400, 900], [1000, 600]]) {
        await page.setViewportSize({ width, height });
        const look = await editorLook();
        const where = `${lang} at ${width}`;
        assert.ok(look.albumAboveDisc, `album boxes above the disc boxes, ${where}`);
        if (width === 1400) assert.deepEqual([look.albumRows, look.discRows], [1, 1], where);
        assert.ok(look.hintFits, `the lookup hint is whole, ${where}`);
        assert.deepEqual(look.facts.slice(0, 4), expected[lang].facts, where);
        assert.equal(look.genre, expected[lang].genre, where);
        assert.equal(look.scheme, 'dark');
        assert.ok(look.genres[0] <= look.genres[1], `the album genre list stays in its column, ${where}: ${look.genres}`);
        await screenshot(`editor-${lang}-${width}`);
      }
    }
    assert.deepEqual(await page.evaluate(() => window.__csp), []);
    assert.deepEqual(pageErrors, []);
  } finally {
    await page.setViewportSize({ width: 1200, height: 800 });
    // The back end's sentences go back to English for the tests after this one.
    await page.evaluate(() => invoke('save_settings', { cfg: { ...state.settings, language: 'en' } }));
    fs.rmSync(path.join(home.configDir, 'settings.json'), { force: true });
  }
});

test('the phonetic area text of every area is on the page and reaches its own area; the offset box takes 3 characters', async () => {
  await freshPage();
  await openWithPicker(discs.sampler);
  await waitForDisc(discs.sampler);
  assert.deepEqual(await page.$$eval('#area-text-fields .area-phonetic-head', (ns) => ns.map((n) => n.textContent)), ['Stereo', 'Multichannel']);
  assert.equal(await page.$$eval('#area-text-fields details.phonetic input', (ns) => ns.length), 4);
  await page.click('#area-text-fields details.phonetic summary');
  const mch = '#area-text-fields input[data-area="1"][data-area-text="descriptionPhonetic"]';
  await typeInto(mch, 'マルチ');
  assert.equal((await editorState()).status, '1 field modified · not yet saved');
  // Another area on screen: the phonetic boxes of both stay, with what was typed.
  await page.click('#area-tabs button[data-area="1"]');
  await page.click('#area-tabs button[data-area="0"]');
  assert.equal(await page.inputValue(mch), 'マルチ');
  assert.ok(await page.evaluate(() => document.querySelector('#area-text-fields details.phonetic').open));
  const edits = await page.evaluate(() => planOnScreen().edits.filter((e) => e.op === 'SetAreaTextField'));
  assert.deepEqual(edits.map((e) => [e.area, e.field, e.value]), [[1, 'DescriptionPhonetic', 'マルチ']]);
  await screenshot('area-phonetics');
  await page.fill('#f-track-offset', '');
  await page.locator('#f-track-offset').pressSequentially('12345');
  assert.equal(await page.inputValue('#f-track-offset'), '123');
  assert.deepEqual(pageErrors, []);
});

test('the update link shows a newer published version only, and opens the project page', async () => {
  site.version = '2.12.0\n';
  await freshPage();
  const before = site.requests.length;
  await page.evaluate(() => checkForUpdate());
  assert.ok(site.requests.length > before, 'the check reached the loopback site');
  assert.equal(await page.locator('#update-link').isHidden(), true);

  site.version = '2.13.0\n';
  await freshPage();
  await page.evaluate(() => checkForUpdate());
  await page.waitForSelector('#update-link:not([hidden])');
  assert.equal(await page.textContent('#update-link'), 'version 2.13.0 available');
  await screenshot('update-link');
  const seen = (await opened()).length;
  await page.click('#update-link');
  const urls = await openedAfter(seen);
  assert.equal(urls[urls.length - 1], 'https://orvisk.tamberlo.org/');

  // Turned off in the settings: nothing goes to the site.
  writeSettings(home.configDir, { checkUpdates: false });
  try {
    await freshPage();
    const count = site.requests.length;
    await page.evaluate(() => checkForUpdate());
    assert.equal(await page.evaluate(() => invoke('check_update')), null);
    assert.equal(site.requests.length, count);
    assert.equal(await page.locator('#update-link').isHidden(), true);
  } finally {
    fs.rmSync(path.join(home.configDir, 'settings.json'), { force: true });
    site.version = null;
  }
});

test('About shows the version and build time; its tip links open and leave it open', async () => {
  await freshPage();
  await page.click('#btn-about');
  const d = await dialog();
  assert.equal(d.title, 'About Orvisk');
  assert.match(d.body, /^Orvisk v2\.12\.0 · build \d{4}-\d\d-\d\d \d\d:\d\d UTC/);
  await screenshot('about');
  const seen = (await opened()).length;
  await page.click('#modal-body a[data-tip="paypal"]');
  assert.match((await openedAfter(seen)).pop(), /^https:\/\/www\.paypal\.com\//);
  assert.equal(await page.locator('#modal-scrim').isHidden(), false);
  await closeDialog();

  // The support dialog: a payment button opens its page and leaves the
  // dialog up; only Close shuts it.
  await page.evaluate(() => showTipDialog());
  assert.equal((await dialog()).title, 'Support Orvisk');
  const before = (await opened()).length;
  await page.click('#modal-foot button:nth-child(2)');
  assert.match((await openedAfter(before)).pop(), /^https:\/\/donate\.stripe\.com\/orvisk-eur$/);
  assert.equal(await page.locator('#modal-scrim').isHidden(), false);
  await page.click('#modal-foot button:nth-child(3)');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
});

test('orvisk-serve refuses a request without the token, from another host or another origin', async () => {
  const { port } = new URL(pageUrl);
  const token = new URL(pageUrl).pathname.split('/')[1];
  // One digit off: a token that ends in 0 gets a 1 there instead.
  const wrongToken = token.slice(0, -1) + (token.endsWith('0') ? '1' : '0');
  const origin = `http://127.0.0.1:${port}`;
  const invoke = (url, headers) => request(url, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: '{}' });
  const cases = [
    ['page with the token', () => request(pageUrl), 200],
    ['page without a token', () => request(`${origin}/index.html`), 401],
    ['page with a wrong token', () => request(`${origin}/${'0'.repeat(32)}/index.html`), 401],
    ['events without a token', () => request(`${origin}/events`), 401],
    ['events with the token', () => request(`${origin}/${token}/events`), 200],
    ['invoke with the token', () => invoke(`${origin}/${token}/invoke?name=backend_info`, { Origin: origin }), 200],
    ['invoke with a wrong token', () => invoke(`${origin}/${wrongToken}/invoke?name=backend_info`, { Origin: origin }), 401],
    ['invoke from another origin', () => invoke(`${origin}/${token}/invoke?name=backend_info`, { Origin: 'http://evil.example' }), 403],
    ['invoke under another Host', () => invoke(`${origin}/${token}/invoke?name=backend_info`, { Host: `evil.example:${port}` }), 421],
    ['page under localhost', () => request(pageUrl, { headers: { Host: `localhost:${port}` } }), 421],
  ];
  for (const [name, send, status] of cases) assert.equal((await send()).status, status, name);
});

// ---- editing texts and saving ----

// A copy of a test disc of its own, so a save changes nothing another test reads.
function discCopy(name, from) {
  const file = path.join(home.root, name);
  fs.copyFileSync(from, file);
  return file;
}

async function typeInto(selector, value) {
  await page.fill(selector, value);
}

async function editorState() {
  return page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    save: !document.getElementById('btn-save').disabled,
    reset: !document.getElementById('btn-reset').disabled,
    albumTitle: document.getElementById('f-album-title').value,
  }));
}

// Save → the review's lines; the review dialog stays open.
async function review() {
  await page.click('#btn-save');
  const d = await dialog();
  assert.equal(d.title, 'Review changes', d.body);
  return page.evaluate(() => [...document.querySelectorAll('.review-list li')].map((li) => li.textContent));
}

// The interface language switched as the settings dialog does it; the
// dialog is closed again.
async function switchTo(code) {
  await page.evaluate((c) => switchLanguage(c), code);
  await page.waitForSelector('#modal-scrim:not([hidden])');
  await closeDialog();
  await page.waitForFunction((c) => document.documentElement.lang === c, code);
}

async function applyAndWaitForResult() {
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => {
    const title = document.getElementById('modal-title').textContent;
    return !document.getElementById('modal-scrim').hidden && /Saved|written but not checked|failed/.test(title);
  }, null, { timeout: 120000 });
  return dialog();
}

function backupFolders(dir) {
  return fs.readdirSync(dir).filter((n) => fs.statSync(path.join(dir, n)).isDirectory() && n !== 'discs' && !n.startsWith('chromium-'));
}

test('texts of two channels and two areas are reviewed old → new, saved in place and re-read', async () => {
  await freshPage();
  const file = discCopy('two-channels.iso', discs.sampler);
  await openWithPicker(file);
  await waitForDisc(file);
  const opened = await editorState();
  assert.deepEqual({ ...opened, albumTitle: '' }, { status: 'No changes', save: false, reset: false, albumTitle: '' });
  const oldAlbum = opened.albumTitle;

  await typeInto('#f-album-title', 'A New Album Title');
  // The second language tab: a track title there, in the multichannel area.
  await page.click('#locale-tabs button[data-locale="1"]');
  await page.click('#area-tabs button[data-area="1"]');
  const oldMchTitle = await page.inputValue('#track-list li[data-track="0"] .title');
  await typeInto('#track-list li[data-track="0"] .title', '新しい曲');
  await typeInto('#area-text-fields input[data-area-text="description"]', '多チャンネル');
  let s = await editorState();
  assert.equal(s.status, '3 fields modified · not yet saved');
  assert.ok(s.save && s.reset);
  // Back on the first tab the count holds, now partly from the buffer.
  await page.click('#locale-tabs button[data-locale="0"]');
  assert.equal((await editorState()).status, '3 fields modified · not yet saved');

  const [en, ja] = await page.evaluate(() => [...document.querySelectorAll('#locale-tabs button')].map((b) => b.textContent));
  const lines = await review();
  assert.deepEqual(lines, [
    `Album title · ${en}: ${oldAlbum} → A New Album Title`,
    `Title · ${ja} · Multichannel · track 01: ${oldMchTitle} → 新しい曲`,
    `Area description · ${ja} · Multichannel: (empty) → 多チャンネル`,
  ]);
  await screenshot('review');
  const events = await page.evaluate(() => {
    window.__progress = [];
    listen('save-progress', (e) => window.__progress.push(e.payload));
    return true;
  });
  assert.ok(events);
  const result = await applyAndWaitForResult();
  await screenshot('saved');
  assert.match(result.title, /^Saved/);
  assert.match(result.body, /Sectors written/);
  assert.deepEqual(await page.evaluate(() => window.__progress), []);
  await closeDialog();
  s = await editorState();
  assert.deepEqual(s, { status: 'No changes', save: false, reset: false, albumTitle: 'A New Album Title' });
  await page.click('#locale-tabs button[data-locale="1"]');
  await page.click('#area-tabs button[data-area="1"]');
  assert.equal(await page.inputValue('#track-list li[data-track="0"] .title'), '新しい曲');
  assert.ok(!fs.existsSync(`${file}.unfinished-write.json`));
  assert.deepEqual(pageErrors, []);
});

test('a title that needs room rebuilds the image with its progress in order', async () => {
  await freshPage();
  const file = discCopy('grow.iso', discs.sampler);
  await openWithPicker(file);
  await waitForDisc(file);
  await typeInto('#track-list li[data-track="0"] .title', 'x'.repeat(6000));
  await review();
  await page.evaluate(() => {
    window.__progress = [];
    listen('save-progress', (e) => window.__progress.push(e.payload));
  });
  const result = await applyAndWaitForResult();
  assert.match(result.title, /^Saved/);
  assert.match(result.body, /Image rebuilt/);
  const progress = await page.evaluate(() => window.__progress);
  const phases = progress.map((p) => p.phase).filter((p, i, all) => i === 0 || all[i - 1] !== p);
  assert.deepEqual(phases, ['assembling', 'verifying', 'backingUp', 'finalizing']);
  for (const p of progress) assert.ok(p.total === 0 ? p.done === 0 : p.done <= p.total, JSON.stringify(p));
  assert.deepEqual(Object.keys(progress[0]), ['done', 'phase', 'total']);
  await closeDialog();
  const s = await editorState();
  assert.equal(s.status, 'No changes');
  assert.equal(await page.inputValue('#track-list li[data-track="0"] .title'), 'x'.repeat(6000));
  assert.deepEqual(pageErrors, []);
});

test('a save refused for a structure the program cannot write shows the banner with the address and the detail', async () => {
  await freshPage();
  const file = discCopy('structure.iso', discs.conformant);
  await openWithPicker(file);
  await waitForDisc(file);
  await typeInto('#f-album-title', 'Not Written');
  // The image turns into something that is no SACD disc behind the window.
  fs.copyFileSync(discs.notSacd, file);
  const replaced = fs.readFileSync(file);
  await page.click('#btn-save');
  const d = await dialog();
  assert.equal(d.title, 'This disc cannot be edited safely yet');
  assert.match(d.body, /^The program refused to save this disc/);
  assert.ok((await page.textContent('#support-email')).includes('@'));
  assert.notEqual((await page.textContent('#diag-detail')).trim(), '');
  await screenshot('save-diagnostic');
  await closeDialog();
  assert.ok(fs.readFileSync(file).equals(replaced), 'nothing was written');
  assert.deepEqual(pageErrors, []);
});

// The numbers of a "n of m" text, separators of thousands dropped.
function ofNumbers(text) {
  const m = /([\d\s,.]+) (?:of|из) ([\d\s,.]+)/u.exec(text);
  return m ? [Number(m[1].replace(/\D/g, '')), Number(m[2].replace(/\D/g, ''))] : null;
}

test('the area meter counts what the save writes against the room that decides a rebuild, as the review does', async () => {
  await freshPage();
  const file = discCopy('meter.iso', discs.sampler);
  await openWithPicker(file);
  await waitForDisc(file);
  await typeInto('#track-list li[data-track="0"] .title', 'A somewhat longer first title');
  await page.click('#locale-tabs button[data-locale="1"]');
  await typeInto('#track-list li[data-track="1"] .title', '二番目の曲');
  const meter = await page.textContent('#area-meter');
  assert.doesNotMatch(meter, /rebuild/);
  await review();
  const stereo = await page.evaluate(() => {
    const dt = [...document.querySelectorAll('#modal-body dl.facts dt')].find((n) => n.textContent === 'Stereo titles');
    return dt ? dt.nextElementSibling.textContent : null;
  });
  assert.deepEqual(ofNumbers(meter), ofNumbers(stereo), `${meter} | ${stereo}`);
  await page.click('#modal-foot button:not(.btn-primary)');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  // More than the block holds: the meter says the image is rebuilt, and the save does so.
  const [, room] = ofNumbers(meter);
  await typeInto('#track-list li[data-track="2"] .title', 'x'.repeat(room));
  assert.match(await page.textContent('#area-meter'), /more than its block holds: the save will enlarge it and rebuild the whole image/);
  await screenshot('meter-rebuild');
  await switchTo('ru');
  assert.match(await page.textContent('#area-meter'), /больше, чем вмещает его блок: при сохранении блок будет увеличен, а образ перестроен целиком/);
  await screenshot('meter-rebuild-ru');
  await switchTo('en');
  await review();
  assert.match(await page.textContent('#modal-body'), /will be grown to fit them/);
  await page.click('#modal-foot button:not(.btn-primary)');
  assert.deepEqual(pageErrors, []);
});

test('an area with no track-text block: the meter says the save makes one, in English and in Russian', async () => {
  await freshPage();
  const file = discCopy('meter-none.iso', path.join(discs.dir, 'untexted.iso'));
  await openWithPicker(file);
  await waitForDisc(file);
  await typeInto('#track-list li[data-track="0"] .title', 'First');
  const meter = await page.textContent('#area-meter');
  assert.match(meter, /the area has no text block yet: the save will make one and rebuild the whole image/);
  assert.doesNotMatch(meter, /more than its block holds/);
  await screenshot('meter-new-block');
  await switchTo('ru');
  assert.match(await page.textContent('#area-meter'), /у области ещё нет блока текста: при сохранении он будет создан, а образ перестроен целиком/);
  await screenshot('meter-new-block-ru');
  await switchTo('en');
  assert.deepEqual(pageErrors, []);
});

test('Reset, Open and a drop ask before typed changes are dropped', async () => {
  await freshPage();
  await openWithPicker(discs.conformant);
  await waitForDisc(discs.conformant);
  const before = (await editorState()).albumTitle;
  await typeInto('#f-album-title', 'Typed');
  await page.click('#btn-reset');
  assert.equal((await dialog()).title, 'Unsaved changes');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  assert.equal((await editorState()).albumTitle, 'Typed');
  await hook('drop', { paths: [{ path: discs.sampler }] });
  assert.equal((await dialog()).title, 'Unsaved changes');
  await page.click('#modal-foot button.btn-default');
  assert.equal(await page.textContent('#iso-path'), discs.conformant);
  await page.click('#btn-reset');
  await dialog();
  await page.click('#modal-foot button.danger');
  await page.waitForFunction((v) => document.getElementById('f-album-title').value === v, before);
  assert.equal((await editorState()).status, 'No changes');
});

test('a write that cannot be read back is a question: check, leave with the marker, roll back', async () => {
  await freshPage();
  const file = discCopy('unverified.iso', discs.conformant);
  const original = fs.readFileSync(file);
  await openWithPicker(file);
  await waitForDisc(file);
  await typeInto('#f-album-title', 'Unchecked');
  await review();
  await hook('unreadable-after-write', { arm: true });
  let d = await applyAndWaitForResult();
  await hook('unreadable-after-write', { arm: false });
  assert.equal(d.title, 'The edit was written but not checked');
  assert.match(d.body, /The rollback: NOT done\. It can be done now\./);
  const marker = `${file}.unfinished-write.json`;
  assert.ok(fs.existsSync(marker));
  await screenshot('unverified');

  await page.click('#modal-foot button:nth-child(2)');
  await page.waitForSelector('#unverified-summary');
  assert.match(await page.textContent('#unverified-summary'), /^The image can be read now/);
  // Escape leaves it as it is: nothing called, the marker stays.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  assert.ok(fs.existsSync(marker));

  // The next save is refused while the marker sits beside the image.
  await page.click('#btn-open');
  assert.equal((await dialog()).title, 'Unsaved changes');
  await hook('pick', { answers: [{ path: file }] });
  // The same image again: the page shows its path already, so the new
  // reading is known by its fields being built anew.
  const shown = await page.$('#f-album-title');
  await page.click('#modal-foot button.danger');
  await page.waitForFunction((node) => !node.isConnected, shown);
  await waitForDisc(file);
  await typeInto('#f-album-title', 'Again');
  await review();
  d = await applyAndWaitForResult();
  assert.equal(d.title, 'Save failed');
  assert.match(d.body, /an earlier save of this image did not finish/);
  await closeDialog();

  // A second disc meets the same fault and is rolled back from its copy.
  const other = discCopy('rollback.iso', discs.conformant);
  await page.click('#btn-open');
  assert.equal((await dialog()).title, 'Unsaved changes');
  await hook('pick', { answers: [{ path: other }] });
  await page.click('#modal-foot button.danger');
  await waitForDisc(other);
  await typeInto('#f-album-title', 'To be rolled back');
  await review();
  await hook('unreadable-after-write', { arm: true });
  d = await applyAndWaitForResult();
  await hook('unreadable-after-write', { arm: false });
  assert.equal(d.title, 'The edit was written but not checked');
  assert.notDeepEqual(fs.readFileSync(other), original);
  await page.click('#modal-foot button.danger');
  assert.equal((await dialog()).title, 'Restore from backup');
  await page.click('#modal-foot button.danger');
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Restored', null, { timeout: 60000 });
  assert.deepEqual(fs.readFileSync(other), original);
  assert.ok(!fs.existsSync(`${other}.unfinished-write.json`));
  await closeDialog();
  assert.equal((await editorState()).albumTitle, await page.evaluate(() => EditPlanLogic.masterBaselineFor(state.editable, { sourceIndex: 0 }).albumTitle));
  assert.deepEqual(pageErrors, []);
});

test('after a save whose re-read fails, Save stays off until the disc is opened again', async () => {
  await freshPage();
  const file = discCopy('stale.iso', discs.conformant);
  await openWithPicker(file);
  await waitForDisc(file);
  await typeInto('#f-album-title', 'Saved Once');
  await review();
  // The image goes away between the write and the re-read.
  await hook('hold', { command: 'verify_iso' });
  await page.click('#modal-foot .btn-primary');
  assert.equal(await hook('held', {}), true);
  fs.renameSync(file, `${file}.away`);
  await hook('release', {});
  await page.waitForSelector('#reread-failed');
  const d = await dialog();
  assert.equal(d.title, 'Saved - see the notes');
  assert.match(d.body, /could not be read again after the save/);
  await closeDialog();
  await typeInto('#f-album-title', 'Saved Twice');
  const s = await editorState();
  assert.ok(!s.save, 'Save is off while the editor may be stale');
  fs.renameSync(`${file}.away`, file);
  await page.click('#btn-open');
  assert.equal((await dialog()).title, 'Unsaved changes');
  await hook('pick', { answers: [{ path: file }] });
  await page.click('#modal-foot button.danger');
  // The same path opens again: wait for the disc's own title to come back.
  await page.waitForFunction(() => document.getElementById('f-album-title').value === 'Saved Once' && document.getElementById('busy').hidden);
  await typeInto('#f-album-title', 'Saved Twice');
  assert.ok((await editorState()).save);
});

// ---- the editor's aids while typing, and index marks ----

function advisory() {
  return page.evaluate(() => {
    const bar = document.getElementById('charset-live-warn');
    return bar.hidden ? [] : [...bar.querySelectorAll('p')].map((p) => p.textContent);
  });
}

// Runs `action`, then waits until the character-set check it started (after
// the typing pause) has answered and been shown, and none is pending: the
// page says when each check is asked for, starts and ends, counted once per
// load.
async function settled(action) {
  const before = await page.evaluate(() => {
    if (window.liveChecks === undefined) {
      window.liveChecks = { waiting: new Set(), running: 0, ended: 0 };
      document.addEventListener('live-charset-check', ({ detail: { phase, box } }) => {
        if (phase === 'scheduled') {
          window.liveChecks.waiting.add(box);
        } else if (phase === 'started') {
          window.liveChecks.waiting.delete(box);
          window.liveChecks.running += 1;
        } else {
          window.liveChecks.running -= 1;
          window.liveChecks.ended += 1;
        }
      });
    }
    return window.liveChecks.ended;
  });
  await action();
  await page.waitForFunction((n) => window.liveChecks.ended > n && window.liveChecks.running === 0 && window.liveChecks.waiting.size === 0, before);
}

// Types into a box as a person does, then waits for its check.
async function typeAndSettle(selector, text) {
  await page.click(selector);
  await settled(() => page.keyboard.type(text));
}

test('the character-set advisory names what the channel cannot hold and replaces only what the person allowed', async () => {
  await freshPage();
  await openWithPicker(discs.sampler);
  await waitForDisc(discs.sampler);
  // The English channel is ISO 8859-1: the ellipsis becomes three dots with
  // the caret after them, and nothing is left to warn about.
  await page.fill('#track-list li[data-track="0"] .title', '');
  await typeAndSettle('#track-list li[data-track="0"] .title', 'Wait… here');
  await page.waitForFunction(() => document.querySelector('#track-list li[data-track="0"] .title').value === 'Wait... here');
  assert.equal(await page.evaluate(() => document.querySelector('#track-list li[data-track="0"] .title').selectionStart), 12);
  assert.deepEqual(await advisory(), []);

  // With replacement off the same character is named instead.
  await page.evaluate(() => {
    settingsSaved({ ...state.settings, replaceUnsupportedChars: false });
  });
  await typeAndSettle('#track-list li[data-track="0"] .title', ' …');
  // A character of Japanese only, in the Latin channel's album title: named,
  // never replaced; the disc's own markup-like text stays text.
  await page.fill('#f-album-title', '');
  await typeAndSettle('#f-album-title', '<b>x</b>の音');
  assert.deepEqual(await advisory(), [
    `⚠ Character '…' is not in the disc encoding (ISO 8859-1) - field "Track 1 title (Stereo)"`,
    `⚠ Character 'の' is not in the disc encoding (ISO 8859-1) (and 1 more) - field "Album title"`,
  ]);
  assert.equal(await page.inputValue('#f-album-title'), '<b>x</b>の音');
  assert.equal(await page.evaluate(() => document.querySelector('#charset-live-warn b')), null);
  assert.ok(await page.evaluate(() => document.getElementById('f-album-title').classList.contains('charset-warn')));
  await screenshot('charset-advisory');

  // The Japanese tab holds both; switching re-checks every box.
  await page.click('#locale-tabs button[data-locale="1"]');
  await settled(() => page.fill('#f-album-title', '音…'));
  assert.deepEqual(await advisory(), []);
  // Clearing a box takes its warning away.
  await page.click('#locale-tabs button[data-locale="0"]');
  await page.waitForFunction(() => document.querySelectorAll('#charset-live-warn p').length === 2);
  await page.fill('#f-album-title', '');
  await page.waitForFunction(() => document.querySelectorAll('#charset-live-warn p').length === 1);
  assert.deepEqual(pageErrors, []);
});

test('Title Case cases the shown titles and names, a second press restores them; a field copies to all tracks', async () => {
  await freshPage();
  await openWithPicker(discs.sampler);
  await waitForDisc(discs.sampler);
  await page.fill('#track-list li[data-track="0"] .title', 'the road i\'m on');
  await page.fill('#f-album-title', 'symphony no. 9 op 125 iv');
  const publisher = await page.inputValue('#f-album-publisher');
  await page.fill('#f-album-publisher', 'orvisk records');
  await page.click('#btn-title-case');
  assert.equal(await page.inputValue('#track-list li[data-track="0"] .title'), 'The Road I\'m On');
  assert.equal(await page.inputValue('#f-album-title'), 'Symphony No. 9 Op 125 IV');
  assert.equal(await page.inputValue('#f-album-publisher'), 'orvisk records', 'the publisher is not a title');
  await page.click('#btn-title-case');
  assert.equal(await page.inputValue('#track-list li[data-track="0"] .title'), 'the road i\'m on');
  assert.equal(await page.inputValue('#f-album-title'), 'symphony no. 9 op 125 iv');
  await page.fill('#f-album-publisher', publisher);

  await page.click('#track-list li[data-track="1"] .track-more summary');
  await page.fill('#track-list li[data-track="1"] input[data-key="composer"]', 'J. S. Bach');
  await page.click('#track-list li[data-track="1"] button[data-fill="composer"]');
  const composers = await page.evaluate(() => [...document.querySelectorAll('#track-list input[data-key="composer"]')].map((b) => b.value));
  assert.deepEqual(composers, composers.map(() => 'J. S. Bach'));
  assert.deepEqual(pageErrors, []);
});

// The largest disc the editor is made for: an offset typed while the last
// of 255 rows are far off screen (not drawn) numbers them once they are
// scrolled to, and the first rows again once scrolled back.
test('an offset typed on a 255-track area: the rows not drawn show its numbers once scrolled to', async () => {
  await freshPage();
  const dir = path.join(home.root, 'many-tracks');
  execFileSync(required('ORVISK_GUI_DISCS'), [dir, 'keypress']);
  const file = path.join(dir, 'keypress.iso');
  await openWithPicker(file);
  await page.waitForFunction(
    (p) => !document.getElementById('editor').hidden && document.getElementById('iso-path').textContent === p && document.getElementById('busy').hidden,
    file,
    { timeout: 120000 },
  );
  const row = (track) => `#track-list li[data-track="${track}"]`;
  // A row's content is what the browser skips when the row is far off.
  const drawn = (track) => page.$eval(`${row(track)} > .num`, (num) => num.checkVisibility({ contentVisibilityAuto: true }));
  const numbersOf = (tracks) => page.evaluate((ts) => ts.map((t) => document.querySelector(`#track-list li[data-track="${t}"] > .num`).textContent), tracks);
  const last = [250, 251, 252, 253, 254];
  assert.equal(await drawn(254), false, 'the last row is not drawn while the offset is typed');
  assert.deepEqual(await numbersOf(last), ['251', '252', '253', '254', '255']);
  await page.locator('#f-track-offset').fill('');
  await page.locator('#f-track-offset').pressSequentially('12');
  assert.deepEqual(await numbersOf([0, 1, 2]), ['13', '14', '15']);
  await page.locator(row(254)).scrollIntoViewIfNeeded();
  await page.waitForFunction(
    (want) => want.every(([t, n]) => document.querySelector(`#track-list li[data-track="${t}"] > .num`).textContent === n),
    last.map((t) => [t, String(t + 13)]),
  );
  assert.deepEqual(await numbersOf(last), ['263', '264', '265', '266', '267']);
  await screenshot('offset-last-rows');
  // Typed down at the last rows: the first, now far off, follow once shown.
  await page.locator('#f-track-offset').fill('7');
  assert.deepEqual(await numbersOf(last), ['258', '259', '260', '261', '262']);
  await page.locator(row(0)).scrollIntoViewIfNeeded();
  await page.waitForFunction(() => ['08', '09', '10'].every((n, t) => document.querySelector(`#track-list li[data-track="${t}"] > .num`).textContent === n));
  // Every row of the area, drawn or not, is numbered for the offset by the
  // time it is scrolled to.
  for (let t = 0; t < 255; t += 20) {
    await page.locator(row(t)).scrollIntoViewIfNeeded();
    await page.waitForFunction((tr) => document.querySelector(`#track-list li[data-track="${tr}"] > .num`).textContent === String(tr + 8).padStart(2, '0'), t);
  }
  assert.deepEqual(pageErrors, []);
});

// The second stereo track of the sample disc: 21 seconds, marks at its start
// and 10 s in.
const MARKS = '#track-list li[data-track="1"] .marks-editor';

async function marksState() {
  return page.evaluate((sel) => {
    const box = document.querySelector(sel);
    return {
      times: [...box.querySelectorAll('input.mark-time')].map((i) => i.value),
      echoes: [...box.querySelectorAll('.mark-echo')].map((e) => e.textContent),
      cost: box.querySelector('.mark-cost').textContent,
      save: !document.getElementById('btn-save').disabled,
    };
  }, MARKS);
}

test('index marks: a mark past the end is refused before any save; marks added and saved read back', async () => {
  await freshPage();
  const file = discCopy('marks.iso', discs.sampler);
  await openWithPicker(file);
  await waitForDisc(file);
  // Drawn with the disc, every note of the area already holds the room of
  // the widest one.
  const drawn = await page.evaluate(() => [...document.querySelectorAll('#track-list .marks-count')].map((n) => n.style.minWidth));
  assert.ok(drawn.length > 1 && drawn[0] !== '' && new Set(drawn).size === 1, JSON.stringify(drawn));
  await page.click('#track-list li[data-track="1"] .track-more summary');
  let s = await marksState();
  assert.deepEqual(s.times, ['0:00', '0:10']);
  assert.equal(s.save, false);

  // A new mark shows an empty box and keeps Save shut until it is typed.
  await page.click(`${MARKS} .mark-add`);
  s = await marksState();
  assert.deepEqual(s.times, ['0:00', '0:10', '']);
  assert.equal(s.save, false);
  assert.equal((await editorState()).status, '1 field modified · not yet saved');
  await page.fill(`${MARKS} .mark-row:nth-of-type(4) input`, '0:21');
  s = await marksState();
  assert.equal(s.echoes[2], 'The index is at or past the end of the track - this track lasts 0:21.');
  assert.equal(s.save, false);
  await screenshot('marks-past-end');
  // A mark typed wrong is named by what is wrong with it, not by where it
  // stands, in the line under the marks as in its own box.
  await page.fill(`${MARKS} .mark-row:nth-of-type(2) input`, '0:05');
  await page.fill(`${MARKS} .mark-row:nth-of-type(4) input`, '0:99');
  s = await marksState();
  assert.equal(s.echoes[2], 'There are 60 seconds in a minute - the second number cannot be larger than 59.');
  assert.equal(s.cost, 'Index 4 of track 2 cannot be saved. There are 60 seconds in a minute - the second number cannot be larger than 59.');
  assert.equal(s.save, false);
  // The language redraws the list: the track's panel is opened again.
  const panelShown = async () => {
    if (!(await page.$eval('#track-list li[data-track="1"] .track-more', (d) => d.open))) await page.click('#track-list li[data-track="1"] .track-more summary');
    await page.locator(`${MARKS} .mark-cost`).scrollIntoViewIfNeeded();
  };
  await panelShown();
  await screenshot('marks-malformed');
  await switchTo('ru');
  await panelShown();
  s = await marksState();
  assert.equal(s.cost, 'Индекс 4 трека 2 сохранить нельзя. В минуте 60 секунд - второе число не может быть больше 59.');
  await screenshot('marks-malformed-ru');
  await switchTo('en');
  await panelShown();

  await page.fill(`${MARKS} .mark-row:nth-of-type(2) input`, '0:05');
  await page.fill(`${MARKS} .mark-row:nth-of-type(4) input`, '0:20:74');
  s = await marksState();
  assert.deepEqual(s.echoes, ['= 0 min 5 s', '= 0 min 10 s', '= 0 min 21 s']);
  assert.equal(s.cost, 'It all fits where it is now - the image will not have to be rewritten.');
  assert.equal(s.save, true);
  assert.equal(await page.textContent('#track-list li[data-track="1"] .marks-count'), 'indexes: 3');
  // Every note of the area holds the room of the widest one, so the titles
  // after them line up.
  const reserve = await page.evaluate(() =>
    [...document.querySelectorAll('#track-list .marks-count')].map((n) => [n.style.minWidth, n.getBoundingClientRect().width]),
  );
  assert.ok(reserve.length > 1, JSON.stringify(reserve));
  assert.equal(new Set(reserve.map(([min]) => min)).size, 1, JSON.stringify(reserve));
  assert.ok(reserve.every(([min, width]) => parseFloat(min) >= Math.floor(width)), JSON.stringify(reserve));
  await screenshot('marks-editor');

  assert.deepEqual(await review(), ['Indexes · Stereo · track 02: 0:00, 0:10 → 0:05, 0:10, 0:20:74']);
  await closeDialog();
  try {
    await switchTo('ru');
    await page.click('#btn-save');
    await dialog();
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.review-list li')].map((li) => li.textContent)), [
      'Индексы · Стерео · трек 02: 0:00, 0:10 → 0:05, 0:10, 0:20:74',
    ]);
    await screenshot('review-marks-ru');
    await closeDialog();
  } finally {
    await switchTo('en');
    fs.rmSync(path.join(home.configDir, 'settings.json'), { force: true });
  }
  await review();
  const result = await applyAndWaitForResult();
  assert.match(result.title, /^Saved/);
  await closeDialog();
  const described = JSON.parse(execFileSync(required('ORVISK_CLI'), ['describe', '--json', file], { env: home.env, encoding: 'utf8' }));
  const stereo = described.areas.find((a) => a.kind === 'Stereo');
  assert.deepEqual(stereo.tracks.map((t) => t.index_marks), [[], [375, 750, 1574], []]);
  // The other area's marks were not part of the edit.
  const mch = described.areas.find((a) => a.kind === 'MultiChannel');
  assert.deepEqual(mch.tracks.map((t) => t.index_marks), [[], [0, 750]]);
  assert.deepEqual(pageErrors, []);
});

test('index marks change in place where the list region has room to spare', async () => {
  await freshPage();
  const file = discCopy('roomy-marks.iso', discs.roomyMarks);
  await openWithPicker(file);
  await waitForDisc(file);
  await page.click('#track-list li[data-track="1"] .track-more summary');
  let s = await marksState();
  assert.equal(s.cost, 'It all fits where it is now - the image will not have to be rewritten.');
  await page.fill(`${MARKS} .mark-row:nth-of-type(2) input`, '0:05');
  await page.fill(`${MARKS} .mark-row:nth-of-type(3) input`, '0:12');
  s = await marksState();
  assert.equal(s.cost, 'It all fits where it is now - the image will not have to be rewritten.');
  assert.equal(s.save, true);
  await review();
  const result = await applyAndWaitForResult();
  assert.match(result.title, /^Saved/, result.body);
  await closeDialog();
  const stereo = describeDisc(file).areas.find((a) => a.kind === 'Stereo');
  assert.deepEqual(stereo.tracks[1].index_marks, [375, 900]);
  assert.deepEqual(pageErrors, []);
});

test('a language added to the sample disc is saved, its entries moved to make room', async () => {
  await freshPage();
  const file = discCopy('add-fr.iso', discs.sampler);
  await openWithPicker(file);
  await waitForDisc(file);
  await addLanguage('2');
  await typeInto('#f-album-title', 'Album français');
  await typeInto('#track-list li[data-track="0"] .title', 'Ouverture');
  const result = await saveThroughReview();
  assert.match(result.title, /^Saved/, result.body);
  await closeDialog();
  const d = describeDisc(file);
  assert.deepEqual(d.locales.map((l) => l.language), ['en', 'ja', 'fr']);
  assert.equal(d.master_text.find((m) => m.locale === 2).album_title, 'Album français');
  const stereo = d.areas.find((a) => a.kind === 'Stereo');
  assert.deepEqual(stereo.tracks[0].text_by_locale.map((x) => x.title), ['Overture', '音楽', 'Ouverture']);
  assert.deepEqual(pageErrors, []);
});

test('a badly typed index mark stays as typed through a redraw, and Save stays shut', async () => {
  await freshPage();
  const file = discCopy('marks-bad.iso', discs.sampler);
  await openWithPicker(file);
  await waitForDisc(file);
  const before = fs.readFileSync(file);
  await page.click('#track-list li[data-track="1"] .track-more summary');
  await page.fill(`${MARKS} .mark-row:nth-of-type(3) input`, '0:10:99');
  assert.equal((await marksState()).save, false);
  // Another area, another language, and back: every box is drawn anew.
  await page.click('#area-tabs button[data-area="1"]');
  await page.click('#locale-tabs button[data-locale="1"]');
  await page.click('#area-tabs button[data-area="0"]');
  await page.click('#locale-tabs button[data-locale="0"]');
  await page.click('#track-list li[data-track="1"] .track-more summary');
  const s = await marksState();
  assert.deepEqual(s.times, ['0:00', '0:10:99']);
  assert.equal(s.echoes[1], 'There are 75 frames in a second - the third number cannot be larger than 74.');
  assert.equal(s.save, false);
  assert.equal((await editorState()).status, '1 field modified · not yet saved');
  assert.deepEqual(await page.evaluate(() => collectPlan().edits.filter((e) => e.op === 'SetAreaIndexMarks')), [], 'no plan writes the old mark');
  assert.ok(fs.readFileSync(file).equals(before), 'nothing is written');
  assert.deepEqual(pageErrors, []);
});

// ---- fields without channel text: codes, date, album set, genres, links, offsets ----

function fieldsState() {
  return page.evaluate(() => {
    const shownLine = (id) => {
      const n = document.getElementById(id);
      return n && !n.hidden ? n.textContent : null;
    };
    return {
      status: document.getElementById('status').textContent,
      save: !document.getElementById('btn-save').disabled,
      catBytes: document.getElementById('f-cat-album-bytes').textContent,
      catOver: document.getElementById('f-cat-album-bytes').classList.contains('over'),
      dateLine: shownLine('f-date-problem'),
      setLine: shownLine('f-set-problem'),
      linkLine: shownLine('f-weblink-problem'),
      offsetLine: shownLine('f-track-offset-problem'),
      invalid: [...document.querySelectorAll('#editor input.invalid:not(.mark-time)')].map((n) => n.id || n.className.split(' ')[0]),
      numbers: [...document.querySelectorAll('#track-list .num')].map((n) => n.textContent),
    };
  });
}

const TRACK0 = '#track-list li[data-track="0"]';
const TRACK1 = '#track-list li[data-track="1"]';

test('codes, date, album set, genres, links and the offset are checked as typed, saved and read back', async () => {
  await freshPage();
  const file = discCopy('fields.iso', discs.v130);
  await openWithPicker(file);
  await waitForDisc(file);
  let s = await fieldsState();
  assert.equal(s.status, 'No changes');
  assert.equal(s.catBytes, '8 bytes / 16');
  assert.deepEqual(s.numbers, ['01', '02', '03']);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#track-list input[data-key="copyright"], #track-list input[data-key="copyrightPhonetic"]').length), 6);

  // The catalogue counter reaches its limit, then passes it with a
  // character of two bytes, which the format advisory names.
  await page.fill('#f-cat-album', 'ORV-0001-SPECIAL');
  s = await fieldsState();
  assert.deepEqual([s.catBytes, s.catOver], ['16 bytes / 16', false]);
  await page.fill('#f-cat-album', 'ORV-0001-SPECIAé');
  s = await fieldsState();
  assert.deepEqual([s.catBytes, s.catOver], ['17 bytes / 16', true]);
  assert.deepEqual(await advisory(), [
    '⚠ The catalog number can use only basic Latin letters and digits (ASCII) - the character é is not allowed by the SACD standard. Album and disc titles can use accented letters, but the catalog number cannot.',
  ]);
  await screenshot('fields-catalog-over');
  await page.fill('#f-cat-album', 'ORV-0002');

  // A date the calendar refuses keeps Save shut with its line.
  await page.fill('#f-date-y', '2023');
  await page.fill('#f-date-m', '2x');
  await page.fill('#f-date-d', '29');
  s = await fieldsState();
  assert.equal(await page.inputValue('#f-date-m'), '2', 'digits only');
  assert.equal(s.dateLine, 'year 1900-2099 / month 0-12 / day 0-31');
  assert.deepEqual(s.invalid, ['f-date-d']);
  assert.equal(s.save, false);
  await page.fill('#f-date-d', '28');
  // A disc number beyond the set's size, then a good pair.
  await page.fill('#f-set-seq', '3');
  await page.fill('#f-set-size', '2');
  s = await fieldsState();
  assert.deepEqual([s.dateLine, s.setLine, s.save], [null, 'disc must be <= total', false]);
  await page.fill('#f-set-seq', '2');
  await page.fill('#f-set-size', '3');

  // Genres: the album's replaced, a second one added to the disc's.
  await page.selectOption('#genre-album select', '14');
  await page.click('#genre-disc .genre-add');
  await page.selectOption('#genre-disc .genre-row:nth-child(2) select', '5');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#genre-disc .genre-remove:not([hidden])').length), 2);

  // A refused web link keeps Save shut; a good one opens it again.
  await page.fill('#f-weblink', 'ftp://host');
  s = await fieldsState();
  assert.match(s.linkLine, /^A web link must begin with http:\/\/ or https:\/\//);
  assert.equal(s.save, false);
  await page.fill('#f-weblink', 'https://orvisk.example/disc');

  // The first track's ISRC becomes its code when the box is left; its genre
  // and the second track's web link change too.
  await page.click(`${TRACK0} .track-more summary`);
  await page.fill(`${TRACK0} input.track-isrc`, ' isrc us-abc-05-12345 ');
  await page.press(`${TRACK0} input.track-isrc`, 'Tab');
  assert.equal(await page.inputValue(`${TRACK0} input.track-isrc`), 'USABC0512345');
  await page.selectOption(`${TRACK0} select.track-genre`, '29');
  await page.click(`${TRACK1} .track-more summary`);
  // A refused link keeps Save shut from the area not on screen too; the
  // area's boxes come back as they were left.
  await page.fill(`${TRACK1} input.track-weblink`, 'orvisk.example/t2');
  await page.click('#area-tabs button[data-area="1"]');
  assert.equal((await fieldsState()).save, false);
  await page.click('#area-tabs button[data-area="0"]');
  await page.click(`${TRACK1} .track-more summary`);
  assert.equal(await page.inputValue(`${TRACK1} input.track-weblink`), 'orvisk.example/t2');
  assert.equal(await page.inputValue(`${TRACK0} input.track-isrc`), 'USABC0512345');
  await page.fill(`${TRACK1} input.track-weblink`, 'https://orvisk.example/t2');

  // The offset renumbers at once; an empty box keeps the disc's numbering
  // and shuts Save; "012" is 12.
  await page.fill('#f-track-offset', '12');
  assert.deepEqual((await fieldsState()).numbers, ['13', '14', '15']);
  await page.fill('#f-track-offset', '');
  s = await fieldsState();
  assert.deepEqual([s.numbers, s.offsetLine, s.save], [['01', '02', '03'], 'a whole number, 0-255', false]);
  await page.fill('#f-track-offset', '012');
  s = await fieldsState();
  assert.deepEqual([s.numbers, s.invalid, s.save], [['13', '14', '15'], [], true]);
  assert.deepEqual(await advisory(), []);
  assert.equal(s.status, '13 fields modified · not yet saved');
  await screenshot('fields-edited');

  // Every change is reviewed old → new. The other area keeps what it had:
  // only the stereo area was on screen.
  assert.deepEqual(await review(), [
    'Album catalog number: ORV-0001 → ORV-0002',
    'Disc web link: https://example.org/orvisk → https://orvisk.example/disc',
    'Date (year / month / day): 2024 / 5 / 17 → 2023 / 2 / 28',
    'Album set: 1 of 1 → 2 of 3',
    'Album genre: Country → Jazz',
    'Disc genre: Country → Country, Classical',
    'Genre · Stereo · track 01: Country → Blues',
    'ISRC · Stereo · track 01: XXORV2400001 → USABC0512345',
    'Web link · Stereo · track 02: (empty) → https://orvisk.example/t2',
    'Track number offset · Stereo: 0 → 12',
  ]);
  await screenshot('review-fields');
  const result = await applyAndWaitForResult();
  assert.match(result.title, /^Saved/, result.body);
  await closeDialog();
  assert.equal((await fieldsState()).status, 'No changes');
  const described = JSON.parse(execFileSync(required('ORVISK_CLI'), ['describe', '--json', file], { env: home.env, encoding: 'utf8' }));
  const d = described.disc;
  assert.deepEqual(
    [d.album_catalog, d.disc_catalog, d.date, d.set_sequence, d.set_size, d.weblink],
    ['ORV-0002', 'ORV-0001-1', '2023-02-28', 2, 3, 'https://orvisk.example/disc'],
  );
  assert.deepEqual(d.album_genre, [{ table: 1, index: 14 }]);
  assert.deepEqual(d.disc_genre, [{ table: 1, index: 7 }, { table: 1, index: 5 }]);
  const stereo = described.areas.find((a) => a.kind === 'Stereo');
  const mch = described.areas.find((a) => a.kind === 'MultiChannel');
  assert.equal(stereo.track_offset, 12);
  assert.equal(mch.track_offset, 0);
  assert.deepEqual([stereo.tracks[0].isrc, stereo.tracks[0].genre], ['USABC0512345', { table: 1, index: 29 }]);
  assert.deepEqual(stereo.track_weblinks, ['https://example.org/track-1', 'https://orvisk.example/t2', null]);
  assert.notEqual(mch.tracks[0].isrc, 'USABC0512345');
  assert.deepEqual(pageErrors, []);
});

test('a bad ISRC is named while typed and refused by the preview before anything is written', async () => {
  await freshPage();
  const file = discCopy('isrc.iso', discs.sampler);
  const before = fs.readFileSync(file);
  await openWithPicker(file);
  await waitForDisc(file);
  // A disc before version 1.30 has no web link boxes and no track copyright.
  assert.equal(await page.evaluate(() => document.getElementById('f-weblink').closest('.field').hidden), true);
  assert.deepEqual(
    await page.evaluate(() => ['input.track-weblink', 'input[data-key="copyright"]', 'input[data-key="copyrightPhonetic"]'].map((q) => document.querySelectorAll(`#track-list ${q}`).length)),
    [0, 0, 0],
  );
  await page.click(`${TRACK0} .track-more summary`);
  const isrc = `${TRACK0} input.track-isrc`;
  await page.fill(isrc, 'U1');
  assert.deepEqual(await advisory(), ['⚠ ISRC (track 1): First 2 characters must be uppercase letters (country code).']);
  await page.fill(isrc, 'USABC05');
  assert.deepEqual(await advisory(), []);
  await page.press(isrc, 'Tab');
  assert.deepEqual(await advisory(), ['⚠ ISRC (track 1): An ISRC must be exactly 12 characters - finish it or clear the field.']);
  assert.equal((await fieldsState()).save, true, 'the advisory never shuts Save');
  await screenshot('isrc-advisory');
  await page.click('#btn-save');
  const d = await dialog();
  assert.equal(d.title, 'Cannot save');
  assert.match(d.body, /USABC05/);
  await screenshot('isrc-refused');
  await closeDialog();
  assert.ok(fs.readFileSync(file).equals(before), 'the image is untouched');
  // A track's genre copies to every track of the area on screen.
  await page.selectOption(`${TRACK0} select.track-genre`, '29');
  await page.click(`${TRACK0} .genre-fill`);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#track-list select.track-genre')].map((n) => n.value)), ['29', '29', '29']);
  assert.deepEqual(pageErrors, []);
});

test('genre codes the window cannot name are kept unless replaced; a copy to all tracks skips a foreign code', async () => {
  await freshPage();
  const file = discCopy('genres.iso', discs.genres);
  await openWithPicker(file);
  await waitForDisc(file);
  const genres = () =>
    page.evaluate(() => ({
      disc: [...document.querySelectorAll('#genre-disc select')].map((n) => [n.value, n.selectedOptions[0].textContent]),
      tracks: [...document.querySelectorAll('#track-list select.track-genre')].map((n) => n.value),
      fill: [...document.querySelectorAll('#track-list .genre-fill')].map((b) => [b.disabled, b.title]),
      status: document.getElementById('status').textContent,
    }));
  let g = await genres();
  assert.deepEqual(g.disc, [['ro', 'table 1 / index 0']]);
  assert.deepEqual(g.tracks, ['ro', 'ro', '7']);
  assert.deepEqual(g.fill.map((f) => f[0]), [true, true, false]);
  assert.match(g.fill[0][1], /genre of the Japanese table/);
  assert.match(g.fill[1][1], /a code the standard does not define/);
  assert.equal(g.fill[2][1], 'Copy to all tracks');
  assert.equal(g.status, 'No changes');

  // The undefined code is overwritten by the copy, the Japanese one kept.
  await page.click('#track-list li[data-track="2"] .track-more summary');
  await page.click('#track-list li[data-track="2"] .genre-fill');
  g = await genres();
  assert.deepEqual([g.tracks, g.status], [['ro', '7', '7'], '1 field modified · not yet saved']);
  await page.fill('#f-cat-disc', 'ORV-0001-2');
  await review();
  const result = await applyAndWaitForResult();
  assert.match(result.title, /^Saved/, result.body);
  await closeDialog();
  const described = JSON.parse(execFileSync(required('ORVISK_CLI'), ['describe', '--json', file], { env: home.env, encoding: 'utf8' }));
  assert.deepEqual([described.disc.disc_catalog, described.disc.disc_genre], ['ORV-0001-2', [{ table: 1, index: 0 }]]);
  const stereo = described.areas.find((a) => a.kind === 'Stereo');
  assert.deepEqual(stereo.tracks.map((t) => t.genre), [{ table: 2, index: 5 }, { table: 1, index: 7 }, { table: 1, index: 7 }]);
  assert.deepEqual(pageErrors, []);
});

// ---- finding discs: the library list, the next untitled disc, 2064-byte rips ----

async function scanLibrary(folder) {
  await hook('pick', { answers: [{ path: folder }] });
  await page.click('#btn-scan');
  await page.waitForSelector('#scan-list');
  return page.evaluate(() => ({
    title: document.getElementById('modal-title').textContent,
    found: document.getElementById('scan-found').textContent,
    filters: [...document.querySelectorAll('#scan-filters input')].map((n) => n.id),
    rows: [...document.querySelectorAll('#scan-list li')].map((li) => ({
      name: li.querySelector('.scan-name').textContent,
      sub: li.querySelector('.scan-sub').textContent,
      state: li.querySelector('.scan-dot').className.replace('scan-dot ', ''),
      shown: !li.hidden,
    })),
  }));
}

const visibleNames = () => page.evaluate(() => [...document.querySelectorAll('#scan-list li')].filter((li) => !li.hidden).map((li) => li.querySelector('.scan-name').textContent));

test('a scanned folder lists its discs, filters them, opens a row and goes on to the next untitled disc', async () => {
  await freshPage();
  const lib = discs.library;
  const list = await scanLibrary(lib);
  assert.equal(list.title, 'Library scan');
  assert.equal(list.found, '5 ISOs found - 2 still need track titles · 1 unreadable. Click a disc to open it.');
  const hostile = "<img src=x onerror=document.title='pwned'>.iso";
  assert.deepEqual(list.rows.map((r) => [r.name, r.state]), [
    [hostile, 'ok'],
    ['a untitled.iso', 'todo'],
    ['b titled.iso', 'ok'],
    ['broken.iso', 'err'],
    ['c untitled.iso', 'todo'],
  ]);
  assert.equal(list.rows[1].sub, 'The Test Kit Ensemble · Orvisk Sampler · stereo: 3 tracks · MCH: 2 tracks · no titles');
  assert.match(list.rows[3].sub, /^This file is not a SACD disc image/);
  assert.deepEqual(list.filters, ['scan-f-titles']);
  assert.equal(await page.isVisible('#btn-back-to-scan'), true);
  await screenshot('library-scan');

  await page.check('#scan-f-titles');
  assert.deepEqual(await visibleNames(), ['a untitled.iso', 'c untitled.iso']);
  await page.uncheck('#scan-f-titles');
  assert.equal((await visibleNames()).length, 5);

  // A row opens its disc; a title saved there makes the report offer the next one.
  const first = path.join(lib, 'a untitled.iso');
  await page.click('#scan-list li:nth-child(2)');
  await waitForDisc(first);
  await typeInto('#track-list li[data-track="0"] .title', 'Overture');
  await review();
  const result = await applyAndWaitForResult();
  assert.match(result.title, /^Saved/);
  assert.equal(await page.textContent('#saved-more-untitled'), '1 more disc from this scan still needs titles.');
  await screenshot('saved-next-untitled');
  await page.click('#modal-foot button.btn-primary');
  const second = path.join(lib, 'more', 'c untitled.iso');
  await waitForDisc(second);

  // Back to the list: the saved disc's row is marked titled, the open one read again, nothing walked anew.
  await page.click('#btn-back-to-scan');
  await page.waitForSelector('#scan-list');
  const again = await page.evaluate(() => [...document.querySelectorAll('#scan-list li .scan-dot')].map((n) => n.className.replace('scan-dot ', '')));
  assert.deepEqual(again, ['ok', 'ok', 'ok', 'err', 'todo']);
  await closeDialog();

  const effects = await page.evaluate(() => ({ title: document.title, images: document.querySelectorAll('img').length }));
  assert.deepEqual(effects, { title: 'Orvisk', images: 0 });
  assert.deepEqual(pageErrors, []);
});

test('the next untitled disc asks before it drops what a repair kept', async () => {
  await freshPage();
  const lib = fs.mkdtempSync(path.join(home.root, 'next-untitled-'));
  const shifted = path.join(lib, 'a shifted.iso');
  const untitled = path.join(lib, 'b untitled.iso');
  fs.copyFileSync(path.join(discs.dir, 'shifted-access.iso'), shifted);
  // From the disc set as made: an earlier row titles the suite's own copy.
  fs.copyFileSync(path.join(required('ORVISK_GUI_DISC_SET'), 'library', 'a untitled.iso'), untitled);
  await scanLibrary(lib);
  await page.click('#scan-list li:nth-child(1)');
  await waitForDisc(shifted);
  await typeInto('#f-album-title', 'Kept Through The Repair');
  await page.click('#conf-repair');
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Review changes');
  const result = await applyAndWaitForResult();
  assert.match(result.title, /^Saved/, result.body);
  assert.equal(await page.inputValue('#f-album-title'), 'Kept Through The Repair');
  assert.equal(await page.textContent('#saved-more-untitled'), '1 more disc from this scan still needs titles.');
  await page.keyboard.press('Enter');
  assert.equal((await dialog()).title, 'Unsaved changes');
  await page.click('#modal-foot button.btn-default');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  assert.equal(await page.textContent('#iso-path'), shifted);
  assert.equal(await page.inputValue('#f-album-title'), 'Kept Through The Repair');
  assert.deepEqual(pageErrors, []);
});

test('an empty folder and a failed scan each say so; the list stays', async () => {
  await freshPage();
  const empty = fs.mkdtempSync(path.join(home.root, 'empty-'));
  await hook('pick', { answers: [{ path: empty }] });
  await page.click('#btn-scan');
  const d = await dialog();
  assert.deepEqual(d, { title: 'Library scan', body: 'No .iso files found in that folder.' });
  await closeDialog();
  assert.equal(await page.isVisible('#btn-back-to-scan'), false);
  fs.rmdirSync(empty);
  await hook('pick', { answers: [{ path: empty }] });
  await page.click('#btn-scan');
  const failed = await dialog();
  assert.equal(failed.title, 'Scan failed');
  assert.equal(failed.body, `not a folder: ${empty}`);
  await closeDialog();
  assert.deepEqual(pageErrors, []);
});

test('a 2064-byte rip is offered a conversion, asks before replacing its output, and the result opens', async () => {
  await freshPage();
  const rip = discCopy('rip copy.iso', discs.rip);
  const out = path.join(home.root, 'rip copy (standard 2048).iso');
  const convertFromBanner = async () => {
    await openWithPicker(rip);
    const banner = await dialog();
    assert.equal(banner.title, 'This image can be converted');
    assert.match(banner.body, /non-standard 2064-byte sector layout/);
    assert.doesNotMatch(banner.body, /did not decode|@/);
    return banner;
  };
  await convertFromBanner();
  await screenshot('convert-offer');
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Converted');
  assert.equal(await page.textContent('#convert-path'), out);
  await page.click('#modal-foot .btn-primary');
  await waitForDisc(out);

  // The same rip again: the output is there, so the page asks first.
  await convertFromBanner();
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Output already exists');
  assert.equal(await page.textContent('#convert-path'), out);
  await screenshot('convert-overwrite');
  const before = fs.statSync(out).mtimeMs;
  await page.click('#modal-foot button:not(.btn-primary)');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  assert.equal(fs.statSync(out).mtimeMs, before, 'Cancel leaves the output alone');

  await convertFromBanner();
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Output already exists');
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Converted');
  await page.click('#modal-foot .btn-primary');
  await waitForDisc(out);
  assert.deepEqual(fs.readFileSync(rip), fs.readFileSync(discs.rip), 'the rip is only read');
  assert.deepEqual(pageErrors, []);
});

// ---- text channels and character-set help ----

function describeDisc(file) {
  return JSON.parse(execFileSync(required('ORVISK_CLI'), ['describe', '--json', file], { env: home.env, encoding: 'utf8' }));
}

async function tabLabels() {
  return page.evaluate(() => [...document.querySelectorAll('#locale-tabs button[data-locale]')].map((b) => b.textContent));
}

// Save, then Apply on the review; the result dialog stays open.
async function saveThroughReview() {
  await page.click('#btn-save');
  return reviewThenApply();
}

// The review that follows an answer or a card, applied.
async function reviewThenApply() {
  await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden);
  const d = await dialog();
  assert.equal(d.title, 'Review changes', d.body);
  return applyAndWaitForResult();
}

test('a Japanese channel added to a one-channel disc is saved in its own set', async () => {
  await freshPage();
  const file = discCopy('add-ja.iso', discs.latin);
  await openWithPicker(file);
  await waitForDisc(file);
  assert.deepEqual(await tabLabels(), ['en - ISO 646 IRV']);
  // The only channel cannot go.
  assert.equal(await page.getAttribute('#locale-remove', 'title'), 'The last remaining language cannot be removed');
  await page.click('#locale-add');
  await dialog();
  await page.selectOption('#add-locale-lang', '5');
  assert.equal(await page.textContent('#add-locale-auto'), 'Character set: RIS 506');
  await screenshot('channel-add');
  // A code that is not ISO 639-1 keeps the dialog open with its reason.
  await page.selectOption('#add-locale-lang', 'other');
  await page.fill('#add-locale-code', 'qq');
  await page.click('#modal-foot .btn-primary');
  assert.equal(await page.textContent('#add-locale-err'), 'There is no such code in ISO 639-1 (for example: en, de, ja)');
  await page.selectOption('#add-locale-lang', '5');
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  assert.deepEqual(await tabLabels(), ['en - ISO 646 IRV', 'ja - RIS 506']);
  await typeInto('#f-album-title', '空の歌');
  await screenshot('channel-added');
  const result = await saveThroughReview();
  assert.match(result.title, /^Saved/);
  await closeDialog();
  const d = describeDisc(file);
  assert.deepEqual(d.locales.map((l) => [l.language, l.char_set]), [['en', 'Iso646'], ['ja', 'RisShiftJis']]);
  assert.equal(d.master_text.find((m) => m.locale === 1).album_title, '空の歌');
  assert.equal(d.master_text.find((m) => m.locale === 0).album_title, 'Latin Only');
  assert.deepEqual(pageErrors, []);
});

// Every text the disc carries, by where it sits; empty ones left out.
function discTexts(d) {
  const out = {};
  const put = (where, value) => {
    if (typeof value === 'string' && value !== '') out[where] = value;
  };
  for (const m of d.master_text) for (const [k, v] of Object.entries(m)) put(`master ${m.locale} ${k}`, v);
  for (const a of d.areas) {
    a.tracks.forEach((track, i) => {
      for (const x of track.text_by_locale) for (const [k, v] of Object.entries(x)) put(`${a.kind} track ${i + 1} channel ${x.locale} ${k}`, v);
    });
    a.area_text.channels.forEach((ch, c) => {
      for (const [k, v] of Object.entries(ch)) put(`${a.kind} area channel ${c} ${k}`, v);
    });
  }
  return out;
}

test('Japanese typed into a Latin channel is refused and the card creates the RIS 506 channel with the disc text it names', async () => {
  await freshPage();
  const file = discCopy('card-ja.iso', discs.latin);
  const before = describeDisc(file);
  assert.equal(before.master_text.find((m) => m.locale === 0).album_title, 'Latin Only');
  await openWithPicker(file);
  await waitForDisc(file);
  await typeInto('#track-list li[data-track="0"] .title', 'ひかり');
  const card = async () => {
    await page.click('#btn-save');
    await page.waitForSelector('#cs-card-line');
    return dialog();
  };
  // The card names the disc-level text the new channel will take, before
  // anything is pressed: which field, which value, from which language.
  const shown = await card();
  assert.equal(shown.title, 'Cannot save');
  assert.match(shown.body, /These titles need a text channel in RIS 506 \(Japanese - kana present\)/);
  assert.equal(
    await page.textContent('#cs-card-takes'),
    'Every language needs an album or disc text, so the new channel also takes this one from en - ISO 646 IRV - Album title: "Latin Only".',
  );
  const buttons = await page.evaluate(() => [...document.querySelectorAll('#modal-foot button')].map((b) => b.textContent));
  assert.deepEqual(buttons, ['Cancel', 'Choose a different encoding', 'Create RIS 506 channel']);
  await screenshot('charset-card');
  await page.click('#modal-foot button:not(.btn-primary)');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  await switchTo('ru');
  await card();
  assert.equal(
    await page.textContent('#cs-card-takes'),
    'Каждому языку нужен текст альбома или диска, поэтому новый канал получит его из канала en - ISO 646 IRV - Название альбома: «Latin Only».',
  );
  await screenshot('charset-card-ru');
  await page.click('#modal-foot button:not(.btn-primary)');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  await switchTo('en');
  await card();
  // One press: the review holds the new channel, the text it takes as the
  // channel stores it, and the typed Japanese.
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden);
  const reviewed = () => page.evaluate(() => [...document.querySelectorAll('.review-list li')].map((li) => li.textContent));
  assert.equal((await dialog()).title, 'Review changes');
  assert.deepEqual(await reviewed(), [
    'Language added: ja - RIS 506',
    'Album title · ja - RIS 506: (empty) → Ｌａｔｉｎ　Ｏｎｌｙ',
    'Title · ja - RIS 506 · track 01: (empty) → ひかり',
  ]);
  await screenshot('charset-card-review');
  const result = await applyAndWaitForResult();
  assert.match(result.title, /^Saved/, result.body);
  await closeDialog();
  // The English channel holds text on the disc, so the new channel comes beside it.
  assert.deepEqual(await tabLabels(), ['en - ISO 646 IRV', 'ja - RIS 506']);
  const d = describeDisc(file);
  assert.deepEqual(d.locales.map((l) => [l.language, l.char_set]), [['en', 'Iso646'], ['ja', 'RisShiftJis']]);
  const kind = d.areas[0].kind;
  assert.deepEqual(discTexts(d), { ...discTexts(before), 'master 1 album_title': 'Ｌａｔｉｎ　Ｏｎｌｙ', [`${kind} track 1 channel 1 title`]: 'ひかり' });
  assert.equal(discTexts(before)[`${kind} track 1 channel 0 title`], 'Overture');
  assert.deepEqual(d.disc, before.disc);
  assert.deepEqual(pageErrors, []);
});

test('a master box whose position is damaged says so as its placeholder only, in either language', async () => {
  try {
    await freshPage();
    const file = discCopy('damaged-text.iso', discs.damagedText);
    await openWithPicker(file);
    await waitForDisc(file);
    const box = () =>
      page.evaluate(() => {
        const b = document.getElementById('f-album-title');
        return { value: b.value, placeholder: b.placeholder, title: b.title, damaged: b.classList.contains('damaged'), others: document.querySelectorAll('#master-fields input.damaged').length };
      });
    const notice = 'damaged position 3 - the text cannot be located';
    assert.deepEqual(await box(), { value: '', placeholder: notice, title: notice, damaged: true, others: 1 });
    assert.equal((await editorState()).status, 'No changes');
    await screenshot('damaged-position');
    await switchTo('ru');
    assert.equal((await box()).placeholder, 'повреждённая позиция 3 - текст не найти');
    await screenshot('damaged-position-ru');
    await switchTo('en');
    // A tab that is not on the disc has no damaged box.
    await page.click('#locale-add');
    await dialog();
    await page.selectOption('#add-locale-lang', '5');
    await page.click('#modal-foot .btn-primary');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    assert.deepEqual(await box(), { value: '', placeholder: '', title: '', damaged: false, others: 0 });
    assert.deepEqual(pageErrors, []);
  } finally {
    fs.rmSync(path.join(home.configDir, 'settings.json'), { force: true });
  }
});

test('an area holding edits not on screen is marked, and titles that now differ between the areas are named', async () => {
  try {
    await freshPage();
    const file = discCopy('areas-marked.iso', discs.sampler);
    await openWithPicker(file);
    await waitForDisc(file);
    const marks = () =>
      page.evaluate(() => ({
        marked: [...document.querySelectorAll('#area-tabs button.hidden-edits')].map((b) => b.dataset.area),
        diverge: document.getElementById('titles-diverge').hidden ? null : document.getElementById('titles-diverge').textContent,
      }));
    assert.deepEqual(await marks(), { marked: [], diverge: null });
    // Both areas call track 1 "Overture" on the disc.
    await page.click('#area-tabs button[data-area="1"]');
    await typeInto('#track-list li[data-track="0"] .title', 'Overture (5.1)');
    assert.deepEqual(await marks(), { marked: [], diverge: 'Titles differ between the areas: track 1' });
    await page.click('#area-tabs button[data-area="0"]');
    assert.deepEqual(await marks(), { marked: ['1'], diverge: 'Titles differ between the areas: track 1' });
    const s = await editorState();
    assert.deepEqual([s.status, s.save], ['1 field modified · not yet saved', true]);
    assert.equal(await page.getAttribute('#area-tabs button[data-area="1"]', 'title'), 'This area holds changes that are not on screen');
    await screenshot('area-marked');
    await switchTo('ru');
    assert.deepEqual(await marks(), { marked: ['1'], diverge: 'Названия в областях различаются: трек 1' });
    await screenshot('area-marked-ru');
    await switchTo('en');
    // The same title in the other area: equal again, the mark stays.
    await typeInto('#track-list li[data-track="0"] .title', 'Overture (5.1)');
    assert.deepEqual(await marks(), { marked: ['1'], diverge: null });
    // A genre of the area not on screen is an edit held there too.
    await page.click('#area-tabs button[data-area="1"]');
    await typeInto('#track-list li[data-track="0"] .title', 'Overture');
    await page.click('#track-list li[data-track="1"] .track-more summary');
    await page.selectOption('#track-list li[data-track="1"] select.track-genre', '29');
    await page.click('#area-tabs button[data-area="0"]');
    assert.deepEqual(await marks(), { marked: ['1'], diverge: 'Titles differ between the areas: track 1' });
    assert.deepEqual(pageErrors, []);
  } finally {
    fs.rmSync(path.join(home.configDir, 'settings.json'), { force: true });
  }
});

test('a language change, an added and a removed language are reviewed before they are written', async () => {
  try {
    await freshPage();
    const file = discCopy('languages-reviewed.iso', discs.sampler);
    await openWithPicker(file);
    await waitForDisc(file);
    const [en, ja] = await tabLabels();
    const [newSet, newName] = /646/.test(en) ? ['Iso8859_1', 'ISO 8859-1'] : ['Iso646', 'ISO 646 IRV'];
    await page.click('#locale-change');
    await dialog();
    await page.click('#change-locale-adv summary');
    await page.selectOption('#change-locale-cs', newSet);
    await page.click('#modal-foot .btn-primary');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    await page.click('#locale-tabs button[data-locale="1"]');
    await page.click('#locale-remove');
    await dialog();
    await page.click('#modal-foot .btn-danger');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    const lines = [`Language: was ${en}, becomes en - ${newName}`, `Language removed with its text: ${ja}`];
    assert.deepEqual(await review(), lines);
    await screenshot('review-languages');
    await closeDialog();
    await switchTo('ru');
    await page.click('#btn-save');
    await dialog();
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.review-list li')].map((li) => li.textContent)), [
      `Язык: был ${en}, станет en - ${newName}`,
      `Удаляется язык вместе с его текстом: ${ja}`,
    ]);
    await screenshot('review-languages-ru');
    await closeDialog();
    await switchTo('en');

    await freshPage();
    const latin = discCopy('language-added.iso', discs.latin);
    await openWithPicker(latin);
    await waitForDisc(latin);
    await page.click('#locale-add');
    await dialog();
    await page.selectOption('#add-locale-lang', '1');
    await page.click('#modal-foot .btn-primary');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    await typeInto('#f-album-title', 'Nur Latein');
    assert.deepEqual(await review(), ['Language added: de - ISO 8859-1', 'Album title · de - ISO 8859-1: (empty) → Nur Latein']);
    await closeDialog();
    assert.deepEqual(pageErrors, []);
  } finally {
    fs.rmSync(path.join(home.configDir, 'settings.json'), { force: true });
  }
});

test('shared Han text with no region is never given a channel by itself: the add dialog opens pre-filled', async () => {
  await freshPage();
  const file = discCopy('card-zh.iso', discs.latin);
  await openWithPicker(file);
  await waitForDisc(file);
  await typeInto('#track-list li[data-track="0"] .title', '中文');
  await page.click('#btn-save');
  await page.waitForSelector('#cs-card-line');
  assert.match(await page.textContent('#cs-card-line'), /^⚠ These titles need a non-Latin text channel\. The best guess is GB 2312-80 \(shared Chinese/);
  const buttons = await page.evaluate(() => [...document.querySelectorAll('#modal-foot button')].map((b) => b.textContent));
  assert.deepEqual(buttons, ['Cancel', 'Choose the encoding']);
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#add-locale-lang');
  const form = await page.evaluate(() => ({
    lang: document.getElementById('add-locale-lang').value,
    cs: document.getElementById('add-locale-cs').value,
    open: document.getElementById('add-locale-adv').open,
    auto: document.getElementById('add-locale-auto').textContent,
  }));
  assert.deepEqual(form, { lang: '6', cs: 'GbChinese', open: true, auto: 'Character set: GB 2312-80' });
  await screenshot('charset-choose');
  assert.deepEqual(await tabLabels(), ['en - ISO 646 IRV'], 'nothing added until the person adds it');
  await closeDialog();
  assert.deepEqual(pageErrors, []);
});

test('a channel whose declared set does not fit its text is corrected with one press', async () => {
  await freshPage();
  const file = discCopy('misdeclared.iso', discs.misdeclared);
  await openWithPicker(file);
  await waitForDisc(file);
  assert.equal(await page.getAttribute('#locale-fix', 'title'), await page.evaluate(() => t('locale.fixCharsetHint')));
  await page.click('#locale-fix');
  const asked = await dialog();
  assert.equal(asked.title, 'Fix the character set');
  assert.equal(await page.evaluate(() => document.querySelector('#fix-charset-lang').selectedOptions[0].textContent), 'English');
  await screenshot('charset-fix');
  await page.click('#modal-foot .btn-primary');
  const result = await reviewThenApply();
  assert.match(result.title, /^Saved/, result.body);
  await closeDialog();
  const d = describeDisc(file);
  assert.deepEqual(d.locales.map((l) => [l.language, l.char_set]), [['en', 'Iso8859_1']]);
  assert.equal(d.master_text[0].album_title, 'Café');
  assert.equal(await page.$('#locale-fix'), null, 'a healthy disc has no correction button');
  assert.deepEqual(pageErrors, []);
});

test('Cyrillic on a Latin-only disc is transliterated all or nothing, in every tab', async () => {
  await freshPage();
  const file = discCopy('cyrillic.iso', discs.latin);
  const bytes = fs.readFileSync(file);
  await openWithPicker(file);
  await waitForDisc(file);
  // A Russian channel (a Latin set) with Ukrainian typed in it, then Russian in the English tab.
  await page.click('#locale-add');
  await dialog();
  await page.selectOption('#add-locale-lang', '9');
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  await typeInto('#f-album-title', 'Її пісні');
  await page.click('#locale-tabs button[data-locale="0"]');
  await typeInto('#track-list li[data-track="0"] .title', 'Старый Вечер');
  await page.click('#btn-save');
  await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden);
  const card = await dialog();
  assert.match(card.body, /These titles use Cyrillic/, card.body);
  const entries = await page.evaluate(() => [...document.querySelectorAll('#cyrillic-list li')].map((li) => li.textContent));
  assert.deepEqual(entries, ['Track 1 title: Старый Вечер', 'Album title [ru]: Її пісні']);
  await screenshot('cyrillic-card');
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#translit-unsupported');
  // Nothing converted, the Russian title included.
  assert.equal(await page.inputValue('#track-list li[data-track="0"] .title'), 'Старый Вечер');
  await closeDialog();
  await page.click('#locale-tabs button[data-locale="1"]');
  assert.equal(await page.inputValue('#f-album-title'), 'Її пісні');
  await typeInto('#f-album-title', 'Синий');
  await page.click('#locale-tabs button[data-locale="0"]');
  await page.click('#btn-save');
  await page.waitForSelector('#cyrillic-list');
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  assert.equal(await page.inputValue('#track-list li[data-track="0"] .title'), 'Stary Vecher');
  assert.deepEqual(fs.readFileSync(file), bytes, 'nothing written before the save');
  const result = await saveThroughReview();
  assert.match(result.title, /^Saved/, result.body);
  await closeDialog();
  const d = describeDisc(file);
  assert.equal(d.areas[0].tracks[0].text_by_locale.find((x) => x.locale === 0).title, 'Stary Vecher');
  assert.equal(d.master_text.find((m) => m.locale === 1).album_title, 'Siny');
  assert.deepEqual(pageErrors, []);
});

test('an ambiguous area channel is asked for, and the answer is what gets saved', async () => {
  await freshPage();
  const file = discCopy('ambiguous.iso', discs.ambiguous);
  await openWithPicker(file);
  await waitForDisc(file);
  const untouched = describeDisc(file).areas[0].tracks[0].text_by_locale.find((x) => x.locale === 0).title;
  await typeInto('#track-list li[data-track="0"] .title', 'Goetterdaemmerung');
  await page.click('#btn-save');
  await page.waitForSelector('#area-channel-options');
  const asked = await dialog();
  assert.equal(asked.title, 'Which channel should this be written to?');
  const options = await page.evaluate(() => [...document.querySelectorAll('#area-channel-options label')].map((l) => l.textContent.trim()));
  assert.deepEqual(options, ['de, RIS 506', 'de, ISO 646 IRV']);
  assert.ok(await page.isChecked('#area-channel-options input[value="0"]'), 'the first channel is preselected');
  await screenshot('area-channel-question');
  await page.check('#area-channel-options input[value="1"]');
  await page.click('#modal-foot .btn-primary');
  const result = await reviewThenApply();
  assert.match(result.title, /^Saved/, result.body);
  await closeDialog();
  const text = describeDisc(file).areas[0].tracks[0].text_by_locale;
  assert.equal(text.find((x) => x.locale === 1).title, 'Goetterdaemmerung');
  assert.equal(text.find((x) => x.locale === 0).title, untouched);
  // The answer is remembered: the next save of the disc asks nothing.
  await typeInto('#track-list li[data-track="1"] .title', 'Rheingold');
  const again = await saveThroughReview();
  assert.match(again.title, /^Saved/, again.body);
  await closeDialog();
  assert.equal(describeDisc(file).areas[0].tracks[1].text_by_locale.find((x) => x.locale === 1).title, 'Rheingold');
  assert.deepEqual(pageErrors, []);
});

async function addLanguage(value, charSet) {
  await page.click('#locale-add');
  await dialog();
  await page.selectOption('#add-locale-lang', value);
  if (charSet) {
    await page.click('#add-locale-adv summary');
    await page.selectOption('#add-locale-cs', charSet);
  }
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
}

test('with a language added, the boxes and the review name the area channel the save writes, and its old value', async () => {
  const titlesOf = (file) => Object.fromEntries(describeDisc(file).areas[0].tracks[0].text_by_locale.map((x) => [x.locale, x.title]));
  const rows = [
    {
      name: 'ambiguous disc, typed under the old tab',
      disc: discs.ambiguous,
      add: ['1', 'Iso646'],
      tab: 0,
      channel: 0,
      line: (old) => `Title · de - RIS 506 · track 01: ${old} → Ｇｏｅｔｔｅｒ`,
      after: { 0: 'Ｇｏｅｔｔｅｒ', 1: 'Lateinisch' },
    },
    {
      name: 'ambiguous disc, typed under the new tab',
      disc: discs.ambiguous,
      add: ['1', 'Iso646'],
      tab: 1,
      channel: 1,
      line: (old) => `Title · de - ISO 646 IRV · track 01: ${old} → Goetter`,
      after: { 1: 'Goetter' },
    },
    {
      name: 'a disc whose area carries a language the disc does not',
      disc: discs.foreignArea,
      add: ['2'],
      tab: 1,
      channel: 1,
      line: (old) => `Title · fr - ISO 8859-1 · track 01: ${old} → Goetter`,
      after: { 0: 'One', 1: 'Goetter' },
    },
  ];
  for (const row of rows) {
    await freshPage();
    const file = discCopy(`added-${rows.indexOf(row)}.iso`, row.disc);
    await openWithPicker(file);
    await waitForDisc(file);
    const before = titlesOf(file);
    await addLanguage(...row.add);
    await typeInto('#f-album-title', 'Neu');
    await page.click(`#locale-tabs button[data-locale="${row.tab}"]`);
    // The box shows what the save would overwrite, as the disc holds it.
    const old = before[row.channel];
    assert.ok(/^(Japanisch|Lateinisch|Un)/.test(old), `${row.name}: ${old}`);
    assert.equal(await page.inputValue('#track-list li[data-track="0"] .title'), old, row.name);
    await typeInto('#track-list li[data-track="0"] .title', 'Goetter');
    const items = await review();
    assert.ok(items.includes(row.line(old)), `${row.name}: ${items.join(' | ')}`);
    const result = await applyAndWaitForResult();
    assert.match(result.title, /^Saved/, `${row.name}: ${result.body}`);
    await closeDialog();
    assert.deepEqual(titlesOf(file), { ...before, ...row.after }, row.name);
  }
  assert.deepEqual(pageErrors, []);
});

test('Latin in a double-byte channel is reviewed as stored, and typing the same again is no change', async () => {
  await freshPage();
  const file = discCopy('stored-form.iso', discs.sampler);
  await openWithPicker(file);
  await waitForDisc(file);
  await page.click('#locale-tabs button[data-locale="1"]');
  await typeInto('#track-list li[data-track="0"] .title', 'Abc 12');
  const items = await review();
  assert.ok(items.some((i) => i.startsWith('Title') && i.endsWith('→ Ａｂｃ　１２')), items.join(' | '));
  const result = await applyAndWaitForResult();
  assert.match(result.title, /^Saved/, result.body);
  await closeDialog();
  const ja = describeDisc(file).locales.findIndex((l) => l.char_set === 'RisShiftJis');
  assert.equal(describeDisc(file).areas[0].tracks[0].text_by_locale.find((x) => x.locale === ja).title, 'Ａｂｃ　１２');
  await page.click('#locale-tabs button[data-locale="1"]');
  await typeInto('#track-list li[data-track="0"] .title', 'Abc 12');
  const now = await editorState();
  assert.equal(now.status, 'No changes');
  assert.equal(now.save, false);
  assert.equal(await page.evaluate(() => document.querySelector('#track-list li[data-track="0"] .title').classList.contains('modified')), false);
  assert.deepEqual(pageErrors, []);
});

test('removing a channel asks first and names what is lost; the other tabs keep their typed text', async () => {
  await freshPage();
  const file = discCopy('remove-ja.iso', discs.sampler);
  const bytes = fs.readFileSync(file);
  await openWithPicker(file);
  await waitForDisc(file);
  // A queued addition with text typed in it, after the two channels of the disc.
  await page.click('#locale-add');
  await dialog();
  await page.selectOption('#add-locale-lang', '1');
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  await typeInto('#f-album-title', 'Deutsches Album');
  await page.click('#locale-tabs button[data-locale="1"]');
  await page.click('#locale-remove');
  const asked = await dialog();
  assert.equal(asked.title, 'Remove language');
  const lost = await page.evaluate(() => [...document.querySelectorAll('#locale-remove-lost li')].map((li) => li.textContent));
  assert.ok(lost.includes('Album title: 音楽'), lost.join(' | '));
  await screenshot('channel-remove');
  // Cancel keeps everything.
  await page.click('#modal-foot button.btn-default');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  assert.equal((await tabLabels()).length, 3);
  await page.click('#locale-remove');
  await dialog();
  await page.click('#modal-foot .btn-danger');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  assert.deepEqual(await tabLabels(), ['en - ISO 8859-1', 'de - ISO 8859-1']);
  await page.click('#locale-tabs button[data-locale="1"]');
  assert.equal(await page.inputValue('#f-album-title'), 'Deutsches Album');
  const plan = await page.evaluate(() => collectPlan().edits.filter((e) => e.op !== 'EnsureAreaTextChannels'));
  assert.deepEqual(plan, [
    { op: 'AddLocale', language: 'de', char_set: 'Iso8859_1' },
    { op: 'SetMasterTextField', field: 'AlbumTitle', value: 'Deutsches Album', locale: 2 },
    { op: 'RemoveLocale', locale: 1 },
  ]);
  // The last tab of an area cannot go: with "de" removed too, "en" is alone.
  await page.click('#locale-remove');
  await dialog();
  await page.click('#modal-foot .btn-danger');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  assert.equal(await page.getAttribute('#locale-remove', 'title'), 'The last remaining language cannot be removed');
  assert.deepEqual(fs.readFileSync(file), bytes, 'nothing is written before a save');
  // The removal saves: its review is not refused, and the disc reads back
  // with the one channel left and its text as it was.
  const before = describeDisc(file);
  const result = await saveThroughReview();
  await screenshot('channel-removed');
  assert.match(result.title, /^Saved/, result.body);
  await closeDialog();
  const after = describeDisc(file);
  assert.deepEqual(after.locales.map((l) => [l.language, l.char_set]), [['en', 'Iso8859_1']]);
  assert.deepEqual(after.master_text.map((m) => m.locale), [0]);
  assert.equal(after.master_text[0].album_title, before.master_text.find((m) => m.locale === 0).album_title);
  for (const area of after.areas) {
    for (const track of area.tracks) assert.deepEqual(track.text_by_locale.map((x) => x.locale), [0]);
  }
  assert.deepEqual(pageErrors, []);
});

// The review's lines of the open dialog.
function reviewLines() {
  return page.evaluate(() => [...document.querySelectorAll('.review-list li')].map((li) => li.textContent));
}

// Save pressed; the first dialog that follows once nothing is busy.
async function saveAndSee() {
  await page.click('#btn-save');
  await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden, null, { timeout: 120000 });
  return dialog();
}

test('a typographic character typed just before another area is shown is replaced before the save judges it', async () => {
  await freshPage();
  const file = discCopy('typographic.iso', discs.sampler);
  await openWithPicker(file);
  await waitForDisc(file);
  // Typed and left at once: the area switched and Save pressed well inside
  // the check's 300 ms.
  await page.fill('#track-list li[data-track="1"] .title', 'Wait\u2026for it \u2013 now');
  await page.click('#area-tabs button[data-area="1"]');
  const d = await saveAndSee();
  assert.equal(d.title, 'Review changes', d.body);
  assert.ok((await reviewLines()).some((l) => l.endsWith('→ Wait...for it - now')), (await reviewLines()).join('\n'));
  const result = await applyAndWaitForResult();
  assert.match(result.title, /^Saved/, result.body);
  await closeDialog();
  const after = describeDisc(file);
  assert.equal(after.locales.length, 2, 'no channel was made');
  const title = after.areas[0].tracks[1].text_by_locale.find((x) => x.locale === 0).title;
  assert.equal(title, 'Wait...for it - now');
  assert.deepEqual(pageErrors, []);
});

test('Latin text under the Japanese tab goes to the tab whose set holds it, named on the card before it is pressed', async () => {
  await freshPage();
  const file = discCopy('latin-under-ja.iso', discs.bilingual);
  await openWithPicker(file);
  await waitForDisc(file);
  const before = describeDisc(file);
  await page.click('#locale-tabs button[data-locale="1"]');
  await page.fill('#f-album-title', 'Caf\u00e9 Tokyo');
  const card = async () => {
    const d = await saveAndSee();
    await page.waitForSelector('#cs-card-remedy');
    return d;
  };
  const d = await card();
  assert.equal(d.title, 'Cannot save', d.body);
  assert.equal(await page.textContent('#cs-card-remedy'), 'Your text moves to the tab en - ISO 8859-1, whose set holds it; the program has checked that the save then goes through.');
  const buttons = () => page.evaluate(() => [...document.querySelectorAll('#modal-foot button')].map((b) => b.textContent));
  assert.deepEqual(await buttons(), ['Cancel', 'Choose a different encoding', 'Move the text to en - ISO 8859-1']);
  await screenshot('charset-card-moves');
  await page.click('#modal-foot button');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  await switchTo('ru');
  await card();
  assert.equal(await page.textContent('#cs-card-remedy'), 'Ваш текст перейдёт во вкладку en - ISO 8859-1, кодировка которой его вмещает; программа проверила, что тогда сохранение пройдёт.');
  await screenshot('charset-card-moves-ru');
  await page.click('#modal-foot button');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  await switchTo('en');
  await card();
  await page.click('#modal-foot .btn-primary');
  const result = await reviewThenApply();
  assert.match(result.title, /^Saved/, result.body);
  await closeDialog();
  const after = describeDisc(file);
  assert.deepEqual(after.locales.map((l) => [l.language, l.char_set]), before.locales.map((l) => [l.language, l.char_set]), 'no channel was made');
  assert.equal(after.master_text.find((m) => m.locale === 0).album_title, 'Caf\u00e9 Tokyo');
  assert.equal(after.master_text.find((m) => m.locale === 1).album_title, before.master_text.find((m) => m.locale === 1).album_title);
  assert.deepEqual(pageErrors, []);
});

// With no tab whose set holds the Latin text, the set of the Japanese tab
// says nothing of the text's language: the card asks for it.
test('Latin text under the Japanese tab with no tab whose set holds it asks the language, in both languages', async () => {
  await freshPage();
  const file = discCopy('ask-language.iso', discs.latin);
  await openWithPicker(file);
  await waitForDisc(file);
  await page.click('#locale-add');
  await dialog();
  await page.selectOption('#add-locale-lang', '5');
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  assert.deepEqual(await tabLabels(), ['en - ISO 646 IRV', 'ja - RIS 506']);
  await typeInto('#f-album-title', 'Caf\u00e9 Tokyo');
  const buttons = () => page.evaluate(() => [...document.querySelectorAll('#modal-foot button')].map((b) => b.textContent));
  const rows = [
    ['en', 'The tab ja - RIS 506 writes in a double-byte set, which says nothing of the language of Latin text, and no tab writes in ISO 8859-1. Choose the language this text is in; a channel of that language in ISO 8859-1 is then added.', ['Cancel', 'Choose the language']],
    ['ru', 'Вкладка ja - RIS 506 пишет в двухбайтовой кодировке, которая ничего не говорит о языке латинского текста, и ни одна вкладка не пишет в кодировке ISO 8859-1. Выберите язык этого текста; затем добавится канал этого языка в кодировке ISO 8859-1.', ['Отмена', 'Выбрать язык']],
  ];
  for (const [lang, line, labels] of rows) {
    if (lang !== 'en') await switchTo(lang);
    const d = await saveAndSee();
    assert.equal(d.title, lang === 'en' ? 'Cannot save' : 'Сохранить нельзя', d.body);
    assert.equal(await page.textContent('#cs-card-line'), `\u26a0 ${line}`);
    assert.deepEqual(await buttons(), labels);
    await screenshot(`charset-card-ask-language-${lang}`);
    await closeDialog();
  }
  await switchTo('en');
  // The button opens the new-language dialog on the set the text needs.
  await saveAndSee();
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#add-locale-lang');
  assert.equal(await page.inputValue('#add-locale-cs'), 'Iso8859_1');
  await closeDialog();
  assert.deepEqual(pageErrors, []);
});

test('a staged set change of a two-byte channel is taken back in the same dialog', async () => {
  await freshPage();
  const file = discCopy('ja-back.iso', discs.bilingual);
  await openWithPicker(file);
  await waitForDisc(file);
  await page.click('#locale-tabs button[data-locale="1"]');
  const change = async (set) => {
    await page.click('#locale-change');
    await dialog();
    await page.click('#change-locale-adv summary');
    const offered = await page.evaluate(() => [...document.querySelectorAll('#change-locale-cs option')].map((o) => o.value));
    await page.selectOption('#change-locale-cs', set);
    return offered;
  };
  await change('Iso646');
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  assert.equal((await tabLabels())[1], 'ja - ISO 646 IRV');
  assert.equal(await page.isDisabled('#btn-save'), false);
  await switchTo('ru');
  await change('RisShiftJis');
  await screenshot('change-locale-back-ru');
  await page.click('#modal-foot button');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  await switchTo('en');
  const offered = await change('RisShiftJis');
  assert.deepEqual(offered, ['Iso646', 'Iso8859_1', 'Iso8859_1Esc', 'RisShiftJis']);
  await screenshot('change-locale-back');
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  assert.equal((await tabLabels())[1], 'ja - RIS 506');
  assert.equal(await page.isDisabled('#btn-save'), true, 'nothing is left to save');
  assert.deepEqual(pageErrors, []);
});

test('a language left with no text in an area is named, with the area, in both languages', async () => {
  for (const [lang, want] of [
    ['en', /Stereo area: this would leave its text language de with no title/],
    ['ru', /Область «Стерео»: после этого у её языка текста de не останется/],
  ]) {
    await freshPage();
    const file = discCopy(`stranded-${lang}.iso`, discs.narrowArea);
    await openWithPicker(file);
    await waitForDisc(file);
    if (lang !== 'en') await switchTo(lang);
    await page.click('#locale-add');
    await dialog();
    await page.selectOption('#add-locale-lang', '2');
    await page.click('#modal-foot .btn-primary');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    await page.fill('#f-album-title', 'Album');
    await page.fill('#track-list li[data-track="0"] .title', 'Titre');
    const bytes = fs.readFileSync(file);
    const d = await saveAndSee();
    assert.match(d.body, want, d.body);
    await screenshot(`stranded-channel-${lang}`);
    await closeDialog();
    assert.deepEqual(fs.readFileSync(file), bytes, 'nothing is written');
    if (lang !== 'en') await switchTo('en');
  }
  assert.deepEqual(pageErrors, []);
});

test('bringing a disc to standard with an album title typed leaves no area declaring a language with no text', async () => {
  await freshPage();
  const file = discCopy('normalized-typed.iso', path.join(discs.dir, 'untexted.iso'));
  await openWithPicker(file);
  await waitForDisc(file);
  await page.fill('#f-album-title', 'Album');
  const d = await saveAndSee();
  assert.equal(d.title, 'Cannot save', d.body);
  assert.equal(await page.textContent('#modal-foot .btn-primary'), 'Bring disc to standard');
  await page.click('#modal-foot .btn-primary');
  const result = await reviewThenApply();
  assert.match(result.title, /^Saved/, result.body);
  assert.doesNotMatch(result.body, /area_used_channel_has_item/, result.body);
  await closeDialog();
  const after = describeDisc(file);
  assert.deepEqual(after.locales.map((l) => [l.language, l.char_set]), [['en', 'Iso8859_1']]);
  assert.equal(after.master_text.find((m) => m.locale === 0).album_title, 'Album');
  // As the command line's --normalize leaves them: no area declares a language.
  assert.deepEqual(after.areas.map((a) => a.locales), after.areas.map(() => []));
  assert.deepEqual(pageErrors, []);
});
