// The page catalog as the page runs it: the engine core/i18n.js with its
// modules, and the tables module core/i18n/tables.js made by the build's
// generator (tools/gen_frontend_i18n.py) from a folder of tables.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { execFileSync } from 'node:child_process';

const ROOT = path.resolve(import.meta.dirname, '../..');
const FRONTEND = path.join(ROOT, 'frontend');
const GENERATOR = path.join(ROOT, 'tools/gen_frontend_i18n.py');
const CATALOG = path.join(FRONTEND, 'core/i18n');

// The tables module the generator makes of the catalog folder `srcDir`.
function generate(srcDir) {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'orvisk-i18n-')), 'tables.js');
  execFileSync('python3', [GENERATOR, '--src', srcDir, '--out', out], { stdio: ['ignore', 'ignore', 'pipe'] });
  return fs.readFileSync(out, 'utf8');
}

// The engine over `tables` (a generated tables module) and the catalog
// modules of `srcDir`, laid out as core/ lays them. Each load is a module of
// its own (its own folder), so a test may change one engine's tables without
// touching another's.
async function load(tables, srcDir = CATALOG) {
  const core = fs.mkdtempSync(path.join(os.tmpdir(), 'orvisk-i18n-module-'));
  fs.mkdirSync(path.join(core, 'i18n'));
  fs.writeFileSync(path.join(core, 'package.json'), '{"type": "module"}\n');
  for (const f of ['i18n.js', 'plural-logic.js']) fs.copyFileSync(path.join(FRONTEND, 'core', f), path.join(core, f));
  for (const f of fs.readdirSync(srcDir).filter((n) => n.endsWith('.js'))) fs.copyFileSync(path.join(srcDir, f), path.join(core, 'i18n', f));
  fs.writeFileSync(path.join(core, 'i18n/tables.js'), tables);
  return import(pathToFileURL(path.join(core, 'i18n.js')).href);
}

// The page's own catalog, loaded once.
const pageCatalog = () => load(generate(CATALOG));

export { ROOT, FRONTEND, generate, load, pageCatalog };
