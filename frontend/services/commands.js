// The page's calls into its shell: every command through the bridge, with the
// store told while a call takes long (core/veil.js draws the run bar), and
// the shell's events. Screens call `commands` and `events` (the table in
// command-table.js); the raw `invoke` and `listen` stay for the tests.

import { tell, writeBegan, writeEnded } from '../core/store.js';
import { invokeShell, listen } from './bridge.js';
import { commandsOver, eventsOver } from './command-table.js';
import * as RunBarLogic from './run-bar-logic.js';
import * as WriteLogic from './write-logic.js';

export const invoke = WriteLogic.countWrites(
  RunBarLogic.wrap(
    invokeShell,
    (on) => tell('run-bar', on),
    { setTimeout: (f, ms) => window.setTimeout(f, ms), clearTimeout: (id) => window.clearTimeout(id) },
  ),
  writeBegan,
  writeEnded,
);
export { listen };

// One function per bridge command; the three pickers and opening an image
// share their names with the screens' own actions, so the page reaches them
// as `commands.name`.
export const commands = commandsOver(invoke);
export const events = eventsOver(listen);
