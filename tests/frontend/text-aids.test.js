import test from 'node:test';
import assert from 'node:assert/strict';
import * as SubstituteLogic from '../../frontend/editor/substitute-logic.js';
import * as TextBudgetLogic from '../../frontend/editor/text-budget-logic.js';
import * as LanguageLogic from '../../frontend/editor/language-logic.js';
import * as CharsetNames from '../../frontend/editor/charset-names-logic.js';
import * as TitleCaseLogic from '../../frontend/editor/title-case-logic.js';

test('substitution moves the caret with the text before it', () => {
  const cases = [
    // text, blocked, caret, text after, caret shift
    ['a\u2026', ['\u2026'], 2, 'a...', 2],
    ['a\u2026b', ['\u2026'], 1, 'a...b', 0],
    ['\u2116\u2026x', ['\u2116', '\u2026'], 3, 'No....x', 4],
    ['\u2026', ['\u2026'], undefined, '...', 0],
    ['\u2026', ['\u2026'], -1, '...', 0],
    ['\u{1F3B5}\u2026', ['\u2026'], 3, '\u{1F3B5}...', 2],
    ['\u2026 \u00e9', ['\u00e9', '\u2026'], 3, '... \u00e9', 2],
    ['\u2026', [], 1, '\u2026', 0],
  ];
  for (const [text, blocked, caret, want, shift] of cases) {
    const got = SubstituteLogic.substituteBlocked(text, blocked, caret);
    assert.equal(got.text, want, JSON.stringify(text));
    assert.equal(got.caretShift, shift, JSON.stringify(text));
    assert.equal(got.changed, want !== text, JSON.stringify(text));
  }
  assert.deepEqual(SubstituteLogic.substituteBlocked(42, ['x'], 0), { text: 42, changed: false, caretShift: 0 });
  assert.equal(SubstituteLogic.replaceableChars().length, 18);
  assert.equal(SubstituteLogic.replacementFor('\u2014'), '-');
  assert.equal(SubstituteLogic.replacementFor('\u00e9'), null);
});

test('bytes on the disc in one- and two-byte sets', () => {
  const B = TextBudgetLogic;
  assert.equal(B.encodedLen('AB', 2), 2);
  assert.equal(B.encodedLen('AB', 3), 4);
  assert.equal(B.encodedLen('\u{1F3B5}', 6), 2);
  assert.equal(B.fieldSize('AB', 2), 8);
  assert.equal(B.fieldSize('ABCD', 3), 12);
  assert.equal(B.trackEntrySize(['Title', '', ''], 1), 12);
  assert.equal(B.trackEntrySize(['', ''], 1), 0);
  assert.equal(B.masterHeapUsed(['A', '', 'BC'], 1), 5);
  assert.equal(B.masterHeapUsed(['A', '', 'BC'], 4), 10);
  // At the limit: 1984 bytes are the whole shared budget in either width.
  assert.equal(B.masterHeapUsed(['x'.repeat(1983)], 2), B.MASTER_TEXT_BUDGET);
  assert.equal(B.masterHeapUsed(['x'.repeat(991)], 5), B.MASTER_TEXT_BUDGET);
  assert.equal(B.masterHeapUsed(['x'.repeat(992)], 5), B.MASTER_TEXT_BUDGET + 2);
  assert.equal(B.trackEntrySize(['x'.repeat(2041)], 2), B.TRACK_BLOCK_BUDGET);
  assert.equal(B.trackEntrySize(['x'.repeat(2042)], 2), B.TRACK_BLOCK_BUDGET + 4);
  assert.equal(B.trackEntrySize(['x'.repeat(1020)], 3), B.TRACK_BLOCK_BUDGET);
  assert.equal(B.trackEntrySize(['x'.repeat(1021)], 3), B.TRACK_BLOCK_BUDGET + 4);
});

test('the area\'s block after the edits moves the disc\'s figure by each edited entry, against the room that decides a rebuild', () => {
  const B = TextBudgetLogic;
  // A title of 5 letters becomes 9 in ISO 646 (12 -> 16 bytes); an empty
  // entry gains a title of 2 two-byte letters (0 -> 12 bytes).
  const changes = [
    { before: ['Title', ''], after: ['Titles 23', ''], code: 1 },
    { before: ['', ''], after: ['ab', ''], code: 3 },
  ];
  assert.equal(B.blockAfterEdits(668, changes), 668 + 4 + 12);
  // A cleared entry gives its bytes back; nothing edited leaves the figure.
  assert.equal(B.blockAfterEdits(668, [{ before: ['Title'], after: [''], code: 1 }]), 656);
  assert.equal(B.blockAfterEdits(668, []), 668);
  assert.equal(B.blockAfterEdits(null, changes), 16);
  // Frozen changes (as the editor hands them on every key) count the same,
  // asked again and beside a new one.
  const frozen = changes.map((c) => Object.freeze({ ...c, before: Object.freeze([...c.before]), after: Object.freeze([...c.after]) }));
  assert.equal(B.blockAfterEdits(668, frozen), 668 + 4 + 12);
  const cleared = Object.freeze({ before: Object.freeze(['Title']), after: Object.freeze(['']), code: 1 });
  assert.equal(B.blockAfterEdits(668, [...frozen, cleared]), 668 + 4 + 12 - 12);
  assert.equal(B.blockAfterEdits(668, [cleared]), 656);
  // [used, room, verdict, the meter's sentence]
  for (const [used, room, verdict, key] of [
    [2048, 2048, { grows: false, made: false }, 'counter.textBlock'],
    [2052, 2048, { grows: true, made: false }, 'counter.textBlockGrow'],
    // No block yet: the smallest one is shown, and any text makes one,
    // which passes the room of no block.
    [0, null, { grows: false, made: false }, 'counter.textBlock'],
    [12, undefined, { grows: false, made: true }, 'counter.textBlockNew'],
    [2052, undefined, { grows: false, made: true }, 'counter.textBlockNew'],
  ]) {
    const v = B.blockVerdict(used, room);
    assert.deepEqual(v, { used, room: Number.isFinite(room) ? room : B.TRACK_BLOCK_BUDGET, ...verdict }, `${used} of ${room}`);
    assert.equal(B.blockSentenceKey(v), key, `${used} of ${room}`);
  }
});

