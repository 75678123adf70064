// The page's rules against the tables the library's tests read too
// (tests/data/rules): a difference between the two sides fails both.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as IsrcLogic from '../../frontend/editor/isrc-logic.js';
import * as WebLinkLogic from '../../frontend/shared/weblink-logic.js';
import * as TitleCaseLogic from '../../frontend/editor/title-case-logic.js';
import * as DateLogic from '../../frontend/shared/date-logic.js';
import * as SubstituteLogic from '../../frontend/editor/substitute-logic.js';
import * as LanguageLogic from '../../frontend/editor/language-logic.js';
import * as VisibleText from '../../frontend/shared/visible-text-logic.js';
import * as MatchLogic from '../../frontend/lookup/match-logic.js';
import * as LookupLogic from '../../frontend/lookup/lookup-logic.js';
import * as PlanChannelLogic from '../../frontend/editor/plan-channel-logic.js';

const table = (name) => JSON.parse(fs.readFileSync(path.join(import.meta.dirname, '..', 'data', 'rules', `${name}.json`), 'utf8'));

test('ISRC: the code a text normalises to, and whether it is valid', () => {
  for (const c of table('isrc').cases) {
    assert.equal(IsrcLogic.normalizeIsrc(c.input), c.code, JSON.stringify(c.input));
    assert.equal(IsrcLogic.isrcFault(c.input, true) === null && c.code !== '', c.valid, JSON.stringify(c.input));
  }
});

test('web address', () => {
  for (const c of table('web_address').cases) assert.equal(WebLinkLogic.isWebAddress(c.input), c.web, JSON.stringify(c.input));
});

test('title case', () => {
  for (const c of table('title_case').cases) assert.equal(TitleCaseLogic.titleCase(c.input), c.expected, JSON.stringify(c.input));
});

test('disc date acceptance', () => {
  for (const c of table('disc_date').cases)
    assert.equal(DateLogic.discDateFault(c.year, c.month, c.day) === null, c.acceptable, `${c.year}-${c.month}-${c.day}`);
});

test('substitution of blocked typographic characters', () => {
  for (const c of table('substitute').cases) {
    const got = SubstituteLogic.substituteBlocked(c.input, Array.from(c.blocked));
    assert.equal(got.text, c.expected, JSON.stringify(c.input));
    assert.equal(got.changed, c.count > 0, JSON.stringify(c.input));
  }
});

test('ISO 639-1 codes', () => {
  const t = table('iso639_1');
  assert.deepEqual(LanguageLogic.ISO639_1, t.codes);
  for (const c of t.cases) assert.equal(LanguageLogic.isIso6391(c.code), c.known, c.code);
});

test('text shown to people: the controls that could reorder or restyle it written out', () => {
  for (const c of table('visible_text').cases) assert.equal(VisibleText.shown(c.input), c.shown, JSON.stringify(c.input));
  assert.equal(VisibleText.shown(null), '');
  assert.equal(VisibleText.shown(7), '7');
});

test('the character set a new channel starts in, by its language', () => {
  for (const c of table('default_charset').cases) {
    assert.equal(LanguageLogic.defaultCharset(c.code), c.charset, c.code);
    // Typed as "another language", the code starts in the same set.
    assert.equal(LanguageLogic.chosenLanguage('other', ` ${c.code.toUpperCase()} `, LanguageLogic.ADD_LANGUAGES).defCharset, c.charset, c.code);
  }
});

test('the title keys the area and release matching compare', () => {
  for (const c of table('title_key').cases) {
    assert.equal(MatchLogic.normTitle(c.input), c.key, JSON.stringify(c.input));
    assert.equal(MatchLogic.matchKey(c.input), c.match, JSON.stringify(c.input));
    assert.equal(MatchLogic.matchKeyLoose(c.input), c.loose, JSON.stringify(c.input));
  }
});

test('the channel a release fills, and the tracks it matches there', () => {
  const table = JSON.parse(fs.readFileSync(path.join(import.meta.dirname, '..', 'data', 'rules', 'import_channel.json'), 'utf8'));
  for (const c of table.cases) {
    const latin = c.channels.map((ch) => LookupLogic.isLatinSet(ch.set));
    const latinRelease = c.release.texts.every(LookupLogic.isLatinText);
    const matchedIn = (ch) => ch.titles.map((titles) => MatchLogic.matchAreaToRelease(titles, c.release.titles, false));
    const counts = c.channels.map((ch) => matchedIn(ch).flat().filter((j) => j !== null).length);
    const chosen = LookupLogic.importChannelDefault(c.holds, counts, c.shown, latin, latinRelease);
    assert.equal(chosen, c.channel, c.name);
    assert.deepEqual(chosen === null ? null : matchedIn(c.channels[chosen]), c.matched, c.name);
  }
  for (const c of table.languages) {
    const tab = { language: c.tab, charSet: c.tabSet };
    const tabs = (c.tabs || []).map((t) => ({ language: t.language, charSet: t.set }));
    const want = 'page' in c ? c.page : c.language;
    assert.equal(PlanChannelLogic.detectedChannel({ charset: c.set, language: c.detected }, tab, tabs).language, want, JSON.stringify(c));
  }
});
