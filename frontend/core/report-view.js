// The engine's reports as the page shows them: text plus line kinds as one
// preformatted block, or with its fold lines as closed folds.

import { el } from './dom.js';
import * as ReportMarkup from './report-markup-logic.js';

// Lines of pieces ({text, look}) as one preformatted block.
function reportPre(lines) {
  const pre = el('pre', { class: 'report selectable' });
  lines.forEach((pieces, i) => {
    if (i > 0) pre.append('\n');
    for (const p of pieces) pre.append(p.look === 'bold' ? el('b', {}, p.text) : p.look === 'dim' ? el('span', { class: 'dim' }, p.text) : p.text);
  });
  return pre;
}

// A report the engine sent as text plus line kinds, as one preformatted block.
export function reportBlock(text, kinds, column) {
  return reportPre(ReportMarkup.markup(text, kinds, column));
}

// The same with its fold lines as closed folds (the reports of extracted files).
export function foldedReport(text, kinds, column) {
  const build = (blocks) =>
    blocks.map((b) => {
      if (b.type === 'pre') return reportPre(b.lines);
      const fold = el('details', { class: 'report-fold' }, el('summary', {}, b.summary), build(b.blocks));
      // Set through the style object: the page's policy refuses style markup.
      fold.style.marginLeft = `${b.indent}ch`;
      return fold;
    });
  return el('div', { class: 'report-folds selectable' }, build(ReportMarkup.markupWithFolds(text, kinds, column)));
}