test('language codes for a new channel', () => {
  const cases = [
    ['DE', 'de', null],
    [' ja ', 'ja', null],
    ['xx', 'xx', 'notIso'],
    ['uk', 'uk', 'notWritten'],
    ['', '', 'notIso'],
    ['sh', 'sh', 'notIso'],
    ['eng', 'eng', 'notIso'],
  ];
  for (const [typed, code, problem] of cases) {
    assert.equal(LanguageLogic.typedCode(typed), code);
    assert.equal(LanguageLogic.newChannelProblem(LanguageLogic.typedCode(typed)), problem, typed);
  }
  assert.equal(LanguageLogic.isNotWritten('UK'), true);
  assert.equal(LanguageLogic.isIso6391('EN'), false);
  assert.equal(LanguageLogic.problemKey('notWritten'), 'locale.codeNotWritten');
  assert.equal(LanguageLogic.problemKey('same'), null);
});

test('character-set names stay whole, and only whole', () => {
  const catalog = {
    'charset.2': 'ISO 8859-1',
    'charsetShort.2': 'ISO 8859-1',
    'charset.7': 'ISO 8859-1 with ESC',
    'charset.1': 'ISO 646 IRV',
    'charset.9': '  ',
    'other.key': 'RIS 506',
  };
  const names = CharsetNames.namesFrom(catalog);
  assert.deepEqual(names, ['ISO 8859-1 with ESC', 'ISO 646 IRV', 'ISO 8859-1']);
  const kept = (text) => CharsetNames.keepTogether(text, names).filter((p) => p.keep).map((p) => p.text);
  assert.deepEqual(kept('set ISO 8859-15'), []);
  assert.deepEqual(kept('(ISO 8859-1)'), ['ISO 8859-1']);
  assert.deepEqual(kept('in ISO 8859-1 with ESC or ISO 646 IRV'), ['ISO 8859-1 with ESC', 'ISO 646 IRV']);
  assert.deepEqual(kept('xISO 8859-1'), []);
  assert.equal(CharsetNames.keepTogether('a "ISO 8859-1" b', names).map((p) => p.text).join(''), 'a "ISO 8859-1" b');
  assert.equal(CharsetNames.html('<b>ISO 8859-1</b>', names), '&lt;b&gt;<span class="keep-together">ISO 8859-1</span>&lt;/b&gt;');
  assert.deepEqual(CharsetNames.keepTogether('', names), []);
  assert.deepEqual(CharsetNames.namesFrom(null), []);
});

test('title case: words of the editor', () => {
  const cases = [
    ['the road i\'m on', 'The Road I\'m On'],
    ['l\'estate op 8 no 2', 'L\'Estate Op 8 No 2'],
    ['symphony no. 9 op 125 iv', 'Symphony No. 9 Op 125 IV'],
    ['concerto in d minor bwv 2000: ii', 'Concerto in D Minor BWV 2000: II'],
    ['hello-world/foo', 'Hello-World/Foo'],
    ['DeLuxe', 'DeLuxe'],
    ['HELLO', 'Hello'],
    ['of mice and men', 'Of Mice and Men'],
    ['песня about love', 'песня About Love'],
    ['東京 night', '東京 Night'],
  ];
  for (const [text, want] of cases) assert.equal(TitleCaseLogic.titleCase(text), want, text);
  assert.equal(TitleCaseLogic.titleCaseWord('of', true), 'Of');
  assert.equal(TitleCaseLogic.titleCaseWord('of', false), 'of');
});

