// Title Case of a field, as titles and names are usually written. The
// library cases text imported on the command line by the same rule; both
// sides are tested against one table. Pure functions of their arguments.
const CATALOGUE_TOKENS = {
  rv: 'RV', bwv: 'BWV', hwv: 'HWV', woo: 'WoO', twv: 'TWV', kv: 'KV', hob: 'Hob', wq: 'Wq', sz: 'Sz', op: 'Op', no: 'No',
};
const SMALL_WORDS = new Set([
  'a', 'an', 'and', 'as', 'at', 'but', 'by', 'for', 'from', 'in', 'into', 'nor', 'of', 'on', 'onto', 'or', 'over',
  'the', 'to', 'up', 'vs', 'via', 'with', 'von', 'van', 'der', 'und', 'di', 'del', 'della', 'des', 'du', 'le', 'la',
  'les', 'et',
]);
const CONTRACTION_ENDINGS = new Set(['m', 's', 't', 'd', 're', 've', 'll', 'clock']);
const ROMAN = new Set();
for (const tens of ['', 'X', 'XX', 'XXX'])
  for (const ones of ['', 'I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII', 'IX']) if (tens + ones) ROMAN.add(tens + ones);

const isAlnum = (ch) => /[\p{Alphabetic}\p{Nd}\p{Nl}\p{No}]/u.test(ch);
const isAlpha = (ch) => /\p{Alphabetic}/u.test(ch);
const isSpace = (ch) => /\p{White_Space}/u.test(ch) || ch === '\ufeff';

// Case within Latin-1 only: a word holding a letter above it is left
// alone, and a letter whose capital lies outside it (ÿ, µ) or takes two
// letters (ß) keeps its case, so Latin-1 text still fits its channel.
const cp = (ch) => ch.codePointAt(0);
const isUpper = (ch) => (ch >= 'A' && ch <= 'Z') || (cp(ch) >= 0xc0 && cp(ch) <= 0xde && cp(ch) !== 0xd7);
const isLower = (ch) => {
  const c = cp(ch);
  return (ch >= 'a' && ch <= 'z') || c === 0xaa || c === 0xb5 || c === 0xba || (c >= 0xdf && c <= 0xff && c !== 0xf7);
};
const toLower = (ch) => (isUpper(ch) ? String.fromCodePoint(cp(ch) + 0x20) : ch);
const toUpperSingle = (ch) => {
  const c = cp(ch);
  if ((ch >= 'a' && ch <= 'z') || (c >= 0xe0 && c <= 0xfe && c !== 0xf7)) return String.fromCodePoint(c - 0x20);
  return ch;
};
const toUpperFull = (ch) => (ch === '\u00df' ? 'SS' : toUpperSingle(ch));

const titleCaseWord = (word, isEdge) => {
  if (typeof word !== 'string') return '';
  const chars = Array.from(word);
  let first = -1;
  let last = -1;
  chars.forEach((ch, i) => {
    if (isAlnum(ch)) {
      if (first < 0) first = i;
      last = i + 1;
    }
  });
  if (first < 0) return word;
  const prefix = chars.slice(0, first).join('');
  const suffix = chars.slice(last).join('');
  const core = chars.slice(first, last);
  if (core.some((ch) => cp(ch) >= 0x100 && isAlpha(ch))) return word;
  const lower = core.map(toLower);
  const lowerText = lower.join('');
  if (Object.prototype.hasOwnProperty.call(CATALOGUE_TOKENS, lowerText)) return prefix + CATALOGUE_TOKENS[lowerText] + suffix;
  const upperText = core.map(toUpperFull).join('');
  if (ROMAN.has(upperText)) return prefix + upperText + suffix;
  if (core.some(isUpper) && core.some(isLower)) {
    for (let i = 0; i + 1 < core.length; i += 1) if (isAlpha(core[i]) && isUpper(core[i + 1])) return word;
  }
  if (!isEdge && SMALL_WORDS.has(lowerText)) return prefix + lowerText + suffix;
  const apostrophe = lowerText.indexOf("'");
  const contraction = apostrophe >= 0 && CONTRACTION_ENDINGS.has(lowerText.slice(apostrophe + 1));
  let out = '';
  let unitsBefore = 0;
  let previous = '';
  lower.forEach((ch, i) => {
    const afterJoiner = previous === '-' || previous === '/' || previous === '\u2013' || previous === '\u2014';
    const afterElision = previous === "'" && unitsBefore <= 2 && !contraction;
    out += i === 0 || afterJoiner || afterElision ? toUpperSingle(ch) : ch;
    unitsBefore += ch.length;
    previous = ch;
  });
  return prefix + out + suffix;
};

const titleCase = (text) => {
  if (typeof text !== 'string') return '';
  const parts = [];
  let word = '';
  let space = '';
  for (const ch of text) {
    if (isSpace(ch)) {
      if (word) parts.push({ word }), (word = '');
      space += ch;
    } else {
      if (space) parts.push({ space }), (space = '');
      word += ch;
    }
  }
  if (word) parts.push({ word });
  if (space) parts.push({ space });
  const words = parts.filter((p) => p.word !== undefined);
  if (words.length === 0) return text;
  const firstWord = words[0];
  const lastWord = words[words.length - 1];
  return parts.map((p) => (p.word === undefined ? p.space : titleCaseWord(p.word, p === firstWord || p === lastWord))).join('');
};

export { titleCase, titleCaseWord };
