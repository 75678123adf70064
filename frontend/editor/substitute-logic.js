// Plain forms of typographic characters a channel's character set cannot
// hold. The library cleans text imported from online services with the same
// table, so typed, pasted and imported text end alike. Letters and accents
// are never replaced. Pure functions of their arguments.
const TABLE = new Map([
  ['\u2019', "'"], ['\u2018', "'"], ['\u201b', "'"], ['\u2032', "'"],
  ['\u201c', '"'], ['\u201d', '"'], ['\u201e', '"'], ['\u2033', '"'],
  ['\u2010', '-'], ['\u2011', '-'], ['\u2012', '-'], ['\u2013', '-'], ['\u2014', '-'], ['\u2015', '-'], ['\u2212', '-'],
  ['\u2026', '...'],
  ['\u2116', 'No.'],
  ['\u00a0', ' '],
]);

const replaceableChars = () => [...TABLE.keys()];
const replacementFor = (ch) => (TABLE.has(ch) ? TABLE.get(ch) : null);

// Replaces only characters both `blocked` and in the table. `caretShift`
// is how far a caret at `caret` (UTF-16 units) moves with the text.
const substituteBlocked = (text, blocked, caret) => {
  if (typeof text !== 'string' || text === '') return { text, changed: false, caretShift: 0 };
  const stop = new Set((Array.isArray(blocked) ? blocked : []).filter((b) => typeof b === 'string' && b !== ''));
  const hasCaret = typeof caret === 'number' && Number.isFinite(caret) && caret >= 0;
  let out = '';
  let at = 0;
  let changed = false;
  let caretShift = 0;
  for (const ch of text) {
    const plain = stop.has(ch) ? replacementFor(ch) : null;
    if (plain === null) out += ch;
    else {
      out += plain;
      changed = true;
      if (hasCaret && at < caret) caretShift += plain.length - ch.length;
    }
    at += ch.length;
  }
  return { text: out, changed, caretShift };
};

export { replaceableChars, replacementFor, substituteBlocked };
