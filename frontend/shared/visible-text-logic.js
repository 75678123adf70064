// Paths and disc texts are outside data: shown as they are, a bidirectional
// override in a file name can make "Kind of Blue <RLO>osi.txt" read as
// "Kind of Blue txt.iso". The command line shows such characters visibly;
// this is the same rule for the page, used where a path or a disc text is
// displayed (never on an editable box's value, which must keep its bytes).
// Pure functions of their arguments.
const isBidiControl = (c) => (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
const needsReplacing = (c) => c !== 0x09 && c !== 0x0a && (c < 0x20 || (c >= 0x7f && c <= 0x9f) || isBidiControl(c));
const replacement = (c) => {
  if (c === 0x0d) return '[CR]';
  if (c === 0x1b) return '[ESC]';
  return `[U+${c.toString(16).toUpperCase().padStart(4, '0')}]`;
};

// The text with every control that could reorder, hide or restyle it
// written out as "[U+XXXX]" (CR as "[CR]", ESC as "[ESC]"); tab and line
// feed stay. Anything that is not a string is shown as its text.
const shown = (value) => {
  const text = value === null || value === undefined ? '' : String(value);
  let out = '';
  for (const ch of text) {
    const c = ch.codePointAt(0);
    out += needsReplacing(c) ? replacement(c) : ch;
  }
  return out;
};

export { shown };
