import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as MarkupLogic from '../../frontend/core/markup-logic.js';

const FRONTEND = path.resolve(import.meta.dirname, '../../frontend');

const b = (...children) => ({ tag: 'b', attrs: {}, children });
const tip = (kind, ...children) => ({ tag: 'a', attrs: { href: '#', 'data-tip': kind }, children });
const txt = (text) => ({ text });

test('allowed tags become elements; anything else stays literal text', () => {
  const cases = [
    ['plain', [txt('plain')]],
    ['', []],
    [null, []],
    ['Set it in <b>Settings</b> first.', [txt('Set it in '), b(txt('Settings')), txt(' first.')]],
    [
      'via <a href="#" data-tip="paypal">PayPal</a> or <a href="#" data-tip="stripe">card</a>',
      [txt('via '), tip('paypal', txt('PayPal')), txt(' or '), tip('stripe', txt('card'))],
    ],
    ['<img src=x onerror=alert(1)>', [txt('<img src=x onerror=alert(1)>')]],
    ['<b onclick="x()">no</b>', [txt('<b onclick="x()">no</b>')]],
    ['<B>upper</B>', [txt('<B>upper</B>')]],
    ['<a href="http://x">out</a>', [txt('<a href="http://x">out</a>')]],
    ['<a href="#" data-tip="other">x</a>', [txt('<a href="#" data-tip="other">x</a>')]],
    ['<script>x</script>', [txt('<script>x</script>')]],
    ['&lt;b&gt; &amp; &#60;', [txt('&lt;b&gt; &amp; &#60;')]],
    ['a < b > c', [txt('a < b > c')]],
    ['1 < 2', [txt('1 < 2')]],
    ['unclosed <b>bold', [txt('unclosed <b>bold')]],
    ['stray </b> closer', [txt('stray </b> closer')]],
    ['<b>mixed</a> end', [txt('<b>mixed</a> end')]],
    ['<b><b>x</b></b>', [b(txt('<b>x')), txt('</b>')]],
    ['<b>x</b><b>y</b>', [b(txt('x')), b(txt('y'))]],
  ];
  for (const [source, want] of cases) {
    assert.deepEqual(MarkupLogic.parse(source), want, String(source));
  }
});

test('every tag the catalog uses is one the builder knows', () => {
  const dir = path.join(FRONTEND, 'core/i18n');
  for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.tsv'))) {
    for (const line of fs.readFileSync(path.join(dir, file), 'utf8').split('\n')) {
      if (line.startsWith('#') || !line.includes('<')) continue;
      for (const text of line.split('\t').slice(1)) {
        const literal = MarkupLogic.parse(text)
          .filter((part) => part.text !== undefined)
          .map((part) => part.text)
          .join('');
        assert.ok(!/<\/?[a-z]/i.test(literal), `${file}: a tag left as text in ${text}`);
      }
    }
  }
});

// No page script may hand a string to the HTML parser.
test('the page sources contain no markup sinks', () => {
  const sinks = /\b(innerHTML|outerHTML|insertAdjacentHTML|createContextualFragment|document\.write(ln)?|srcdoc)\b|DOMParser/;
  const sources = fs
    .readdirSync(FRONTEND, { recursive: true })
    .filter((f) => /\.(js|html)$/.test(f))
    .map((f) => path.join(FRONTEND, f));
  for (const file of sources) {
    const lines = fs.readFileSync(file, 'utf8').split('\n');
    lines.forEach((line, i) => {
      assert.ok(!sinks.test(line), `${path.relative(FRONTEND, file)}:${i + 1}: ${line.trim()}`);
    });
  }
});
