'use strict';
// The lookup bar in headless Chromium against orvisk-serve, whose online
// requests go to the local stand-in of both services (tests/net/standin.py):
// search, fetch, the review of a two-disc release and its areas, the apply
// into the editor and its save, the text channel offered for Japanese texts,
// the cover download and its consent, release text shown as text, Discogs refusing the token, and where the token goes.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { required, writeSettings, request, artifactsDir, startPageSuite, endPageSuite, DISCOGS_TOKEN, discogsTrack: track, discogsRelease: release, startServicesStandIn } = require('./support.js');

const TOKEN = DISCOGS_TOKEN;
const MARKUP_RELEASE = "<img src=x onerror=document.title='pwned'>";
// A real 48 x 48 picture, so that the cover box shows one.
const JPEG = Buffer.from(
  '/9j/4AAQSkZJRgABAgAAAQABAAD//gAQTGF2YzU5LjM3LjEwMAD/2wBDAAgQEBMQExYWFhYWFhoYGhsbGxoaGhobGxsdHR0iIiId' +
  'HR0bGx0dICAiIiUmJSMjIiMmJigoKDAwLi44ODpFRVP/xABxAAEBAQAAAAAAAAAAAAAAAAAABQQBAQEBAAAAAAAAAAAAAAAAAAUG' +
  'BxAAAgACCwEAAAAAAAAAAAAAABEDFKKCgUJBMeEEwRMhYhEAAgEDAQYHAQAAAAAAAAAAAgEDABExBIKiNFPxEgXRs1KyFdIU/8AA' +
  'EQgAMAAwAwEiAAIRAAMRAP/aAAwDAQACEQMRAD8AxgG2DB7X6ksHnaaNNMEAOSR9oja7s3l2wk3l1JABSEhFXbwutYgWpP7o6iT+' +
  '6OoJ9voeduSfikP4tR7N4fOooNsaD1L1t4LK0xDcMwTgpI33CV7OzWHbDSeVR5gUZMSVmsrpQtbO/V5Ipa2d+ryCeL8DNseoNIaL' +
  'iA2vi6tAAxKr+ou8uVuCKWt5crcEU23wjgYdv1CqA1vEHs/FUNsGN1PxtYrKwxAbmhCcHHIu4StdXaw75TTyqPAyjJELs1h9atTn' +
  'xS0E58UtCKAT6jQ8nfk/dIf26j37o+VbY0btXiTxedhiAG4YQgBRxrtEb2V28u+W28ujzMpCZE7t5fSv/9k=',
  'base64',
);
const SEARCH = '/database/search?type=release&per_page=25';
const JAPANESE_ALBUM = 'ひかりの音楽';
// A title a right-to-left override would show as "Kind of Blue txt.iso".
const CONTROL_TITLE = 'Kind of Blue \u202Eosi.txt';
const JAPANESE_ARTIST = 'やまだ はなこ';
// The same release's other texts: a C1 control, DEL and direction controls.
const CONTROL_FORMAT = 'CD\u009B2J';
const CONTROL_CATNO = 'OTHER\u2067-8';
const CONTROL_COUNTRY = 'Ja\u007Fpan';
const CONTROL_ARTIST = 'The \u0085Ensemble \u202Bmixed';
// What no text shown from outside may hold raw.
const RAW_CONTROLS = /[\u0000-\u0008\u000B-\u001F\u007F-\u009F\u202A-\u202E\u2066-\u2069]/;

let home;
let discs;
let standin;
let suite;
let pageUrl;
let page;
const pageErrors = [];

