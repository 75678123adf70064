'use strict';
// What the page keeps and what it says, in headless Chromium against
// orvisk-serve: the card a refused save offers for each typed text, the
// settings shown only once read and saved with only what was changed, and a
// damaged settings file said at start and named where it is kept, in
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
// settings in it (and `more` of them) is.
async function freshPage(language, more = {}) {
  writeSettings(home.configDir, { language, ...more });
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

// The page's read of the settings held until `release()`; `getSettings`
// is the route to take away afterwards.
async function holdSettingsRead() {
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  const getSettings = (url) => url.searchParams.get('name') === 'get_settings';
  await page.route(getSettings, async (route) => {
    await held;
    await route.continue();
  });
  return { release, getSettings };
}

test('Settings pressed before the settings are read opens once they are, and Save keeps what was not changed', async () => {
  writeSettings(home.configDir, { discogsToken: 'my-token', checkUpdates: false, trackFileMask: ' %track% %title% ' });
  const { release, getSettings } = await holdSettingsRead();
  try {
    await page.goto(pageUrl);
    await page.waitForFunction(() => typeof started !== 'undefined');
    await page.click('#btn-settings');
    assert.equal(await page.evaluate(() => document.getElementById('modal-scrim').hidden), true, 'no dialog before the settings are read');
    release();
    await page.waitForSelector('#settings-token');
    assert.equal(await page.inputValue('#settings-token'), 'my-token');
    assert.equal(await page.isChecked('#settings-check-updates'), false);
    await screenshot('settings-once-read');
    await page.click('#settings-block-mismatch');
    await page.click('#modal-foot button.btn-primary');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(home.configDir, 'settings.json'), 'utf8')), {
      discogsToken: 'my-token',
      blockTrackMismatch: false,
      language: 'en',
      checkUpdates: false,
      albumFolderMask: '',
      trackFileMask: ' %track% %title% ',
      editMasterFileMask: '',
      replaceUnsupportedChars: true,
    });
  } finally {
    await page.unroute(getSettings);
  }
  assert.deepEqual(pageErrors, []);
});

test('a damaged settings file is said at start, keeps the update check off, and its kept copy is named', async () => {
  // The page this starts from checks for no update either: a check of its
  // own that reached the site late would be counted against the damaged file.
  await freshPage('en', { checkUpdates: false });
  const file = path.join(home.configDir, 'settings.json');
  const typo = '{"discogsToken": "tok", "checkUpdates": false,}';
  site.version = '9.0.0';
  site.requests.length = 0;
  const rows = [
    // [language, how the file gets replaced, the kept-copy dialog's title and sentence]
    ['en', 'save', 'Settings', /^The settings were saved\. The damaged settings file is kept as (.+)\.$/],
    ['ru', 'switch', 'Настройки', /^Настройки сохранены\. Повреждённый файл настроек сохранён как (.+)\.$/],
  ];
  for (const [language, how, keptTitle, keptSentence] of rows) {
    fs.mkdirSync(home.configDir, { recursive: true });
    fs.writeFileSync(file, typo);
    await page.goto(pageUrl);
    await page.waitForFunction(() => typeof started !== 'undefined');
    await page.evaluate(() => started);
    const notice = await shownDialog();
    assert.equal(notice.title, 'The settings file is damaged');
    assert.equal(
      notice.body,
      `The settings file ${file} could not be read: JSON syntax error at byte ${typo.length}. Until you save the settings, the program uses the default ones, ` +
        'with the update check off, and leaves the file as it is; saving keeps it under another name beside the new one.',
    );
    if (language === 'en') await screenshot('settings-damaged');
    await page.evaluate(() => checkForUpdate());
    assert.deepEqual(site.requests, [], 'no update check');
    assert.equal(await page.isHidden('#update-link'), true);
    await page.click('#modal-foot button');
    await page.click('#btn-settings');
    await page.waitForSelector('#settings-token');
    assert.equal(await page.isChecked('#settings-check-updates'), false);
    assert.equal(fs.readFileSync(file, 'utf8'), typo, 'the file stays until the settings are saved');
    if (how === 'save') {
      await page.click('#modal-foot button.btn-primary');
    } else {
      // The settings stay shown in the new language; the kept copy is named
      // once they are closed, not in their place.
      const saved = page.waitForResponse((r) => new URL(r.url()).searchParams.get('name') === 'save_settings');
      await page.click(`.lang-btn[data-lang="${language}"]`);
      await page.waitForFunction((code) => document.querySelector('.lang-btn.active')?.getAttribute('data-lang') === code, language);
      await saved;
      const still = await shownDialog();
      assert.equal(still.title, keptTitle, 'the settings, not the notice, after the switch');
      assert.equal(await page.isVisible('#settings-token'), true);
      assert.equal(await page.isVisible('#settings-kept'), false);
      await page.click('#modal-x');
    }
    await page.waitForSelector('#settings-kept');
    const kept = await shownDialog();
    assert.equal(kept.title, keptTitle);
    const copy = keptSentence.exec(kept.body);
    assert.ok(copy, kept.body);
    assert.equal(path.dirname(copy[1]), home.configDir);
    assert.equal(fs.readFileSync(copy[1], 'utf8'), typo);
    assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).checkUpdates, false);
    await screenshot(`settings-damaged-kept-${language}`);
    fs.rmSync(home.configDir, { recursive: true, force: true });
  }
  assert.deepEqual(pageErrors, []);
});

