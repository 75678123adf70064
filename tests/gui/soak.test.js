'use strict';
// A person's long session in the window as it is built for use (no probe,
// nothing preloaded), driven from outside through WebKit's own automation:
// WebKitWebDriver starts the window with --automation and the test speaks
// W3C WebDriver to it, clicking the page's buttons as a person would; the
// file dialogs, which automation cannot reach, are answered through X input
// (xdotool types the path into GTK's dialog). Round after round until
// ORVISK_SOAK_MINUTES have passed (at least one round): a MusicBrainz lookup
// with its hit list and a Discogs release applied through the services'
// loopback stand-in; a folder picked for the extraction; a DSF extraction
// with the check of its files; a save whose text needs room, which rebuilds
// the image (later ones write in place); the full audio check. After every
// step nothing at all is asked of the window for 10 to 15 s. The window must
// answer every step and end cleanly when asked to. A window that dies leaves
// its crash trace (printed here) and its core dump in its own folder, where
// the core pattern is a plain file name: gdb's backtraces of every thread
// are printed. With ORVISK_SOAK_VM_WITNESS (tests/gui/vm_witness.cpp) in
// front of the window, the run also fails on any JavaScriptCore machine or
// global context made in the window's process. `scripts/soak MINUTES` runs
// it for as long as asked; the ctest entry gui.soak is its short form.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const http = require('node:http');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const {
  required,
  assertTestRoutes,
  isolatedEnv,
  makeDiscs,
  writeSettings,
  startServicesStandIn,
  discogsRelease,
  discogsTrack,
  DISCOGS_TOKEN,
  startDisplay,
} = require('./support.js');

// The window without the tests' probe: the README's window, with the routes
// that send its online requests to the stand-in.
const ORVISK = required('ORVISK_WINDOW_AS_BUILT');
const MINUTES = Number(process.env.ORVISK_SOAK_MINUTES || '1');
const WITNESS = process.env.ORVISK_SOAK_VM_WITNESS || '';
// A step, under load, takes well under this; longer and the window is taken
// for stuck.
const STEP_MS = 300000;

const children = [];
after(() => {
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const stamp = () => new Date().toISOString();

// A program's run: {code, stdout, stderr}, ended after `ms`.
function run(program, args, env, ms = 60000) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => {
      stdout += c;
    });
    child.stderr.on('data', (c) => {
      stderr += c;
    });
    const late = setTimeout(() => child.kill('SIGKILL'), ms);
    child.on('exit', (code, signal) => {
      clearTimeout(late);
      resolve({ code: code ?? signal, stdout, stderr });
    });
  });
}

// gdb's backtrace of every thread of the core `core` of `program`.
function coreStacks(program, core) {
  const r = spawnSync('gdb', ['-batch', '-nx', '-ex', 'info sharedlibrary', '-ex', 'bt full', '-ex', 'thread apply all bt', program, core], {
    encoding: 'utf8',
    timeout: 300000,
    maxBuffer: 64 << 20,
  });
  return `${r.stdout}${r.stderr}`;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// One W3C WebDriver command: its "value", or an Error with the driver's word.
function command(port, method, route, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : JSON.stringify(body);
    const req = http.request(
      { host: '127.0.0.1', port, method, path: route, headers: data ? { 'content-type': 'application/json; charset=utf-8', 'content-length': Buffer.byteLength(data) } : {} },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (c) => {
          text += c;
        });
        res.on('end', () => {
          let parsed;
          try {
            parsed = JSON.parse(text);
          } catch {
            reject(new Error(`WebDriver ${method} ${route}: ${res.statusCode} ${text}`));
            return;
          }
          const value = parsed.value;
          if (res.statusCode !== 200 || (value && typeof value === 'object' && typeof value.error === 'string')) {
            reject(new Error(`WebDriver ${method} ${route}: ${value && value.error}: ${value && value.message}`));
          } else resolve(value);
        });
        res.on('error', reject);
      },
    );
    req.on('error', reject);
    // No command waits longer than a step may take.
    req.setTimeout(STEP_MS + 120000, () => req.destroy(new Error(`WebDriver ${method} ${route}: no answer`)));
    if (data) req.write(data);
    req.end();
  });
}

