'use strict';
// What the page keeps and what it says, in headless Chromium against
// orvisk-serve: the card a refused save offers for each typed text, in
// English and Russian.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { required, writeSettings, updateSite, artifactsDir, startPageSuite, endPageSuite, testHook } = require('./support.js');

let home;
let discs;
let suite;
let pageUrl;
let base;
let page;
let site; // the project's web site on loopback
const pageErrors = [];

const hook = (name, body) => testHook(base, name, body);

// The page and the back end in `language`, as a window started with
// settings in it is.
async function freshPage(language) {
  writeSettings(home.configDir, { language });
  await page.goto(pageUrl);
  await page.waitForFunction(() => typeof started !== 'undefined');
  await page.evaluate(() => started);
  await page.evaluate((l) => invoke('save_settings', { cfg: { language: l } }), language);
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

// The dialog once it is shown and no work runs under it.
async function shownDialog() {
  await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden);
  return page.evaluate(() => ({
    title: document.getElementById('modal-title').textContent,
    body: document.getElementById('modal-body').textContent,
    buttons: [...document.querySelectorAll('#modal-foot button')].map((b) => b.textContent),
  }));
}

function screenshot(name) {
  return page.screenshot({ path: path.join(artifactsDir(), `chromium-sayings-${name}.png`) });
}

function describeDisc(file) {
  return JSON.parse(execFileSync(required('ORVISK_CLI'), ['describe', '--json', file], { env: home.env, encoding: 'utf8' }));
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

test('a Cyrillic title beside an accented Latin one gets the Cyrillic card, whose transliteration saves both', async () => {
  const rows = [
    ['en', 'Cannot save', /These titles use Cyrillic/, ['Cancel', 'Transliterate to Latin'], 'Track 1 title: Зимняя ночь'],
    ['ru', 'Сохранить нельзя', /В этих названиях кириллица/, ['Отмена', 'Перевести в латиницу'], 'Название трека 1: Зимняя ночь'],
  ];
  for (const [language, title, sentence, buttons, entry] of rows) {
    await freshPage(language);
    const file = discCopy(`sommar-${language}.iso`, path.join(discs.dir, 'latin1.iso'));
    await open(file);
    await page.fill('#f-album-title', 'Sommar (Nyutgåva 2024)');
    await page.fill('#track-list li[data-track="0"] .title', 'Зимняя ночь');
    await page.click('#btn-save');
    const card = await shownDialog();
    assert.equal(card.title, title, language);
    assert.match(card.body, sentence, card.body);
    assert.deepEqual(card.buttons, buttons, language);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#cyrillic-list li')].map((li) => li.textContent)), [entry]);
    await screenshot(`cyrillic-beside-latin1-${language}`);
    if (language !== 'en') continue;

    await page.click('#modal-foot .btn-primary');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    const romanised = await page.inputValue('#track-list li[data-track="0"] .title');
    assert.match(romanised, /^Zimn/);
    assert.equal(await page.inputValue('#f-album-title'), 'Sommar (Nyutgåva 2024)');
    await page.click('#btn-save');
    const review = await shownDialog();
    assert.equal(review.title, 'Review changes', review.body);
    await page.click('#modal-foot .btn-primary');
    await page.waitForFunction(() => /Saved/.test(document.getElementById('modal-title').textContent), null, { timeout: 120000 });
    const d = describeDisc(file);
    assert.equal(d.master_text[0].album_title, 'Sommar (Nyutgåva 2024)');
    assert.equal(d.areas[0].tracks[0].text_by_locale[0].title, romanised);
  }
  assert.deepEqual(pageErrors, []);
});
