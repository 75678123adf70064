// The refusals the real engine sends (tests/data/engine_refusals.json, made
// and checked by tests/bridge/refusal_contract_test.cpp from kit discs) read
// by the page's rules: each row to the words and the card or question the
// person gets, in English and Russian.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as AreaChannelLogic from '../../frontend/shared/area-channel-logic.js';
import * as RefusalLogic from '../../frontend/editor/refusal-logic.js';
import * as DiscIdentity from '../../frontend/shared/disc-identity-logic.js';
import { pageCatalog } from './page-catalog.js';

const rows = JSON.parse(fs.readFileSync(path.join(import.meta.dirname, '../data/engine_refusals.json'), 'utf8')).rows;
const api = await pageCatalog();

// What the person gets for each row: the page's words (a catalog key) or
// the back end's sentence (text), and the card or question that follows.
const EXPECTED = {
  char_track_title: { key: 'save.charErr', card: 'charset' },
  char_album_title: { key: 'save.charErr', card: 'charset' },
  char_catalog: { key: 'save.charErrCatalog', card: null },
  normalize: { key: 'save.normalizeErr', card: 'normalize' },
  normalize_carries_text: { key: 'save.normalizeCarriesTextErr', card: null },
  broken_mirror: { key: 'save.brokenMirror', card: null },
  track_text_unreadable: { key: 'save.trackTextUnreadable', card: null },
  shared_text: { key: 'save.aliasedErr', card: 'repair' },
  area_channel_choice: { key: 'save.areaChannelUndecided', card: 'choice' },
  area_channel_contested: { key: 'save.areaChannelUndecided', card: 'contested' },
  area_channel_per_tab: { key: 'save.areaChannelUndecided', card: 'perTab' },
  language_without_disc_text: { key: 'err.masterChannelNoText', card: null },
  invalid_isrc: { text: true, card: null },
  invalid_date: { text: true, card: null },
  invalid_album_set: { text: true, card: null },
  not_an_image: { text: true, card: null },
};

// The first tab selected, in ISO 646: the character card is offered for a
// refusal of that tab, or of no tab in that set.
const onFirstTab = (r) => DiscIdentity.repairTargetsSelectedTab(RefusalLogic.refusalLocale(r), 0, 'Iso646', r.args.charsetCode);

function shown(row, lang) {
  api.setLang(lang);
  const names = {
    area: (i) => api.t(i === 0 ? 'meta.stereo' : 'meta.multichannel'),
    charset: (n) => api.t(`charsetShort.${n}`),
  };
  const line = RefusalLogic.refusalLine(row.refusal, row.message[lang], false, names);
  return line.key ? { key: line.key, text: api.t(line.key, line.args) } : { text: line.text };
}

function card(row) {
  const asked = AreaChannelLogic.areaChannelAsked(row.refusal);
  if (asked) return asked.form;
  return RefusalLogic.cardKind(row.refusal, () => false, onFirstTab);
}

test('the page reads every refusal the engine sends, in both languages', () => {
  assert.deepEqual(rows.map((r) => r.name).sort(), Object.keys(EXPECTED).sort());
  for (const row of rows) {
    const want = EXPECTED[row.name];
    const en = shown(row, 'en');
    const ru = shown(row, 'ru');
    assert.equal(en.key, want.key, row.name);
    assert.equal(ru.key, want.key, row.name);
    if (want.text) {
      assert.equal(en.text, row.message.en, row.name);
      assert.equal(ru.text, row.message.ru, row.name);
    }
    for (const text of [en.text, ru.text]) {
      assert.ok(text.trim() !== '' && !/\{[a-zA-Z]+\}/.test(text), `${row.name}: ${text}`);
    }
    assert.notEqual(en.text, ru.text, `${row.name} reads in Russian`);
    assert.equal(card(row), want.card, row.name);
  }
});

test('every kind the page has words or a card for comes from the engine', () => {
  const kinds = new Set(rows.map((r) => r.refusal.kind));
  for (const kind of RefusalLogic.KINDS_WITH_WORDS) assert.ok(kinds.has(kind), kind);
  const cards = new Set(rows.map(card));
  for (const c of ['normalize', 'repair', 'charset', 'choice', 'contested', 'perTab']) assert.ok(cards.has(c), c);
  const regions = new Set(rows.filter((r) => r.refusal.kind === 'RequiredRegionMissing').map((r) => r.refusal.args.region));
  assert.ok(regions.has('brokenMirror'));
});
