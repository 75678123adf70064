// The engine's answer about the text channels the staged channel edits
// leave: asked of the bridge when those edits change, kept until they
// change again or the disc is read again (`editable`, the disc's record,
// is new then), never asked on a key.

import { commands } from '../services/commands.js';
import * as EngineChannelsLogic from './engine-channels-logic.js';

let kept = null;

// The answer for the staged channel edits of `plan` on the disc at
// `isoPath` read as `editable`; null when the engine could not be asked.
export async function stagedChannels(isoPath, editable, plan) {
  const edits = plan && Array.isArray(plan.edits) ? plan.edits : [];
  const key = EngineChannelsLogic.channelKey(isoPath, edits);
  if (!kept || kept.key !== key || kept.editable !== editable) {
    const asked = commands.planChannels({ isoPath, plan: { edits: EngineChannelsLogic.channelEdits(edits) } }).catch(() => null);
    kept = { key, editable, asked };
  }
  return kept.asked;
}
