// The sentences the page's catalog shares with the back end's: a text both
// catalogs hold (under one key, or under two keys with the same English)
// reads the same in Russian too, so the window and the command line never
// word one thing two ways. The back end's wording is the one both keep.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const ROOT = path.resolve(import.meta.dirname, '../..');

// key -> [English, Russian] of every table in a catalog folder, as written.
function readCatalog(folder) {
  const out = new Map();
  for (const name of fs.readdirSync(folder).filter((n) => n.endsWith('.tsv')).sort()) {
    for (const line of fs.readFileSync(path.join(folder, name), 'utf8').split('\n')) {
      if (line === '' || line.startsWith('#')) continue;
      const [key, en, ru] = line.split('\t');
      out.set(key, [en, ru]);
    }
  }
  return out;
}

// Words whose English is the same in both catalogs while the Russian follows
// the sentence around it: [page key, back-end key, why they differ].
const OWN_FRAME = [
  ['counter.tracksN', 'conf.tracks_count', 'the scan row counts tracks (1 трек); the finding says whose tracks (у 1 трека)'],
  ['editor.tracks', 'report.track_count', 'the heading of the track list; the report labels a count (Треков: 12)'],
  ['extract.tracks', 'report.track_count', 'the label of the track choice; the report labels a count (Треков: 12)'],
  ['locale.areaOfStereo', 'reflow.area_of.stereo', 'the page sentence around it says «области» itself'],
  ['locale.areaOfMultichannel', 'reflow.area_of.multichannel', 'the page sentence around it says «области» itself'],
  ['meta.layoutStereo', 'diag.area_kind.stereo', 'the channel layout beside an area, not the area itself'],
];

// One line per shared sentence that reads differently, and per listed
// exception that no longer names two differing texts of the same English.
function sharedSentenceProblems(page, back, ownFrame) {
  const problems = [];
  const excused = new Set(ownFrame.map(([p, b]) => `${p} ${b}`));
  for (const [key, [en, ru]] of page) {
    const same = back.get(key);
    if (same && (same[0] !== en || same[1] !== ru)) problems.push(`${key}: the page says "${en}" / "${ru}", the back end "${same[0]}" / "${same[1]}"`);
  }
  const byEnglish = new Map();
  for (const [key, [en]] of back) byEnglish.set(en, [...(byEnglish.get(en) || []), key]);
  for (const [key, [en, ru]] of page) {
    for (const other of byEnglish.get(en) || []) {
      if (other === key || back.get(other)[1] === ru || excused.has(`${key} ${other}`)) continue;
      problems.push(`${key} and ${other} share "${en}": the page says "${ru}", the back end "${back.get(other)[1]}"`);
    }
  }
  for (const [p, b] of ownFrame) {
    const a = page.get(p);
    const z = back.get(b);
    if (!a || !z || a[0] !== z[0] || a[1] === z[1]) problems.push(`${p} / ${b}: listed as worded apart, but no longer two Russian texts of one English`);
  }
  return problems;
}

const PAGE = readCatalog(path.join(ROOT, 'frontend/core/i18n'));
const BACK = readCatalog(path.join(ROOT, 'app/i18n/catalog'));

test('a sentence both catalogs hold reads the same in both languages', () => {
  assert.ok(PAGE.size > 0 && BACK.size > 0);
  assert.deepEqual(sharedSentenceProblems(PAGE, BACK, OWN_FRAME), []);
});

test('a shared sentence worded apart is caught, under one key or two', () => {
  const back = new Map([
    ['a.one', ['The disc is open.', 'Диск открыт.']],
    ['b.two', ['Saved.', 'Сохранено.']],
    ['c.word', ['Tracks', 'Треков']],
  ]);
  const rows = [
    // [page table, exceptions, the problem expected or null]
    [[['a.one', ['The disc is open.', 'Диск открыт.']]], [], null],
    [[['a.one', ['The disc is open.', 'Диск уже открыт.']]], [], 'a.one: the page says'],
    [[['a.one', ['The disc is opened.', 'Диск открыт.']]], [], 'a.one: the page says'],
    [[['page.saved', ['Saved.', 'Готово.']]], [], 'page.saved and b.two share "Saved."'],
    [[['page.saved', ['Saved.', 'Сохранено.']]], [], null],
    [[['page.tracks', ['Tracks', 'Треки']]], [['page.tracks', 'c.word', 'a heading']], null],
    [[['page.tracks', ['Tracks', 'Треков']]], [['page.tracks', 'c.word', 'a heading']], 'listed as worded apart'],
    [[['page.other', ['Other', 'Другое']]], [['page.gone', 'c.word', 'a heading']], 'listed as worded apart'],
  ];
  for (const [entries, ownFrame, expected] of rows) {
    const got = sharedSentenceProblems(new Map(entries), back, ownFrame);
    if (expected === null) assert.deepEqual(got, [], JSON.stringify(entries));
    else assert.ok(got.length === 1 && got[0].includes(expected), `${JSON.stringify(entries)}: ${JSON.stringify(got)}`);
  }
});
