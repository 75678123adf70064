// The page catalog's lint and its message engine (core/i18n.js), run over the
// tables module the build makes (tools/gen_frontend_i18n.py over
// frontend/core/i18n/).
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { FRONTEND, generate, load, pageCatalog } from './page-catalog.js';
import * as GenreLogic from '../../frontend/editor/genre-logic.js';

const ROOT = path.join(FRONTEND, '..');

const api = await pageCatalog();
const KEYS = fs.readFileSync(path.join(FRONTEND, 'core/i18n/keys.txt'), 'utf8').split('\n').filter(Boolean);
const LANGS = ['en', 'ru'];

const placeholders = (text) => [...text.matchAll(/\{([A-Za-z0-9_]+)(?::[^{}]*)?\}/g)].map((m) => m[1]).sort();
const unique = (list) => [...new Set(list)];
// Values made in the script's own realm, compared as plain data.
const plain = (v) => JSON.parse(JSON.stringify(v));

test('both languages hold exactly the listed keys, in catalog order', () => {
  assert.equal(unique(KEYS).length, KEYS.length);
  for (const lang of LANGS) assert.deepEqual(plain(Object.keys(api.I18N[lang])), KEYS, lang);
  assert.deepEqual(plain(api.uiLanguages()), [{ code: 'en', label: 'English' }, { code: 'ru', label: 'Русский' }]);
});

// One line per problem of the tables: empty texts, unbalanced braces, plural
// choices with the wrong number of forms, placeholders that differ between
// the languages, a text in one language and a function in the other.
function lint(tables, keys) {
  const problems = [];
  for (const key of keys) {
    const en = tables.en[key];
    const ru = tables.ru[key];
    if (typeof en !== typeof ru) {
      problems.push(`${key}: a text in one language and a function in the other`);
      continue;
    }
    if (typeof en === 'function') continue;
    for (const [lang, text] of [['en', en], ['ru', ru]]) {
      if (text.trim() === '') problems.push(`${key} (${lang}): empty`);
      const open = (text.match(/\{/g) || []).length;
      const close = (text.match(/\}/g) || []).length;
      if (open !== close) problems.push(`${key} (${lang}): unbalanced braces`);
      for (const m of text.matchAll(/\{([A-Za-z0-9_]+):([^{}]*)\}/g)) {
        const forms = m[2].split('|').length;
        if (forms !== (lang === 'en' ? 2 : 3)) problems.push(`${key} (${lang}): "${m[0]}" has ${forms} forms`);
      }
    }
    if (unique(placeholders(en)).join() !== unique(placeholders(ru)).join()) {
      problems.push(`${key}: placeholders differ: en {${unique(placeholders(en))}} ru {${unique(placeholders(ru))}}`);
    }
  }
  return problems;
}

// Keys the code builds from a name instead of writing them out, each with
// the template that builds it; a key of these families needs no literal.
const BUILT = [
  [/^help\.[a-z]+\.(title|body)$/, '`help.${section}.title` and `.body`'],
  [/^editor\.(album|disc)(Title|Artist|Publisher|Copyright)(Ph)?$/, '`editor.${phKey(field)}`'],
  [/^area\.(description|copyright)(Ph)?$/, '`area.${phKey(field)}`'],
  [/^track\.(title|performer|songwriter|composer|arranger|message|extraMessage|copyright)(Ph)?$/, '`track.${phKey(field)}`'],
  [/^track\.markErr(Shape|Seconds|Frames|AtStart|Empty|PastEnd|Order)$/, '`track.markErr${capitalised(read.error)}`, `track.markErr${capitalised(stuck.why)}`'],
  [/^charset(Short)?\.[1-7]$/, '`charset.${code}`, `charsetShort.${code}`'],
  [/^isrcFault\.[a-zA-Z]+$/, '`isrcFault.${fault}`'],
  [/^(save|extract)\.phase_[a-zA-Z]+$/, '`save.phase_${phase}`, `extract.phase_${phase}`'],
  [/^save\.areaChannelCollisionEdited\.(n|m|pl)$/, '`save.areaChannelCollisionEdited.${gender}`'],
  [/^save\.langStepsStep[1-4]$/, '`save.langStepsStep${n}`'],
  [/^conf\.cat[ABC]$/, '`conf.cat${category}`'],
  [/^genre\.name[0-9]+$/, '`genre.name${i + 1}`, `genre.name${g.index}`'],
];
// Sentences still to be wired (the diagnostic banner of a refused save);
// each leaves this list when code names it.
const WAITING = [];