function routes(dir) {
  const hit = (id, title, format, catno) => ({ id, title, year: '2004', catno, format: [format], country: 'Japan', thumb: '' });
  const twoDiscs = release(
    4242,
    'Imported Album',
    [
      track('1-1', 'Overture', { extraartists: [{ name: 'Cora Composer', role: 'Composed By' }] }),
      track('1-2', 'Interlude In Zeros'),
      track('1-3', 'Grand Finale'),
      track('2-1', 'Encore One'),
      track('2-2', 'Encore Two'),
    ],
    'https://i.discogs.com/cover-4242.jpg',
  );
  const htmlCover = release(5151, 'Page Instead Of Picture', [track('1', 'Overture'), track('2', 'Interlude in Zeros'), track('3', 'Finale')], 'https://i.discogs.com/page.jpg');
  fs.writeFileSync(path.join(dir, 'cover.bin'), JPEG);
  const json = (p, body, host = 'api.discogs.com') => ({ host, path: p, status: 200, body: JSON.stringify(body) });
  return [
    json(`${SEARCH}&catno=ORV-0001&format=SACD`, {
      results: [hit(7, MARKUP_RELEASE, 'CD', 'OTHER-7'), hit(4242, 'Imported Album', 'SACD', 'ORV-0001'), { ...hit(8, CONTROL_TITLE, CONTROL_FORMAT, CONTROL_CATNO), country: CONTROL_COUNTRY }],
    }),
    json('/releases/8', {
      ...release(8, CONTROL_TITLE, [track('1', 'Overture'), track('2', 'Interlude In Zeros'), track('3', 'Grand Finale')], null),
      artists: [{ name: CONTROL_ARTIST, join: '' }],
      labels: [{ name: 'Label', catno: CONTROL_CATNO }],
      country: CONTROL_COUNTRY,
    }),
    json('/releases/4242', twoDiscs),
    json('/releases/5151', htmlCover),
    json('/releases/9191', release(9191, 'Other Songs', [track('1', 'Alpha'), track('2', 'Beta'), track('3', 'Gamma')], null)),
    json('/releases/6060', { ...release(6060, JAPANESE_ALBUM, [track('1', 'はじまりの歌'), track('2', 'なかほど'), track('3', 'おわりに')], null), artists: [{ name: JAPANESE_ARTIST, join: '' }] }),
    json('/releases/8080', {
      ...release(
        8080,
        'Songs of the Harbour',
        Array.from({ length: 8 }, (_, i) => track(String(i + 1), `Song ${i + 1}`, i === 0 ? { extraartists: [{ name: 'Zoë Composer', role: 'Composed By' }] } : {})),
        null,
      ),
      artists: [{ name: 'Hanako Yamada Quartet', join: '' }],
    }),
    json('/releases/8181', {
      ...release(8181, 'Harbour Lights', Array.from({ length: 8 }, (_, i) => track(String(i + 1), `Light ${i + 1}`)), null),
      artists: [{ name: 'Harbour Ensemble', join: '' }],
    }),
    json('/releases/7', { ...release(7, MARKUP_RELEASE, [track('1', MARKUP_RELEASE)], 'javascript:alert(1)'), artists: [{ name: MARKUP_RELEASE }] }),
    { host: 'api.discogs.com', path: '/releases/401401', status: 401, body: '{"message":"You must authenticate"}' },
    { host: 'i.discogs.com', path: '/cover-4242.jpg', status: 200, body_file: path.join(dir, 'cover.bin') },
    { host: 'i.discogs.com', path: '/page.jpg', status: 200, body: '<html><body>Not a picture</body></html>' },
    {
      host: 'musicbrainz.org',
      path: '/ws/2/release/?query=',
      prefix: true,
      status: 200,
      body: JSON.stringify({ releases: [{ id: 'mb-0001', title: 'From MusicBrainz', date: '2004', 'label-info': [], media: [{ format: 'Hybrid SACD' }], country: 'JP' }] }),
    },
  ];
}

// `shown`: the path as the page shows it, when that differs from the file's.
async function openDisc(file, shown = file) {
  const base = pageUrl.replace(/index\.html$/, '');
  const r = await request(`${base}test/pick`, { method: 'POST', body: JSON.stringify({ answers: [{ path: file }] }) });
  assert.equal(r.status, 200, r.body);
  await page.click('#btn-open');
  await page.waitForFunction(
    (p) => !document.getElementById('editor').hidden && document.getElementById('iso-path').textContent === p && document.getElementById('busy').hidden,
    shown,
  );
}

