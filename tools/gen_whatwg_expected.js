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
