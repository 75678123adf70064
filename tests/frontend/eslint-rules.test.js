// The page's own eslint rules (tools/eslint/orvisk-rules.mjs) and the
// configuration that runs them: each planted write or import cycle is
// caught, and what only reads, or writes a name of its own, is not.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ESLint } from 'eslint';

const ROOT = path.resolve(import.meta.dirname, '../..');
const STORE = "import { state } from '../core/store.js';\n";

async function problems(file, source) {
  const eslint = new ESLint({ cwd: ROOT });
  const [result] = await eslint.lintText(source, { filePath: path.join(ROOT, file) });
  return result.messages.map((m) => m.ruleId || m.message);
}

test('writes to the store state are caught outside the store, reads and other names are not', async () => {
  const cases = [
    ['state.busy = true;', ['orvisk/no-state-write']],
    ['state.album.year += 1;', ['orvisk/no-state-write']],
    ['state.scanEntries[0].error = "";', ['orvisk/no-state-write']],
    ['state.trackCount++;', ['orvisk/no-state-write']],
    ['delete state.album;', ['orvisk/no-state-write']],
    ['Object.assign(state.settings, { language: "ru" });', ['orvisk/no-state-write']],
    ['Object.defineProperty(state, "busy", { value: true });', ['orvisk/no-state-write']],
    ['export const busy = () => state.busy && state.album.year > 0;', []],
    ['export function f(state) { state.busy = true; }', []],
    ['export const f = () => { const state = {}; state.busy = true; return state; };', []],
  ];
  for (const [line, expected] of cases) assert.deepEqual(await problems('frontend/extract/planted.js', STORE + line + '\n'), expected, line);
});

test('the store state imported under another name is still the state', async () => {
  const source = "import { state as s } from '../core/store.js';\ns.busy = true;\n";
  assert.deepEqual(await problems('frontend/lookup/planted.js', source), ['orvisk/no-state-write']);
});

test('writes to the window are caught outside app.js and allowed in it', async () => {
  const cases = [
    ['window.t = () => "";', ['orvisk/no-window-write']],
    ['globalThis.leak = 1;', ['orvisk/no-window-write']],
    ['Object.assign(window, { a: 1 });', ['orvisk/no-window-write']],
    ['Object.defineProperty(window, "x", { value: 1 });', ['orvisk/no-window-write']],
    ['export const w = () => window.innerWidth;', []],
    ['export const f = (window) => { window.x = 1; };', []],
  ];
  for (const [line, expected] of cases) {
    assert.deepEqual(await problems('frontend/core/planted.js', line + '\n'), expected, line);
    assert.deepEqual(await problems('frontend/app.js', line + '\n'), [], `app.js: ${line}`);
  }
});

test('an undefined name is caught', async () => {
  assert.deepEqual(await problems('frontend/shared/planted-logic.js', 'export const f = () => undefinedHelper();\n'), ['no-undef']);
});

// A module of the page linted with one import planted at its top; the
// modules it reaches are read from the folder as they are.
async function withImport(file, line) {
  return problems(file, `${line}\n${fs.readFileSync(path.join(ROOT, file), 'utf8')}`);
}

test('an import cycle is caught in every module, the editor\'s among them', async () => {
  const cases = [
    ['frontend/editor/marks-editor.js', "import { refresh as planted } from './text-fields.js';\nexport const p = planted;", ['import-x/no-cycle']],
    ['frontend/editor/redraw.js', "import { refresh as planted } from './text-fields.js';\nexport const p = planted;", ['import-x/no-cycle']],
    ['frontend/editor/editor-names.js', "import { renderAlbumFacts as planted } from './editor.js';\nexport const p = planted;", ['import-x/no-cycle']],
    ['frontend/core/dom.js', "import { state as planted } from './store.js';\nexport const p = planted;", []],
    ['frontend/editor/redraw.js', "import { state as planted } from '../core/store.js';\nexport const p = planted;", []],
  ];
  for (const [file, line, expected] of cases) assert.deepEqual(await withImport(file, line), expected, `${file}: ${line}`);
});