async function freshPage() {
  await page.goto(pageUrl);
  await page.waitForFunction(() => typeof started !== 'undefined');
  await page.evaluate(() => started);
}

async function dialog() {
  await page.waitForSelector('#modal-scrim:not([hidden])');
  await page.waitForFunction(() => document.getElementById('busy').hidden);
  return page.evaluate(() => ({
    title: document.getElementById('modal-title').textContent,
    body: document.getElementById('modal-body').textContent,
    buttons: [...document.querySelectorAll('#modal-foot button')].map((b) => b.textContent),
  }));
}

// Fetches a Discogs release by number or address with the Fetch button; the
// dialog that answers.
// The page's language switched, and the notice it shows closed.
async function switchTo(code) {
  await page.evaluate((c) => switchLanguage(c), code);
  await page.waitForSelector('#modal-scrim:not([hidden])');
  await page.click('#modal-foot button');
  await waitClosed();
  await page.waitForFunction((c) => document.documentElement.lang === c, code);
}

async function fetchRelease(release) {
  await page.fill('#discogs-url', release);
  await page.click('#btn-discogs-fetch');
  return dialog();
}

// The first disc of the two-disc release, which has a cover, applied.
async function applyFirstDiscWithCover() {
  await fetchRelease('4242');
  await page.click('.disc-buttons button[data-disc="1"]');
  await dialog();
  await clickButton('Apply');
  await waitClosed();
}

async function clickButton(label) {
  await page.click(`#modal-foot button:text-is("${label}")`);
}

async function waitClosed() {
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
}

// The page's language switched, and the notice that follows closed.
// Save, through the review, and the disc as `describe --json` reads it then.
async function saveAndDescribe(file) {
  await page.click('#btn-save');
  let d = await dialog();
  assert.equal(d.title, 'Review changes', d.body);
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => /Saved|failed|not checked|Cannot/.test(document.getElementById('modal-title').textContent) && !document.getElementById('modal-scrim').hidden, null, { timeout: 120000 });
  d = await dialog();
  assert.match(d.title, /^Saved/, d.body);
  return JSON.parse(execFileSync(required('ORVISK_CLI'), ['describe', '--json', file], { env: home.env, encoding: 'utf8' }));
}

function screenshot(name) {
  return page.screenshot({ path: path.join(artifactsDir(), `chromium-lookup-${name}.png`) });
}

function discCopy(name) {
  const file = path.join(home.root, name, 'disc.iso');
  fs.mkdirSync(path.dirname(file));
  fs.copyFileSync(discs.conformant, file);
  return file;
}

before(async () => {
  standin = await startServicesStandIn(routes);
  suite = await startPageSuite(standin.env, pageErrors, (h) => writeSettings(h.configDir, { discogsToken: TOKEN }));
  ({ home, discs, pageUrl, page } = suite);
});

after(async () => {
  await endPageSuite(suite);
  if (standin) standin.close();
});

