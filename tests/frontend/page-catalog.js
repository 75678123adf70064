// The page catalog as the page runs it: the core/i18n.js module made by the
// build's generator (tools/gen_frontend_i18n.py) from a folder of tables,
// imported beside the plural rules it imports.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { execFileSync } from 'node:child_process';

const ROOT = path.resolve(import.meta.dirname, '../..');
const FRONTEND = path.join(ROOT, 'frontend');
const GENERATOR = path.join(ROOT, 'tools/gen_frontend_i18n.py');

function generate(srcDir) {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'orvisk-i18n-')), 'i18n.js');
  execFileSync('python3', [GENERATOR, '--src', srcDir, '--out', out], { stdio: ['ignore', 'ignore', 'pipe'] });
  return fs.readFileSync(out, 'utf8');
}

// Each load is a module of its own (its own folder), so a test may change
// one engine's tables without touching another's.
async function load(source) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvisk-i18n-module-'));
  fs.writeFileSync(path.join(dir, 'package.json'), '{"type": "module"}\n');
  fs.copyFileSync(path.join(FRONTEND, 'core/plural-logic.js'), path.join(dir, 'plural-logic.js'));
  fs.writeFileSync(path.join(dir, 'i18n.js'), source);
  return import(pathToFileURL(path.join(dir, 'i18n.js')).href);
}

// The page's own catalog, loaded once.
const pageCatalog = () => load(generate(path.join(FRONTEND, 'core/i18n')));

export { ROOT, FRONTEND, generate, load, pageCatalog };