// WebKitWebDriver on a port of its own, once it answers.
async function startDriver(env) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  const output = { text: '' };
  const keep = (c) => {
    output.text += c;
  };
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  const deadline = Date.now() + 60000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${child.exitCode}: ${output.text}`);
    try {
      const status = await command(port, 'GET', '/status');
      if (status && status.ready) break;
    } catch (e) {
      if (Date.now() > deadline) throw e;
    }
    await sleep(100);
  }
  return { child, port, output };
}

// Waits in the page for `expr` (a page expression) to hold, each time the
// page changes; an uncaught page error the test's watch saw fails it. The
// expression is part of the script's text: the page's policy allows no
// script made from a string.
const until = (expr) => `const [what, ms] = arguments;
  const done = arguments[arguments.length - 1];
  const holds = () => (${expr});
  const errors = () => (window.__soakErrors || []).join('; ');
  const look = () => {
    if (errors()) return finish(() => done({ error: 'the page reported: ' + errors() }));
    let ok = false;
    try { ok = holds(); } catch (e) { return finish(() => done({ error: String(e) })); }
    if (ok) finish(() => done({ ok: true }));
  };
  let over = false;
  const finish = (settle) => {
    if (over) return;
    over = true;
    seen.disconnect();
    document.removeEventListener('visibilitychange', look);
    clearTimeout(late);
    settle();
  };
  const seen = new MutationObserver(look);
  seen.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  document.addEventListener('visibilitychange', look);
  const late = setTimeout(() => finish(() => done({ error: 'timed out waiting for ' + what })), ms);
  look();`;

// Reports the page's uncaught errors and Content-Security-Policy violations
// to the test, which fails on the first.
const WATCH = `if (!window.__soakErrors) {
    window.__soakErrors = [];
    window.addEventListener('error', (e) => window.__soakErrors.push(e.message + ' (' + e.filename + ':' + e.lineno + ')'));
    window.addEventListener('unhandledrejection', (e) => window.__soakErrors.push('unhandled rejection: ' + ((e.reason && e.reason.stack) || e.reason)));
    document.addEventListener('securitypolicyviolation', (e) => window.__soakErrors.push('Content-Security-Policy ' + e.violatedDirective + ' blocked ' + (e.blockedURI || 'inline')), true);
  }`;

// The page of a WebDriver session, as a person's hands: buttons clicked and
// text typed through WebKit's automation.
function pageOf(port, session) {
  const s = `/session/${session}`;
  const find = async (using, value) => {
    const found = await command(port, 'POST', `${s}/element`, { using, value });
    return Object.values(found)[0];
  };
  const page = {
    script: (body, args = []) => command(port, 'POST', `${s}/execute/sync`, { script: body, args }),
    until: async (expr, what, ms = STEP_MS) => {
      const r = await command(port, 'POST', `${s}/execute/async`, { script: until(expr), args: [what, ms] });
      if (!r || !r.ok) throw new Error((r && r.error) || `no answer waiting for ${what}`);
    },
    click: async (selector) => command(port, 'POST', `${s}/element/${await find('css selector', selector)}/click`, {}),
    // A button of the open dialog's foot, by its label.
    press: async (label) => {
      const id = await find('xpath', `//div[@id='modal-foot']//button[normalize-space(.)=${JSON.stringify(label)}]`);
      return command(port, 'POST', `${s}/element/${id}/click`, {});
    },
    type: async (selector, text) => {
      const id = await find('css selector', selector);
      await command(port, 'POST', `${s}/element/${id}/clear`, {});
      return command(port, 'POST', `${s}/element/${id}/value`, { text });
    },
    dialog: (title, what) =>
      page.until(`!document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden && ${title}.test(document.getElementById('modal-title').textContent)`, what),
    closed: () => page.until(`document.getElementById('modal-scrim').hidden && document.getElementById('busy').hidden`, 'the dialog to close'),
  };
  return page;
}

