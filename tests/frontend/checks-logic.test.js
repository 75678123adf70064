import test from 'node:test';
import assert from 'node:assert/strict';
import * as ImagePathLogic from '../../frontend/backup/image-path-logic.js';
import * as RepairLogic from '../../frontend/checks/repair-logic.js';
import * as RestoreLogic from '../../frontend/shared/restore-logic.js';
import * as ConformanceLogic from '../../frontend/checks/conformance-logic.js';
import * as ReportMarkup from '../../frontend/core/report-markup-logic.js';
import * as RepairReviewLogic from '../../frontend/editor/repair-review-logic.js';
import { pageCatalog } from './page-catalog.js';

test('repair plans keep their order and name each edit once', () => {
  const f = (code, extra) => ({ category: 'A', code, detail: '', ...extra });
  const cases = [
    [[f('UdfDescriptorCrcMismatch')], ['RepairUdfDescriptorCrcs'], 'discWarn.title'],
    [[f('BrokenAreaTocMirror'), f('AreaTocCopyDrift'), f('MasterTocCopyDrift')], ['RepairMirrorCopies'], 'confBrokenMirror.title'],
    [
      [f('MasterTocCopyDrift'), f('UdfDescriptorCrcMismatch'), f('BridgeAreaTocLengthStale'), f('AccessListOutOfArea'), f('ListPointerToMissingList'), f('AreaTocInnerGap'), f('EmptyDeclaredTextChannel', { repairLocale: 2 })],
      ['RemoveLocale', 'RepairAreaTocGaps', 'RepairStaleListPointers', 'RealignAccessLists', 'RepairBridgeTocLengths', 'RepairUdfDescriptorCrcs', 'RepairMirrorCopies'],
      'confEmptyLocale.title',
    ],
    [[f('BridgeAreaTocLengthStale'), f('AreaTocInnerGap')], ['RepairAreaTocGaps', 'RepairBridgeTocLengths'], 'confInnerGap.title'],
    [[f('NeedsTextNormalization'), f('AreaTocCopyDrift')], ['NormalizeEmptyTextChannels', 'RepairMirrorCopies'], 'confNormalize.title'],
    [[f('SomethingElse')], [], null],
  ];
  for (const [findings, ops, title] of cases) {
    const codes = findings.map((x) => x.code);
    assert.deepEqual(RepairLogic.repairPlanFor(codes, findings).map((e) => e.op), ops, codes.join());
    const card = RepairLogic.repairCardFor(codes, findings);
    assert.equal(card ? card.title : null, title, codes.join());
  }
  assert.notEqual(RepairLogic.seekIndexRepairPlan().edits, RepairLogic.seekIndexRepairPlan().edits);
  assert.deepEqual(RepairLogic.seekIndexRepairPlan(), { edits: [{ op: 'RealignAccessLists' }] });
});

test('the review names every structure repair a repair card or the seek-table fix writes, in both languages', async () => {
  const api = await pageCatalog();
  const f = (code) => ({ category: 'A', code, detail: '' });
  const codes = ['AreaTocInnerGap', 'ListPointerToMissingList', 'AccessListOutOfArea', 'BridgeAreaTocLengthStale', 'UdfDescriptorCrcMismatch'];
  const plans = [RepairLogic.seekIndexRepairPlan().edits, ...codes.map((c) => RepairLogic.repairPlanFor([c], [f(c)]))];
  for (const edits of plans) {
    const keys = RepairReviewLogic.repairReviewKeys(edits);
    assert.equal(keys.length, edits.length, JSON.stringify(edits));
    for (const lang of ['en', 'ru']) {
      api.setLang(lang);
      for (const key of keys) assert.notEqual(api.t(key), key, `${key} in ${lang}`);
    }
  }
  assert.deepEqual(RepairReviewLogic.repairReviewKeys([{ op: 'RealignAccessLists' }, { op: 'RealignAccessLists' }, { op: 'SetAlbumSet' }]), ['save.reviewRepair.RealignAccessLists']);
});

test('the banner state with damaged audio and category B findings', () => {
  const cases = [
    [{ conformance: [{ category: 'B' }], failedChecks: [], audioDamaged: true, conformant: true }, 'ok', true],
    [{ conformance: [{ category: 'C', damage: true }, { category: 'A', code: 'AreaTocCopyDrift' }] }, 'broken', false],
    [{ conformance: [], failedChecks: ['one'], conformant: false }, 'checksFailed', false],
    [{ conformance: [], failedChecks: [], audioDamaged: true, conformant: null }, 'unsettled', true],
    [null, 'unsettled', false],
  ];
  for (const [album, state, audio] of cases) {
    assert.equal(ConformanceLogic.bannerState(album), state);
    assert.equal(ConformanceLogic.showsAudioLine(album), audio);
  }
});

