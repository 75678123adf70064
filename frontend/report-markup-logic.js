// How the window paints a report the engine sends as text plus one kind per
// line: headers in bold, the empty mark of a label and the label of a
// language dimmed. The result is a list of lines, each a list of pieces of
// plain text with their look; the window puts every piece in as text, so a
// disc's text inside a report can never become markup.
const ReportMarkup = (() => {
  // The first `column` characters of the line and the rest, counted in code
  // points so a character outside the basic plane does not shift the cut.
  const splitAt = (line, column) => {
    const chars = Array.from(String(line === null || line === undefined ? '' : line));
    const at = Math.max(0, Math.floor(Number(column) || 0));
    return [chars.slice(0, at).join(''), chars.slice(at).join('')];
  };

  const piece = (text, look) => ({ text, look });

  // [[{text, look}]] with look null, 'bold' or 'dim'; empty pieces dropped.
  const markup = (text, kinds, column) => {
    const lines = String(text === null || text === undefined ? '' : text).split('\n');
    if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
    const kindOf = (i) => (Array.isArray(kinds) && typeof kinds[i] === 'string' ? kinds[i] : 'Plain');
    return lines.map((line, i) => {
      const kind = kindOf(i);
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
    });
  };

  return { splitAt, markup };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = ReportMarkup;