test('re-declaring a channel: the problems in their order', () => {
  const entries = [
    { sourceIndex: 0, language: 'xx', charSet: 'Iso646' },
    { sourceIndex: 1, language: 'en', charSet: 'Iso8859_1' },
    { sourceIndex: null, language: 'de', charSet: 'Iso8859_1' },
  ];
  const cases = [
    // slot, code, set, on-disc language, problem
    [0, 'xx', 'Iso8859_1', 'xx', null],
    [0, 'xx', 'RisShiftJis', 'xx', 'twoByte'],
    [0, 'yy', 'Iso646', 'xx', 'notIso'],
    [0, 'uk', 'Iso646', 'xx', 'notWritten'],
    [0, 'xx', 'Iso646', 'xx', 'same'],
    [0, 'en', 'Iso8859_1', 'xx', 'duplicate'],
    [1, 'en', 'Iso8859_1Esc', 'en', null],
    [2, 'de', 'Iso646', 'de', 'noChannel'],
    [5, 'de', 'Iso646', 'de', 'noChannel'],
  ];
  for (const [slot, code, set, disc, want] of cases)
    assert.equal(LanguageLogic.localeChangeProblem(entries, slot, code, set, disc), want, `${slot} ${code} ${set}`);
});

test('a staged set change of a two-byte channel can be taken back, and only back', () => {
  // A ja RIS 506 channel on the disc whose tab was staged to ISO 646.
  const staged = [{ sourceIndex: 0, language: 'ja', charSet: 'Iso646' }];
  const sets = LanguageLogic.changeCharsets('RisShiftJis');
  assert.deepEqual(sets, ['Iso646', 'Iso8859_1', 'Iso8859_1Esc', 'RisShiftJis']);
  assert.deepEqual(LanguageLogic.changeCharsets('Iso8859_1'), LanguageLogic.SINGLE_BYTE_CHARSETS);
  const cases = [
    // code, set, problem
    ['ja', 'RisShiftJis', null],
    ['ko', 'RisShiftJis', 'twoByte'],
    ['ja', 'KscKorean', 'twoByte'],
    ['ja', 'Iso646', 'same'],
  ];
  for (const [code, set, want] of cases) assert.equal(LanguageLogic.localeChangeProblem(staged, 0, code, set, 'ja', 'RisShiftJis'), want, `${code} ${set}`);
  const list = LanguageLogic.ADD_LANGUAGES.map((l) => ({ code: l.code, defCharset: l.defCharset }));
  assert.equal(LanguageLogic.changeDialogStart(list, 'ja', 'RisShiftJis', sets).charSet, 'RisShiftJis');
  // Taking it back leaves nothing queued, so the plan re-declares nothing.
  const queued = LanguageLogic.withChange({}, 0, 'ja', 'Iso646', { language: 'ja', charSet: 'RisShiftJis' });
  assert.deepEqual(LanguageLogic.withChange(queued, 0, 'ja', 'RisShiftJis', { language: 'ja', charSet: 'RisShiftJis' }), {});
});

test('the language dialogs: chosen language, starting point, queued changes', () => {
  const list = [
    { code: 'en', defCharset: 'Iso646' },
    { code: 'zh', defCharset: 'GbChinese' },
    { code: 'zh', defCharset: 'Big5' },
  ];
  assert.deepEqual(LanguageLogic.chosenLanguage('other', ' DE ', list), { code: 'de', defCharset: 'Iso8859_1' });
  assert.deepEqual(LanguageLogic.chosenLanguage('2', '', list), { code: 'zh', defCharset: 'Big5' });
  assert.equal(LanguageLogic.chosenLanguage('7', '', list), null);
  assert.equal(LanguageLogic.chosenLanguage('', '', list), null);
  const starts = [
    ['zh', 'Big5', { value: '2', typed: '', charSet: 'Iso8859_1' }],
    ['zh', 'Iso646', { value: '1', typed: '', charSet: 'Iso646' }],
    ['sv', 'Iso8859_1Esc', { value: 'other', typed: 'sv', charSet: 'Iso8859_1Esc' }],
  ];
  for (const [language, set, want] of starts) assert.deepEqual(LanguageLogic.changeDialogStart(list, language, set), want, `${language} ${set}`);

  const onDisc = { language: 'en', charSet: 'Iso646' };
  const before = {};
  const once = LanguageLogic.withChange(before, 0, 'en', 'Iso8859_1', onDisc);
  assert.deepEqual(once, { 0: { language: 'en', charSet: 'Iso8859_1' } });
  assert.deepEqual(before, {});
  assert.deepEqual(LanguageLogic.withChange(once, 0, 'en', 'Iso646', onDisc), {});
  const queued = { 2: { language: 'de', charSet: 'Iso8859_1' }, 0: { language: 'en', charSet: 'Iso646' }, x: { language: 'fr', charSet: 'Iso646' } };
  assert.deepEqual(LanguageLogic.changeOps(queued).map((e) => e.locale), [0, 2]);
  const lines = LanguageLogic.changeLines(
    [
      { op: 'SetLocaleHeader', locale: 0, language: 'en', char_set: 'Iso8859_1' },
      { op: 'SetLocaleHeader', locale: 0, language: 'en', char_set: null },
      { op: 'SetLocaleHeader', locale: 4, language: 'en', char_set: 'Iso646' },
    ],
    [onDisc],
  );
  assert.deepEqual(lines, [{ was: onDisc, becomes: { language: 'en', charSet: 'Iso8859_1' } }]);
});