test('find, pick a hit, pick a disc of a two-disc release and its areas, apply, save', async () => {
  await freshPage();
  const file = discCopy('apply');
  await openDisc(file);
  assert.equal(await page.isDisabled('#btn-discogs-cover'), true);
  await screenshot('bar');

  await page.click('#btn-discogs-search');
  let d = await dialog();
  assert.equal(d.title, 'Find on Discogs');
  const rows = await page.evaluate(() =>
    [...document.querySelectorAll('.hit-row')].map((r) => ({ id: r.dataset.hitId, title: r.querySelector('.hit-title').textContent, match: r.classList.contains('hit-match') })),
  );
  // The catalogue match first; the release titled with markup shows
  // literally, the one with a direction control with the control visible.
  assert.deepEqual(rows, [
    { id: '4242', title: 'Imported Albumcatalog match', match: true },
    { id: '7', title: MARKUP_RELEASE, match: false },
    { id: '8', title: 'Kind of Blue [U+202E]osi.txt', match: false },
  ]);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#modal-body img').length), 0);
  assert.notEqual(await page.title(), 'pwned');
  await screenshot('hits');

  await page.click('.hit-row[data-hit-id="4242"]');
  d = await dialog();
  assert.equal(d.title, 'Multi-disc release - pick a disc');
  // The area on screen holds three tracks; the two areas are not added together.
  assert.match(d.body, /Your ISO has 3 tracks\. Pick the disc to apply:/);
  assert.match(d.body, /A cover image is available/);
  assert.deepEqual(d.buttons, ['Back to results', 'Cancel']);
  const discButtons = await page.evaluate(() => [...document.querySelectorAll('.disc-buttons button')].map((b) => [b.textContent, b.disabled]));
  assert.deepEqual(discButtons, [
    ['Disc 1 - 3 tracks', false],
    ['Disc 2 - 2 tracks', false],
  ]);
  await screenshot('discs');
  // Back to the list and the same release again.
  await clickButton('Back to results');
  await page.waitForSelector('.hit-row[data-hit-id="4242"]');
  await page.click('.hit-row[data-hit-id="4242"]');
  await dialog();
  await page.click('.disc-buttons button[data-disc="1"]');
  d = await dialog();
  assert.equal(d.title, 'Apply Discogs data?');
  const areaRows = await page.evaluate(() => [...document.querySelectorAll('.import-area-row')].map((r) => [r.textContent.trim(), r.querySelector('input').checked]));
  assert.deepEqual(areaRows, [
    ['Stereo area: 3 of 3 tracks matched.', true],
    ['Multichannel area: 2 of 2 tracks matched.', true],
  ]);
  await screenshot('areas');
  await clickButton('Apply');
  await waitClosed();

  const applied = await page.evaluate(() => ({
    artist: document.getElementById('f-album-artist').value,
    album: document.getElementById('f-album-title').value,
    titles: [...document.querySelectorAll('#track-list input[data-key="title"]')].map((b) => b.value),
    composer: document.querySelector('#track-list input[data-track="0"][data-key="composer"]').value,
    field: document.getElementById('discogs-url').value,
    cover: !document.getElementById('btn-discogs-cover').disabled,
    status: document.getElementById('status').textContent,
    catalogs: [document.getElementById('f-cat-album').value, document.getElementById('f-cat-disc').value],
    date: ['f-date-y', 'f-date-m', 'f-date-d'].map((id) => document.getElementById(id).value),
  }));
  assert.deepEqual(applied, {
    catalogs: ['4988001234567', 'ORV-0001'],
    date: ['2004', '5', '6'],
    artist: 'The Lookup Ensemble',
    album: 'Imported Album',
    titles: ['Overture', 'Interlude In Zeros', 'Grand Finale'],
    composer: 'Cora Composer',
    field: 'https://www.discogs.com/release/4242',
    cover: true,
    status: applied.status,
  });
  assert.match(applied.status, /modified · not yet saved/);
  await screenshot('applied');

  // The save writes what was applied.
  const described = await saveAndDescribe(file);
  const text = JSON.stringify(described);
  for (const expected of ['Imported Album', 'The Lookup Ensemble', 'Interlude In Zeros', 'Grand Finale', 'Cora Composer', '4988001234567']) assert.ok(text.includes(expected), `${expected} in ${text.slice(0, 400)}`);
  assert.deepEqual(pageErrors, []);
});