// The page's files, by their path below frontend/, less the catalog's own
// sources (its tables and composed messages); the engine, core/i18n.js, is
// one of them.
function pageFiles() {
  return fs
    .readdirSync(FRONTEND, { recursive: true })
    .map((f) => f.split(path.sep).join('/'))
    .filter((f) => !f.startsWith('core/i18n/'));
}

// The page's code and the catalog's engine, without the catalog's texts.
function pageCode() {
  const files = pageFiles().filter((f) => f.endsWith('.js') || f.endsWith('.html'));
  return files.map((f) => fs.readFileSync(path.join(FRONTEND, f), 'utf8')).join('\n');
}

// The keys no code names: neither written out in quotes nor of a built family.
function unnamedKeys(keys, code) {
  const written = (k) => ["'", '"', '`'].some((q) => code.includes(`${q}${k}${q}`));
  return keys.filter((k) => !written(k) && !BUILT.some(([family]) => family.test(k)) && !WAITING.includes(k));
}

test('every key is named by the page\'s code', () => {
  assert.deepEqual(unnamedKeys(KEYS, pageCode()), []);
  // A key nothing names is found; one named in quotes, or built, is not.
  assert.deepEqual(unnamedKeys(['menu.orphan', 'menu.open', 'help.start.title'], "t('menu.open')"), ['menu.orphan']);
  // Each family is built somewhere.
  const code = pageCode();
  for (const [, template] of BUILT) for (const t of template.match(/`[^`]*\$\{/g)) assert.ok(code.includes(t), t);
});

test('every text follows the rules in both languages', () => {
  assert.deepEqual(lint(api.I18N, KEYS), []);
});

test('the lint names each planted fault', () => {
  const planted = [
    ['empty', 'x', ' ', 'empty'],
    ['braces', 'a {n', 'а {n', 'unbalanced braces'],
    ['forms', '{n:file|files}', '{n:файл|файлов}', 'has 2 forms'],
    ['enForms', '{n:a|b|c}', '{n:а|б|в}', 'has 3 forms'],
    ['names', 'done {n}', 'готово {m}', 'placeholders differ'],
    ['kinds', 'text', () => 'text', 'a function in the other'],
  ];
  for (const [name, en, ru, expected] of planted) {
    const problems = lint({ en: { [name]: en }, ru: { [name]: ru } }, [name]);
    assert.ok(problems.some((p) => p.includes(expected)), `${name}: ${problems}`);
  }
});

test('composed messages answer with text for missing and typical arguments', () => {
  const typical = {
    n: 3, u: 1, e: 1, m: 2, tracks: ['03', '07'], tabs: ['English', 'Deutsch'], numbers: ['EX-1', 'EX-2'],
    area: 'Stereo', list: ['2', '5'], changed: ['English'], areas: ['Stereo'], close: 'Close', save: 'Save',
    review: 'Review changes', apply: 'Apply changes',
    groups: [{ tab: 'English', items: [{ field: 'Title', track: 3, area: 'Stereo', value: 'Night' }] }],
  };
  for (const lang of LANGS) {
    for (const key of KEYS.filter((k) => typeof api.I18N[lang][k] === 'function')) {
      for (const args of [{}, typical, { groups: 'nonsense', tabs: null }]) {
        const text = api.I18N[lang][key](args);
        assert.equal(typeof text, 'string', `${lang} ${key}`);
        assert.ok(text.trim().length > 0, `${lang} ${key}`);
      }
    }
  }
  api.setLang('en');
  assert.equal(api.t('scan.found', { n: 2, u: 1, e: 0 }), '2 ISOs found - 1 still need track titles. Click a disc to open it.');
  assert.equal(api.t('scan.found', { n: 1, u: 0, e: 1 }), '1 ISO found - 0 still need track titles · 1 unreadable. Click a disc to open it.');
  assert.equal(api.t('area.titlesDiverge', { tracks: ['3'] }), 'Titles differ between the areas: track 3');
  assert.equal(api.t('area.titlesDiverge', { tracks: ['3', '7'] }), 'Titles differ between the areas: tracks 3 and 7');
});

