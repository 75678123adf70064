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

  // The worklist with every row naming the fresh row's file replaced by it;
  // nothing added, dropped or moved. A missing or path-less fresh row leaves
  // the list as it is.
  const withRefreshedEntry = (entries, fresh) => {
    const rows = Array.isArray(entries) ? entries : [];
    if (fresh === null || typeof fresh !== 'object' || normPath(fresh.path) === '') return rows;
    return rows.map((e) => (e && samePath(e.path, fresh.path) ? fresh : e));
  };

  // ---- text channels ----

  const isObject = (v) => v !== null && typeof v === 'object';
  const list = (v) => (Array.isArray(v) ? v : []);
  const lettersOf = (language) =>
    Array.isArray(language) ? String.fromCharCode(...language.map((b) => Number(b) & 0xff)) : String(language || '');
  const samePair = (a, language, charSet) =>
    isObject(a) && String(a.language || '').toLowerCase() === String(language || '').toLowerCase() && a.charSet === charSet;
  const sameLanguage = (a, language) => isObject(a) && String(a.language || '').toLowerCase() === String(language || '').toLowerCase();

  // The channels as they will stand after the staged changes: on-disc ones in
  // order (a staged change shows its new pair but keeps its place), minus the
  // staged removals, then the staged additions.
  const workingLocaleEntries = (locales, ops) => {
    const o = isObject(ops) ? ops : {};
    const removed = new Set(list(o.removed));
    const changed = isObject(o.changed) ? o.changed : {};
    const out = [];
    list(locales).forEach((l, i) => {
      if (removed.has(i)) return;
      const c = changed[i];
      out.push({ sourceIndex: i, language: c ? c.language : l.language, charSet: c ? c.charSet : l.charSet });
    });
    for (const a of list(o.added)) out.push({ sourceIndex: null, language: lettersOf(a.language), charSet: a.charSet });
    return out;
  };

  // The area channel holding a disc channel's text, found by its on-disc pair,
  // as the engine finds it; null when the area has none it can tell.
  const areaChannelIndex = (areaLocales, language, charSet, discIndex, discLocales) => {
    const area = list(areaLocales);
    if (area.length === 0) return discIndex;
    const disc = list(discLocales).slice(0, 8);
    const own = area.slice(0, 8);
    const discCopies = disc.map((l, i) => (samePair(l, language, charSet) ? i : -1)).filter((i) => i >= 0);
    const areaCopies = own.map((l, i) => (samePair(l, language, charSet) ? i : -1)).filter((i) => i >= 0);
    if (discCopies.length >= 2 && areaCopies.length >= 1) {
      const place = discCopies.filter((i) => i < discIndex).length;
      return place < areaCopies.length ? areaCopies[place] : null;
    }
    if (areaCopies.length > 0) return areaCopies[0];
    const ofLanguage = own.map((l, i) => (sameLanguage(l, language) ? i : -1)).filter((i) => i >= 0);
    if (ofLanguage.length === 0) return null;
    // An area channel whose pair some tab of the disc names is that tab's.
    const discSets = disc.filter((l) => sameLanguage(l, language)).map((l) => l.charSet);
    const free = ofLanguage.filter((i) => !discSets.includes(own[i].charSet));
    if (free.length !== 1) return null;
    const lacking = disc.filter((l) => sameLanguage(l, language) && !own.some((a) => samePair(a, l.language, l.charSet)));
    return lacking.length <= 1 ? free[0] : null;
  };

  // An online lookup belongs to the disc it started on: its release is never
  // applied to another.
  const lookupBoundTo = (isoPath) => ({ discogsIso: isoPath });
  const lookupStillForOpenDisc = (state) => state !== null && typeof state === 'object' && samePath(state.discogsIso, state.isoPath);

  return { lookupBoundTo, lookupStillForOpenDisc, normPath, samePath, stillSameDisc, openedDisc, withRefreshedEntry, workingLocaleEntries, areaChannelIndex, lettersOf };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = DiscIdentity;
