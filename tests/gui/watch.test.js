'use strict';
// What every page and window suite gets from the shared support: a test fails
// when its page raises an uncaught error or has something blocked by its
// Content-Security-Policy, and no suite starts with programs that would send
// its online requests off this machine. Each row plants the fault.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { required, isolatedEnv, withPageNames } = require('./support.js');

function run(file, args, env) {
  return new Promise((resolve) => {
    execFile(file, args, { env, timeout: 180000, maxBuffer: 16 << 20 }, (error, stdout, stderr) =>
      resolve({ code: error ? (error.code ?? 'killed') : 0, out: stdout + stderr }),
    );
  });
}

// planted_page.js with ORVISK_PLANT=`plant` and the environment changed by
// `extra`, as a test run of its own.
function plantedPage(plant, extra = {}) {
  const env = { ...process.env, ORVISK_PLANT: plant, ...extra };
  delete env.NODE_TEST_CONTEXT;
  return run(process.execPath, ['--test', path.join(__dirname, 'planted_page.js')], env);
}

test('a Chromium page suite fails on a planted page error and on a CSP violation, and passes with neither', async () => {
  const rows = [
    ['nothing', 0, null],
    ['error', 1, /planted page error/],
    ['csp', 1, /Content-Security-Policy style-src[^\n]* blocked inline/],
  ];
  for (const [plant, code, shown] of rows) {
    const r = await plantedPage(plant);
    assert.equal(r.code, code, `${plant}:\n${r.out}`);
    if (shown) assert.match(r.out, shown, plant);
  }
});

test('a suite refuses to start with programs built without the online test routes', async () => {
  // The drag source of this tree is a program without them.
  const r = await plantedPage('nothing', { ORVISK_WINDOW: required('ORVISK_DRAG_SOURCE') });
  assert.equal(r.code, 1, r.out);
  assert.match(r.out, /was built without ORVISK_NET_TEST_ROUTES: its requests would leave this machine/);
});

test('the real window ends with 1 and names a planted page error or CSP violation; with neither it ends with 0', async () => {
  const { env } = isolatedEnv();
  const plants = {
    nothing: '',
    // Thrown by a listener of the page's own bridge, which rethrows it.
    error: `await listen('planted', () => { throw new Error('planted window error'); });
      deliverEvent('planted', '{}');
      await new Promise((r) => window.addEventListener('error', r, { once: true }));`,
    csp: `const seen = new Promise((r) => document.addEventListener('securitypolicyviolation', r, { once: true }));
      document.body.insertAdjacentHTML('beforeend', '<p style="color: red">planted inline style</p>');
      await seen;`,
  };
  const rows = [
    ['nothing', 0, null],
    ['error', 1, /^page error: [^\n]*planted window error/m],
    ['csp', 1, /^page error: Content-Security-Policy style-src[^\n]* blocked inline/m],
  ];
  for (const [plant, code, shown] of rows) {
    const probe = `(async () => { await started; ${plants[plant]} return 'planted'; })()`;
    const r = await run('xvfb-run', ['-a', required('ORVISK_WINDOW'), '--probe', withPageNames(probe)], env);
    assert.equal(r.code, code, `${plant}:\n${r.out}`);
    if (shown) assert.match(r.out, shown, plant);
    else assert.doesNotMatch(r.out, /page error/);
  }
});