// Composed messages in both languages: the counted words agree with their
// numbers (Russian 1, 2, 5 and 21 take three different forms), lists and
// optional clauses read as sentences, and numbers are written the way each
// language writes them.
test('composed messages word each case in English and Russian', () => {
  const NB = '\u00a0';
  const cases = [
    ['live.charsetWarn', { ch: 'Ж', more: 0, cs: 'Latin-1', field: 'Title' },
      "Character 'Ж' is not in the disc encoding (Latin-1) - field \"Title\"",
      'Символа «Ж» нет в кодировке диска (Latin-1) - поле «Title»'],
    ['live.charsetWarn', { ch: 'Ж', more: 2, cs: 'Latin-1', field: 'Title' },
      "Character 'Ж' is not in the disc encoding (Latin-1) (and 2 more) - field \"Title\"",
      'Символа «Ж» нет в кодировке диска (Latin-1) (и ещё 2) - поле «Title»'],
    ['saved.moreUntitled', { n: 1 }, '1 more disc from this scan still needs titles.',
      'Ещё 1 диск из этого сканирования ждёт названий.'],
    ['saved.moreUntitled', { n: 3 }, '3 more discs from this scan still need titles.',
      'Ещё 3 диска из этого сканирования ждут названий.'],
    ['footer.modified', { n: 1 }, '1 field modified · not yet saved', 'Изменено 1 поле · ещё не сохранено'],
    ['footer.modified', { n: 2 }, '2 fields modified · not yet saved', 'Изменены 2 поля · ещё не сохранено'],
    ['footer.modified', { n: 5 }, '5 fields modified · not yet saved', 'Изменено 5 полей · ещё не сохранено'],
    ['footer.modified', { n: 21 }, '21 fields modified · not yet saved', 'Изменено 21 поле · ещё не сохранено'],
    ['verify.allClean', { n: 21 }, '21 files checked, nothing to report.', 'Проверен 21 файл, замечаний нет.'],
    ['verify.someProblems', { n: 2, bad: 1 }, '2 files checked, 1 with remarks.', 'Проверены 2 файла, с замечаниями: 1.'],
    ['discogs.releasesFound', { n: 5 }, '5 releases found - click the one that matches your disc.',
      'Найдено 5 релизов - нажмите тот, что соответствует вашему диску.'],
    ['discogs.releasesFound', { n: 1 }, '1 release found - click the one that matches your disc.',
      'Найден 1 релиз - нажмите тот, что соответствует вашему диску.'],
    ['counter.bytes', { n: 1 }, '1 byte', '1 байт'],
    ['counter.bytes', { n: 1234567 }, '1,234,567 bytes', `1${NB}234${NB}567 байт`],
    ['counter.bytes', { n: 22 }, '22 bytes', '22 байта'],
    ['track.markEcho', { m: 2, s: '15.5' }, '= 2 min 15.5 s', '= 2 мин 15,5 с'],
    ['extract.doneFull', { n: 21, audio: '1:02:03', t: '4:05', x: '15.2' },
      'Done - 21 files, 1:02:03 of audio in 4:05 (15.2x playback).',
      'Готово - 21 файл, 1:02:03 звука за 4:05 (15,2x скорости воспроизведения).'],
    ['save.areaChannelCollisionTrack',
      { field: 'Title', track: '03', area: 'Stereo', edited: 'was edited', where: 'in the tabs', values: ['Night', 'Nacht'] },
      'Title of track 03 in the "Stereo" area was edited differently in the tabs: "Night" and "Nacht".',
      '«Title» трека 03 в области «Stereo» was edited по-разному in the tabs: «Night» и «Nacht».'],
    ['save.areaChannelCollisionArea',
      { field: 'Copyright', area: 'Stereo', edited: 'x', where: 'y', values: ['A', 'B', 'C'] },
      'Copyright of the "Stereo" area x differently y: "A", "B" and "C".',
      '«Copyright» области «Stereo» x по-разному y: «A», «B» и «C».'],
    ['import.areaSome', { area: 'Stereo', n: 1, of: 21, rest: 1 },
      'Stereo: 1 of 21 tracks matched. The other 1 will stay as it is.',
      'Stereo: совпал 1 из 21 трека. Оставшийся трек останется как есть.'],
    ['import.areaSome', { area: 'Stereo', n: 2, of: 5, rest: 3 },
      'Stereo: 2 of 5 tracks matched. The other 3 will stay as they are.',
      'Stereo: совпали 2 из 5 треков. Остальные 3 останутся как есть.'],
    ['import.areaAll', { area: 'Stereo', n: 5, of: 5 }, 'Stereo: 5 of 5 tracks matched.', 'Stereo: совпало 5 из 5 треков.'],
    ['discogs.multiDisc', { m: 2, iso: ' and identifies itself as disc 1 of 2' },
      'This is a multi-disc release. Your ISO has 2 tracks and identifies itself as disc 1 of 2. Pick the disc to apply:',
      'Это релиз из нескольких дисков. В вашем ISO 2 трека and identifies itself as disc 1 of 2. Выберите диск для применения:'],
    ['extract.pauseSoundTracks', { area: 'Stereo', list: '2, 5', n: 2 },
      'Stereo: the pauses before tracks 2, 5 hold sound (applause, for example), and the tracks were extracted without them, ' +
        'so that sound is not in the files. To keep it, extract these tracks as .dff with "Track with its pause".',
      'Stereo: в паузах перед треками 2, 5 есть звук (например, аплодисменты), а треки извлечены без них, поэтому этого ' +
        'звука в файлах нет. Чтобы его сохранить, извлеките эти треки как .dff с вариантом «Трек со своей паузой».'],
    ['extract.pauseSoundTracks', { area: 'Stereo', list: ['3'] },
      'Stereo: the pause before track 3 holds sound (applause, for example), and the track was extracted without it, ' +
        'so that sound is not in the file. To keep it, extract the track as .dff with "Track with its pause".',
      'Stereo: в паузе перед треком 3 есть звук (например, аплодисменты), а трек извлечён без неё, поэтому этого ' +
        'звука в файле нет. Чтобы его сохранить, извлеките трек как .dff с вариантом «Трек со своей паузой».'],
    ['verify.notConformant', { bad: 1, n: 21 },
      '⚠ Does not match the SACD specification: 1 of 21 checks did not pass.',
      '⚠ Не соответствует спецификации SACD: не пройдена 1 из 21 проверки.'],
    ['verify.conformantStructure', { pass: 2, n: 5 },
      "✔ The disc's structure matches the SACD specification (2 of 5 checks passed, the rest do not apply to this disc).",
      '✔ Структура диска соответствует спецификации SACD (пройдены 2 из 5 проверок, остальные к этому диску не относятся).'],
  ];
  for (const [key, args, en, ru] of cases) {
    api.setLang('en');
    assert.equal(api.t(key, args), en, `en ${key} ${JSON.stringify(args)}`);
    api.setLang('ru');
    assert.equal(api.t(key, args), ru, `ru ${key} ${JSON.stringify(args)}`);
  }
  api.setLang('en');
});