test('a full audio check that finds damaged audio takes the banner off "conforms"', () => {
  const conformant = { conformance: [], failedChecks: [], conformant: true };
  const lost = { clean: false, lines: ['area 1: frames 10-12 lost'] };
  const cases = [
    // [album, full check reply, state, its colour, ok line, full-check line]
    [conformant, lost, 'audioLost', 'banner-neutral', false, true],
    [conformant, { clean: true, lines: ['all audio read'] }, 'ok', 'banner-ok', true, false],
    [conformant, { ...lost, cancelled: true }, 'ok', 'banner-ok', true, false],
    [conformant, null, 'ok', 'banner-ok', true, false],
    [{ ...conformant, failedChecks: ['one'], conformant: false }, lost, 'checksFailed', 'banner-neutral', false, true],
    [{ ...conformant, conformant: null }, lost, 'unsettled', 'banner-neutral', false, true],
  ];
  for (const [album, audio, state, colour, okLine, audioLine] of cases) {
    const label = JSON.stringify([album, audio]);
    assert.equal(ConformanceLogic.bannerState(album, audio), state, label);
    assert.equal(ConformanceLogic.bannerClass(ConformanceLogic.bannerState(album, audio)), colour, label);
    assert.equal(ConformanceLogic.showsOkLine(ConformanceLogic.bannerState(album, audio)), okLine, label);
    assert.equal(ConformanceLogic.showsFullAudioLine(audio), audioLine, label);
  }
});

test('restore warnings: which lines show, which mean damage, which doubt the disc', () => {
  const cases = [
    [null, [], false, false],
    ['text', [], false, false],
    [[{ kind: 'identity', text: 'who' }, { kind: 'payload', text: 'intact?' }], ['who', 'intact?'], false, true],
    [[{ kind: 'payload', text: 'intact?' }], ['intact?'], false, false],
    [[{ kind: 'writes', text: 'the file' }, { kind: 'identity', text: 'who' }], ['the file', 'who'], false, true],
    [[{ kind: 'coverage', text: 'short' }], ['short'], true, false],
    [[{ kind: 'new', text: 'other' }], ['other'], true, false],
    [['bare'], ['bare'], true, false],
    [[{ kind: 'coverage', text: '   ' }, { kind: 'identity', text: 'who' }], ['who'], false, true],
    [[{ kind: 'identity', text: ' ' }], [], false, false],
    [[{ kind: 'coverage', text: 5 }, null, 7], [], false, false],
    [[{ kind: 'refusal', text: 'rebuilt since' }], [], false, false, 'rebuilt since'],
    [[{ kind: 'refusal', text: ' ' }, { kind: 'refusal', text: 'damaged' }, { kind: 'refusal', text: 'later' }], [], false, false, 'damaged'],
  ];
  for (const [warns, lines, damage, identity, refusal = null] of cases)
    assert.deepEqual(RestoreLogic.restoreWarnParts(warns), { lines, damage, identity, refusal }, JSON.stringify(warns));
});

test('what a restore does, by the backup\'s kind; an unreadable kind is not worded as the milder one', () => {
  const cases = [
    ['full_file', 'restore.willReplaceWhole'],
    ['sectors', 'restore.willOverwrite'],
    [null, 'restore.kindUnknown'],
    ['something_new', 'restore.kindUnknown'],
    [undefined, 'restore.kindUnknown'],
  ];
  for (const [kind, key] of cases) assert.equal(RestoreLogic.restoreKindKey(kind), key, String(kind));
});

test('the name a save dialog offers for a restored image', () => {
  const cases = [
    ['/rips/Kind of Blue.iso', 'Kind of Blue.iso'],
    ['a.iso', 'a.iso'],
    ['/rips/', 'restored.iso'],
    [null, 'restored.iso'],
  ];
  for (const [path, want] of cases) assert.equal(ImagePathLogic.isoFileName(path), want, String(path));
});

test('an image\'s backup folder by POSIX rules', () => {
  const cases = [
    ['/rips/a.iso', '/rips'],
    ['/a.iso', '/'],
    ['a.iso', '.'],
    ['/rips/sub\\a.iso', '/rips'],
    ['D:\\rips\\a.iso', '.'],
    ['', '.'],
  ];
  for (const [path, want] of cases) assert.equal(ImagePathLogic.isoParentDir(path), want, path);
});

