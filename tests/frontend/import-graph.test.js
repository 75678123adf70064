// The page's modules keep their floors: a screen folder imports only core/,
// services/, shared/ and its own folder; core/ imports nothing above it;
// services/ only core/ and shared/; no module reaches itself again through
// its imports. Every import line of frontend/ is read; a planted fault of
// each kind (in a copy of the folder) must be caught.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const FRONTEND = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../frontend');
const SCREENS = ['editor', 'library', 'lookup', 'checks', 'backup', 'extract', 'settings'];

// Which folders each floor may import. app.js (the entry module) wires the
// screens together and may import anything.
const MAY_IMPORT = {
  shared: ['shared'],
  core: ['core', 'shared'],
  services: ['services', 'core', 'shared'],
  ...Object.fromEntries(SCREENS.map((s) => [s, [s, 'core', 'services', 'shared']])),
};

// Every .js module under `root`, as paths relative to it.
function modulesUnder(root) {
  const out = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      const rel = path.relative(root, full).split(path.sep).join('/');
      if (entry.isDirectory()) {
        if (entry.name !== 'node_modules') walk(full);
      } else if (entry.name.endsWith('.js')) out.push(rel);
    }
  };
  walk(root);
  return out.sort();
}

// The specifiers of a module's static imports and re-exports and of its
// dynamic imports. Comments are dropped first so that a quoted import in
// prose is not read as one.
export function importsOf(source) {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"\\])\/\/.*$/gm, '$1');
  const found = [];
  const patterns = [
    /^\s*(?:import|export)\b[^;'"]*?\bfrom\s*['"]([^'"]+)['"]/gm,
    /^\s*import\s*['"]([^'"]+)['"]/gm,
    /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
  ];
  for (const re of patterns) for (const m of code.matchAll(re)) found.push(m[1]);
  return found;
}

function floorOf(rel) {
  return rel.includes('/') ? rel.split('/')[0] : null;
}

// The graph of `root`: module → the modules it imports (relative paths).
function importGraph(root) {
  const graph = new Map();
  const imports = [];
  for (const rel of modulesUnder(root)) {
    const targets = [];
    for (const spec of importsOf(fs.readFileSync(path.join(root, rel), 'utf8'))) {
      if (!spec.startsWith('.')) continue;
      const target = path.posix.normalize(path.posix.join(path.posix.dirname(rel), spec));
      targets.push(target);
      imports.push({ from: rel, to: target });
    }
    graph.set(rel, targets);
  }
  return { graph, imports };
}

// Strongly connected parts of more than one module, or a module that
// imports itself (Tarjan's algorithm).
function cycles(graph) {
  let next = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  const visit = (v) => {
    index.set(v, next);
    low.set(v, next);
    next += 1;
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) || []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) === index.get(v)) {
      const part = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        part.push(w);
      } while (w !== v);
      if (part.length > 1 || (graph.get(v) || []).includes(v)) found.push(part.sort());
    }
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return found;
}

// Every import that climbs a floor or crosses to another screen.
function strayImports(imports) {
  const out = [];
  for (const { from, to } of imports) {
    const floor = floorOf(from);
    if (floor === null) continue;
    const allowed = MAY_IMPORT[floor];
    const target = floorOf(to);
    if (!allowed) out.push(`${from}: the folder ${floor}/ has no place in the layout`);
    else if (!allowed.includes(target)) out.push(`${from} imports ${to}`);
  }
  return out;
}

// The modules the build makes and carries beside the page's own files: the
// NAME=PATH entries of the embedding in frontend/assets.cmake.
const GENERATED = [...fs.readFileSync(path.join(FRONTEND, 'assets.cmake'), 'utf8').matchAll(/\s([\w./-]+\.js)=\$\{/g)].map((m) => m[1]);

// Every import of a module that is neither a file of `root` nor one the build
// makes: the page, served from what the programs carry, would not load.
function unresolved(root) {
  const { graph, imports } = importGraph(root);
  return imports.filter(({ to }) => !graph.has(to) && !GENERATED.includes(to)).map(({ from, to }) => `${from} imports ${to}`);
}

function faultsOf(root) {
  const { graph, imports } = importGraph(root);
  return { cycles: cycles(graph), stray: strayImports(imports) };
}

test('no module of the page reaches itself through its imports', () => {
  assert.deepEqual(faultsOf(FRONTEND).cycles, []);
});

test('each screen imports only core/, services/, shared/ and its own folder; core/ and services/ nothing above them', () => {
  assert.deepEqual(faultsOf(FRONTEND).stray, []);
});

test('every module the page imports is a file of the page or one the build makes', (t) => {
  assert.ok(GENERATED.includes('core/i18n/tables.js'), `the build's own modules: ${GENERATED}`);
  assert.deepEqual(unresolved(FRONTEND), []);
  // A copy of the page with an import of a module nobody has, and one with a
  // module of the catalog gone: each is caught.
  const plants = [
    [(copy) => fs.writeFileSync(path.join(copy, 'extract/planted.js'), "import { x } from './nowhere.js';\nexport const y = x;\n"), ['extract/planted.js imports extract/nowhere.js']],
    [(copy) => fs.rmSync(path.join(copy, 'core/i18n/words.js')), ['core/i18n.js imports core/i18n/words.js', 'core/i18n/composed.js imports core/i18n/words.js']],
  ];
  for (const [plant, expected] of plants) {
    const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'orvisk-graph-'));
    t.after(() => fs.rmSync(copy, { recursive: true, force: true }));
    fs.cpSync(FRONTEND, copy, { recursive: true });
    plant(copy);
    assert.deepEqual(unresolved(copy), expected);
  }
});