// A dialog already open as the settings arrive keeps its place; the notice
// of the damaged file waits for it to close instead of being lost.
test('the damaged-settings notice waits for a dialog open as the settings arrive at start', async () => {
  await freshPage('en', { checkUpdates: false });
  const file = path.join(home.configDir, 'settings.json');
  fs.writeFileSync(file, '{"checkUpdates": false,}');
  const { release, getSettings } = await holdSettingsRead();
  try {
    await page.goto(pageUrl);
    await page.waitForFunction(() => typeof started !== 'undefined');
    await page.click('#btn-about');
    assert.equal((await shownDialog()).title, 'About Orvisk');
    release();
    await page.evaluate(() => started);
    assert.equal((await shownDialog()).title, 'About Orvisk', 'the open dialog stays');
    await page.click('#modal-x');
    await page.waitForSelector('#settings-damaged');
    const notice = await shownDialog();
    assert.equal(notice.title, 'The settings file is damaged');
    assert.match(notice.body, /^The settings file .+ could not be read: JSON syntax error at byte \d+\./);
    await page.click('#modal-foot button');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  } finally {
    await page.unroute(getSettings);
    fs.rmSync(home.configDir, { recursive: true, force: true });
  }
  assert.deepEqual(pageErrors, []);
});

test('the sentences of a card, a cut-short file and the image check say what is so', async () => {
  const rows = [
    {
      language: 'en',
      card: 'These titles need a text channel in RIS 506 (Japanese - kana present). The right channel can be created and your text moved into it - the disc is backed up first.',
      couldNotOpen: 'Could not open ISO',
      cutShort: 'This ISO is incomplete or damaged - it ends before the disc structures the reader needs. It may be a partial download or a corrupted copy.',
      verify: 'Image check',
      undecidedHead: 'What was left unchecked:',
    },
    {
      language: 'ru',
      card: 'Этим названиям нужен текстовый канал в кодировке RIS 506 (Японский - есть кана). Нужный канал можно создать и перенести в него ваш текст - сначала делается резервная копия диска.',
      couldNotOpen: 'Не удалось открыть ISO',
      cutShort: 'Этот ISO неполон или повреждён - он кончается раньше, чем нужные для чтения структуры диска. Возможно, он недокачан или это испорченная копия.',
      verify: 'Проверка образа',
      undecidedHead: 'Что осталось непроверенным:',
    },
  ];
  for (const row of rows) {
    await freshPage(row.language);
    // A file that ends before the Master TOC may be a partial download.
    for (const [name, bytes] of [['empty', Buffer.alloc(0)], ['cut', Buffer.alloc(300 * 2048)]]) {
      const cut = path.join(home.root, `${name}-${row.language}.iso`);
      fs.writeFileSync(cut, bytes);
      await hook('pick', { answers: [{ path: cut }] });
      await page.click('#btn-open');
      const refused = await shownDialog();
      assert.equal(refused.title, row.couldNotOpen, name);
      assert.equal(refused.body, row.cutShort, name);
      assert.doesNotMatch(refused.body, /Blu-ray/, name);
      if (name === 'cut') await screenshot(`cut-short-${row.language}`);
      await page.click('#modal-foot button');
      await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    }

    // The checks left unchecked are listed under one sentence, each by its detail.
    await open(discCopy(`verify-${row.language}.iso`, discs.sampler));
    await page.click('#btn-verify');
    const checked = await shownDialog();
    assert.equal(checked.title, row.verify);
    const items = await page.evaluate((head) => {
      const h = [...document.querySelectorAll('#modal-body h4')].find((n) => n.textContent === head);
      return h ? [...h.nextElementSibling.querySelectorAll('li')].map((li) => li.textContent) : null;
    }, row.undecidedHead);
    assert.ok(items && items.length > 1, JSON.stringify(items));
    for (const item of items) assert.match(item, /^[a-z0-9_]+(\.[a-z0-9_]+)+: /, item);
    await screenshot(`verify-undecided-${row.language}`);
    await page.click('#modal-foot button:last-child');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });

    // The card that creates a channel says what backup is made.
    const file = discCopy(`kana-${row.language}.iso`, discs.latin);
    await open(file);
    await page.fill('#track-list li[data-track="0"] .title', 'ひかり');
    await page.click('#btn-save');
    await page.waitForSelector('#cs-card-line');
    assert.equal(await page.textContent('#cs-card-line'), row.card);
    await screenshot(`kana-card-${row.language}`);
    await page.click('#modal-foot button');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    // The title as the disc has it: nothing typed is left to ask about.
    await page.fill('#track-list li[data-track="0"] .title', 'Overture');
  }
  assert.deepEqual(pageErrors, []);
});

