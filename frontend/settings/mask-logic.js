// File-name mask fields: inserting a variable, what is saved, which
// variables have no value in a scope.
const asText = (v) => (typeof v === 'string' ? v : '');

const insert = (text, selStart, selEnd, token) => {
  const t = asText(text);
  const tok = asText(token);
  let start = Number.isFinite(selStart) ? Math.trunc(selStart) : t.length;
  let end = Number.isFinite(selEnd) ? Math.trunc(selEnd) : start;
  if (end < start) [start, end] = [end, start];
  start = Math.min(Math.max(start, 0), t.length);
  end = Math.min(Math.max(end, start), t.length);
  return { text: t.slice(0, start) + tok + t.slice(end), cursor: start + tok.length };
};

// An empty mask means the built-in one, which is never written out.
const forSave = (mask) => (typeof mask === 'string' ? mask.trim() : '');

const scopeHasTrackValues = (scope) => scope === 'trackFile';

const disabledTokens = (placeholders, scope) => {
  if (scopeHasTrackValues(scope) || !Array.isArray(placeholders)) return [];
  return placeholders.filter((p) => p && p.perTrack === true).map((p) => p.token);
};

const needsDisabledHint = (placeholders, scope) => disabledTokens(placeholders, scope).length > 0;

export { insert, forSave, scopeHasTrackValues, disabledTokens, needsDisabledHint };
