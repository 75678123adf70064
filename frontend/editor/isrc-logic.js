// The ISRC field: the code a typed text stands for, and what is wrong with
// it. The library normalises codes by the same rule, so a code the page
// accepts is the code the disc gets. Pure functions of their arguments.
const ISRC_LENGTH = 12;
const BLANKS = new Set([' ', '\t', '\n', '\r', '\f', '\u00a0']);
const isBlank = (ch) => BLANKS.has(ch);

const normalizeIsrc = (value) => {
  if (typeof value !== 'string') return '';
  const chars = Array.from(value);
  let b = 0;
  let e = chars.length;
  while (b < e && isBlank(chars[b])) b += 1;
  for (let i = b; i < e; i += 1) if (chars[i] >= 'a' && chars[i] <= 'z') chars[i] = chars[i].toUpperCase();
  // "ISRC10512345" is a code; only the word followed by a blank is a prefix.
  if (e - b > 4 && chars.slice(b, b + 4).join('') === 'ISRC' && isBlank(chars[b + 4])) {
    b += 4;
    while (b < e && isBlank(chars[b])) b += 1;
  }
  while (e > b && isBlank(chars[e - 1])) e -= 1;
  return chars
    .slice(b, e)
    .filter((ch) => ch !== '-')
    .join('');
};

const isUpper = (ch) => ch >= 'A' && ch <= 'Z' && ch.length === 1;
const isDigit = (ch) => ch >= '0' && ch <= '9' && ch.length === 1;

// "country", "owner", "digits", "tooLong", "incomplete" or null. The first
// wrong character is named at once, while the code is still being typed;
// a short code only once the field is left (`committed`).
const isrcFault = (value, committed) => {
  const code = Array.from(normalizeIsrc(value));
  if (code.length === 0) return null;
  for (let i = 0; i < Math.min(code.length, ISRC_LENGTH); i += 1) {
    const ch = code[i];
    if (i < 2 && !isUpper(ch)) return 'country';
    if (i >= 2 && i < 5 && !isUpper(ch) && !isDigit(ch)) return 'owner';
    if (i >= 5 && !isDigit(ch)) return 'digits';
  }
  if (code.length > ISRC_LENGTH) return 'tooLong';
  if (committed && code.length < ISRC_LENGTH) return 'incomplete';
  return null;
};

export { ISRC_LENGTH, normalizeIsrc, isrcFault };
