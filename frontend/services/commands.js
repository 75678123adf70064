// The page's calls into its shell: every command through the bridge, with the
// run bar shown while a call takes long, and the shell's events.

import { $ } from '../core/dom.js';
import { OrviskBridge } from './bridge.js';
import RunBarLogic from './run-bar-logic.js';

export const invoke = RunBarLogic.wrap(
  OrviskBridge.invoke,
  (on) => {
    $('run-bar').hidden = !on;
  },
  { setTimeout: (f, ms) => window.setTimeout(f, ms), clearTimeout: (id) => window.clearTimeout(id) },
);
export const listen = OrviskBridge.listen;