test('a track title table that cannot be read is said at open, its boxes take no typing, the album title still saves', async () => {
  const rows = [
    {
      language: 'en',
      note: 'This disc has a track title table, but the program cannot read it, so track titles cannot be edited. The album, disc and catalog text and the date can be edited.',
    },
    {
      language: 'ru',
      note: 'На этом диске есть таблица названий треков, но программа не может её прочитать, поэтому названия треков править нельзя. Тексты альбома и диска, каталожный номер и дату править можно.',
    },
  ];
  // The note, and the track text boxes and fill buttons of the area shown, as
  // the page shows them.
  const shownArea = () =>
    page.evaluate(() => {
      const note = document.getElementById('track-text-unreadable');
      // The track text boxes: the ISRC (kept outside the table) takes typing.
      const boxes = [...document.querySelectorAll('#track-list input.title, #track-list input.track-field')];
      const fills = [...document.querySelectorAll('#track-list .fill-row')].filter((r) => r.querySelector('input.track-field')).map((r) => r.querySelector('button.fill-all'));
      return {
        note: note.hidden ? null : note.textContent,
        boxes: boxes.length,
        open: boxes.filter((b) => !b.disabled).length,
        fills: fills.filter((b) => !b.disabled).length,
      };
    });
  for (const row of rows) {
    await freshPage(row.language);
    const file = discCopy(`unreadable-titles-${row.language}.iso`, discs.unreadableTitles);
    await open(file);
    // The spoiled table is the first area's, the area shown first.
    assert.equal(await page.evaluate(() => activeArea()), 0);
    const spoiled = await shownArea();
    assert.equal(spoiled.note, row.note);
    assert.ok(spoiled.boxes > 0);
    assert.equal(spoiled.open, 0);
    assert.equal(spoiled.fills, 0);
    await page.evaluate(() => document.getElementById('track-text-unreadable').scrollIntoView());
    await screenshot(`unreadable-titles-${row.language}`);
    // The other area's table is whole: its titles take typing.
    await page.click('#area-tabs button[data-area="1"]');
    await page.waitForFunction(() => activeArea() === 1);
    const whole = await shownArea();
    assert.equal(whole.note, null);
    assert.equal(whole.open, whole.boxes);
    await page.click('#area-tabs button[data-area="0"]');
    await page.waitForFunction(() => activeArea() === 0 && !document.getElementById('track-text-unreadable').hidden);

    // What the sentence says can be edited is saved.
    const title = `Readable ${row.language}`;
    await page.fill('#f-album-title', title);
    await page.click('#btn-save');
    await shownDialog();
    await page.click('#modal-foot .btn-primary');
    await page.waitForFunction(
      (p) => !document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden && document.getElementById('status').textContent === p,
      await page.evaluate(() => t('footer.noChanges')),
    );
    assert.equal(describeDisc(file).master_text[0].album_title, title);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  }
  assert.deepEqual(pageErrors, []);
});
