'use strict';
// The page catalog as the page runs it: i18n.js made by the build's
// generator (tools/gen_frontend_i18n.py) from a folder of tables, run after
// plural-logic.js.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
const { execFileSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '../..');
const FRONTEND = path.join(ROOT, 'frontend');
const GENERATOR = path.join(ROOT, 'tools/gen_frontend_i18n.py');

function generate(srcDir) {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'orvisk-i18n-')), 'i18n.js');
  execFileSync('python3', [GENERATOR, '--src', srcDir, '--out', out], { stdio: ['ignore', 'ignore', 'pipe'] });
  return fs.readFileSync(out, 'utf8');
}

function load(source) {
  const context = vm.createContext({});
  vm.runInContext(fs.readFileSync(path.join(FRONTEND, 'plural-logic.js'), 'utf8'), context);
  vm.runInContext(source + '\n;this.api = {I18N, I18N_KEYS, I18N_TEXTS, I18N_COMPOSED, t, setLang, uiLanguages, joinAnd, asList, lsGroups};', context);
  return context.api;
}

// The page's own catalog, loaded once.
const pageCatalog = () => load(generate(path.join(FRONTEND, 'i18n')));

module.exports = { ROOT, FRONTEND, generate, load, pageCatalog };
