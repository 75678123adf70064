// The review's line of each structure repair a plan writes: a repair
// changes no field, so without them the review would list nothing it
// writes. Pure; keys are looked up by the window.

import { isObject } from '../shared/is-object.js';

const REVIEWED_REPAIRS = {
  RepairAreaTocGaps: 'save.reviewRepair.RepairAreaTocGaps',
  RepairStaleListPointers: 'save.reviewRepair.RepairStaleListPointers',
  RealignAccessLists: 'save.reviewRepair.RealignAccessLists',
  RepairBridgeTocLengths: 'save.reviewRepair.RepairBridgeTocLengths',
  RepairUdfDescriptorCrcs: 'save.reviewRepair.RepairUdfDescriptorCrcs',
};

// The catalog keys of the plan's structure repairs, each once, in plan order.
const repairReviewKeys = (edits) => [
  ...new Set(
    (Array.isArray(edits) ? edits : []).filter((e) => isObject(e) && Object.hasOwn(REVIEWED_REPAIRS, e.op)).map((e) => REVIEWED_REPAIRS[e.op]),
  ),
];

export { repairReviewKeys };
