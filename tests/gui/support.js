'use strict';
// What the window test files share: a home of their own for every program
// they start, the test discs, a small HTTP client, the page server and Chromium.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const https = require('node:https');
const { execFileSync, spawn } = require('node:child_process');
const { afterEach } = require('node:test');

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this test through ctest`);
  return value;
}

// The programs route online requests to the tests' loopback addresses only
// when built with ORVISK_NET_TEST_ROUTES; without them a suite would reach
// the real services, so it refuses to start. The routes' environment
// variable is named in a program only when they are compiled in.
const routed = new Map();
function assertTestRoutes(file) {
  if (!routed.has(file)) routed.set(file, fs.readFileSync(file).includes('ORVISK_NET_CONNECT_TO'));
  if (!routed.get(file)) throw new Error(`${file} was built without ORVISK_NET_TEST_ROUTES: its requests would leave this machine`);
}

// Each home holds a copy of the test discs (hundreds of MB): a suite that
// passes removes the ones it made; one that fails keeps them to be looked at.
const homes = new Set();
process.on('exit', (code) => {
  if (code !== 0 || process.exitCode) return;
  for (const root of homes) fs.rmSync(root, { recursive: true, force: true });
});

// A temporary HOME with its own XDG folders, APPDATA unset and settings kept
// in memory: nothing a test does reaches the person's own configuration.
function isolatedEnv(extra) {
  for (const program of ['ORVISK_SERVE', 'ORVISK_WINDOW']) assertTestRoutes(required(program));
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orvisk-gui-'));
  homes.add(root);
  const dirs = {};
  for (const name of ['home', 'config', 'data', 'cache', 'runtime']) {
    dirs[name] = path.join(root, name);
    fs.mkdirSync(dirs[name], { mode: 0o700 });
  }
  const env = { ...process.env };
  delete env.APPDATA;
  Object.assign(env, {
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
    LSAN_OPTIONS: `suppressions=${required('ORVISK_LSAN_SUPPRESSIONS')}:print_suppressions=0`,
    // Online requests of the test build go to a closed loopback port unless
    // a test routes them to a stand-in: nothing leaves this machine.
    ORVISK_NET_CONNECT_TO: ':443:127.0.0.1:9,:80:127.0.0.1:9',
    ...extra,
  });
  return { root, env, configDir: path.join(dirs.config, 'orvisk') };
}

// The test discs (tests/gui/make_gui_discs.cpp) in a folder of their own:
// a copy of the set the run made once (ctest's gui.discs), so a suite may
// change its discs without reaching another's.
function makeDiscs(root) {
  const dir = path.join(root, 'discs');
  fs.cpSync(required('ORVISK_GUI_DISC_SET'), dir, { recursive: true, errorOnExist: true, force: false });
  return {
    dir,
    sampler: path.join(dir, 'sampler.iso'),
    conformant: path.join(dir, 'conformant.iso'),
    latin: path.join(dir, 'latin.iso'),
    damagedText: path.join(dir, 'damaged-text.iso'),
    unreadableTitles: path.join(dir, 'unreadable-titles.iso'),
    ambiguous: path.join(dir, 'ambiguous.iso'),
    foreignArea: path.join(dir, 'foreign-area.iso'),
    swappedSet: path.join(dir, 'swapped-set.iso'),
    accented: path.join(dir, 'accented.iso'),
    bilingual: path.join(dir, 'bilingual.iso'),
    narrowArea: path.join(dir, 'narrow-area.iso'),
    misdeclared: path.join(dir, 'misdeclared.iso'),
    markup: path.join(dir, 'markup.iso'),
    v130: path.join(dir, 'v130.iso'),
    roomyMarks: path.join(dir, 'roomy-marks.iso'),
    genres: path.join(dir, 'genres.iso'),
    markupName: path.join(dir, "<img src=x onerror=document.title='pwned'>.iso"),
    notSacd: path.join(dir, 'not-sacd.iso'),
    folder: path.join(dir, 'folder.iso'),
    rip: path.join(dir, 'rip.iso'),
    long: path.join(dir, 'long.iso'),
    library: path.join(dir, 'library'),
    markupTitle: "<img src=x onerror=document.title='pwned'>",
    markupTrack: "<b onmouseover=document.title='pwned'>bold</b>",
  };
}

function writeSettings(configDir, settings) {
  fs.mkdirSync(configDir, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(configDir, 'settings.json'), JSON.stringify(settings));
}

// One HTTP request with exactly the headers given: {status, body}. An event
// stream is answered as soon as its headers arrive.
function request(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers }, (res) => {
      if (res.headers['content-type'] === 'text/event-stream') {
        res.destroy();
        resolve({ status: res.statusCode, body: '' });
        return;
      }
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        data += chunk;
      });
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
      res.on('error', reject);
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// A loopback server that only counts what reaches it.
function countingServer() {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(req.url);
    res.end('reached');
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ port: server.address().port, seen, close: () => server.close() }));
  });
}

// The project's web site on loopback over TLS, with a certificate for its
// name made here: `version` is what "/version.txt" answers (null: 404).
// `env` routes the programs' HTTPS requests to it.
function updateSite() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvisk-site-'));
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=orvisk.tamberlo.org', '-addext', 'subjectAltName=DNS:orvisk.tamberlo.org', '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const site = { version: null, requests: [] };
  const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (req, res) => {
    site.requests.push(req.url);
    if (req.url === '/version.txt' && site.version !== null) res.end(site.version);
    else {
      res.statusCode = 404;
      res.end('not here');
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const port = server.address().port;
      site.env = { ORVISK_NET_CONNECT_TO: `:443:127.0.0.1:${port}`, ORVISK_NET_CA_FILE: cert };
      site.close = () => {
        server.close();
        fs.rmSync(dir, { recursive: true, force: true });
      };
      resolve(site);
    });
  });
}

// ---- the online services' stand-in ----

// The Discogs token the suites that look releases up put in their settings.
const DISCOGS_TOKEN = 'gui-s3cret-token-7781';

// A CA and a certificate for the services' names signed by it, as the C++
// stand-in tests make them.
function makeServiceCertificates(dir) {
  const key = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  const quiet = { stdio: 'ignore' };
  execFileSync('openssl', ['req', '-x509', ...key, '-days', '2', '-subj', '/CN=Orvisk Lookup Test CA', '-keyout', path.join(dir, 'ca.key'), '-out', path.join(dir, 'ca.pem')], quiet);
  fs.writeFileSync(path.join(dir, 'services.ext'), 'subjectAltName=DNS:musicbrainz.org,DNS:coverartarchive.org,DNS:archive.org,DNS:*.archive.org,DNS:discogs.com,DNS:*.discogs.com\n');
  execFileSync('openssl', ['req', ...key, '-subj', '/CN=services', '-keyout', path.join(dir, 'services.key'), '-out', path.join(dir, 'services.csr')], quiet);
  execFileSync('openssl', ['x509', '-req', '-days', '2', '-in', path.join(dir, 'services.csr'), '-CA', path.join(dir, 'ca.pem'), '-CAkey', path.join(dir, 'ca.key'), '-CAcreateserial', '-extfile', path.join(dir, 'services.ext'), '-out', path.join(dir, 'services.pem')], quiet);
}

// A Discogs track and release as the API answers them.
function discogsTrack(position, title, extra) {
  return { position, type_: 'track', title, ...extra };
}

function discogsRelease(id, title, tracklist, image) {
  return {
    id,
    title,
    year: 2004,
    released: '2004-05-06',
    country: 'Japan',
    artists: [{ name: 'The Lookup Ensemble', join: '' }],
    labels: [{ name: 'Label', catno: 'ORV-0001' }],
    identifiers: [{ type: 'Barcode', value: '4 988001 234567' }],
    images: image ? [{ type: 'primary', uri: image }] : [],
    tracklist,
  };
}

// The stand-in of the online services (tests/net/standin.py) in a folder
// of its own, answering the route table `routesIn(dir)` gives (files a
// route sends go in `dir`), for at most `maxSeconds`. {dir, env, log(),
// close()}: `env` routes the programs' requests to it and trusts its CA;
// log() lists the requests it saw.
async function startServicesStandIn(routesIn, maxSeconds = 550) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvisk-services-'));
  makeServiceCertificates(dir);
  fs.writeFileSync(path.join(dir, 'routes.json'), JSON.stringify(routesIn(dir)));
  const ports = path.join(dir, 'ports.json');
  const child = spawn('python3', [
    path.join(__dirname, '..', 'net', 'standin.py'),
    '--cert', path.join(dir, 'services.pem'), '--key', path.join(dir, 'services.key'),
    '--routes', path.join(dir, 'routes.json'), '--log', path.join(dir, 'log.jsonl'), '--ports', ports,
    '--max-requests', '200', '--max-seconds', String(maxSeconds),
  ], { stdio: ['ignore', 'ignore', 'inherit'] });
  const p = await new Promise((resolve, reject) => {
    const poll = setInterval(() => {
      if (!fs.existsSync(ports)) return;
      let read;
      try {
        read = JSON.parse(fs.readFileSync(ports, 'utf8'));
      } catch {
        return;
      }
      clearInterval(poll);
      resolve(read);
    }, 50);
    child.on('exit', (code) => {
      clearInterval(poll);
      reject(new Error(`the stand-in ended with ${code}`));
    });
  });
  const logFile = path.join(dir, 'log.jsonl');
  return {
    dir,
    env: { ORVISK_NET_CONNECT_TO: `:443:127.0.0.1:${p.tls},:80:127.0.0.1:${p.plain}`, ORVISK_NET_CA_FILE: path.join(dir, 'ca.pem') },
    log: () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []),
    close: () => {
      child.kill('SIGTERM');
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

function artifactsDir() {
  const dir = process.env.ORVISK_GUI_ARTIFACTS || path.join(os.tmpdir(), 'orvisk-gui-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// orvisk-serve started in `env`: {child, url} once it has printed its address.
function startServer(env) {
  return new Promise((resolve, reject) => {
    const child = spawn(required('ORVISK_SERVE'), [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n')[0];
      if (out.includes('\n')) resolve({ child, url: line.trim() });
    });
    child.on('exit', (code) => reject(new Error(`orvisk-serve ended with ${code} before printing its address`)));
  });
}

// Calls one of orvisk-serve's test hooks at the page's `base` address
// ("hold", "held", "release" …) and answers its JSON reply.
async function testHook(base, name, body) {
  const r = await request(`${base}test/${name}`, { method: 'POST', body: JSON.stringify(body) });
  assert.equal(r.status, 200, `hook ${name}: ${r.body}`);
  return JSON.parse(r.body);
}

// Ends a server startServer started; its exit code.
function stopServer(server) {
  const ended = new Promise((resolve) => server.child.on('exit', resolve));
  server.child.kill('SIGTERM');
  return ended;
}

// The error lists of the pages this file launched: every test fails when its
// page raised an uncaught error, opened a script dialog or had something
// blocked by its Content-Security-Policy.
const watched = new Set();
function takePageErrors() {
  const found = [];
  for (const list of watched) found.push(...list.splice(0));
  return found;
}
afterEach(() => {
  assert.deepEqual(takePageErrors(), [], 'the page reported errors during this test');
});

// Reports each Content-Security-Policy violation of the page to the binding.
const CSP_WATCH = `document.addEventListener('securitypolicyviolation', (e) => {
  window.__orviskCspViolation(e.violatedDirective + ' blocked ' + (e.blockedURI || 'inline') + ' (' + e.sourceFile + ':' + e.lineNumber + ')');
}, true);`;

// The page keeps its names in ES modules and defines no globals; the tests
// reach them as window properties: each page module's exports, read live,
// once the page's own modules have run, and a rule module (*-logic.js) also
// as a whole under its file's name (index-marks-logic.js: IndexMarksLogic).
// `exposePage(base)` is page code; `base` is the page's folder address.
const PAGE_MODULES = (() => {
  const root = path.resolve(__dirname, '../../frontend');
  const found = [];
  const pascal = (base) => base.replace(/(^|-)([a-z])/g, (_, __, c) => c.toUpperCase());
  for (const file of fs.readdirSync(root, { recursive: true })) {
    const name = file.split(path.sep).join('/');
    if (!name.endsWith('.js')) continue;
    const named = /^export default (\w+);/m.exec(fs.readFileSync(path.join(root, file), 'utf8'));
    const rule = /-logic\.js$/.test(name) ? pascal(path.basename(name, '.js')) : null;
    found.push([name, named ? named[1] : rule]);
  }
  return found;
})();
const exposePage = `async (base) => {
  const list = ${JSON.stringify(PAGE_MODULES)};
  // Every module is loaded before any name is defined, so a test that waits
  // for one name finds all the others too.
  const mods = await Promise.all(list.map(([file]) => import(new URL(file, base).href)));
  for (const [i, [, named]] of list.entries()) {
    const mod = mods[i];
    for (const key of Object.keys(mod)) {
      const as = key === 'default' ? named : key;
      if (as && !Object.prototype.hasOwnProperty.call(window, as)) Object.defineProperty(window, as, { get: () => mod[key], configurable: true });
    }
    if (named && !('default' in mod) && !Object.prototype.hasOwnProperty.call(window, named)) Object.defineProperty(window, named, { value: mod, configurable: true });
  }
}`;

// A probe expression for the real window that can name the page's module
// exports as globals, as the Chromium tests do.
const withPageNames = (probe) => `(async () => { await (${exposePage})('orvisk://app/'); return await (${probe}); })()`;

// Headless Chromium with a profile of its own under `root`: {context, page}.
// The page's script errors, CSP violations and any script dialog are pushed
// to `errors`.
async function launchPage(root, env, errors) {
  const { chromium } = require('playwright-core');
  const profile = fs.mkdtempSync(path.join(root, 'chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    env,
    viewport: { width: 1200, height: 800 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  watched.add(errors);
  await context.exposeBinding('__orviskCspViolation', (source, text) => errors.push(`Content-Security-Policy ${text}`));
  await context.addInitScript(CSP_WATCH);
  await context.addInitScript(`document.addEventListener('DOMContentLoaded', () => (${exposePage})(document.baseURI));`);
  const page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('dialog', (d) => {
    errors.push(`a script dialog opened: ${d.message()}`);
    d.dismiss();
  });
  return { context, page };
}

// What every Chromium suite starts from: a home of its own (`env` added to
// it; `prepare(home)` runs before the server starts), the test discs,
// orvisk-serve and Chromium. {home, discs, server, pageUrl, base, context, page}.
async function startPageSuite(env, errors, prepare) {
  const home = isolatedEnv(env);
  if (prepare) prepare(home);
  const discs = makeDiscs(home.root);
  const server = await startServer(home.env);
  const base = server.url.replace(/index\.html$/, '');
  try {
    const { context, page } = await launchPage(home.root, home.env, errors);
    return { home, discs, server, pageUrl: server.url, base, context, page };
  } catch (e) {
    await stopServer(server);
    throw e;
  }
}

// Ends what startPageSuite started; the server must end cleanly.
async function endPageSuite(suite) {
  if (!suite) return;
  await suite.context.close();
  assert.equal(await stopServer(suite.server), 0, 'orvisk-serve ended cleanly');
}

// A virtual display of its own (1920 x 1080), for the real window:
// {xvfb, display} once it is ready.
async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let out = '';
    xvfb.stdio[3].on('data', (c) => {
      out += c;
      if (out.includes('\n')) resolve(`:${out.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { xvfb, display };
}

module.exports = {
  startDisplay,
  DISCOGS_TOKEN,
  discogsTrack,
  discogsRelease,
  startServicesStandIn,
  required,
  assertTestRoutes,
  takePageErrors,
  isolatedEnv,
  makeDiscs,
  writeSettings,
  request,
  countingServer,
  updateSite,
  artifactsDir,
  startServer,
  stopServer,
  launchPage,
  withPageNames,
  startPageSuite,
  endPageSuite,
  testHook,
};
