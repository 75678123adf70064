'use strict';
// Run by watch.test.js, never on its own: one page test that plants what
// ORVISK_PLANT names ("error", "csp" or "nothing") and checks nothing
// itself. The shared support (support.js) must fail it for what was planted.
const { test, before, after } = require('node:test');
const { isolatedEnv, startServer, launchPage, endPageSuite } = require('./support.js');

const pageErrors = [];
let suite;

// What startPageSuite starts, less the test discs this page does not open.
before(async () => {
  const home = isolatedEnv();
  const server = await startServer(home.env);
  const { context, page } = await launchPage(home.root, home.env, pageErrors);
  suite = { server, context, page };
  await page.goto(server.url);
});

after(() => endPageSuite(suite));

test('the page runs what was planted', async () => {
  const { page } = suite;
  const plant = process.env.ORVISK_PLANT;
  const raised = plant === 'error' ? page.waitForEvent('pageerror') : null;
  await page.evaluate((what) => {
    if (what === 'error') {
      setTimeout(() => {
        throw new Error('planted page error');
      });
      return null;
    }
    if (what !== 'csp') return null;
    // Resolves once the page itself has seen the violation.
    const seen = new Promise((resolve) => document.addEventListener('securitypolicyviolation', resolve, { once: true }));
    document.body.insertAdjacentHTML('beforeend', '<p style="color: red">planted inline style</p>');
    return seen.then(() => null);
  }, plant);
  await raised;
  // One more round trip: whatever the page reported before it is in.
  await page.evaluate(() => null);
});
