// Which online title lands on which disc track: titles compared after
// normalising (white space, case, a leading track number, and in a second
// pass dashes and blanks beside brackets), never by likeness; a fill by
// position only where the counts agree and the matches already line up.
// The engine's area matcher keeps the same keys.
const text = (v) => (v === null || v === undefined ? '' : String(v));

// The engine's keys: white space is Unicode's White_Space (the line break
// U+0085 among it), and U+FEFF, invisible, is no part of a title at all.
// The shared table tests/data/rules/title_key.json holds both sides.
const visible = (s) => text(s).replace(/\uFEFF/gu, '');

const normTitle = (s) =>
  visible(s)
    .split(/[\s\u0085]+/u)
    .filter((p) => p !== '')
    .join(' ')
    .toLowerCase();

// 1 to 3 digits, then separators, then a remainder that starts with none.
const NUMBERED = /^[0-9]{1,3}[\s.\-):]+([^\s.\-):][\s\S]*)$/u;

const matchKey = (s) => {
  const n = normTitle(s);
  const m = NUMBERED.exec(n);
  return m ? m[1] : n;
};

const DASHES = /[\u002D\u2010\u2011\u2012\u2013\u2014\u2015\u2212]/gu;

const matchKeyLoose = (s) =>
  matchKey(
    visible(s)
      .replace(DASHES, ' ')
      .replace(/[\s\u0085]*([()[\]{}])[\s\u0085]*/gu, '$1'),
  );

const matchAreaToRelease = (areaTitles, releaseTitles, forcePositional = false) => {
  const area = Array.isArray(areaTitles) ? areaTitles : [];
  const release = Array.isArray(releaseTitles) ? releaseTitles : [];
  const out = area.map(() => null);
  const titled = area.some((t) => normTitle(t) !== '');
  const used = release.map(() => false);
  if (!titled) {
    if (area.length === release.length) area.forEach((_, i) => (out[i] = i));
    return out;
  }
  const pass = (keyOf) => {
    const keys = release.map(keyOf);
    area.forEach((title, i) => {
      if (out[i] !== null) return;
      const key = keyOf(title);
      if (key === '') return;
      const j = keys.findIndex((k, x) => !used[x] && k === key);
      if (j >= 0) {
        out[i] = j;
        used[j] = true;
      }
    });
  };
  pass(matchKey);
  pass(matchKeyLoose);
  if (area.length === release.length) {
    const matched = out.filter((j) => j !== null).length;
    const aligned = out.every((j, i) => j === null || j === i);
    if (forcePositional || (matched * 2 > area.length && aligned)) {
      out.forEach((j, i) => {
        if (j === null && !used[i]) {
          out[i] = i;
          used[i] = true;
        }
      });
    }
  }
  return out;
};

const partialCatalogNumbers = (hits) => {
  const out = [];
  for (const h of Array.isArray(hits) ? hits : []) {
    if (!h || !h.catalogPartial) continue;
    const n = text(h.catalog).trim();
    if (n !== '' && !out.includes(n)) out.push(n);
  }
  return out;
};

export { normTitle, matchKey, matchKeyLoose, matchAreaToRelease, partialCatalogNumbers };
