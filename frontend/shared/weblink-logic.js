// Web links of the disc and its tracks: what counts as a web address, which
// typed link the editor refuses, and the links a disc carries or a plan
// writes. A link the disc already carries is never judged, wherever it is
// moved. Pure functions of their arguments.

import { isObject } from './is-object.js';


const isWebAddress = (value) => {
  if (typeof value !== 'string') return false;
  const lower = value.slice(0, 8).toLowerCase();
  let rest;
  if (lower.startsWith('https://')) rest = value.slice(8);
  else if (lower.startsWith('http://')) rest = value.slice(7);
  else return false;
  for (let i = 0; i < value.length; i += 1) {
    const c = value.charCodeAt(i);
    if (c <= 0x20 || c === 0x7f) return false;
  }
  const end = rest.search(/[/?#]/);
  let authority = end < 0 ? rest : rest.slice(0, end);
  const at = authority.lastIndexOf('@');
  if (at >= 0) authority = authority.slice(at + 1);
  const colon = authority.indexOf(':');
  const host = colon < 0 ? authority : authority.slice(0, colon);
  return host !== '';
};

// "notWeb" or null; `known` is the list of links on the disc.
const typedWebLinkFault = (value, known) => {
  if (typeof value !== 'string' || value === '') return null;
  if (Array.isArray(known) && known.includes(value)) return null;
  return isWebAddress(value) ? null : 'notWeb';
};

// Every link the disc carries: the disc's and every track's of every area.
const webLinksOnDisc = (editable) => {
  if (!isObject(editable)) return [];
  const out = [];
  if (typeof editable.discWeblink === 'string' && editable.discWeblink !== '') out.push(editable.discWeblink);
  for (const area of Array.isArray(editable.trackWeblinks) ? editable.trackWeblinks : [])
    for (const link of Array.isArray(area) ? area : []) if (typeof link === 'string' && link !== '') out.push(link);
  return out;
};

const firstRefusedWebLink = (values, known) => {
  for (const v of Array.isArray(values) ? values : []) if (typedWebLinkFault(v, known) !== null) return v;
  return null;
};

// The links typed in every area but the one on screen (whose boxes are
// read from the page); `giByArea[area].weblink` maps track → link.
const bufferedWebLinks = (giByArea, shownArea) => {
  if (!isObject(giByArea)) return [];
  const out = [];
  for (const area of Object.keys(giByArea)) {
    if (Number(area) === shownArea) continue;
    const links = isObject(giByArea[area]) ? giByArea[area].weblink : null;
    for (const v of isObject(links) ? Object.values(links) : []) if (typeof v === 'string') out.push(v.trim());
  }
  return out;
};

// The last check before a plan goes to the engine.
const refusedWebLinkInEdits = (edits, known) => {
  const values = [];
  for (const e of Array.isArray(edits) ? edits : []) {
    if (!isObject(e)) continue;
    if (e.op === 'SetDiscWebLink' && typeof e.value === 'string') values.push(e.value);
    if (e.op === 'SetAreaWebLinks' && Array.isArray(e.links)) for (const v of e.links) if (typeof v === 'string') values.push(v);
  }
  return firstRefusedWebLink(values, known);
};

export { isWebAddress, typedWebLinkFault, webLinksOnDisc, firstRefusedWebLink, bufferedWebLinks, refusedWebLinkInEdits };
