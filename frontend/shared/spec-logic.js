// The back end's sentences of an open disc travel with their deferred form;
// a language switch re-renders them all in one call and writes the texts
// back into the records they came from.

import { isObject } from './is-object.js';

const list = (v) => (Array.isArray(v) ? v : []);

// Places in `album` whose text follows the language: [{spec, put(text)}].
const places = (album) => {
  const out = [];
  if (!isObject(album)) return out;
  const pairs = [
    ['warnings', 'warningSpecs'],
    ['failedChecks', 'failedCheckSpecs'],
  ];
  for (const [texts, specs] of pairs) {
    list(album[specs]).forEach((spec, i) => {
      if (!isObject(spec) || !Array.isArray(album[texts]) || i >= album[texts].length) return;
      out.push({ spec, put: (text) => (album[texts][i] = text) });
    });
  }
  for (const finding of list(album.conformance)) {
    if (!isObject(finding)) continue;
    if (isObject(finding.titleSpec)) out.push({ spec: finding.titleSpec, put: (text) => (finding.title = text) });
    if (isObject(finding.detailSpec)) out.push({ spec: finding.detailSpec, put: (text) => (finding.detail = text) });
  }
  return out;
};

// The specs to send, in order.
const collect = (album) => places(album).map((p) => p.spec);

// Writes the rendered texts back into `album` (the records captured before
// the call, never a disc opened meanwhile). Nothing is written unless the
// reply has exactly one text per spec.
const apply = (album, texts) => {
  const targets = places(album);
  if (!Array.isArray(texts) || texts.length !== targets.length || texts.some((t) => typeof t !== 'string')) return false;
  targets.forEach((p, i) => p.put(texts[i]));
  return true;
};

export { collect, apply };