test('a Japanese release applied to a Latin-only disc offers the RIS 506 channel, which then saves', async () => {
  await freshPage();
  const file = path.join(home.root, 'japanese', 'disc.iso');
  fs.mkdirSync(path.dirname(file));
  fs.copyFileSync(discs.latin, file);
  await openDisc(file);
  let d = await fetchRelease('6060');
  assert.equal(d.title, 'Apply Discogs data?');
  await clickButton('Apply');
  await page.waitForFunction(() => document.getElementById('modal-title').textContent === 'Text encoding' && !document.getElementById('modal-scrim').hidden);
  d = await dialog();
  assert.match(d.body, /^These titles need a text channel in RIS 506 \(/, d.body);
  assert.deepEqual(d.buttons, ['Cancel', 'Choose a different encoding', 'Create RIS 506 channel']);
  await screenshot('charset-offer');
  await clickButton('Create RIS 506 channel');
  await waitClosed();
  const tabs = await page.evaluate(() => [...document.querySelectorAll('#locale-tabs button[data-locale]')].map((b) => [b.textContent, b.classList.contains('active')]));
  assert.deepEqual(tabs.map(([label]) => label), ['en - ISO 646 IRV', 'ja - RIS 506']);
  assert.equal(await page.inputValue('#f-album-title'), JAPANESE_ALBUM);

  const described = await saveAndDescribe(file);
  assert.deepEqual(described.locales.map((l) => [l.language, l.char_set]), [['en', 'Iso646'], ['ja', 'RisShiftJis']]);
  // The Latin channel keeps its own texts; a space in a double-byte channel is stored as the ideographic space.
  assert.deepEqual(described.master_text.map((m) => [m.album_title, m.album_artist]), [
    ['Latin Only', 'The Test Kit Ensemble'],
    [JAPANESE_ALBUM, JAPANESE_ARTIST.replace(' ', '\u3000')],
  ]);
  assert.deepEqual(pageErrors, []);
});

test('a one-area release none of whose titles matches the disc says that no track is filled', async () => {
  await freshPage();
  const file = path.join(home.root, 'other', 'disc.iso');
  fs.mkdirSync(path.dirname(file));
  fs.copyFileSync(discs.swappedSet, file);
  await openDisc(file);
  const d = await fetchRelease('9191');
  assert.equal(d.title, 'Apply Discogs data?');
  assert.match(d.body, /3 tracks from Discogs\./);
  assert.equal(await page.textContent('#import-none-matched'), 'Stereo area: no track matched - the titles differ. This area will not be filled.');
  await screenshot('review-none-matched');
  await clickButton('Cancel');
  await waitClosed();
  // The same line in Russian.
  await switchTo('ru');
  await fetchRelease('9191');
  assert.equal(await page.textContent('#import-none-matched'), 'Стереообласть: ни один трек не совпал - названия различаются. Эта область заполнена не будет.');
  await screenshot('review-none-matched-ru');
  await page.click('#modal-foot button.btn-ghost');
  await waitClosed();
  await switchTo('en');
  assert.deepEqual(pageErrors, []);
});

// The Japanese tab on screen: the release, Latin with an accent, fills the
// English channel, whose titles it matches, and is held against the stereo
// area's eight tracks, not the disc's twenty-five.
test('a Latin release applied with the Japanese tab on screen fills the English channel it matches, and the save keeps both channels', async () => {
  await freshPage();
  const file = path.join(home.root, 'bilingual', 'disc.iso');
  fs.mkdirSync(path.dirname(file));
  fs.copyFileSync(discs.bilingual, file);
  await openDisc(file);
  await page.click('#locale-tabs button[data-locale="1"]');
  await page.waitForSelector('#locale-tabs button[data-locale="1"].active');
  let d = await fetchRelease('8080');
  assert.equal(d.title, 'Apply Discogs data?');
  const picker = await page.evaluate(() => ({
    chosen: document.getElementById('import-channel').selectedOptions[0].textContent,
    options: [...document.querySelectorAll('#import-channel option')].map((o) => o.textContent),
    areas: [...document.querySelectorAll('.import-channel-areas li')].map((li) => li.textContent),
    rows: [...document.querySelectorAll('.import-area-row')].map((r) => [r.textContent.trim(), r.querySelector('input').checked]),
  }));
  assert.deepEqual(picker, {
    chosen: 'en - ISO 8859-1',
    options: ['en - ISO 8859-1', 'ja - RIS 506'],
    areas: ['Stereo area: en - ISO 8859-1', 'Multichannel area: en - ISO 8859-1'],
    rows: [
      ['Stereo area: 8 of 8 tracks matched.', true],
      ['Multichannel area: no track matched - the titles differ, and so does the number of tracks (8 in the release, 17 in the area). This area will not be filled.', false],
    ],
  });
  assert.match(d.body, /The release fills the text channel/);
  assert.doesNotMatch(d.body, /this disc has/);
  await screenshot('channel-en');
  // Picking the Japanese channel names it, matches against its titles and
  // says it cannot hold the release.
  await page.selectOption('#import-channel', '1');
  await page.waitForFunction(() => document.querySelector('.import-channel-areas li').textContent === 'Stereo area: ja - RIS 506');
  d = await dialog();
  assert.match(d.body, /ja - RIS 506 cannot hold every character of this release/);
  assert.equal(await page.evaluate(() => document.querySelector('.import-area-row input').checked), false);
  await page.selectOption('#import-channel', '0');
  await page.waitForFunction(() => document.querySelector('.import-channel-areas li').textContent === 'Stereo area: en - ISO 8859-1');
  await clickButton('Apply');
  await waitClosed();
  const shown = await page.evaluate(() => ({
    tab: document.querySelector('#locale-tabs button.active').textContent,
    artist: document.getElementById('f-album-artist').value,
    album: document.getElementById('f-album-title').value,
    composer: document.querySelector('#track-list input[data-track="0"][data-key="composer"]').value,
  }));
  assert.deepEqual(shown, { tab: 'en - ISO 8859-1', artist: 'Hanako Yamada Quartet', album: 'Songs of the Harbour', composer: 'Zoë Composer' });

  const described = await saveAndDescribe(file);
  assert.deepEqual(described.locales.map((l) => [l.language, l.char_set]), [['en', 'Iso8859_1'], ['ja', 'RisShiftJis']]);
  assert.deepEqual(described.master_text.map((m) => [m.album_title, m.album_artist]), [
    ['Songs of the Harbour', 'Hanako Yamada Quartet'],
    ['音楽', 'やまだ'],
  ]);
  const first = described.areas[0].tracks[0].text_by_locale;
  assert.deepEqual(first.map((x) => [x.locale, x.title, x.composer || null]), [
    [0, 'Song 1', 'Zoë Composer'],
    [1, '曲1', null],
  ]);

  // The same dialog in Russian.
  await switchTo('ru');
  await page.click('#locale-tabs button[data-locale="1"]');
  await page.waitForSelector('#locale-tabs button[data-locale="1"].active');
  d = await fetchRelease('8080');
  assert.match(d.body, /Релиз заполнит текстовый канал/);
  assert.equal(await page.evaluate(() => document.getElementById('import-channel').selectedOptions[0].textContent), 'en - ISO 8859-1');
  await screenshot('channel-ru');
  await page.click('#modal-foot button.btn-ghost');
  await waitClosed();
  await switchTo('en');
  assert.deepEqual(pageErrors, []);
});

// A release in plain ASCII whose titles match the disc's in no channel:
// the Japanese tab on screen holds it only in full-width letters, over its
// own text, so the English channel is the one it fills, in either language.
test('an ASCII release matching no titles fills the Latin channel, not the Japanese tab on screen', async () => {
  await freshPage();
  const file = path.join(home.root, 'ascii-release', 'disc.iso');
  fs.mkdirSync(path.dirname(file));
  fs.copyFileSync(discs.bilingual, file);
  await openDisc(file);
  for (const [lang, says] of [
    ['en', /The release fills the text channel/],
    ['ru', /Релиз заполнит текстовый канал/],
  ]) {
    if (lang === 'ru') await switchTo('ru');
    await page.click('#locale-tabs button[data-locale="1"]');
    await page.waitForSelector('#locale-tabs button[data-locale="1"].active');
    const d = await fetchRelease('8181');
    assert.match(d.body, says);
    assert.equal(await page.evaluate(() => document.getElementById('import-channel').selectedOptions[0].textContent), 'en - ISO 8859-1');
    await screenshot(`ascii-release-${lang}`);
    await page.click('#modal-foot button.btn-ghost');
    await waitClosed();
  }
  await switchTo('en');
  assert.deepEqual(pageErrors, []);
});

test('Get cover saves cover.jpg, asks before replacing it, and refuses an HTML body', async () => {
  await freshPage();
  const file = discCopy('cover');
  const cover = path.join(path.dirname(file), 'cover.jpg');
  await openDisc(file);
  await applyFirstDiscWithCover();

  await page.click('#btn-discogs-cover');
  let d = await dialog();
  assert.equal(d.title, 'Cover saved');
  assert.ok(d.body.includes(cover), d.body);
  assert.deepEqual(fs.readFileSync(cover), JPEG);
  await page.click('#modal-foot button');
  await waitClosed();
  await page.waitForSelector('#cover-box:not([hidden])');
  assert.match(await page.getAttribute('#cover-img', 'src'), /^data:image\/jpeg;base64,/);
  await screenshot('cover');

  // Now one is there: the window asks; Cancel leaves it as it was.
  fs.writeFileSync(cover, 'the person\'s own cover');
  await page.click('#btn-discogs-cover');
  d = await dialog();
  assert.equal(d.title, 'Replace the cover?');
  assert.deepEqual(d.buttons, ['Cancel', 'Overwrite']);
  await screenshot('overwrite');
  await clickButton('Cancel');
  await waitClosed();
  assert.equal(fs.readFileSync(cover, 'utf8'), 'the person\'s own cover');

  // A release whose cover address answers with a web page: nothing changes.
  await page.fill('#discogs-url', 'https://www.discogs.com/release/5151-Page');
  await page.press('#discogs-url', 'Enter');
  d = await dialog();
  assert.equal(d.title, 'Apply Discogs data?');
  // Held against the stereo area it fills (three tracks), not both areas'
  // five: no count warning.
  assert.match(d.body, /3 tracks from Discogs\./);
  assert.doesNotMatch(d.body, /lists 3|this disc has/);
  assert.deepEqual(d.buttons, ['Cancel', 'Apply']);
  await screenshot('review');
  await clickButton('Apply');
  await waitClosed();
  await page.click('#btn-discogs-cover');
  await dialog();
  await clickButton('Overwrite');
  d = await dialog();
  assert.equal(d.title, 'Cover download failed');
  assert.match(d.body, /not a JPEG or PNG picture/);
  await screenshot('cover-refused');
  assert.equal(fs.readFileSync(cover, 'utf8'), 'the person\'s own cover');
  assert.deepEqual(fs.readdirSync(path.dirname(file)).sort(), ['cover.jpg', 'disc.iso']);
  assert.deepEqual(pageErrors, []);
});

test('a release whose texts are markup is reviewed and applied as text; a cover address off the image hosts is no cover', async () => {
  await freshPage();
  await openDisc(discCopy('markup'));
  const d = await fetchRelease('7');
  assert.equal(d.title, 'Apply Discogs data?');
  const summary = await page.evaluate(() => [...document.querySelectorAll('.release-summary dd')].map((n) => n.textContent));
  assert.deepEqual(summary.slice(0, 2), [MARKUP_RELEASE, MARKUP_RELEASE]);
  assert.match(d.body, /This release has no cover image\./);
  await clickButton('Apply');
  await waitClosed();
  const after = await page.evaluate(() => ({
    album: document.getElementById('f-album-title').value,
    images: document.querySelectorAll('img').length,
    handlers: document.querySelectorAll('[onerror], [onmouseover]').length,
    cover: document.getElementById('btn-discogs-cover').disabled,
    title: document.title,
  }));
  assert.deepEqual(after, { album: MARKUP_RELEASE, images: 0, handlers: 0, cover: true, title: 'Orvisk' });
  assert.deepEqual(pageErrors, []);
});

// Hit details, the release review and the saved cover's path come from a
// site or the disc's folder: direction controls, C1 controls and DEL show
// written out, never raw.
test('a hit, its release and the saved cover path show control characters as visible marks', async () => {
  await freshPage();
  const file = discCopy('covers \u202Efolder');
  const folderShown = path.join(home.root, 'covers [U+202E]folder');
  await openDisc(file, path.join(folderShown, 'disc.iso'));
  await page.click('#btn-discogs-search');
  let d = await dialog();
  assert.equal(d.title, 'Find on Discogs');
  const detail = await page.textContent('.hit-row[data-hit-id="8"] .hit-detail');
  assert.equal(detail, '2004 · OTHER[U+2067]-8 · CD[U+009B]2J · Ja[U+007F]pan');
  assert.doesNotMatch(d.body, RAW_CONTROLS);
  await screenshot('hits-controls');
  await page.click('.hit-row[data-hit-id="8"]');
  d = await dialog();
  assert.equal(d.title, 'Apply Discogs data?');
  const summary = await page.evaluate(() => [...document.querySelectorAll('.release-summary dd')].map((n) => n.textContent));
  assert.ok(summary.includes('Kind of Blue [U+202E]osi.txt'), summary.join(' | '));
  assert.ok(summary.includes('The [U+0085]Ensemble [U+202B]mixed'), summary.join(' | '));
  assert.doesNotMatch(d.body, RAW_CONTROLS);
  await screenshot('review-controls');
  await clickButton('Cancel');
  await waitClosed();
  // The cover of a release applied as the cover row applies it, saved into
  // the folder whose name holds a direction control.
  await applyFirstDiscWithCover();
  await page.click('#btn-discogs-cover');
  d = await dialog();
  assert.equal(d.title, 'Cover saved');
  assert.equal(await page.textContent('#modal-body p.selectable'), path.join(folderShown, 'cover.jpg'));
  assert.doesNotMatch(d.body, RAW_CONTROLS);
  assert.deepEqual(fs.readFileSync(path.join(path.dirname(file), 'cover.jpg')), JPEG);
  await screenshot('cover-controls');
  await page.click('#modal-foot button');
  await waitClosed();
  assert.deepEqual(pageErrors, []);
});

test('a 401 from Discogs says the token is refused without showing it; the token goes to the API host only', async () => {
  await freshPage();
  const before = standin.log().length;
  await openDisc(discCopy('refused'));
  // A release and its cover: the image host is asked here, whatever ran before.
  assert.equal((await fetchRelease('5151')).title, 'Apply Discogs data?');
  await clickButton('Apply');
  await waitClosed();
  await page.click('#btn-discogs-cover');
  assert.equal((await dialog()).title, 'Cover download failed');
  await page.click('#modal-foot button');
  await waitClosed();

  const d = await fetchRelease('401401');
  assert.equal(d.title, 'Discogs fetch failed');
  assert.match(d.body, /Discogs rejected the request - check your API token/);
  assert.ok(!d.body.includes(TOKEN));
  assert.ok(!(await page.content()).includes(TOKEN));
  await screenshot('rejected');

  const log = standin.log().slice(before);
  assert.ok(log.some((e) => e.host === 'i.discogs.com'), 'a cover was asked of the image host');
  for (const e of log) {
    if (e.host === 'api.discogs.com') assert.equal(e.authorization, `Discogs token=${TOKEN}`, e.path);
    else assert.equal(e.authorization, null, `${e.host}${e.path}`);
  }
  assert.deepEqual(pageErrors, []);
});

test('switching to MusicBrainz empties the field and the list; Find then searches MusicBrainz', async () => {
  await freshPage();
  await openDisc(discCopy('musicbrainz'));
  await page.fill('#discogs-url', '12345');
  await page.click('#btn-src-musicbrainz');
  const bar = await page.evaluate(() => ({
    field: document.getElementById('discogs-url').value,
    placeholder: document.getElementById('discogs-url').placeholder,
    active: [...document.querySelectorAll('.source-toggle button.active')].map((b) => b.id),
  }));
  assert.deepEqual(bar, { field: '', placeholder: '...or paste a release URL or MBID, then Fetch', active: ['btn-src-musicbrainz'] });
  const before = standin.log().length;
  await page.click('#btn-discogs-search');
  const d = await dialog();
  assert.equal(d.title, 'Find on MusicBrainz');
  assert.equal(await page.textContent('.hit-row .hit-title'), 'From MusicBrainzSACD');
  const asked = standin.log().slice(before);
  assert.equal(asked[0].host, 'musicbrainz.org');
  assert.equal(asked[0].authorization, null);
  await screenshot('musicbrainz');
  assert.deepEqual(pageErrors, []);
});