test('verdicts of the image check', () => {
  const report = { checksRun: 318, checksPassed: 40, audioViolations: ['a'] };
  assert.deepEqual(ConformanceLogic.conformantVerdict(report, null), { key: 'verify.conformantStructure', pass: 40, n: 317 });
  const clean = { checksRun: 318, checksPassed: 41, audioViolations: [] };
  assert.equal(ConformanceLogic.conformantVerdict(clean, null).key, 'verify.conformant');
  assert.equal(ConformanceLogic.conformantVerdict(clean, { cancelled: false, clean: false, lines: ['bad'] }).key, 'verify.conformantStructure');
  assert.equal(ConformanceLogic.conformantVerdict(clean, { cancelled: true, clean: false, lines: ['bad'] }).key, 'verify.conformant');
  // The verdict's tick stays only while nothing says the audio is damaged.
  assert.equal(ConformanceLogic.verdictClass(clean, null), 'ok-line');
  assert.equal(ConformanceLogic.verdictClass(clean, { cancelled: false, clean: true, lines: ['all read'] }), 'ok-line');
  assert.equal(ConformanceLogic.verdictClass(clean, { cancelled: false, clean: false, lines: ['bad'] }), 'warn');
  assert.equal(ConformanceLogic.verdictClass(report, null), 'warn');
  assert.equal(ConformanceLogic.structureChecks({ checksRun: 0, audioViolations: ['a', 'b'] }), 0);

  const full = (extra) => ({ cancelled: false, clean: false, lines: [], unreadable: ['u'], notices: ['n'], seekIndex: ['s'], ...extra });
  const cases = [
    [['quick'], full({ clean: true, lines: ['all read'] }), ['quick'], []],
    [[], full({ clean: true, lines: ['all read'] }), [], ['all read']],
    [['quick'], full({ lines: ['deep'] }), ['quick', 'deep'], []],
    [[], full({ lines: ['deep'] }), ['deep'], []],
    [[], null, [], []],
  ];
  for (const [quick, audio, block, plain] of cases) {
    const b = ConformanceLogic.audioBlock(quick, audio);
    assert.deepEqual([b.block, b.plain], [block, plain]);
    assert.deepEqual(b.seekIndex, audio ? ['s'] : []);
  }
  assert.deepEqual(ConformanceLogic.audioBlock([], full({ cancelled: true, lines: ['deep'] })), { block: [], plain: [], unreadable: [], notices: [], seekIndex: [] });
});

test('progress texts and tokens of the audio check', () => {
  for (const [bytes, want] of [[4_749_999_999, '4.7'], [4_700_000_000, '4.7'], [0, '0.0'], [49_999_999, '0.0'], [1_050_000_000, '1.1']])
    assert.equal(ConformanceLogic.gbText(bytes, '.'), want);
  assert.equal(ConformanceLogic.gbText(4_700_000_000, ','), '4,7');
  assert.equal(ConformanceLogic.audioCheckToken(0, 0), 1);
  assert.equal(ConformanceLogic.audioCheckToken(-5, 0.9999), 1000);
  assert.notEqual(ConformanceLogic.audioCheckToken(1000, 0.5), ConformanceLogic.audioCheckToken(1001, 0.5));
  assert.ok(ConformanceLogic.audioCheckToken(Date.now(), 0.999) < 2 ** 53);
  assert.deepEqual(ConformanceLogic.audioProgress(50, 100, 10), { frac: 0.5, eta: 10 });
  assert.deepEqual(ConformanceLogic.audioProgress(5, 0, 10), { frac: 0, eta: null });
  assert.deepEqual(ConformanceLogic.audioProgress(200, 100, 0), { frac: 1, eta: null });
  for (const [secs, want] of [[0.4, '<1s'], [42, '42s'], [187, '3:07']]) assert.equal(ConformanceLogic.fmtDuration(secs), want);
});

test('a report is painted by line kind, cut at its column in characters', () => {
  const text = 'Disc\nTitle:   <b>x</b>\n\u{1D11E}abel:  —\nEnglish: Album\n';
  const lines = ReportMarkup.markup(text, ['Header', 'Value', 'Empty', 'Locale'], 9);
  assert.equal(lines.length, 4);
  assert.deepEqual(lines[0], [{ text: 'Disc', look: 'bold' }]);
  assert.deepEqual(lines[1], [{ text: 'Title:   <b>x</b>', look: null }]);
  assert.deepEqual(lines[2], [{ text: '\u{1D11E}abel:  —', look: null }]);
  assert.deepEqual(ReportMarkup.markup('\u{1D11E}abel:    —', ['Empty'], 9)[0], [{ text: '\u{1D11E}abel:   ', look: null }, { text: ' —', look: 'dim' }]);
  assert.deepEqual(lines[3], [{ text: 'English: ', look: 'dim' }, { text: 'Album', look: null }]);
  assert.deepEqual(ReportMarkup.markup('a\nb', [], 3), [[{ text: 'a', look: null }], [{ text: 'b', look: null }]]);
});

