import test from 'node:test';
import assert from 'node:assert/strict';
import * as PluralLogic from '../../frontend/core/plural-logic.js';

test('English and Russian forms by number', () => {
  const cases = [
    ['en', 1, 'one'], ['en', 0, 'many'], ['en', 2, 'many'], ['en', 1.5, 'many'], ['en', -1, 'one'],
    ['ru', 1, 'one'], ['ru', 21, 'one'], ['ru', 2, 'few'], ['ru', 4, 'few'], ['ru', 22, 'few'],
    ['ru', 0, 'many'], ['ru', 5, 'many'], ['ru', 11, 'many'], ['ru', 12, 'many'], ['ru', 14, 'many'],
    ['ru', 112, 'many'], ['ru', 1.5, 'many'], ['ru', 'x', null], ['en', NaN, null],
  ];
  for (const [lang, n, want] of cases) assert.equal(PluralLogic.form(lang, n), want, `${lang} ${n}`);
});

test('a construct chooses by the number of its forms, not the language', () => {
  const two = '{n:file|files}';
  const three = '{n:файл|файла|файлов}';
  const cases = [
    [two, 1, 'file'], [two, 0, 'files'], [two, 2, 'files'], [two, 1.5, 'files'],
    [three, 1, 'файл'], [three, 21, 'файл'], [three, 2, 'файла'], [three, 22, 'файла'],
    [three, 5, 'файлов'], [three, 11, 'файлов'], [three, 112, 'файлов'],
    [two, '3', 'files'], [two, '', 'files'], [three, '3', 'файла'],
  ];
  for (const [template, n, want] of cases) assert.equal(PluralLogic.expand(template, { n }), want, `${template} ${n}`);
});

test('a construct it cannot settle stays as written', () => {
  assert.equal(PluralLogic.expand('{n:a|b}', {}), '{n:a|b}');
  assert.equal(PluralLogic.expand('{n:a|b}', { n: 'many' }), '{n:a|b}');
  assert.equal(PluralLogic.expand('{n:a|b|c|d}', { n: 1 }), '{n:a|b|c|d}');
  assert.equal(PluralLogic.expand('no braces', { n: 1 }), 'no braces');
  assert.equal(PluralLogic.expand('{n} {n:track|tracks} of {m:disc|discs}', { n: 2 }), '{n} tracks of {m:disc|discs}');
});
