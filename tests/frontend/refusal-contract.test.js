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
import * as PlanChannelLogic from '../../frontend/editor/plan-channel-logic.js';
import * as EngineChannelsLogic from '../../frontend/editor/engine-channels-logic.js';
import { pageCatalog } from './page-catalog.js';

const contract = JSON.parse(fs.readFileSync(path.join(import.meta.dirname, '../data/engine_refusals.json'), 'utf8'));
const rows = contract.rows;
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
  stranded_channel: { text: true, card: null },
  set_to_two_byte: { text: true, card: null },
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

test('what the person reads of a refusal that carries a language names it, and its area when it carries one, in both languages', () => {
  let named = 0;
  for (const row of rows) {
    const a = row.refusal.args;
    for (const lang of ['en', 'ru']) {
      const { text } = shown(row, lang);
      if (typeof a.language === 'string') assert.ok(text.includes(a.language), `${row.name} ${lang}: ${text}`);
      if (typeof a.language === 'string' && Number.isInteger(a.area)) {
        api.setLang(lang);
        const area = api.t(a.area === 0 ? 'meta.stereo' : 'meta.multichannel');
        assert.ok(text.includes(area), `${row.name} ${lang}: ${text}`);
      }
    }
    if (typeof a.language === 'string' && Number.isInteger(a.area)) named += 1;
  }
  assert.ok(rows.some((r) => r.name === 'stranded_channel' && r.refusal.args.language === 'de'), 'the stranded language is named');
  assert.ok(named >= 2);
});

// The remedies the engine takes (tests/bridge/refusal_contract_test.cpp
// previews each): the channel the card picks from the detector's answer and
// the tabs is the one the remedy's plan writes, made when it is not a tab yet.
test('every remedy the character-set card offers is a plan the engine takes', () => {
  const pairs = (list) => list.map(([language, charSet]) => ({ language, charSet }));
  for (const row of contract.remedies) {
    const tabs = pairs(row.disc);
    const got = PlanChannelLogic.detectedChannel(row.found, tabs[row.tab], tabs);
    if (row.channel === null) {
      assert.equal(got.language, null, `${row.name}: the language is asked`);
      assert.equal(row.remedy, null, row.name);
      continue;
    }
    assert.deepEqual([got.language, got.charSet, got.existing], [...row.channel, row.existing], row.name);
    const texts = row.remedy.filter((e) => Number.isInteger(e.locale));
    const added = row.remedy.filter((e) => e.op === 'AddLocale');
    if (row.existing) {
      assert.equal(added.length, 0, row.name);
      const at = tabs.findIndex((t) => t.language === got.language && t.charSet === got.charSet);
      assert.ok(texts.length > 0 && texts.every((e) => e.locale === at), row.name);
    } else {
      assert.deepEqual(added.map((e) => [e.language, e.char_set]), [row.channel], row.name);
      assert.ok(texts.length > 0 && texts.every((e) => e.locale === tabs.length), row.name);
    }
  }
});

// Where the engine places each tab's text once the staged channel edits are
// made (the bridge's plan_channels answer for each row, made by
// tests/bridge/refusal_contract_test.cpp): the texts the page then names as
// having no channel before it saves.
test('the texts the engine places in no channel, read from its answer', () => {
  for (const row of contract.channels) {
    assert.ok(row.answer && row.answer.ok, `${row.name}: answered`);
    assert.deepEqual(
      EngineChannelsLogic.unplacedTexts(row.plan, row.answer).map((u) => [u.locale, u.area]),
      row.unplaced,
      row.name,
    );
    assert.deepEqual(EngineChannelsLogic.channelEdits(row.plan), row.plan.filter((e) => !['SetTrackField', 'SetMasterTextField'].includes(e.op)), row.name);
  }
});
