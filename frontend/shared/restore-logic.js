// What a restore of a backup will do: the preflight's warnings to show and
// the sentence that names the kind of restore. Pure functions; keys are
// looked up by the window.

import { isObject } from './is-object.js';


// The warnings of a restore's preflight to show, whether one of them means
// the restore would mix old and new sectors, and whether one doubts that
// the target is the backup's disc (the Restore press then answers it). The
// line naming the file a link leads to is neither. A refusal is what the
// restore would refuse: it is said instead of asking, so it is no line.
const restoreWarnParts = (warns) => {
  const out = { lines: [], damage: false, identity: false, refusal: null };
  if (!Array.isArray(warns)) return out;
  for (const w of warns) {
    const kind = isObject(w) ? w.kind : undefined;
    const text = typeof w === 'string' ? w : isObject(w) && typeof w.text === 'string' ? w.text : '';
    if (text.trim() === '') continue;
    if (kind === 'refusal') {
      out.refusal ??= text;
      continue;
    }
    out.lines.push(text);
    if (kind === 'identity') out.identity = true;
    else if (kind !== 'payload' && kind !== 'writes') out.damage = true;
  }
  return out;
};

// The sentence of what a restore of a backup of this kind does to the
// target; a kind that could not be read is said to be unknown, never
// worded as the milder sector restore.
const restoreKindKey = (kind) => {
  if (kind === 'full_file') return 'restore.willReplaceWhole';
  if (kind === 'sectors') return 'restore.willOverwrite';
  return 'restore.kindUnknown';
};

export { restoreWarnParts, restoreKindKey };
