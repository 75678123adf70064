// Which disc an answer belongs to. Every asynchronous result is applied only
// while the disc it started on is still open. Paths are compared exactly as
// the file system names them: Linux names are case-sensitive and "\" is an
// ordinary character, so folding either would take one file for another.
const DiscIdentity = (() => {
  const normPath = (p) => (p === null || p === undefined ? '' : String(p));

  const samePath = (a, b) => {
    const x = normPath(a);
    const y = normPath(b);
    return x !== '' && y !== '' && x === y;
  };

  const stillSameDisc = (started, current) => samePath(started, current);

  // The three fields of the open disc, always replaced together.
  const openedDisc = (path, album, editable) => ({ isoPath: path, album, editable });

  return { normPath, samePath, stillSameDisc, openedDisc };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = DiscIdentity;
