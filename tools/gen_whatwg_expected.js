#!/usr/bin/env node
// Writes the expected decodings that the character-set tests compare against,
// produced by Node's own TextDecoder (the WHATWG Encoding Standard's decoders,
// backed by ICU), independently of our tables:
//   tests/data/whatwg_strict_decodings.txt: for every code of the four
//     strict code lists, "SET CODE CP[ CP...]" (set by disc code, hex code
//     points of the decoding, non-fatal mode);
//   tests/data/whatwg_iso8859_decodings.txt: for ISO-8859-2..5 and
//     each byte 80..FF, "PART BYTE CP" (FFFD where the part has no character).
// Usage (from the repository root): node tools/gen_whatwg_expected.js
//
// Node's decoders are ICU converters and follow the standard on every code of
// the strict lists, but not elsewhere, so only those codes are compared
// exhaustively. Known differences (Node 20, over all lead 81-FE / trail 40-FE
// pairs) between Node and the standard's algorithms and our index data:
//   shift_jis: error handling only: Node turns 7F after a half-width katakana
//     byte into 1A and replaces differently after an invalid lead or trail;
//   euc-kr: Node lacks the extended part of the index (leads 81-C6 with trails
//     41-A0, e.g. 81 41 = U+AC02) and decodes user-defined rows to U+E000...;
//   gbk: Node has no four-byte sequences and maps A2E3, A8BC, A8BF, A989-A995
//     and FE50-FE9F to private-use code points where the index has U+20AC,
//     U+1E3F, U+01F9, U+303E, U+2FF0-U+2FFB and CJK/radical code points; FF
//     decodes to U+F8F5 instead of an error; A3A0 decodes to U+E5E5 in Node and
//     in the current standard, to U+3000 in our index data (text-encoding 0.7.0);
//   big5: Node lacks the HKSCS part (leads 81-A0 and FA-FE) and A3C0-A3E1
//     (control pictures U+2400..), and decodes the single byte 80 to U+0080.
'use strict';
const fs = require('fs');
const path = require('path');

const root = path.join(__dirname, '..');
const lists = fs.readFileSync(path.join(root, 'sacd-core/src/charset_strict_lists.cpp'), 'utf8');
const codecs = { 3: 'shift_jis', 4: 'euc-kr', 5: 'gbk', 6: 'big5' };
const hex = (n, w) => n.toString(16).toUpperCase().padStart(w, '0');

const out = [];
for (const [set, label] of Object.entries(codecs)) {
  const m = lists.match(new RegExp(`SET_${set}_LIST = R"LIST\\(([^]*?)\\)LIST"`));
  if (!m) throw new Error(`list of set ${set} not found`);
  const decoder = new TextDecoder(label, { fatal: false });
  for (const line of m[1].split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const code = parseInt(line, 16);
    const text = decoder.decode(Uint8Array.of(code >> 8, code & 0xff));
    const cps = [...text].map((c) => hex(c.codePointAt(0), 4));
    out.push(`${set} ${line} ${cps.join(' ')}`);
  }
}
fs.writeFileSync(path.join(root, 'tests/data/whatwg_strict_decodings.txt'), out.join('\n') + '\n');

const iso = [];
for (const part of [2, 3, 4, 5]) {
  const decoder = new TextDecoder(`iso-8859-${part}`, { fatal: false });
  for (let b = 0x80; b <= 0xff; b++) {
    iso.push(`${part} ${hex(b, 2)} ${hex(decoder.decode(Uint8Array.of(b)).codePointAt(0), 4)}`);
  }
}
fs.writeFileSync(path.join(root, 'tests/data/whatwg_iso8859_decodings.txt'), iso.join('\n') + '\n');