test(`the window as built lives through ${MINUTES} min of lookups, picked folders, extractions, saves and audio checks, silent after each`, { timeout: 2 * STEP_MS + MINUTES * 60000 * 2 }, async () => {
  assertTestRoutes(ORVISK);
  const home = isolatedEnv();
  writeSettings(home.configDir, { language: 'en', discogsToken: DISCOGS_TOKEN });
  const discs = makeDiscs(home.root);
  const folder = fs.mkdtempSync(path.join(home.root, 'soak-'));
  const file = path.join(folder, 'disc.iso');
  fs.copyFileSync(discs.conformant, file);
  const outDir = path.join(home.root, 'extracted');
  fs.mkdirSync(outDir);
  const cores = path.join(home.root, 'cores');
  fs.mkdirSync(cores);
  const state = path.join(home.root, 'state');
  fs.mkdirSync(state);
  const pidFile = path.join(home.root, 'window.pid');
  const statusFile = path.join(home.root, 'window.status');
  const witnessFile = path.join(home.root, 'vm-witness.txt');
  // WebKitWebDriver starts this with the window's arguments. Core dumps are
  // allowed, in the window's own folder; the witness, when asked for, is put
  // in front of the window alone. The window's pid and exit status are kept
  // for the test, which is not its parent.
  const starter = path.join(home.root, 'start-window');
  fs.writeFileSync(
    starter,
    `#!/bin/sh
ulimit -c unlimited 2>/dev/null
cd '${cores}' || exit 125
${WITNESS ? `LD_PRELOAD='${WITNESS}' ORVISK_VM_WITNESS='${witnessFile}' ` : ''}'${ORVISK}' "$@" &
echo $! > '${pidFile}'
wait $!
echo $? > '${statusFile}.part' && mv '${statusFile}.part' '${statusFile}'
`,
    { mode: 0o755 },
  );

  // GTK's file dialog opens in its folder, not in the list of recent files,
  // whose location box takes no typed folder.
  fs.mkdirSync(path.join(home.env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
  fs.writeFileSync(path.join(home.env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-recent-files-enabled=false\n');

  const { xvfb, display } = await startDisplay();
  children.push(xvfb);
  const standin = await startServicesStandIn(() => {
    const tracks = [discogsTrack('1', 'Overture'), discogsTrack('2', 'Interlude in Zeros'), discogsTrack('3', 'Finale')];
    return [
      { host: 'api.discogs.com', path: '/releases/5252', status: 200, body: JSON.stringify(discogsRelease(5252, 'Soak Album', tracks, '')) },
      {
        host: 'musicbrainz.org',
        path: '/ws/2/release/?query=',
        prefix: true,
        status: 200,
        body: JSON.stringify({ releases: [{ id: 'mb-0001', title: 'From MusicBrainz', date: '2004', 'label-info': [], media: [{ format: 'Hybrid SACD' }], country: 'JP' }] }),
      },
    ];
  }, MINUTES * 120 + 900);
  const env = {
    ...home.env,
    ...standin.env,
    DISPLAY: display,
    XDG_STATE_HOME: state,
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
  };
  delete env.LD_PRELOAD;
  const xenv = { ...env };
  const xdotool = async (...args) => {
    const r = await run('xdotool', args, xenv, 30000);
    assert.equal(r.code, 0, `xdotool ${args.join(' ')}: ${r.stderr}`);
    return r.stdout.trim();
  };
  const driver = await startDriver(env);
  const windowStatus = () => (fs.existsSync(statusFile) ? Number(fs.readFileSync(statusFile, 'utf8').trim()) : null);
  const crashTrace = () => {
    const f = path.join(state, 'orvisk', 'orvisk-crash.txt');
    return fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : '';
  };
  const witness = () => (fs.existsSync(witnessFile) ? fs.readFileSync(witnessFile, 'utf8').trim() : 'no witness file');
  const done = { rounds: 0, steps: 0, rebuilt: 0 };
  let session = null;
  let failure = null;
  let ended = null;
  try {
    session = (
      await command(driver.port, 'POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: starter, args: ['--automation'] } } },
      })
    ).sessionId;
    const page = pageOf(driver.port, session);
    await command(driver.port, 'POST', `/session/${session}/timeouts`, { script: STEP_MS + 60000, implicit: 0 });
    const pid = fs.readFileSync(pidFile, 'utf8').trim();
    console.log(`${stamp()} the window (pid ${pid}) is driven`);
    // The page has started and the window shows it.
    await page.until(`!document.getElementById('btn-settings').hidden && document.visibilityState === 'visible'`, 'the page shown');
    await page.script(WATCH);
    const main = await xdotool('search', '--sync', '--all', '--onlyvisible', '--pid', pid, '--name', '^Orvisk$');
    // A file dialog is the window's other visible window: the path is typed
    // into its location box (which ctrl+l opens), and Return takes it. A
    // Return the box's completion takes for itself is pressed again, until
    // the dialog has gone.
    const shown = async () => {
      const r = await run('xdotool', ['search', '--all', '--onlyvisible', '--pid', pid, '--name', ''], xenv, 30000);
      return r.stdout.trim().split('\n').filter((id) => id !== '' && id !== main.split('\n')[0]);
    };
    const answerDialog = async (chosen) => {
      const deadline = Date.now() + STEP_MS;
      let dialog;
      while ((dialog = (await shown())[0]) === undefined) {
        if (Date.now() > deadline) throw new Error('the file dialog did not open');
        await sleep(200);
      }
      await xdotool('windowfocus', '--sync', dialog);
      await xdotool('key', 'ctrl+l');
      await xdotool('type', '--delay', '20', chosen);
      for (let presses = 0; (await shown()).includes(dialog); presses += 1) {
        if (presses === 10) throw new Error(`the file dialog did not take ${chosen}`);
        await xdotool('windowfocus', '--sync', dialog);
        await xdotool('key', 'Return');
        await sleep(500);
      }
    };
    const silence = async (step) => {
      done.steps += 1;
      const quiet = 10000 + Math.floor(Math.random() * 5001);
      console.log(`${stamp()} round ${done.rounds}: ${step} done; ${quiet} ms of silence`);
      await sleep(quiet);
    };

    await page.click('#btn-open');
    await answerDialog(file);
    await page.until(`document.getElementById('iso-path').textContent === ${JSON.stringify(file)} && document.getElementById('busy').hidden`, 'the picked disc');
    await silence('the disc opened through the file dialog');

    const end = Date.now() + MINUTES * 60000;
    do {
      done.rounds += 1;
      await page.click('#btn-src-musicbrainz');
      await page.click('#btn-discogs-search');
      await page.dialog('/^Find on MusicBrainz$/', 'the MusicBrainz search');
      await page.until(`document.querySelector('.hit-row')`, 'the MusicBrainz hit list');
      await page.press('Close');
      await page.closed();
      await page.click('#btn-src-discogs');
      await page.type('#discogs-url', '5252');
      await page.click('#btn-discogs-fetch');
      await page.dialog('/^Apply Discogs data\\?$/', 'the Discogs release');
      await page.press('Apply');
      await page.closed();
      await silence('lookups');

      // A new folder each round: GTK's dialog takes the folder typed when it
      // is empty (with a subfolder in it, Return picks the subfolder).
      const into = path.join(outDir, `round-${done.rounds}`);
      fs.mkdirSync(into);
      await page.click('#btn-extract');
      await page.until(`document.getElementById('ex-browse')`, 'the extraction dialog');
      await page.click('#ex-browse');
      await answerDialog(into);
      await page.until(`document.getElementById('ex-folder').textContent === ${JSON.stringify(into)}`, 'the picked folder');
      await silence('folder picked');

      // The last extraction's choices are offered again: stereo in DSF is chosen.
      await page.click('label[for="ex-area-stereo"]');
      await page.click('label[for="ex-fmt-dsf"]');
      await page.until(`document.getElementById('ex-area-stereo').checked && document.getElementById('ex-fmt-dsf').checked`, 'the stereo area in DSF');
      if (!(await page.script(`return document.getElementById('ex-overwrite').checked;`))) await page.click('#ex-overwrite');
      await page.click('#modal-foot .btn-primary');
      await page.until(`document.getElementById('ex-done')`, 'the extraction');
      await page.until(`document.getElementById('ex-verify-line') && !document.getElementById('ex-verify-line').hidden`, 'the check of the extracted files');
      const verified = await page.script(`const l = document.getElementById('ex-verify-line'); return [l.className, l.textContent];`);
      assert.equal(verified[0], 'good-line', `extracted files: ${verified[1]}`);
      await page.press('Close');
      await page.closed();
      await silence('extraction');

      // Longer than the text block holds, for the first rounds: the save
      // rebuilds the image (then, the block grown, the saves write in place,
      // a message between two lengths). A message, named in no extracted
      // file's name; typed by the page's own input event, as thousands of
      // key presses would take minutes.
      const length = 4000 + 2100 * (done.rounds <= 8 ? done.rounds : 8 - (done.rounds % 2));
      await page.script(`const box = document.querySelector('#track-list li[data-track="0"] .track-field[data-key="message"]');
        box.value = 'x'.repeat(arguments[0]);
        box.dispatchEvent(new Event('input', { bubbles: true }));`, [length]);
      await page.click('#btn-save');
      await page.dialog('/^Review changes$/', 'the review');
      await page.click('#modal-foot .btn-primary');
      await page.dialog('/^Saved/', 'the save');
      if (await page.script(`return /Image rebuilt/.test(document.getElementById('modal-body').textContent);`)) done.rebuilt += 1;
      await page.click('#modal-foot button');
      await page.closed();
      await silence('save');

      await page.click('#btn-verify');
      await page.dialog('/^Image check$/', 'the image check');
      await page.click('#verify-audio-btn');
      // The clean disc's outcome, or the check's failure.
      await page.until(`/no damaged places/.test(document.getElementById('verify-audio').textContent) || !document.getElementById('verify-audio-error').hidden`, 'the full audio check');
      const audio = await page.script(`const e = document.getElementById('verify-audio-error'); return e.hidden ? '' : e.textContent;`);
      assert.equal(audio, '', 'the audio check');
      await page.press('Close');
      await page.closed();
      await silence('audio check');
    } while (Date.now() < end);

    // Asked to end, as the session ends it.
    process.kill(Number(pid), 'SIGTERM');
  } catch (e) {
    failure = e;
  }
  try {
    // The window's end: asked for above, or come by itself.
    const deadline = Date.now() + 120000;
    while (windowStatus() === null && Date.now() < deadline) await sleep(200);
    ended = windowStatus();
    if (session !== null) await command(driver.port, 'DELETE', `/session/${session}`).catch(() => {});
  } finally {
    driver.child.kill('SIGTERM');
    standin.close();
    xvfb.kill('SIGTERM');
  }
  console.log(`${stamp()} the window ended with ${ended} after ${done.rounds} rounds, ${done.steps} steps (${done.rebuilt} rebuilding saves)`);
  if (WITNESS) console.log(`${stamp()} ${witness()}`);
  const trace = crashTrace();
  if (trace) console.log(`crash trace:\n${trace}`);
  if (ended !== 0) {
    for (const core of fs.readdirSync(cores).filter((f) => f.startsWith('core'))) {
      console.log(`core dump ${path.join(cores, core)}:\n${coreStacks(ORVISK, path.join(cores, core))}`);
    }
  }
  const said = driver.output.text;
  if (failure) throw new Error(`${failure.message}\n(the window: ${ended}; its output:\n${said.slice(-20000)})`);
  assert.equal(ended, 0, said.slice(-20000));
  assert.doesNotMatch(said, /runtime error|AddressSanitizer|fatal signal/);
  assert.ok(done.rounds >= 1 && done.rebuilt >= 1, JSON.stringify(done));
  if (WITNESS) assert.match(witness(), /^vm-witness: 0 /, 'the window made no JavaScriptCore machine');
});
