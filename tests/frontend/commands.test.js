// The page's command table held against the back end's: every wrapper calls a
// command the bridge registers, sends under each name the value it was given
// under that name, sends no argument the command does not read and every one
// it requires; every subscription listens to an event the shell sends. Read
// from the C++ sources, so a misspelt command or argument on either side fails
// here rather than as a refusal in the window.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { commandsOver, eventsOver } from '../../frontend/services/command-table.js';
import * as EditPlanLogic from '../../frontend/shared/edit-plan-logic.js';

const ROOT = path.join(import.meta.dirname, '../..');
const BRIDGE = path.join(ROOT, 'app/main/bridge/src');
const FRONTEND = path.join(ROOT, 'frontend');

const bridgeSources = fs
  .readdirSync(BRIDGE)
  .filter((f) => f.endsWith('.cpp'))
  .map((f) => fs.readFileSync(path.join(BRIDGE, f), 'utf8'));

// The text from the brace at `open` to its match.
function braced(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i += 1) {
    if (text[i] === '{') depth += 1;
    else if (text[i] === '}') {
      depth -= 1;
      if (depth === 0) return text.slice(open, i + 1);
    }
  }
  throw new Error('unbalanced braces');
}

// The body of the function `name(const Call& ...)` in the bridge's sources.
function functionBody(name) {
  const head = new RegExp(`\\b${name}\\(const Call& \\w+[^)]*\\)\\s*(?:const\\s*)?\\{`);
  for (const source of bridgeSources) {
    const m = head.exec(source);
    if (m) return braced(source, m.index + m[0].length - 1);
  }
  throw new Error(`no body for ${name}`);
}

// How a command reads its arguments: Call's readers, the optional ones
// letting the argument be missing.
const READER = /\b(?:c|call)\.(text|optional_text|boolean|optional_boolean|optional_u64|u64|number|text_list|path|optional_path|optional_target|path_list|folder|required)\("([^"]+)"\)/g;

// {key: required?} of the arguments a body reads, following the functions it
// hands the call to.
function argumentsRead(body, seen = new Set()) {
  const read = {};
  for (const [, reader, key] of body.matchAll(READER)) read[key] = !reader.startsWith('optional_');
  const handedTo = [...body.matchAll(/(\w+)\((?:c|call)\b[,)]/g)].map((m) => m[1]);
  const named = /^\s*(\w+)\s*$/.exec(body);
  if (named) handedTo.push(named[1]);
  for (const name of handedTo) {
    if (seen.has(name)) continue;
    seen.add(name);
    Object.assign(read, argumentsRead(functionBody(name), seen));
  }
  return read;
}

// The bridge's table: command name -> {key: required?}.
const backEnd = (() => {
  const source = fs.readFileSync(path.join(BRIDGE, 'bridge.cpp'), 'utf8');
  const start = source.indexOf('TABLE{{');
  const table = braced(source, start + 'TABLE'.length);
  const rows = [...table.matchAll(/\{"([a-z0-9_]+)", Runs::\w+,/g)];
  const commands = new Map();
  rows.forEach((m, i) => {
    const end = i + 1 < rows.length ? rows[i + 1].index : table.length;
    commands.set(m[1], argumentsRead(table.slice(m.index + m[0].length, end).replace(/\}\s*,?\s*\}*\s*$/, '')));
  });
  return commands;
})();

