import test from 'node:test';
import assert from 'node:assert/strict';
import * as MaskLogic from '../../frontend/settings/mask-logic.js';
import * as PayLogic from '../../frontend/settings/pay-logic.js';
import * as SettingsFormLogic from '../../frontend/settings/settings-form-logic.js';
import * as AboutLogic from '../../frontend/shared/about-logic.js';
import * as SpecLogic from '../../frontend/shared/spec-logic.js';

test('insert puts the variable at the selection, replacing it, and says where the caret goes', () => {
  const cases = [
    ['Album', 0, 5, '%album%', { text: '%album%', cursor: 7 }],
    ['abcd', 10, 10, '%x%', { text: 'abcd%x%', cursor: 7 }],
    ['abcdef', 3, 1, 'T', { text: 'aTdef', cursor: 2 }],
    ['abcd', undefined, undefined, 'T', { text: 'abcdT', cursor: 5 }],
    ['abcd', 2, NaN, 'T', { text: 'abTcd', cursor: 3 }],
    ['abcd', -3, 1.9, 'T', { text: 'Tbcd', cursor: 1 }],
    [null, 0, 0, 'T', { text: 'T', cursor: 1 }],
    ['abcd', 1, 2, 42, { text: 'acd', cursor: 1 }],
  ];
  for (const [text, s, e, token, want] of cases) assert.deepEqual(MaskLogic.insert(text, s, e, token), want, `${text} ${s} ${e}`);
});

test('masks are saved trimmed, blank means the built-in mask, and per-track variables are off outside track files', () => {
  assert.equal(MaskLogic.forSave('   '), '');
  assert.equal(MaskLogic.forSave(' %album% \n'), '%album%');
  assert.equal(MaskLogic.forSave(undefined), '');
  const placeholders = [
    { token: '%album%', perTrack: false },
    { token: '%track%', perTrack: true },
    { token: '%title%', perTrack: true },
  ];
  assert.deepEqual(MaskLogic.disabledTokens(placeholders, 'albumFolder'), ['%track%', '%title%']);
  assert.deepEqual(MaskLogic.disabledTokens(placeholders, 'editMaster'), ['%track%', '%title%']);
  assert.deepEqual(MaskLogic.disabledTokens(placeholders, 'nonsense'), ['%track%', '%title%']);
  assert.deepEqual(MaskLogic.disabledTokens(placeholders, 'trackFile'), []);
  assert.equal(MaskLogic.needsDisabledHint(placeholders, 'albumFolder'), true);
  assert.equal(MaskLogic.needsDisabledHint(placeholders, 'trackFile'), false);
  assert.equal(MaskLogic.needsDisabledHint(null, 'albumFolder'), false);
});

test('the dialog saves the stored settings with only the values the person changed', () => {
  const stored = { discogsToken: ' tok ', checkUpdates: false, albumFolderMask: ' %album% ', language: 'ru' };
  const untouched = {
    discogsToken: { shown: ' tok ', now: ' tok ', save: 'tok' },
    checkUpdates: { shown: false, now: false, save: false },
    albumFolderMask: { shown: ' %album% ', now: ' %album% ', save: '%album%' },
  };
  const rows = [
    ['nothing changed: the stored record as it is', untouched, stored],
    ['one box ticked: only that value', { ...untouched, checkUpdates: { shown: false, now: true, save: true } }, { ...stored, checkUpdates: true }],
    ['a token typed: saved trimmed', { ...untouched, discogsToken: { shown: ' tok ', now: ' new ', save: 'new' } }, { ...stored, discogsToken: 'new' }],
    ['a mask emptied: the built-in mask', { ...untouched, albumFolderMask: { shown: ' %album% ', now: '', save: '' } }, { ...stored, albumFolderMask: '' }],
    ['no fields: the stored record', null, stored],
  ];
  for (const [why, fields, want] of rows) assert.deepEqual(SettingsFormLogic.toSave(stored, fields), want, why);
  assert.deepEqual(SettingsFormLogic.toSave(null, { checkUpdates: { shown: true, now: false, save: false } }), { checkUpdates: false });
});

test('Korean systems get the won-priced card page, every other the euro one, PayPal first', () => {
  const cases = [
    ['ko', true],
    ['ko_KR', true],
    [' KO-kr ', true],
    ['kok-IN', false],
    ['kos', false],
    ['en-US', false],
    ['', false],
    [null, false],
    [7, false],
  ];
  for (const [lang, korean] of cases) {
    assert.equal(PayLogic.isKorean(lang), korean, String(lang));
    assert.equal(PayLogic.stripeUrlFor(lang), korean ? PayLogic.STRIPE_KRW_URL : PayLogic.STRIPE_EUR_URL, String(lang));
  }
  assert.notEqual(PayLogic.STRIPE_KRW_URL, PayLogic.STRIPE_EUR_URL);
  assert.deepEqual(
    PayLogic.tipRoutesFor('ko_KR').map((r) => r.id),
    ['paypal', 'stripe'],
  );
  for (const r of PayLogic.tipRoutesFor('de')) assert.match(r.url, /^https:\/\//);
});

test('the build time shows in UTC only for a whole positive number of seconds', () => {
  assert.equal(AboutLogic.buildTime('1765826700'), '2025-12-15 19:25 UTC');
  assert.equal(AboutLogic.buildTime(86400 * 31 + 60 * 5), '1970-02-01 00:05 UTC');
  for (const bad of ['0', 0, '-5', 'soon', '', null, undefined, '12.5', 'Infinity']) assert.equal(AboutLogic.buildTime(bad), '', String(bad));
  assert.equal(AboutLogic.switchOn(undefined), true);
  assert.equal(AboutLogic.switchOn(false), false);
});

test('a language switch re-renders every stored sentence of the disc and writes it back in place', () => {
  const spec = (key) => ({ t: 'keyed', c: { key, args: [] } });
  const album = {
    warnings: ['w1', 'w2'],
    warningSpecs: [spec('a'), spec('b')],
    failedChecks: ['f1'],
    failedCheckSpecs: [spec('c')],
    conformance: [{ title: 't1', titleSpec: spec('d'), detail: 'd1', detailSpec: spec('e') }, { title: 'bare' }],
  };
  assert.deepEqual(
    SpecLogic.collect(album).map((s) => s.c.key),
    ['a', 'b', 'c', 'd', 'e'],
  );
  // A reply of the wrong length writes nothing.
  assert.equal(SpecLogic.apply(album, ['x']), false);
  assert.deepEqual(album.warnings, ['w1', 'w2']);
  assert.equal(SpecLogic.apply(album, ['W1', 'W2', 'F1', 'T1', 'D1']), true);
  assert.deepEqual(album.warnings, ['W1', 'W2']);
  assert.deepEqual(album.failedChecks, ['F1']);
  assert.deepEqual(album.conformance, [
    { title: 'T1', titleSpec: spec('d'), detail: 'D1', detailSpec: spec('e') },
    { title: 'bare' },
  ]);
  assert.deepEqual(SpecLogic.collect(null), []);
});
