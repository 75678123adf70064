// A text as a channel stores it. A double-byte set keeps no ASCII: the
// writer turns a space and every printable ASCII character into its
// full-width form, and the Shift_JIS set stores a few signs in the forms
// its table holds; the one-byte sets keep the text as typed. Comparing and
// showing this form is what tells whether a box changes what the disc
// holds. Pure functions.

const TWO_BYTE = new Set(['RisShiftJis', 'KscKorean', 'GbChinese', 'Big5']);
const SHIFT_JIS_FORMS = new Map([
  [0x00a2, 0xffe0],
  [0x00a3, 0xffe1],
  [0x00a5, 0xffe5],
  [0x00ac, 0xffe2],
  [0x2014, 0x2015],
  [0x2016, 0x2225],
  [0x203e, 0xffe3],
  [0x301c, 0xff5e],
]);

const fullWidth = (c) => (c === 0x20 ? 0x3000 : c >= 0x21 && c <= 0x7e ? c + 0xfee0 : c);

// `charSet` is a wire name; an unknown or missing one keeps the text.
const storedText = (value, charSet) => {
  const s = value === null || value === undefined ? '' : String(value);
  if (!TWO_BYTE.has(charSet) || s === '') return s;
  let out = '';
  for (const ch of s) {
    let c = ch.codePointAt(0);
    if (charSet === 'RisShiftJis' && SHIFT_JIS_FORMS.has(c)) c = SHIFT_JIS_FORMS.get(c);
    out += String.fromCodePoint(fullWidth(c));
  }
  return out;
};

export { storedText };
