// How the window paints a report the engine sends as text plus one kind per
// line: headers in bold, the empty mark of a label and the label of a
// language dimmed; the report of an extracted file also folds its long lists
// of empty fields away under their fold lines. The result is plain data:
// lines, each a list of pieces of plain text with their look; the window puts
// every piece in as text, so a disc's text inside a report can never become
// markup.
// The first `column` characters of the line and the rest, counted in code
// points so a character outside the basic plane does not shift the cut.
const splitAt = (line, column) => {
  const chars = Array.from(String(line === null || line === undefined ? '' : line));
  const at = Math.max(0, Math.floor(Number(column) || 0));
  return [chars.slice(0, at).join(''), chars.slice(at).join('')];
};

const piece = (text, look) => ({ text, look });

// The report's lines, each with its kind (Plain where none is given).
const linesOf = (text, kinds) => {
  const lines = String(text === null || text === undefined ? '' : text).split('\n');
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines.map((line, i) => ({ line, kind: Array.isArray(kinds) && typeof kinds[i] === 'string' ? kinds[i] : 'Plain' }));
};

const piecesOf = ({ line, kind }, column) => {
  let pieces;
  if (kind === 'Header') pieces = [piece(line, 'bold')];
  else if (kind === 'Empty') {
    const [head, tail] = splitAt(line, column);
    pieces = [piece(head, null), piece(tail, 'dim')];
  } else if (kind === 'Locale') {
    const [head, tail] = splitAt(line, column);
    pieces = [piece(head, 'dim'), piece(tail, null)];
  } else pieces = [piece(line, null)];
  return pieces.filter((p) => p.text !== '');
};

// [[{text, look}]] with look null, 'bold' or 'dim'; empty pieces dropped.
const markup = (text, kinds, column) => linesOf(text, kinds).map((l) => piecesOf(l, column));

const indentOf = (line) => line.length - line.trimStart().length;

// Whether line i still belongs to a fold opened at `indent`: an empty
// mark, a heading directly over one, or any text set in deeper.
const inFold = (lines, i, indent) => {
  const { line, kind } = lines[i];
  if (kind === 'Empty') return true;
  if (kind === 'Header' && i + 1 < lines.length && lines[i + 1].kind === 'Empty') return true;
  return line.trim() !== '' && indentOf(line) > indent;
};

const blocksOf = (lines, column) => {
  const out = [];
  let run = [];
  const flush = () => {
    if (run.length > 0) out.push({ type: 'pre', lines: run });
    run = [];
  };
  let i = 0;
  while (i < lines.length) {
    if (lines[i].kind !== 'Fold') {
      run.push(piecesOf(lines[i], column));
      i += 1;
      continue;
    }
    flush();
    const indent = indentOf(lines[i].line);
    let end = i + 1;
    while (end < lines.length && inFold(lines, end, indent)) end += 1;
    out.push({ type: 'fold', summary: lines[i].line.trim(), indent, blocks: blocksOf(lines.slice(i + 1, end), column) });
    i = end;
  }
  flush();
  return out;
};

// The report as blocks: {type: 'pre', lines} holds a run of lines outside
// any fold (as `markup` gives them); {type: 'fold', summary, indent,
// blocks} a fold, shown closed, whose summary is its line without the
// spaces around it and whose blocks follow the same rule, so folds nest.
const markupWithFolds = (text, kinds, column) => blocksOf(linesOf(text, kinds), column);

export { splitAt, markup, markupWithFolds };
