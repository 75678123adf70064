'use strict';
// What a person typed survives everything that draws the editor again or
// reads the disc again: every kind of box is typed, one action is taken, and
// each value is still in its box afterwards, or the person was asked and
// chose to let it go. Then the review of three saves whose lines used to be
// wrong is held against what `orvisk-cli describe --json` reads after them.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const {
  required,
  writeSettings,
  request,
  artifactsDir,
  startPageSuite,
  endPageSuite,
  DISCOGS_TOKEN,
  discogsTrack,
  discogsRelease,
  startServicesStandIn,
} = require('./support.js');

let home;
let discs;
let suite;
let pageUrl;
let base;
let page;
let services;
const pageErrors = [];

// The release the lookup row applies: the disc's first title in another
// form (filled by position, the other two match), two performer credits.
const RELEASE = discogsRelease(8282, 'Release Album', [
  discogsTrack('1', 'Overture (Release Take)', { extraartists: [{ name: 'Pia Performer', role: 'Performer' }] }),
  discogsTrack('2', 'Interlude in Zeros', { extraartists: [{ name: 'Zoe Zeros', role: 'Performer' }] }),
  discogsTrack('3', 'Finale'),
]);

async function hook(name, body) {
  const r = await request(`${base}test/${name}`, { method: 'POST', body: JSON.stringify(body) });
  assert.equal(r.status, 200, `hook ${name}: ${r.body}`);
  return JSON.parse(r.body);
}

before(async () => {
  services = await startServicesStandIn(() => [{ host: 'api.discogs.com', path: '/releases/8282', status: 200, body: JSON.stringify(RELEASE) }], 900);
  suite = await startPageSuite(services.env, pageErrors);
  ({ home, discs, pageUrl, base, page } = suite);
});

after(async () => {
  if (services) services.close();
  await endPageSuite(suite);
});

// The page loaded afresh, in the language of the settings file (English
// when it names none), with a Discogs token.
async function freshPage(language) {
  writeSettings(home.configDir, language ? { language, discogsToken: DISCOGS_TOKEN } : { discogsToken: DISCOGS_TOKEN });
  await page.goto(pageUrl);
  await page.waitForFunction(() => typeof started !== 'undefined');
  await page.evaluate(() => started);
}

function discCopy(name, from) {
  const file = path.join(home.root, name);
  fs.copyFileSync(from, file);
  return file;
}

function describeDisc(file) {
  return JSON.parse(execFileSync(required('ORVISK_CLI'), ['describe', '--json', file], { env: home.env, encoding: 'utf8' }));
}

async function open(file) {
  await hook('pick', { answers: [{ path: file }] });
  await page.click('#btn-open');
  await waitIdle(file);
}

async function waitIdle(file) {
  await page.waitForFunction(
    (p) => !document.getElementById('editor').hidden && document.getElementById('iso-path').textContent === p && document.getElementById('busy').hidden,
    file,
    { timeout: 120000 },
  );
}

// Waits for the dialog whose title is the catalog text of `key`.
async function dialogTitled(key) {
  await page.waitForFunction((k) => !document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden && document.getElementById('modal-title').textContent === t(k), key, {
    timeout: 120000,
  });
}

async function closeDialogs() {
  await page.click('#modal-foot button');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
}

// Review, Apply, and the result closed.
async function applyReviewed(file) {
  await dialogTitled('title.reviewChanges');
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(
    () => [t('title.savedVerified'), t('title.savedNotes')].includes(document.getElementById('modal-title').textContent) && document.getElementById('busy').hidden,
    null,
    { timeout: 120000 },
  );
  await closeDialogs();
  await waitIdle(file);
}

// ---- the boxes ----

// Every kind of box the editor has, on the track and area on screen:
// [name, selector, value]. A value a select takes is its option's value.
function fieldsOf(mark) {
  const track = '#track-list li[data-track="0"]';
  return [
    ['album title', '#f-album-title', 'Typed Album'],
    ['disc artist', '#f-disc-artist', 'Typed Artist'],
    ['album title phonetic', '#f-album-title-phonetic', 'Taipt Album'],
    ['area description', '#area-text-fields input[data-area-text="description"]', 'Typed Notes'],
    ['area description phonetic', '#area-text-fields input[data-area-text="descriptionPhonetic"]', 'Taipt Notes'],
    ['track title', `${track} input.title`, 'Typed Title'],
    ['track performer', `${track} input[data-key="performer"]`, 'Typed Performer'],
    ['track title phonetic', `${track} input[data-key="titlePhonetic"]`, 'Taipt Title'],
    ['track genre', `${track} select.track-genre`, '7'],
    ['ISRC', `${track} input.track-isrc`, 'USRC17607839'],
    ['track web link', `${track} input.track-weblink`, 'https://example.org/typed'],
    ['album catalogue number', '#f-cat-album', 'CAT-0042'],
    ['disc catalogue number', '#f-cat-disc', 'CAT-0043'],
    ['date', '#f-date-y', '1999'],
    // The second disc of three: a track offset is allowed there.
    ['album set size', '#f-set-size', '3'],
    ['album set sequence', '#f-set-seq', '2'],
    ['album genre', '#genre-album select', '5'],
    ['track offset', '#f-track-offset', '4'],
    ...(mark ? [['index mark', mark.selector, mark.value]] : []),
  ];
}

// A mark of the shown area moved one frame on (the first mark of the first
// track that has one), when the area's marks can be edited.
async function markField() {
  return page.evaluate(() => {
    const box = document.querySelector('#track-list .marks-editor:not(.read-only) input.mark-time');
    if (!box) return null;
    const li = box.closest('li[data-track]');
    const track = Number(li.dataset.track);
    const frames = state.editable.tracks[activeArea()][track].indexMarks[0];
    return { selector: `#track-list li[data-track="${track}"] input.mark-time`, value: IndexMarksLogic.indexMarkTimes([frames + 1])[0] };
  });
}