test('a report of an extracted file folds its lists of empty fields, folds within folds, and keeps the rest open', () => {
  const text = [
    'File: 01.dsf', //               Header
    '  Title:   Intro', //           Value
    '  Second language (4)', //      Fold: indented lines, headings over an empty mark
    '    Album', //                  Header
    '      Title:   —', //           Empty
    '    Track 1 - Intro', //        Header, not over an empty mark but set in deeper
    '    Empty in language 2 (2)', // Fold nested in the one above
    '    Track 1', //                Header
    '      Artist:  —', //           Empty
    '      Title:   —', //           Empty
    '', //                            Plain blank: ends both folds
    'Checks: 5 passed', //           Plain
    '  Empty fields (1)', //         Fold
    '  Disc', //                     Header not over an empty mark, not deeper: ends it
  ].join('\n');
  const kinds = ['Header', 'Value', 'Fold', 'Header', 'Empty', 'Header', 'Fold', 'Header', 'Empty', 'Empty', 'Plain', 'Plain', 'Fold', 'Header'];
  const blocks = ReportMarkup.markupWithFolds(`${text}\n`, kinds, 12);
  const shape = (bs) => bs.map((b) => (b.type === 'pre' ? b.lines.map((l) => l.map((p) => p.text).join('')) : { fold: b.summary, indent: b.indent, in: shape(b.blocks) }));
  assert.deepEqual(shape(blocks), [
    ['File: 01.dsf', '  Title:   Intro'],
    {
      fold: 'Second language (4)',
      indent: 2,
      in: [['    Album', '      Title:   —', '    Track 1 - Intro'], { fold: 'Empty in language 2 (2)', indent: 4, in: [['    Track 1', '      Artist:  —', '      Title:   —']] }],
    },
    ['', 'Checks: 5 passed'],
    { fold: 'Empty fields (1)', indent: 2, in: [] },
    ['  Disc'],
  ]);
  // Inside a fold the lines keep their looks: headings bold, empty marks dim.
  const inner = blocks[1].blocks[0].lines;
  assert.deepEqual(inner[0], [{ text: '    Album', look: 'bold' }]);
  assert.deepEqual(inner[1], [{ text: '      Title:', look: null }, { text: '   —', look: 'dim' }]);
  // A report with no fold line is one open block; none at all is no block.
  assert.deepEqual(ReportMarkup.markupWithFolds('a\nb', ['Plain', 'Value'], 3), [{ type: 'pre', lines: [[{ text: 'a', look: null }], [{ text: 'b', look: null }]] }]);
  assert.deepEqual(ReportMarkup.markupWithFolds('', [], 0), []);
});

test('repair plan and card from the repairable findings', () => {
  const f = (code, extra) => ({ category: 'A', code, detail: '', ...extra });
  const plan = (findings) => RepairLogic.repairPlanFor(findings.map((x) => x.code), findings).map((e) => e.op);
  const drift = [f('AreaTocCopyDrift')];
  assert.deepEqual(plan(drift), ['RepairMirrorCopies']);
  assert.equal(RepairLogic.repairCardFor(['AreaTocCopyDrift'], drift).title, 'discWarn.title');
  const seek = [f('AccessListOutOfArea'), f('MasterTocCopyDrift')];
  assert.deepEqual(plan(seek), ['RealignAccessLists', 'RepairMirrorCopies']);
  assert.equal(RepairLogic.repairCardFor(seek.map((x) => x.code), seek).title, 'confSeekIndex.title');
  const empty = [f('NeedsTextNormalization'), f('EmptyDeclaredTextChannel', { repairLocale: 1 })];
  assert.deepEqual(RepairLogic.repairPlanFor(empty.map((x) => x.code), empty), [{ op: 'RemoveLocale', locale: 1 }, { op: 'NormalizeEmptyTextChannels' }]);
  const noChannel = [f('EmptyDeclaredTextChannel', { repairLocale: null })];
  assert.equal(RepairLogic.repairCardFor(['EmptyDeclaredTextChannel'], noChannel), null);
  const lists = [f('ListPointerToMissingList', { detail: 'one' }), f('ListPointerToMissingList', { detail: ' ' }), f('ListPointerToMissingList', { detail: 'two' })];
  const card = RepairLogic.repairCardFor(lists.map((x) => x.code), lists);
  assert.deepEqual(RepairLogic.repairCardBodyLines(card, lists), ['one', 'two']);
});
