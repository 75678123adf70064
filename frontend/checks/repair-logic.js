// The one-step repairs a disc's findings offer: the plan of each, the card
// that offers it, and the plan of the audio check's seek-table fix. Pure
// functions; keys are looked up by the window.

import { isObject } from '../shared/is-object.js';


const REPAIR_ORDER = [
  ['NeedsTextNormalization', 'NormalizeEmptyTextChannels'],
  ['AreaTocInnerGap', 'RepairAreaTocGaps'],
  ['ListPointerToMissingList', 'RepairStaleListPointers'],
  ['AccessListOutOfArea', 'RealignAccessLists'],
  ['BridgeAreaTocLengthStale', 'RepairBridgeTocLengths'],
  ['UdfDescriptorCrcMismatch', 'RepairUdfDescriptorCrcs'],
];
const MIRROR_CODES = ['MasterTocCopyDrift', 'AreaTocCopyDrift', 'BrokenAreaTocMirror'];

const repairPlanFor = (codes, findings) => {
  const has = (c) => Array.isArray(codes) && codes.includes(c);
  const edits = [];
  if (has('EmptyDeclaredTextChannel')) {
    const first = (Array.isArray(findings) ? findings : []).find((f) => isObject(f) && f.code === 'EmptyDeclaredTextChannel');
    if (first && typeof first.repairLocale === 'number') edits.push({ op: 'RemoveLocale', locale: first.repairLocale });
  }
  for (const [code, op] of REPAIR_ORDER) if (has(code)) edits.push({ op });
  if (MIRROR_CODES.some(has)) edits.push({ op: 'RepairMirrorCopies' });
  return edits;
};

/** @type {Array<[string, {title: string, body: string, button: string}]>} */
const CARDS = [
  ['EmptyDeclaredTextChannel', { title: 'confEmptyLocale.title', body: 'confEmptyLocale.body', button: 'discWarn.repairBtn' }],
  ['NeedsTextNormalization', { title: 'confNormalize.title', body: 'confNormalize.body', button: 'confNormalize.btn' }],
  ['AreaTocInnerGap', { title: 'confInnerGap.title', body: 'confInnerGap.body', button: 'confInnerGap.btn' }],
  ['ListPointerToMissingList', { title: 'confListPointer.title', body: 'confListPointer.body', button: 'discWarn.repairBtn' }],
  ['AccessListOutOfArea', { title: 'confSeekIndex.title', body: 'confSeekIndex.body', button: 'discWarn.repairBtn' }],
  ['BridgeAreaTocLengthStale', { title: 'confBridgeLength.title', body: 'confBridgeLength.body', button: 'discWarn.repairBtn' }],
  ['BrokenAreaTocMirror', { title: 'confBrokenMirror.title', body: 'confBrokenMirror.body', button: 'discWarn.repairBtn' }],
];
const DRIFT_CARD = { title: 'discWarn.title', body: 'discWarn.body', button: 'discWarn.repairBtn' };

const repairCardFor = (codes, findings) => {
  if (repairPlanFor(codes, findings).length === 0) return null;
  const row = CARDS.find(([code]) => codes.includes(code));
  return { code: row ? row[0] : null, ...(row ? row[1] : DRIFT_CARD) };
};

// The paragraphs a card shows instead of its body text, or [] for the body.
const repairCardBodyLines = (card, findings) => {
  if (!isObject(card) || card.code !== 'ListPointerToMissingList') return [];
  return (Array.isArray(findings) ? findings : [])
    .filter((f) => isObject(f) && f.code === 'ListPointerToMissingList' && typeof f.detail === 'string' && f.detail.trim() !== '')
    .map((f) => f.detail);
};

// The plan of the audio check's "Fix the seek table", new each time.
const seekIndexRepairPlan = () => ({ edits: [{ op: 'RealignAccessLists' }] });

export { repairPlanFor, repairCardFor, repairCardBodyLines, seekIndexRepairPlan };