// Types each value as a key press would: the value, then its input event
// (a select: its change event). Boxes the disc does not have are left out.
async function typeAll(fields) {
  return page.evaluate((list) => {
    const typed = [];
    for (const [name, selector, value] of list) {
      const box = document.querySelector(selector);
      if (!box || box.disabled) continue;
      box.value = value;
      box.dispatchEvent(new Event(box.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
      typed.push([name, selector, value]);
    }
    return typed;
  }, fields);
}

async function valuesOf(fields) {
  return page.evaluate((list) => list.map(([name, selector]) => [name, document.querySelector(selector) ? document.querySelector(selector).value : null]), fields);
}

// The language tab and area tab the values were typed under, shown again.
async function showTab(label, area) {
  await page.evaluate(
    ([want, areaIndex]) => {
      const tab = [...document.querySelectorAll('#locale-tabs button[data-locale]')].find((b) => b.textContent === want);
      if (tab && !tab.classList.contains('active')) tab.click();
      const areaTab = document.querySelector(`#area-tabs button[data-area="${areaIndex}"]`);
      if (areaTab && !areaTab.classList.contains('active')) areaTab.click();
    },
    [label, area],
  );
}

async function where() {
  return page.evaluate(() => ({
    tab: document.querySelector('#locale-tabs button.active') ? document.querySelector('#locale-tabs button.active').textContent : null,
    area: activeArea(),
  }));
}

async function click(selector) {
  await page.evaluate((s) => document.querySelector(s).click(), selector);
}

// ---- the actions ----

// The verify screen's repair of the seek table, asked for.
async function seekTableRepair() {
  await page.click('#btn-verify');
  await dialogTitled('title.verification');
  await page.click('#verify-audio-btn');
  await page.waitForSelector('#verify-seek-fix', { timeout: 120000 });
  await page.click('#verify-seek-fix');
}

// Save refused with the card that says `key`, the card's repair taken,
// reviewed and saved; the card is kept as a screenshot named after `shot`.
async function cardRepairSaved(file, key, shot) {
  await page.click('#btn-save');
  await dialogTitled('title.cannotSave');
  assert.ok(await page.evaluate((k) => document.getElementById('modal-body').textContent.includes(t(k)), key), `the card says ${key}`);
  await page.screenshot({ path: path.join(artifactsDir(), `chromium-typed-card-${shot}.png`) });
  await page.click('#modal-foot .btn-primary');
  await applyReviewed(file);
}

// Each answers "asked" when the person was asked before the typed values
// went (and chose to let them go), else nothing.
const ACTIONS = [
  {
    name: 'a language tab switch',
    disc: 'v130',
    act: async () => {
      await click('#locale-tabs button[data-locale="1"]');
      await click('#locale-tabs button[data-locale="0"]');
    },
  },
  {
    name: 'an area switch',
    disc: 'v130',
    act: async () => {
      await click('#area-tabs button:not(.active)');
      await click('#area-tabs button:not(.active)');
    },
  },
  {
    name: 'a language added',
    disc: 'v130',
    act: async () => {
      await page.click('#locale-add');
      await dialogTitled('locale.addTitle');
      await page.selectOption('#add-locale-lang', '1');
      await page.click('#modal-foot .btn-primary');
      await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    },
  },
  {
    name: 'a language changed',
    disc: 'v130',
    act: async () => {
      await page.click('#locale-change');
      await dialogTitled('locale.changeTitle');
      await page.click('#change-locale-adv summary');
      await page.selectOption('#change-locale-cs', 'Iso8859_1Esc');
      await page.click('#modal-foot .btn-primary');
      await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    },
    tabAfter: 'en - ISO 8859-1 with ESC',
  },
  {
    name: 'a language removed',
    disc: 'v130',
    act: async () => {
      await click('#locale-tabs button[data-locale="1"]');
      await page.click('#locale-remove');
      await dialogTitled('locale.remove');
      await page.click('#modal-foot .btn-danger');
      await page.waitForSelector('#modal-scrim', { state: 'hidden' });
    },
  },
  { name: 'Title Case', disc: 'v130', act: () => page.click('#btn-title-case') },
  { name: 'a copy to every track', disc: 'v130', act: () => click('#track-list li[data-track="1"] button[data-fill="composer"]') },
  {
    name: 'an index mark added and typed',
    disc: 'v130',
    act: async () => {
      const li = await page.evaluate(() => document.querySelector('#track-list .marks-editor:not(.read-only)').closest('li[data-track]').dataset.track);
      await click(`#track-list li[data-track="${li}"] button.mark-add`);
      await page.evaluate((t) => {
        const boxes = document.querySelectorAll(`#track-list li[data-track="${t}"] input.mark-time`);
        const box = boxes[boxes.length - 1];
        box.value = '0:59:74';
        box.dispatchEvent(new Event('input', { bubbles: true }));
      }, li);
    },
  },
  {
    name: 'a refused save (a card, cancelled)',
    disc: 'v130',
    act: async () => {
      await page.evaluate(() => {
        const box = document.querySelector('#track-list li[data-track="1"] input.title');
        box.value = 'Синий';
        box.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await page.click('#btn-save');
      await dialogTitled('title.cannotSave');
      await closeDialogs();
    },
  },
  {
    name: 'a channel made for text typed in another script',
    disc: 'latin',
    act: async () => {
      await page.evaluate(() => {
        const box = document.querySelector('#track-list li[data-track="1"] input.title');
        box.value = 'ひかり';
        box.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await page.click('#btn-save');
      await page.waitForSelector('#cs-card-line');
      await page.click('#modal-foot .btn-primary');
      // The save with the new channel, reviewed or refused, then cancelled.
      await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden && !document.getElementById('cs-card-line'), null, {
        timeout: 120000,
      });
      await closeDialogs();
    },
    // What was typed under the tab moved with it into the new channel.
    tabAfter: 'ja - RIS 506',
  },
  {
    name: 'the card that puts empty channels to standard',
    disc: 'untexted',
    act: (file) => cardRepairSaved(file, 'save.normalizeErr', 'empty-channels'),
  },
  {
    // The seek-table repair is saved beside what was typed; refused until
    // the empty channels are put to standard, it is sent again from the
    // card with that step, which moves the channels: the person is asked,
    // and keeps what was typed.
    name: 'the seek-table repair sent again from a refusal card',
    disc: 'shifted-untexted',
    act: async () => {
      await seekTableRepair();
      await dialogTitled('title.cannotSave');
      await page.click('#modal-foot .btn-primary');
      await dialogTitled('title.unsavedEdits');
      await closeDialogs();
    },
  },
  {
    name: 'the character-set correction',
    disc: 'misdeclared',
    act: async (file) => {
      await page.click('#locale-fix');
      await dialogTitled('locale.fixCharsetTitle');
      await page.click('#modal-foot .btn-primary');
      await applyReviewed(file);
    },
    tabAfter: 'en - ISO 8859-1',
  },
  {
    name: 'the banner\'s repair',
    disc: 'shifted',
    act: async (file) => {
      await page.click('#conf-repair');
      await applyReviewed(file);
    },
  },
  {
    name: 'the verify screen\'s seek-table repair',
    disc: 'shifted',
    act: async (file) => {
      await seekTableRepair();
      await applyReviewed(file);
    },
  },
  {
    name: 'a release found online, applied',
    disc: 'v130',
    act: async () => {
      await page.fill('#discogs-url', String(RELEASE.id));
      await page.click('#btn-discogs-fetch');
      await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden && document.getElementById('modal-title').textContent === t('title.applyDiscogs', { src: LookupLogic.sourceLabel(state.metaSource) }), null, {
        timeout: 120000,
      });
      await page.click('#modal-foot .btn-primary');
      await page.waitForSelector('#modal-scrim', { state: 'hidden' });
      await page.screenshot({ path: path.join(artifactsDir(), 'chromium-typed-after-lookup.png') });
    },
    // What the release names goes over what was typed; the rest stays.
    replaced: {
      'album title': 'Release Album',
      'track title': 'Overture (Release Take)',
      'track performer': 'Pia Performer',
      'album catalogue number': '4988001234567',
      'disc catalogue number': 'ORV-0001',
      date: '2004',
    },
  },
  {
    name: 'the shared-text card and its repair',
    disc: 'aliased',
    act: (file) => cardRepairSaved(file, 'save.aliasedErr', 'shared-text'),
    // The album artist shared the title's string: it keeps its own text.
    reads: [['album artist', '#f-album-artist', 'Orvisk Sampler']],
  },
  {
    name: 'the same disc opened again',
    disc: 'v130',
    act: async (file) => {
      await hook('pick', { answers: [{ path: file }] });
      await page.click('#btn-open');
      await dialogTitled('title.unsavedEdits');
      await page.click('#modal-foot .danger');
      await waitIdle(file);
      return 'asked';
    },
  },
  {
    name: 'Reset',
    disc: 'v130',
    act: async (file) => {
      await page.click('#btn-reset');
      await dialogTitled('title.unsavedEdits');
      await page.click('#modal-foot .danger');
      await waitIdle(file);
      return 'asked';
    },
  },
];

function sourceOf(disc) {
  if (disc === 'shifted') return path.join(discs.dir, 'shifted-access.iso');
  if (disc === 'drifted') return path.join(discs.dir, 'flipped-mtoc.iso');
  if (disc === 'untexted') return path.join(discs.dir, 'untexted.iso');
  if (disc === 'shifted-untexted') return path.join(discs.dir, 'shifted-untexted.iso');
  if (disc === 'aliased') return path.join(discs.dir, 'aliased-text.iso');
  return discs[disc];
}

test('every typed value outlives each action that draws the editor again, or the person is asked', async () => {
  const lost = [];
  for (const [i, action] of ACTIONS.entries()) {
    await freshPage();
    const file = discCopy(`typed-${i}.iso`, sourceOf(action.disc));
    await open(file);
    const mark = await markField();
    const typed = await typeAll(fieldsOf(mark));
    assert.ok(typed.length >= 12, `${action.name}: only ${typed.map((f) => f[0]).join(', ')} could be typed`);
    for (const name of Object.keys(action.replaced || {})) assert.ok(typed.some((f) => f[0] === name), `${action.name}: ${name} was not typed`);
    const at = await where();
    const answer = await action.act(file);
    if (answer === 'asked') continue;
    assert.equal(await page.evaluate(() => document.getElementById('modal-scrim').hidden), true, `${action.name}: a dialog is left open`);
    await showTab(action.tabAfter || at.tab, at.area);
    const now = new Map(await valuesOf([...typed, ...(action.reads || [])]));
    for (const [name, , typedValue] of [...typed, ...(action.reads || [])]) {
      const value = action.replaced && Object.hasOwn(action.replaced, name) ? action.replaced[name] : typedValue;
      if (now.get(name) !== value) lost.push(`${action.name}: ${name} reads ${JSON.stringify(now.get(name))}, expected ${JSON.stringify(value)}`);
    }
    if (i === 2) await page.screenshot({ path: path.join(artifactsDir(), 'chromium-typed-after-add.png') });
  }
  assert.deepEqual(lost, []);
  assert.deepEqual(pageErrors, []);
});

// ---- a key redraws what it changes ----

// What the editor shows that is worked out from the boxes: the count, Save
// and Reset, every box's marks, the byte counters, the area's text block,
// the rows' dots, the area tabs holding edits and the line of titles that
// differ between the areas.
async function derivedView() {
  return page.evaluate(() => {
    const shown = (node) => (node ? { text: node.textContent, hidden: node.hidden, cls: node.className } : null);
    return {
      status: shown(document.getElementById('status')),
      save: document.getElementById('btn-save').disabled,
      reset: document.getElementById('btn-reset').disabled,
      boxes: [...document.querySelectorAll('#editor input, #editor select')].map((b) => b.className),
      counters: [...document.querySelectorAll('#editor .bytes')].map(shown),
      meter: shown(document.getElementById('area-meter')),
      dots: [...document.querySelectorAll('#track-list [id^="track-dot-"]')].map(shown),
      areaTabs: [...document.querySelectorAll('#area-tabs button')].map((b) => [b.className, b.title]),
      diverged: shown(document.getElementById('titles-diverge')),
    };
  });
}

// [name, selector, value]: the value is typed one key at a time after what
// the box holds, then taken back key by key.
const KEYED = [
  ['album title', '#f-album-title', 'Keyed Album'],
  ['disc artist', '#f-disc-artist', 'Keyed Artist'],
  ['album title phonetic', '#f-album-title-phonetic', 'Kiid'],
  ['area description', '#area-text-fields input[data-area-text="description"]', 'Keyed Notes'],
  ['the other area\'s description phonetic', '#area-text-fields input[data-area-text="descriptionPhonetic"][data-area="1"]', 'Kiid Nouts'],
  ['track title', '#track-list li[data-track="1"] input.title', 'Keyed Title'],
  ['track performer', '#track-list li[data-track="2"] input[data-key="performer"]', 'Keyed Performer'],
  ['track title phonetic', '#track-list li[data-track="0"] input[data-key="titlePhonetic"]', 'Kiid Taitl'],
];

test('a key redraws everything it changes as a full redraw would, typed and taken back', async () => {
  await freshPage();
  const file = discCopy('keyed.iso', discs.v130);
  await open(file);
  const differ = [];
  for (const [name, selector, value] of KEYED) {
    for (const back of [false, true]) {
      await page.evaluate(
        ([sel, text, undo]) => {
          const box = document.querySelector(sel);
          for (const key of text) {
            box.value = undo ? box.value.slice(0, -1) : box.value + key;
            box.dispatchEvent(new Event('input', { bubbles: true }));
          }
        },
        [selector, value, back],
      );
      const byKeys = await derivedView();
      if (!back && byKeys.save) differ.push(`${name}: Save stays shut after typing`);
      await page.evaluate(() => refresh());
      const whole = await derivedView();
      if (JSON.stringify(byKeys) !== JSON.stringify(whole)) differ.push(`${name}${back ? ' taken back' : ''}: ${JSON.stringify(byKeys)} against ${JSON.stringify(whole)}`);
    }
  }
  assert.deepEqual(differ, []);
  // Taken back, nothing counts as changed.
  assert.equal(await page.evaluate(() => document.getElementById('btn-save').disabled), true);
  assert.deepEqual(pageErrors, []);
});

// ---- the review against the disc ----

// The review's lines as shown: [{label, old, value}] (an empty value as the
// empty text) and the sentences about languages.
async function reviewShown() {
  return page.evaluate(() => {
    const empty = t('save.reviewEmpty');
    const read = (node) => (node.textContent === empty ? '' : node.textContent);
    const items = [...document.querySelectorAll('#modal-body ul.review-list li.change')];
    return {
      lines: items.filter((li) => li.querySelector('.old')).map((li) => ({ label: li.querySelector('.change-label').textContent, old: read(li.querySelector('.old')), value: read(li.querySelector('.new')) })),
      languages: items.filter((li) => !li.querySelector('.old')).map((li) => li.textContent),
    };
  });
}

const SHORT = { Iso646: 'ISO 646 IRV', Iso8859_1: 'ISO 8859-1', RisShiftJis: 'RIS 506', KscKorean: 'KSC 5601-1989', GbChinese: 'GB 2312-80', Big5: 'Big5', Iso8859_1Esc: 'ISO 8859-1 with ESC' };
const channelName = (l) => `${l.language} - ${SHORT[l.char_set] || l.char_set}`;

// Every channel text that differs between two descriptions, by the channel
// it is in (named by its pair), where, and its value before and after;
// and the disc's channels that went.
function textChanges(before, after) {
  const out = [];
  const cells = (d) => {
    const map = new Map();
    for (const m of d.master_text) {
      const pair = d.locales[m.locale];
      for (const [k, v] of Object.entries(m)) if (typeof v === 'string') map.set(`${channelName(pair)}|-|-|${k}`, v);
    }
    d.areas.forEach((a, ai) => {
      a.area_text.channels.forEach((ch, c) => {
        for (const [k, v] of Object.entries(ch)) map.set(`${channelName(a.locales[c])}|${ai}|-|${k}`, v || '');
      });
      a.tracks.forEach((tr, ti) => {
        for (const tt of tr.text_by_locale) for (const [k, v] of Object.entries(tt)) if (typeof v === 'string') map.set(`${channelName(a.locales[tt.locale])}|${ai}|${ti + 1}|${k}`, v);
      });
    });
    return map;
  };
  const was = cells(before);
  const now = cells(after);
  for (const key of new Set([...was.keys(), ...now.keys()])) {
    const old = was.get(key) || '';
    const value = now.get(key) || '';
    if (old === value) continue;
    const [channel, area, track] = key.split('|');
    out.push({ channel, area, track, old, value });
  }
  const kept = new Set(after.locales.map(channelName));
  return { texts: out, gone: before.locales.map(channelName).filter((c) => !kept.has(c)) };
}

// Each review line names the channel, the old and the new value of one
// change the disc shows, and the review holds no line the disc does not.
function assertReviewIsTheSave(name, shown, before, after) {
  const { texts, gone } = textChanges(before, after);
  assert.equal(shown.lines.length, texts.length, `${name}: ${JSON.stringify(shown.lines)} against ${JSON.stringify(texts)}`);
  for (const change of texts) {
    const line = shown.lines.find((l) => l.label.split(' · ').includes(change.channel) && l.old === change.old && l.value === change.value);
    assert.ok(line, `${name}: no review line for ${JSON.stringify(change)} among ${JSON.stringify(shown.lines)}`);
  }
  for (const channel of gone) assert.ok(shown.languages.some((l) => l.includes(channel)), `${name}: the review does not say that ${channel} goes: ${JSON.stringify(shown.languages)}`);
}

const REVIEWS = [
  {
    name: 'an answered area-channel question',
    disc: 'ambiguous',
    act: async () => {
      await page.fill('#track-list li[data-track="0"] input.title', 'Goetter');
      await page.click('#btn-save');
      await dialogTitled('areaChannel.title');
      await page.check('#area-channel-options input[value="1"]');
      await page.click('#modal-foot .btn-primary');
    },
  },
  {
    name: 'a remembered area-channel answer',
    disc: 'ambiguous',
    prepare: async (file) => {
      await page.fill('#track-list li[data-track="0"] input.title', 'Goetter');
      await page.click('#btn-save');
      await dialogTitled('areaChannel.title');
      await page.check('#area-channel-options input[value="1"]');
      await page.click('#modal-foot .btn-primary');
      await applyReviewed(file);
    },
    act: async () => {
      await page.fill('#track-list li[data-track="1"] input.title', 'Rhein');
      await page.click('#btn-save');
    },
  },
  {
    name: 'text under the second language of a disc brought to standard',
    disc: 'untexted',
    act: async () => {
      await page.click('#locale-tabs button[data-locale="1"]');
      // Every language the disc keeps needs a disc-level text of its own.
      await page.fill('#f-album-title', '神の歌集');
      await page.fill('#track-list li[data-track="0"] input.title', '神の歌');
      await page.click('#btn-save');
      await dialogTitled('title.cannotSave');
      await page.click('#modal-foot .btn-primary');
    },
  },
];

for (const language of ['en', 'ru']) {
  test(`the review says what the save writes, channel and old value included (${language})`, async () => {
    for (const [i, row] of REVIEWS.entries()) {
      await freshPage(language === 'en' ? null : language);
      const file = discCopy(`review-${language}-${i}.iso`, sourceOf(row.disc));
      await open(file);
      if (row.prepare) await row.prepare(file);
      const before = describeDisc(file);
      await row.act(file);
      await dialogTitled('title.reviewChanges');
      const shown = await reviewShown();
      await page.screenshot({ path: path.join(artifactsDir(), `chromium-typed-review-${language}-${i}.png`) });
      await applyReviewed(file);
      assertReviewIsTheSave(row.name, shown, before, describeDisc(file));
    }
    assert.deepEqual(pageErrors, []);
  });
}

// ---- saves of what is not on screen ----

// Each text change the disc shows has its review line.
function assertReviewHoldsTexts(name, shown, before, after) {
  for (const change of textChanges(before, after).texts) {
    const line = shown.lines.find((l) => l.label.split(' · ').includes(change.channel) && l.old === change.old && l.value === change.value);
    assert.ok(line, `${name}: no review line for ${JSON.stringify(change)} among ${JSON.stringify(shown.lines)}`);
  }
}

// What the disc holds of the values of fieldsOf, typed in `area` under the
// disc's first channel: [name, value] for each one typed.
function savedValues(d, area, typed) {
  const a = d.areas[area];
  const track = a.tracks[0];
  const text = track.text_by_locale.find((x) => x.locale === 0) || {};
  const read = {
    'album title': d.master_text[0].album_title,
    'disc artist': d.master_text[0].disc_artist,
    'album title phonetic': d.master_text[0].album_title_phonetic,
    'area description': a.area_text.channels[0].description,
    'area description phonetic': a.area_text.channels[0].description_phonetic,
    'track title': text.title,
    'track performer': text.performer,
    'track title phonetic': text.title_phonetic,
    ISRC: track.isrc,
    'track web link': Array.isArray(a.track_weblinks) ? a.track_weblinks[0] : undefined,
    'album catalogue number': d.disc.album_catalog,
    'disc catalogue number': d.disc.disc_catalog,
    date: String(d.disc.date).slice(0, 4),
    'album set size': String(d.disc.set_size),
    'album set sequence': String(d.disc.set_sequence),
    'track offset': String(a.track_offset),
  };
  return typed.filter(([name]) => Object.hasOwn(read, name)).map(([name]) => [name, read[name]]);
}

// Every kind of box typed, then the tab or the area it was typed under
// left, so that Save is pressed with none of it on screen.
const HIDDEN = [
  { name: 'typed under a language tab not shown', away: () => click('#locale-tabs button[data-locale="1"]') },
  { name: 'typed under an area not shown', away: () => click('#area-tabs button:not(.active)') },
];

test('values typed under a tab or an area not on screen are saved, reviewed and read back', async () => {
  for (const [i, row] of HIDDEN.entries()) {
    await freshPage();
    const file = discCopy(`hidden-${i}.iso`, discs.v130);
    await open(file);
    const before = describeDisc(file);
    const typed = await typeAll(fieldsOf(await markField()));
    const at = await where();
    await row.away();
    assert.notDeepEqual(await where(), at, `${row.name}: the boxes are still on screen`);
    await page.click('#btn-save');
    await dialogTitled('title.reviewChanges');
    const shown = await reviewShown();
    await applyReviewed(file);
    const after = describeDisc(file);
    assertReviewHoldsTexts(row.name, shown, before, after);
    const onDisc = savedValues(after, at.area, typed);
    assert.ok(onDisc.length >= 14, `${row.name}: ${JSON.stringify(onDisc)}`);
    assert.deepEqual(onDisc, onDisc.map(([name]) => [name, typed.find((f) => f[0] === name)[2]]), row.name);
    // The page read the disc again: every box typed shows what was saved.
    await showTab(at.tab, at.area);
    assert.deepEqual(await valuesOf(typed), typed.map(([name, , value]) => [name, value]), row.name);
  }
  assert.deepEqual(pageErrors, []);
});

test('after a language is added, what is typed under the old and the new tab is saved where the review says', async () => {
  await freshPage();
  const file = discCopy('added-typed.iso', discs.v130);
  await open(file);
  const before = describeDisc(file);
  await page.click('#locale-add');
  await dialogTitled('locale.addTitle');
  await page.selectOption('#add-locale-lang', '1');
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  const added = (await where()).tab;
  const texts = (album, title, notes) => [
    ['album title', '#f-album-title', album],
    ['track title', '#track-list li[data-track="0"] input.title', title],
    ['area description', '#area-text-fields input[data-area-text="description"]', notes],
  ];
  const underNew = await typeAll(texts('Neues Album', 'Neuer Titel', 'Neue Notizen'));
  await showTab('en - ISO 8859-1', 0);
  const underOld = await typeAll(texts('Old Tab Album', 'Old Tab Title', 'Old Tab Notes'));
  assert.equal(underNew.length + underOld.length, 6);
  await page.click('#btn-save');
  await dialogTitled('title.reviewChanges');
  const shown = await reviewShown();
  await page.screenshot({ path: path.join(artifactsDir(), 'chromium-typed-review-added.png') });
  await applyReviewed(file);
  const after = describeDisc(file);
  assertReviewIsTheSave('a language added', shown, before, after);
  const de = after.locales.findIndex((l) => l.language === 'de');
  assert.ok(de > 0, JSON.stringify(after.locales));
  const master = (locale) => after.master_text.find((m) => m.locale === locale).album_title;
  const title = (locale) => after.areas[0].tracks[0].text_by_locale.find((x) => x.locale === after.areas[0].locales.findIndex((l) => l.language === after.locales[locale].language)).title;
  assert.deepEqual([master(0), title(0), master(de), title(de)], ['Old Tab Album', 'Old Tab Title', 'Neues Album', 'Neuer Titel']);
  await showTab(added, 0);
  assert.deepEqual(await valuesOf(underNew), underNew.map(([name, , value]) => [name, value]));
  assert.deepEqual(pageErrors, []);
});

// ---- where a tab's text lands once a language is added ----

// Adds a language by the dialog: `choice` an entry of the list or 'other'
// with `code` typed, `charSet` the set chosen under Advanced (none: the
// language's own).
async function addLanguage(choice, code, charSet) {
  await page.click('#locale-add');
  await dialogTitled('locale.addTitle');
  await page.selectOption('#add-locale-lang', choice);
  if (code) await page.fill('#add-locale-code', code);
  if (charSet) {
    await page.evaluate(() => {
      document.getElementById('add-locale-adv').open = true;
    });
    await page.selectOption('#add-locale-cs', charSet);
  }
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
}

// The dialog on screen: its title, body text and buttons.
async function dialogShown() {
  await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden, null, { timeout: 120000 });
  return page.evaluate(() => ({
    title: document.getElementById('modal-title').textContent,
    body: document.getElementById('modal-body').textContent,
    buttons: [...document.querySelectorAll('#modal-foot button')].map((b) => b.textContent),
  }));
}

const TITLE_BOX = '#track-list li[data-track="0"] input.title';

// Save pressed on a plan the engine refuses: the card that follows.
async function refusedSaveCard() {
  await page.click('#btn-save');
  const card = await dialogShown();
  assert.equal(card.title, await page.evaluate(() => t('title.cannotSave')), JSON.stringify(card));
  return card;
}

for (const language of ['en', 'ru']) {
  test(`a box whose text an added language leaves without a channel says so, and Save names it before the review (${language})`, async () => {
    await freshPage(language === 'en' ? null : language);
    const file = discCopy(`nowhere-${language}.iso`, discs.swappedSet);
    await open(file);
    // Typed under the disc's tab while its area channel is still its own.
    await page.fill(TITLE_BOX, 'Dag');
    await addLanguage('other', 'sv', 'Iso646');
    assert.equal((await where()).tab, 'sv - ISO 646 IRV');
    await showTab('sv - ISO 8859-1', 0);
    const boxes = await page.evaluate(() => {
      const box = (sel) => document.querySelector(sel);
      const note = document.getElementById('track-text-unreadable');
      return {
        title: [box('#track-list li[data-track="0"] input.title').value, box('#track-list li[data-track="0"] input.title').classList.contains('lands-nowhere'), box('#track-list li[data-track="0"] input.title').disabled],
        performer: [box('#track-list li[data-track="0"] input[data-key="performer"]').classList.contains('lands-nowhere'), box('#track-list li[data-track="0"] input[data-key="performer"]').disabled],
        area: box('#area-text-fields input[data-area-text="description"]').disabled,
        album: box('#f-album-title').disabled,
        note: note.hidden ? null : note.textContent,
      };
    });
    // What was typed stays, to be cleared; an empty box takes nothing; the
    // album's boxes are the tab's own still.
    assert.deepEqual(boxes.title, ['Dag', true, false]);
    assert.deepEqual(boxes.performer, [true, true]);
    assert.equal(boxes.area, true);
    assert.equal(boxes.album, false);
    assert.ok(boxes.note && boxes.note.includes('sv - ISO 8859-1'), String(boxes.note));
    await page.screenshot({ path: path.join(artifactsDir(), `chromium-typed-lands-nowhere-${language}.png`) });
    const refused = await refusedSaveCard();
    assert.ok(refused.body.includes('sv - ISO 8859-1') && (await page.$('#modal-body [data-unplaced="0/0"]')), JSON.stringify(refused));
    await page.screenshot({ path: path.join(artifactsDir(), `chromium-typed-lands-nowhere-save-${language}.png`) });
    await closeDialogs();
    // Cleared there and typed where it lands: the area's channel, as the
    // review says.
    await page.fill(TITLE_BOX, '');
    await showTab('sv - ISO 646 IRV', 0);
    assert.equal(await page.inputValue(TITLE_BOX), 'Natt');
    await page.fill(TITLE_BOX, 'Dag');
    // Every language needs an album or disc text of its own.
    await page.fill('#f-album-title', 'Sommar igen');
    await page.click('#btn-save');
    await dialogTitled('title.reviewChanges');
    const shown = await reviewShown();
    assert.deepEqual(shown.lines.map((l) => [l.old, l.value]).sort(), [['', 'Sommar igen'], ['Natt', 'Dag']]);
    await applyReviewed(file);
    const after = describeDisc(file);
    assert.deepEqual(after.locales.map(channelName), ['sv - ISO 8859-1', 'sv - ISO 646 IRV']);
    assert.equal(after.master_text.find((m) => m.locale === 1).album_title, 'Sommar igen');
    assert.equal(after.master_text.find((m) => m.locale === 0).album_title, 'Sommar');
    assert.equal(after.areas[0].tracks[0].text_by_locale.find((x) => x.locale === 0).title, 'Dag');
    assert.deepEqual(pageErrors, []);
  });
}

for (const language of ['en', 'ru']) {
  test(`a second copy of the disc's pair, added where the area holds one copy, says its boxes land nowhere, and its album text saves (${language})`, async () => {
    await freshPage(language === 'en' ? null : language);
    const file = discCopy(`copy-nowhere-${language}.iso`, discs.swappedSet);
    await open(file);
    // The area's one Swedish ISO 8859-1 channel is made by the addition and
    // goes to the first copy: the second has none, and no save gives it one.
    await addLanguage('other', 'sv', 'Iso8859_1');
    const shown = await page.evaluate(() => {
      const box = document.querySelector('#track-list li[data-track="0"] input.title');
      const note = document.getElementById('track-text-unreadable');
      return {
        tabs: [...document.querySelectorAll('#locale-tabs button[data-locale]')].map((b) => [b.textContent, b.classList.contains('active')]),
        title: [box.classList.contains('lands-nowhere'), box.disabled],
        area: document.querySelector('#area-text-fields input[data-area-text="description"]').disabled,
        note: note.hidden ? null : note.textContent,
      };
    });
    assert.deepEqual(shown.tabs, [['sv - ISO 8859-1', false], ['sv - ISO 8859-1', true]]);
    assert.deepEqual(shown.title, [true, true]);
    assert.equal(shown.area, true);
    // It never had a channel there to lose: the note says none can be given.
    const [head, tail] = await page.evaluate(() => t('save.boxHasNoChannel', { name: 'sv - ISO 8859-1', area: '\u0000' }).split('\u0000'));
    assert.ok(shown.note && shown.note.startsWith(head) && shown.note.endsWith(tail), String(shown.note));
    await page.evaluate(() => document.getElementById('track-text-unreadable').scrollIntoView());
    await page.screenshot({ path: path.join(artifactsDir(), `chromium-typed-copy-lands-nowhere-${language}.png`) });
    // Its album text has a place of its own, and is saved.
    await page.fill('#f-album-title', 'Sommar igen');
    await page.click('#btn-save');
    await dialogTitled('title.reviewChanges');
    const review = await reviewShown();
    assert.deepEqual(review.lines.map((l) => [l.old, l.value]), [['', 'Sommar igen']]);
    await applyReviewed(file);
    const after = describeDisc(file);
    assert.deepEqual(after.locales.map(channelName), ['sv - ISO 8859-1', 'sv - ISO 8859-1']);
    assert.equal(after.master_text.find((m) => m.locale === 1).album_title, 'Sommar igen');
    assert.equal(after.master_text.find((m) => m.locale === 0).album_title, 'Sommar');
    assert.equal(after.areas[0].tracks[0].text_by_locale.find((x) => x.locale === 0).title, 'Natt');
    assert.deepEqual(pageErrors, []);
  });
}

test('the byte counter and the character-set bar read the area channel the save writes once a language is added', async () => {
  await freshPage();
  const file = discCopy('counted.iso', discs.ambiguous);
  await open(file);
  // German in ISO 646 added: the RIS 506 channel of the area is the one
  // left for the disc's German tab, two bytes a character.
  await addLanguage('1', null, 'Iso646');
  await showTab('de - ISO 8859-1', 0);
  await page.fill(TITLE_BOX, 'Götter');
  const counted = await page.evaluate(() => document.getElementById('track-bytes-0').textContent);
  assert.equal(counted, await page.evaluate(() => t('counter.bytes', { n: 12 })));
  await page.waitForFunction(() => !document.getElementById('charset-live-warn').hidden && document.getElementById('charset-live-warn').textContent.includes('ö'), null, { timeout: 20000 });
  await page.screenshot({ path: path.join(artifactsDir(), 'chromium-typed-counter-planned.png') });
  // Under the added tab the same box writes ISO 646, one byte a character.
  await page.fill(TITLE_BOX, '');
  await showTab('de - ISO 646 IRV', 0);
  await page.fill(TITLE_BOX, 'Goetter');
  assert.equal(await page.evaluate(() => document.getElementById('track-bytes-0').textContent), await page.evaluate(() => t('counter.bytes', { n: 7 })));
  assert.deepEqual(pageErrors, []);
});

test('a Latin-1 channel made for a refused text keeps the language of the tab, and a tab already in that set is told why', async () => {
  await freshPage();
  const file = discCopy('latin-made.iso', discs.latin);
  await open(file);
  await addLanguage('other', 'nl', 'Iso646');
  await page.fill('#f-album-title', 'Zoë in de zomer');
  await refusedSaveCard();
  await page.click('#modal-foot .btn-primary');
  await dialogTitled('title.reviewChanges');
  const tabs = await page.evaluate(() => [...document.querySelectorAll('#locale-tabs button[data-locale]')].map((b) => b.textContent));
  assert.deepEqual(tabs, ['en - ISO 646 IRV', 'nl - ISO 8859-1']);
  assert.equal((await where()).tab, 'nl - ISO 8859-1');
  await applyReviewed(file);
  const after = describeDisc(file);
  assert.deepEqual(after.locales.map(channelName), ['en - ISO 646 IRV', 'nl - ISO 8859-1']);
  assert.equal(after.master_text.find((m) => m.locale === 1).album_title, 'Zoë in de zomer');

  // The disc's Swedish tab is ISO 8859-1 already; its titles go to the
  // area's Swedish channel in ISO 646, which the card names.
  await freshPage();
  const swapped = discCopy('latin-area.iso', discs.swappedSet);
  await open(swapped);
  await page.fill(TITLE_BOX, 'Åsa');
  const told = await refusedSaveCard();
  assert.deepEqual(told.buttons, [await page.evaluate(() => t('btn.close'))], JSON.stringify(told));
  assert.ok(told.body.includes('sv - ISO 646 IRV'), told.body);
  await page.screenshot({ path: path.join(artifactsDir(), 'chromium-typed-area-channel-set.png') });
  await closeDialogs();
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#locale-tabs button[data-locale]')].map((b) => b.textContent)), ['sv - ISO 8859-1']);
  assert.deepEqual(pageErrors, []);
});

test('a Japanese channel made on a disc whose album text does not fit it asks for its album title first', async () => {
  await freshPage();
  const file = discCopy('asked-title.iso', discs.accented);
  await open(file);
  await page.fill(TITLE_BOX, '夏のうた');
  const card = await refusedSaveCard();
  assert.ok(await page.$('#cs-card-album'), card.body);
  // Nothing typed, then a letter the set lacks: the card stays, and says so.
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#cs-card-album-problem:not([hidden])');
  await page.fill('#cs-card-album', 'Été');
  await page.click('#modal-foot .btn-primary');
  await page.waitForFunction(() => document.getElementById('cs-card-album-problem').textContent.includes('É'));
  await page.screenshot({ path: path.join(artifactsDir(), 'chromium-typed-album-title-asked.png') });
  await page.fill('#cs-card-album', '夏');
  await page.click('#modal-foot .btn-primary');
  await dialogTitled('title.reviewChanges');
  await applyReviewed(file);
  const after = describeDisc(file);
  assert.deepEqual(after.locales.map(channelName), ['fr - ISO 8859-1', 'ja - RIS 506']);
  assert.equal(after.master_text.find((m) => m.locale === 1).album_title, '夏');
  assert.equal(after.master_text.find((m) => m.locale === 0).album_title, 'Été');
  const ja = after.areas[0].locales.findIndex((l) => l.language === 'ja');
  assert.equal(after.areas[0].tracks[0].text_by_locale.find((x) => x.locale === ja).title, '夏のうた');
  assert.deepEqual(pageErrors, []);
});

// ---- what the program fills in ----

// The interface language switched as the settings dialog does it; the
// dialog is closed again.
async function switchTo(code) {
  await page.evaluate((c) => switchLanguage(c), code);
  await page.waitForSelector('#modal-scrim:not([hidden])');
  await closeDialogs();
  await page.waitForFunction((c) => document.documentElement.lang === c, code);
}

test('a release applied to both areas and Title Case with its undo outlive an area and a language switch, and are what is saved', async () => {
  await freshPage();
  const file = discCopy('filled.iso', discs.v130);
  await open(file);
  const before = describeDisc(file);
  // Title Case, the window's language switched, and the undo.
  await page.fill('#f-disc-title', "the road i'm on");
  await page.click('#btn-title-case');
  assert.equal(await page.inputValue('#f-disc-title'), "The Road I'm On");
  await switchTo('ru');
  await page.click('#btn-title-case');
  assert.equal(await page.inputValue('#f-disc-title'), "the road i'm on", 'the undo after a language switch');
  await switchTo('en');
  // The release, ticked for both areas while the first is shown: the second
  // area's first title does not match the release's, its second does.
  await page.fill('#discogs-url', String(RELEASE.id));
  await page.click('#btn-discogs-fetch');
  await page.waitForFunction(() => !document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden && document.getElementById('modal-title').textContent === t('title.applyDiscogs', { src: LookupLogic.sourceLabel(state.metaSource) }), null, {
    timeout: 120000,
  });
  for (const box of await page.$$('#modal-body input[id^="import-area-"]:not([disabled])')) await box.check();
  assert.equal(await page.locator('#modal-body input[id^="import-area-"]:checked').count(), 2);
  await page.click('#modal-foot .btn-primary');
  await page.waitForSelector('#modal-scrim', { state: 'hidden' });
  const rows = () => page.evaluate(() => [0, 1].map((i) => ['title', 'performer'].map((k) => document.querySelector(`#track-list li[data-track="${i}"] input[data-key="${k}"]`).value)));
  const filled = [
    [
      ['Overture (Release Take)', 'Pia Performer'],
      ['Interlude in Zeros', 'Zoe Zeros'],
    ],
    [
      ['Overture', 'The Test Kit Ensemble'],
      ['Interlude in Zeros', 'Zoe Zeros'],
    ],
  ];
  for (const area of [1, 0]) {
    await click(`#area-tabs button[data-area="${area}"]`);
    assert.deepEqual(await rows(), filled[area], `area ${area}`);
  }
  await switchTo('ru');
  assert.deepEqual(await rows(), filled[0]);
  assert.equal(await page.inputValue('#f-album-title'), 'Release Album');
  assert.equal(await page.inputValue('#f-disc-title'), "the road i'm on");
  await switchTo('en');
  await page.click('#btn-save');
  await dialogTitled('title.reviewChanges');
  const shown = await reviewShown();
  await applyReviewed(file);
  const after = describeDisc(file);
  assertReviewHoldsTexts('the release', shown, before, after);
  assert.deepEqual([after.master_text[0].album_title, after.master_text[0].disc_title], ['Release Album', "the road i'm on"]);
  assert.deepEqual(
    after.areas.map((a) => [0, 1].map((i) => [a.tracks[i].text_by_locale[0].title, a.tracks[i].text_by_locale[0].performer])),
    filled,
  );
  assert.deepEqual(pageErrors, []);
});

test('the editor with typed values, looked at in both languages at both sizes', async () => {
  for (const language of ['en', 'ru']) {
    await freshPage(language === 'en' ? null : language);
    const file = discCopy(`screens-${language}.iso`, discs.v130);
    await open(file);
    await typeAll(fieldsOf(await markField()));
    for (const [width, height] of [
      [1400, 900],
      [1000, 600],
    ]) {
      await page.setViewportSize({ width, height });
      // The date's three boxes stay on one line.
      const lines = await page.evaluate(() => new Set(['f-date-y', 'f-date-m', 'f-date-d'].map((id) => Math.round(document.getElementById(id).getBoundingClientRect().top))).size);
      assert.equal(lines, 1, `${language} ${width}: the date boxes wrap`);
      await page.screenshot({ path: path.join(artifactsDir(), `chromium-typed-${language}-${width}.png`), fullPage: false });
    }
    await page.setViewportSize({ width: 1200, height: 800 });
  }
  assert.deepEqual(pageErrors, []);
});