// The events the shell sends: the names its emit calls carry.
const sentEvents = (() => {
  const names = new Set();
  for (const dir of ['app/main/bridge/src', 'app/main/gtk', 'app/main/serve']) {
    for (const file of fs.readdirSync(path.join(ROOT, dir)).filter((f) => f.endsWith('.cpp'))) {
      const source = fs.readFileSync(path.join(ROOT, dir, file), 'utf8');
      for (const [, first] of source.matchAll(/\bemit_?\(([^,;]*),/g)) {
        for (const [, name] of first.matchAll(/"([a-z-]+)"/g)) names.add(name);
      }
    }
  }
  return names;
})();

// Every wrapper, called with arguments that answer any name with a value
// naming it: what it sends, as {name, args}.
function sent(wrapperName, given) {
  const calls = [];
  const wrappers = commandsOver((name, args) => {
    calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
    return Promise.resolve(null);
  });
  wrappers[wrapperName](given);
  assert.equal(calls.length, 1, `${wrapperName} makes one call`);
  return calls[0];
}
const anyArgument = new Proxy({}, { get: (_, key) => (typeof key === 'string' ? `value of ${key}` : undefined) });

test('the back end table reads as expected', () => {
  // The reading itself: a row with its own readers, one handed to a
  // function elsewhere, and the extraction's named body.
  assert.deepEqual(backEnd.get('detect_charset'), { texts: true, isoPath: true, releaseCountry: false });
  assert.deepEqual(backEnd.get('save_iso'), { isoPath: true, plan: true, backupDir: true });
  assert.deepEqual(backEnd.get('save_settings'), { cfg: true });
  assert.equal(backEnd.get('extract_iso').withPauses, false);
  assert.deepEqual(backEnd.get('backend_info'), {});
  assert.ok(sentEvents.has('drag-leave') && sentEvents.has('save-progress'));
});

test('every wrapper calls a registered command with the arguments it reads', () => {
  const wrappers = Object.keys(commandsOver(() => Promise.resolve(null)));
  const called = new Set();
  for (const wrapper of wrappers) {
    const { name, args } = sent(wrapper, anyArgument);
    assert.ok(backEnd.has(name), `${wrapper} calls "${name}", which the bridge does not register`);
    assert.ok(!called.has(name), `"${name}" has two wrappers`);
    called.add(name);
    const reads = backEnd.get(name);
    for (const [key, value] of Object.entries(args)) {
      assert.ok(key in reads, `${wrapper} sends "${key}", which "${name}" does not read`);
      assert.equal(value, `value of ${key}`, `${wrapper} sends under "${key}" what it was given under another name`);
    }
    for (const [key, required] of Object.entries(reads)) {
      if (required) assert.ok(key in args, `${wrapper} leaves out "${key}", which "${name}" requires`);
    }
  }
});

test('every subscription listens to an event the shell sends and hands over its payload', async () => {
  const heard = [];
  const subscriptions = eventsOver((event, handler) => {
    handler({ event, payload: { of: event } });
    return Promise.resolve(() => {});
  });
  for (const [name, subscribe] of Object.entries(subscriptions)) {
    let event = null;
    const unsubscribe = await subscribe((payload) => {
      event = payload.of;
    });
    assert.ok(sentEvents.has(event), `${name} listens to "${event}", which the shell never sends`);
    assert.equal(typeof unsubscribe, 'function');
    heard.push(event);
  }
  assert.deepEqual(heard.sort(), [...sentEvents].sort(), 'an event the shell sends has no subscription');
});

test('the rule-chosen calls after an unverified save go to the commands the rules name', () => {
  const u = { isoPath: '/discs/a.iso', isoSizeExpected: 1024, backupPath: '/backups/a' };
  for (const [kind, wrapper] of [
    ['recheck', 'recheckSavedIso'],
    ['rollback', 'backupKind'],
  ]) {
    const action = EditPlanLogic.unverifiedAction(kind, u);
    assert.deepEqual(sent(wrapper, action.args), { name: action.cmd, args: action.args });
  }
});

// An import of the bridge's own calls (or of the whole bridge module).
const BRIDGE_CALLS = /import\s*(?:\{[^}]*\b(?:invokeShell|listen)\b[^}]*\}|\*\s*as\s+\w+)\s*from\s*['"][^'"]*\/bridge\.js['"]/;

test('no screen calls the bridge but through the services', () => {
  for (const planted of ["import { invokeShell } from './services/bridge.js';", "import {\n  listen,\n} from '../services/bridge.js';", "import * as Bridge from '../services/bridge.js';"]) {
    assert.match(planted, BRIDGE_CALLS);
  }
  assert.doesNotMatch("import { deliverEvent, nativeShell, pageListening } from './services/bridge.js';", BRIDGE_CALLS);
  const files = fs.readdirSync(FRONTEND, { recursive: true }).filter((f) => f.endsWith('.js') && !f.startsWith(`services${path.sep}`));
  for (const file of files) {
    const source = fs.readFileSync(path.join(FRONTEND, file), 'utf8');
    assert.doesNotMatch(source, /\b(?:invoke|listen)\s*\(\s*['"`]/, `${file} names a command or event outside services/`);
    assert.doesNotMatch(source, BRIDGE_CALLS, `${file} uses the bridge directly`);
  }
});