test('every import form is read, and prose about imports is not', () => {
  const cases = [
    ["import { a } from './a.js';", ['./a.js']],
    ["import A from \"../core/a.js\";", ['../core/a.js']],
    ["import {\n  a,\n  b,\n} from './multi.js';", ['./multi.js']],
    ["export { a } from './re.js';", ['./re.js']],
    ["export * from './all.js';", ['./all.js']],
    ["import './side.js';", ['./side.js']],
    ["const m = await import('./late.js');", ['./late.js']],
    ["// import { a } from './comment.js';", []],
    ["/* import { a } from './block.js'; */", []],
    ["const s = 'import { a } from ./x.js';", []],
  ];
  for (const [source, expected] of cases) assert.deepEqual(importsOf(source), expected, source);
});

// The check itself: a copy of frontend/ with one planted fault of each kind.
test('a planted cycle, a screen-to-screen import and core/ importing upward are each caught', (t) => {
  const plants = [
    {
      name: 'a cycle inside one screen',
      files: {
        'extract/planted-a.js': "import { b } from './planted-b.js';\nexport const a = () => b;\n",
        'extract/planted-b.js': "import { a } from './planted-a.js';\nexport const b = () => a;\n",
      },
      cycles: [['extract/planted-a.js', 'extract/planted-b.js']],
      stray: [],
    },
    {
      name: "an editor module reaching the text fields above it through another",
      files: {
        'editor/planted.js': "import { refresh } from './text-fields.js';\nexport const p = () => refresh;\n",
        'editor/editor-aids.js': `import { p } from './planted.js';\n${fs.readFileSync(path.join(FRONTEND, 'editor/editor-aids.js'), 'utf8')}`,
      },
      cycles: [['editor/editor-aids.js', 'editor/planted.js', 'editor/text-fields.js']],
      stray: [],
    },
    {
      name: "the editor's redraw importing the text fields instead of being wired by the frame",
      files: {
        'editor/redraw.js': `import { refresh as fieldsRefresh } from './text-fields.js';\n${fs.readFileSync(path.join(FRONTEND, 'editor/redraw.js'), 'utf8')}`,
      },
      cycles: [['editor/editor-aids.js', 'editor/field-boxes.js', 'editor/marks-editor.js', 'editor/redraw.js', 'editor/text-fields.js']],
      stray: [],
    },
    {
      name: 'a screen importing another screen',
      files: { 'checks/planted.js': "import { x } from '../lookup/lookup-logic.js';\nexport const y = x;\n" },
      cycles: [],
      stray: ['checks/planted.js imports lookup/lookup-logic.js'],
    },
    {
      name: 'core/ importing services/',
      files: { 'core/planted.js': "import { commands } from '../services/commands.js';\nexport const c = commands;\n" },
      cycles: [],
      stray: ['core/planted.js imports services/commands.js'],
    },
    {
      name: 'core/ importing a screen',
      files: { 'core/planted.js': "import '../editor/editor.js';\n" },
      cycles: [],
      stray: ['core/planted.js imports editor/editor.js'],
    },
    {
      name: 'a rule module of shared/ importing core/',
      files: { 'shared/planted-logic.js': "import { state } from '../core/store.js';\nexport default state;\n" },
      cycles: [],
      stray: ['shared/planted-logic.js imports core/store.js'],
    },
  ];
  for (const plant of plants) {
    const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'orvisk-graph-'));
    t.after(() => fs.rmSync(copy, { recursive: true, force: true }));
    fs.cpSync(FRONTEND, copy, { recursive: true });
    for (const [rel, text] of Object.entries(plant.files)) fs.writeFileSync(path.join(copy, rel), text);
    const faults = faultsOf(copy);
    assert.deepEqual(faults.cycles, plant.cycles, plant.name);
    assert.deepEqual(faults.stray, plant.stray, plant.name);
  }
});