// Every key the page names literally: data-i18n attributes of the page and
// quoted keys of a catalog family in the scripts.
function keysThePageUses() {
  const families = new Set(KEYS.map((k) => k.split('.')[0]));
  const used = new Set();
  const html = fs.readFileSync(path.join(FRONTEND, 'index.html'), 'utf8');
  for (const m of html.matchAll(/data-i18n(?:-title|-placeholder)?="([^"]+)"/g)) used.add(m[1]);
  for (const file of pageFiles().filter((f) => f.endsWith('.js'))) {
    const source = fs.readFileSync(path.join(FRONTEND, file), 'utf8');
    for (const m of source.matchAll(/'([a-z][A-Za-z0-9]*\.[A-Za-z0-9_.]+)'/g)) {
      if (families.has(m[1].split('.')[0]) && !/\.(js|css|html|iso|dff|dsf)$/.test(m[1])) used.add(m[1]);
    }
  }
  for (const s of ['start', 'edit', 'online', 'backup', 'verify', 'extract', 'settings']) {
    used.add(`help.${s}.title`);
    used.add(`help.${s}.body`);
  }
  for (const c of ['A', 'B', 'C']) used.add(`conf.cat${c}`);
  return used;
}

test('every key the page uses is in the catalog of both languages', () => {
  const used = keysThePageUses();
  assert.ok(used.size > 60, `only ${used.size} keys found: the scan of the page is broken`);
  const missing = [...used].filter((k) => !KEYS.includes(k));
  assert.deepEqual(missing, []);
});

test('the lookup falls back and fills placeholders once', () => {
  api.setLang('ru');
  assert.equal(api.t('no.such.key'), 'no.such.key');
  assert.equal(api.t('menu.open'), 'Открыть ISO');
  assert.equal(api.t('counter.tracksN', { n: 21 }), '21 трек');
  assert.equal(api.t('counter.tracksN', { n: 3 }), '3 трека');
  api.setLang('de');
  assert.equal(api.t('menu.open'), 'Open ISO');
  assert.equal(api.t('counter.tracksN', { n: 1 }), '1 track');
  assert.equal(api.t('counter.tracksN'), '{n} {n:track|tracks}');
  // A value that looks like a placeholder is not filled again.
  assert.equal(api.t('title.searchFailed', { source: '{source}<b>' }), '{source}<b> search failed');
  assert.equal(api.joinAnd(['1', '3', '7'], ' and '), '1, 3 and 7');
  assert.equal(api.joinAnd([], ' and '), '');
  assert.deepEqual(plain(api.asList(null)), []);
  assert.deepEqual(plain(api.lsGroups([{ items: [{ track: 'x' }] }])), [{ tab: '', items: [{ field: '', track: null, area: '', value: '' }] }]);
  api.setLang('en');
});

test('a Russian text missing from a table falls back to English', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvisk-i18n-src-'));
  for (const f of fs.readdirSync(path.join(FRONTEND, 'core/i18n'))) fs.copyFileSync(path.join(FRONTEND, 'core/i18n', f), path.join(dir, f));
  const engine = await load(generate(dir), dir);
  delete engine.I18N.ru['menu.open'];
  engine.setLang('ru');
  assert.equal(engine.t('menu.open'), 'Open ISO');
});

test('the generator refuses a key that is in no table, or in a table and composed', () => {
  const copy = () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvisk-i18n-src-'));
    for (const f of fs.readdirSync(path.join(FRONTEND, 'core/i18n'))) fs.copyFileSync(path.join(FRONTEND, 'core/i18n', f), path.join(dir, f));
    return dir;
  };
  const missing = copy();
  fs.appendFileSync(path.join(missing, 'keys.txt'), 'menu.nowhere\n');
  assert.throws(() => generate(missing), (e) => String(e.stderr).includes('menu.nowhere'));
  const twice = copy();
  fs.appendFileSync(path.join(twice, 'scan.tsv'), 'scan.found\tx\tx\n');
  assert.throws(() => generate(twice), (e) => String(e.stderr).includes('scan.found'));
});

// Both catalogs, the page's and the programs', read as tables: key, English, Russian.
function russianTexts(dir) {
  return fs
    .readdirSync(dir)
    .filter((f) => f.endsWith('.tsv'))
    .flatMap((f) => fs.readFileSync(path.join(dir, f), 'utf8').split('\n'))
    .filter((l) => l !== '' && !l.startsWith('#'))
    .map((l) => l.split('\t'))
    .map(([key, , ru]) => ({ key, ru: ru || '' }));
}

test('Russian names the multichannel area with one word in both catalogs', () => {
  const all = [...russianTexts(path.join(FRONTEND, 'core/i18n')), ...russianTexts(path.join(ROOT, 'app/i18n/catalog'))];
  const words = new Set(all.flatMap(({ ru }) => ru.match(/(мульти|много)[- ]?канал/giu) || []).map((w) => w.toLowerCase()));
  assert.deepEqual([...words], ['многоканал']);
  assert.equal(api.I18N.ru['meta.multichannel'], 'Многоканальная');
});

test('Russian names a character set «кодировка» in both catalogs, never «кодовая таблица»', () => {
  const all = [...russianTexts(path.join(FRONTEND, 'core/i18n')), ...russianTexts(path.join(ROOT, 'app/i18n/catalog'))];
  const other = all.filter(({ ru }) => /кодов[а-я]*(?:\s|\\n)+таблиц/iu.test(ru)).map(({ key }) => key);
  assert.deepEqual(other, []);
  assert.equal(api.I18N.ru['locale.charsetLabel'], 'Кодировка');
});

test('every genre of the General table has its name in both languages', () => {
  GenreLogic.GENRE_NAMES.forEach((name, i) => {
    assert.equal(api.I18N.en[`genre.name${i + 1}`], name);
    const ru = api.I18N.ru[`genre.name${i + 1}`];
    assert.ok(typeof ru === 'string' && ru !== name, `genre ${i + 1} in Russian`);
  });
});
