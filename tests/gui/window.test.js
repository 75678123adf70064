'use strict';
// The real window under Xvfb: the test-only --probe evaluates an expression in
// the page after load and prints its result; xdotool measures the window and
// plays the person (the file dialog, a drag from another window); ImageMagick
// keeps screenshots as artefacts to look at. Every wait is for something
// that happens: the probe's words, the window's standard input read by the
// probe (probeHeard), the display's own reports of windows shown and resized
// (orvisk_x_watch), a drawn box's line on standard error.
const { test: nodeTest, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const {
  required,
  isolatedEnv,
  makeDiscs,
  writeSettings,
  countingServer,
  artifactsDir,
  withPageNames,
  startServicesStandIn,
  discogsRelease,
  discogsTrack,
  DISCOGS_TOKEN,
  startDisplay,
} = require('./support.js');

const ORVISK = required('ORVISK_WINDOW');

// Every row has a deadline: one that names none of its own gets ROW_MS.
const ROW_MS = 300000;
function test(name, options, fn) {
  return typeof options === 'function' ? nodeTest(name, { timeout: ROW_MS }, options) : nodeTest(name, { timeout: ROW_MS, ...options }, fn);
}
let home;
let discs;
let xvfb;
let xwatch;
let display;

// Runs a program to its end: {code, stdout, stderr}, code 'killed' when it
// overstayed `timeout` or a signal ended it. It runs in a process group of
// its own, and one that overstays is ended with everything in that group
// (xvfb-run's display server among them), not only itself.
function run(file, args, env, timeout = 60000) {
  return new Promise((resolve) => {
    const child = spawn(file, args, { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (c) => {
      stdout += c;
    });
    child.stderr.on('data', (c) => {
      stderr += c;
    });
    let overstayed = false;
    const timer = setTimeout(() => {
      overstayed = true;
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // ended meanwhile
      }
    }, timeout);
    child.on('error', (e) => {
      clearTimeout(timer);
      resolve({ code: e.code, stdout, stderr });
    });
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code: overstayed || code === null ? 'killed' : code, stdout, stderr });
    });
  });
}

// WebKit's DMA-BUF renderer draws nothing on a virtual display without a
// GPU; the shared-memory renderer does, so screenshots show the page.
const xenv = () => ({ ...home.env, DISPLAY: display, WEBKIT_DISABLE_DMABUF_RENDERER: '1' });

// `env` with the fault library put in front of WebKit, asked for `fault`
// (and what `more` adds).
function faulted(env, fault, more = {}) {
  return {
    ...env,
    LD_PRELOAD: required('ORVISK_WEBKIT_FAULTS'),
    ORVISK_TEST_FAULT: fault,
    // The fault library comes before the sanitizer's own.
    ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:verify_asan_link_order=0`,
    ...more,
  };
}

async function xdotool(...args) {
  const r = await run('xdotool', args, xenv(), 30000);
  assert.equal(r.code, 0, `xdotool ${args.join(' ')}: ${r.stderr}`);
  return r.stdout.trim();
}

async function geometry(id) {
  const out = await xdotool('getwindowgeometry', id);
  const m = /Geometry: (\d+)x(\d+)/.exec(out);
  return [Number(m[1]), Number(m[2])];
}

async function screenshot(name) {
  const r = await run('import', ['-window', 'root', path.join(artifactsDir(), `window-${name}.png`)], xenv());
  assert.equal(r.code, 0, r.stderr);
}

// The id of a visible window whose name matches, once it is there: one of
// the program `pid` when given, never one of `except` (a main window that
// shares its title with the box the row waits for, being hidden as the box
// comes). It fails after `ms`, naming the window that did not come.
async function windowNamed(pattern, { pid, except = [], ms = 60000 } = {}) {
  const deadline = Date.now() + ms;
  const what = `a visible window named ${pattern}${pid ? ` of process ${pid}` : ''}${except.length ? ` other than ${except}` : ''}`;
  for (;;) {
    const from = xlog.length;
    // --all: every condition holds (xdotool's default is any of them).
    const r = await run('xdotool', ['search', '--all', '--onlyvisible', ...(pid ? ['--pid', String(pid)] : []), '--name', pattern], xenv(), 30000);
    const ids = r.code === 0 ? r.stdout.trim().split('\n').filter((id) => id !== '' && !except.includes(id)) : [];
    if (ids.length > 0) return ids[0];
    // Looked for again once a window of the display is shown or changes.
    const left = deadline - Date.now();
    if (left <= 0 || !(await xSeen(from, (e) => e.kind === 'map' || e.kind === 'size', left))) {
      throw new Error(`${what} did not come within ${ms / 1000} s`);
    }
  }
}

// What the display's top-level windows did, in order, as orvisk_x_watch
// reports it ({kind: 'size' | 'map' | 'unmap', id, width, height}), and each
// one's last size.
const xlog = [];
const xsizes = new Map();
let xnext = [];

function xheard(line) {
  const [kind, id, width, height] = line.split(' ');
  const e = { kind, id: Number(id), width: Number(width), height: Number(height) };
  if (kind === 'size') xsizes.set(e.id, [e.width, e.height]);
  xlog.push(e);
  const waiting = xnext;
  xnext = [];
  for (const resolve of waiting) resolve();
}

// The first report from xlog[from] on for which `wanted` (sync or async)
// holds, or null when none has come within `ms`.
async function xSeen(from, wanted, ms) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(resolve, ms, 'late');
  });
  try {
    for (let i = from; ; i += 1) {
      while (i >= xlog.length) if ((await Promise.race([new Promise((r) => xnext.push(r)), late])) === 'late') return null;
      if (await wanted(xlog[i])) return xlog[i];
    }
  } finally {
    clearTimeout(timer);
  }
}

// Calls `said(line)` for each line the stream gives.
function eachLine(stream, said) {
  let rest = '';
  stream.setEncoding('utf8');
  stream.on('data', (c) => {
    const lines = (rest + c).split('\n');
    rest = lines.pop();
    for (const line of lines) said(line);
  });
}

// Probe code: until(f, what) settles once f() holds, looked at again as the
// document changes or a box takes typed text; it fails after `ms`.
const UNTIL = `const until = (f, what = 'the page', ms = 120000) => new Promise((resolve, reject) => {
    const done = (settle) => { seen.disconnect(); document.removeEventListener('input', look, true); clearTimeout(late); settle(); };
    const look = () => { if (f()) done(resolve); };
    const seen = new MutationObserver(look);
    seen.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    document.addEventListener('input', look, true);
    const late = setTimeout(() => done(() => reject(new Error('timed out: ' + what))), ms);
    look();
  });`;

// Takes the screenshot once the probe says the page shows what it waited
// for, lets the probe answer (it waits to hear "shot taken"), and reads what
// it saw.
async function probeAnswer(w, shot) {
  await w.said('shown');
  await screenshot(shot);
  w.tell('shot taken');
  const r = await w.ended;
  assert.equal(r.code, 0, r.stderr);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

// How long a row waits for one thing the window or its probe is to do.
const WAIT_MS = 180000;

// `promise`, or a failure naming `what()` once `ms` have passed without it.
function deadline(promise, ms, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(what())), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The window, on the test's own display, with a probe (given the page's
// module names unless `raw`; in the folder `cwd` when given): {child, ended, said}.
// `ended` resolves with {code, stdout, stderr} when it ends (1 when the page
// raised an error or broke its Content-Security-Policy); said(text) once the
// probe has called probeSay(text).
// wrote(pattern) settles once standard error matches the pattern;
// tell(text) settles the probe's probeHeard(text).
function startWindow(probe, env = xenv(), { raw = false, cwd } = {}) {
  const child = spawn(ORVISK, probe ? ['--probe', raw ? probe : withPageNames(probe)] : [], { env, cwd, stdio: ['pipe', 'pipe', 'pipe'] });
  started.push(child);
  // A window that has ended reads no more: what was not sent is of no use.
  child.stdin.on('error', () => {});
  const tell = (text) => child.stdin.write(`${text}\n`);
  let stdout = '';
  let stderr = '';
  // Each {seen(stdout), what, resolve, reject}, until what it waits for is printed.
  let waiting = [];
  child.stdout.on('data', (c) => {
    stdout += c;
    waiting = waiting.filter((w) => !(w.seen(stdout) && (w.resolve(), true)));
  });
  const watching = [];
  child.stderr.on('data', (c) => {
    stderr += c;
    for (const w of watching) if (w.pattern.test(stderr)) w.resolve(stderr);
  });
  // Each wait fails after `ms`, naming what did not come.
  const wrote = (pattern, ms = WAIT_MS) =>
    deadline(
      new Promise((resolve) => {
        if (pattern.test(stderr)) resolve(stderr);
        else watching.push({ pattern, resolve });
      }),
      ms,
      () => `the window did not write ${pattern} on standard error within ${ms / 1000} s: ${stderr}`,
    );
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code: code ?? signal, stdout, stderr })));
  ended.then((r) => {
    for (const w of waiting) w.reject(new Error(`the window ended (${r.code}) before ${w.what}: ${r.stderr}`));
    waiting = [];
  });
  // Settles once `seen(stdout)` holds; fails after `ms`, naming `what`.
  const printed = (seen, what, ms) =>
    deadline(
      new Promise((resolve, reject) => {
        if (seen(stdout)) resolve();
        else waiting.push({ seen, what, resolve, reject });
      }),
      ms,
      () => `${what} did not come within ${ms / 1000} s: ${stderr}`,
    );
  const said = (text, ms = WAIT_MS) => printed((out) => out.includes(`probe-say: ${text}\n`), `the probe's "${text}"`, ms);
  return { child, ended, said, wrote, tell };
}

// Probe code that resolves once the page has drawn a frame of what it shows.
const DRAWN = 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));';

// A probe that waits until the page shows a disc, lets the test take its
// screenshot (until it hears "shot taken") and answers what is shown.
function shownDiscProbe(startAction) {
  return `(async () => {
    ${UNTIL}
    await started;
    probeSay('ready');
    ${startAction}
    await until(() => state.album && document.getElementById('busy').hidden);
    ${DRAWN}
    probeSay('shown');
    await probeHeard('shot taken');
    return {
      path: document.getElementById('iso-path').textContent,
      facts: [...document.querySelectorAll('#album-facts dd')].map((n) => n.textContent),
      firstTrack: document.querySelector('#track-list .title').value,
      tracks: document.querySelectorAll('#track-list li').length,
      albumTracks: state.album.stereo.tracks.length,
      warnings: document.querySelectorAll('#warnings li').length,
      albumWarnings: state.album.warnings.length,
      findings: document.querySelectorAll('#disc-warnings .finding-line').length,
      albumFindings: state.album.conformance.length,
      title: document.title,
      images: document.querySelectorAll('img').length,
      handlers: document.querySelectorAll('[onerror], [onmouseover]').length,
    };
  })()`;
}

before(async () => {
  home = isolatedEnv();
  discs = makeDiscs(home.root);
  ({ xvfb, display } = await startDisplay());
  xwatch = spawn(required('ORVISK_X_WATCH'), [], { env: xenv(), stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    eachLine(xwatch.stdout, (line) => (line === 'ready' ? resolve() : xheard(line)));
    xwatch.on('exit', (code) => reject(new Error(`orvisk_x_watch ended with ${code}`)));
  });
});

// Every window a test started. One that a test's SIGTERM did not end (or a
// web process of it that still holds its output) must not keep the suite
// from finishing after its last test: it is killed here, and the suite ends
// once it, the display watcher and the display have ended (what they started
// ends with them; ctest's orvisk_reap fails the suite otherwise).
const started = [];

// A window still running once its test has ended (the test failed before it
// ended it) is killed then: it would otherwise stay on the display, where the
// next rows would meet it.
afterEach(async () => {
  const ending = [];
  for (const child of started) {
    if (child.exitCode !== null || child.signalCode !== null) continue;
    console.error(`window ${child.pid} was still running after its test: killed`);
    ending.push(new Promise((resolve) => child.once('exit', resolve)));
    child.kill('SIGKILL');
  }
  await Promise.all(ending);
});

after(async () => {
  const ending = [];
  const end = (child, signal) => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    ending.push(new Promise((resolve) => child.once('exit', resolve)));
    child.kill(signal);
  };
  for (const child of started) {
    if (child.exitCode === null && child.signalCode === null) console.error(`window ${child.pid} was still running after its test: killed`);
    end(child, 'SIGKILL');
    child.stdin.destroy();
    child.stdout.destroy();
    child.stderr.destroy();
    child.unref();
  }
  if (xwatch) {
    end(xwatch, 'SIGTERM');
    xwatch.stdout.destroy();
    xwatch.unref();
  }
  if (xvfb) {
    end(xvfb, 'SIGTERM');
    xvfb.stdio[3].destroy();
    xvfb.unref();
  }
  await Promise.all(ending);
});

test('xvfb-run -a orvisk --probe answers invoke(\'backend_info\')', async () => {
  const r = await run('xvfb-run', ['-a', ORVISK, '--probe', withPageNames("invoke('backend_info')")], home.env);
  assert.equal(r.code, 0, r.stderr);
  const info = JSON.parse(r.stdout.trim().split('\n').pop());
  assert.equal(info.app, 'Orvisk');
  assert.equal(info.version, '2.12.0');
  assert.match(info.built, /^[0-9]+$/);
});

// A call's body is its arguments' JSON text; the window reads at most one
// limit of bytes of it, the one the bridge holds the arguments to, and
// refuses a longer one whole, in the settings' language, before any command
// reads it.
test('a call past the limit of a call is refused with its sentence', async () => {
  const LIMIT = 8 << 20;
  const pad = LIMIT + 27;
  const size = Buffer.byteLength(JSON.stringify({ pad: 'x'.repeat(pad) }));
  assert.ok(size > LIMIT);
  assert.equal(size % 100, 45, 'the plural forms below are those of a number ending in 45');
  const sentences = {
    en: `This request to the program is ${size} bytes long, more than the ${LIMIT} bytes one request may hold: it was refused and nothing was done.`,
    ru: `Этот запрос к программе занимает ${size} байт - больше ${LIMIT} байт, которые может занимать один запрос: он отклонён, ничего не сделано.`,
  };
  for (const language of ['en', 'ru']) {
    const { env } = ownHome(language);
    const w = startWindow(`(async () => {
      await started;
      try {
        await invokeShell('backend_info', { pad: 'x'.repeat(${pad}) });
        return 'answered';
      } catch (refusal) {
        return refusal;
      }
    })()`, env);
    const r = await deadline(w.ended, WAIT_MS, () => `the window (${language}) did not end`);
    assert.equal(r.code, 0, r.stderr);
    assert.equal(JSON.parse(r.stdout.trim().split('\n').pop()), sentences[language], language);
  }
});

// The window carries its icon (installed or not) and the class its desktop
// entry names, so that a desktop shows it with the entry's icon and name.
test('the window shows its icon and the window class its desktop entry names', async () => {
  const w = startWindow(`(async () => {
    await started;
    probeSay('ready');
    await probeHeard('seen');
  })()`);
  try {
    const id = await windowNamed('^Orvisk$', { pid: w.child.pid });
    await w.said('ready');
    // The first icon's width and height.
    const icon = await run('xprop', ['-id', String(id), '-f', '_NET_WM_ICON', '32c', '=$0,$1\n', '_NET_WM_ICON'], xenv(), 30000);
    assert.equal(icon.code, 0, icon.stderr);
    assert.equal(icon.stdout, '_NET_WM_ICON(CARDINAL)=256,256\n');
    const r = await run('xprop', ['-id', String(id), 'WM_CLASS'], xenv(), 30000);
    assert.equal(r.code, 0, r.stderr);
    const entry = fs.readFileSync(path.join(__dirname, '..', '..', 'app', 'main', 'gtk', 'data', 'org.tamberlo.orvisk.desktop'), 'utf8');
    const wmClass = /^StartupWMClass=(.*)$/m.exec(entry)[1];
    assert.match(r.stdout, new RegExp(`^WM_CLASS\\(STRING\\) = "${wmClass}", "Orvisk"$`, 'm'));
    w.tell('seen');
    assert.equal((await w.ended).code, 0);
  } finally {
    w.child.kill('SIGTERM');
  }
});

// A crash of the window's process, wherever it comes from, leaves its
// backtrace: on standard error and in the program's state folder, for reading
// after the window is gone. The window runs in its own home, where the core
// dump of this planted crash stays (not among the suite's kept ones). SIGTRAP
// is how JavaScriptCore's allocator and GLib end a process on a fault.
for (const [signal, number] of [['SIGSEGV', 11], ['SIGTRAP', 5]]) {
  test(`a window killed with ${signal} leaves its backtrace on standard error and in its state folder`, { timeout: 180000 }, async () => {
    const { own, env } = ownHome('en');
    const w = startWindow(`(async () => {
      await started;
      probeSay('ready');
      await probeHeard('never said');
    })()`, env, { cwd: own.root });
    await w.said('ready');
    w.child.kill(signal);
    const r = await deadline(w.ended, 60000, () => `the window did not end within 60 s of its ${signal}`);
    // On the signal itself or, in the sanitized build, through the sanitizer's
    // report of it, which ends in exit code 1 or, with abort_on_error (as the
    // test script sets it), in SIGABRT.
    const sanitized = /AddressSanitizer/.test(r.stderr);
    assert.ok(r.code === signal || (sanitized && (r.code === 1 || r.code === 'SIGABRT')), `ended with ${r.code}: ${r.stderr}`);
    const trace = new RegExp(`orvisk: fatal signal ${number} \\(${signal}\\) sent by process \\d+, thread \\d+, time \\d+\nbacktrace:\n((?:.*\\[0x[0-9a-f]+\\]\n){2,})end of backtrace\n`);
    const said = trace.exec(r.stderr);
    assert.ok(said, r.stderr);
    // The first frames are the program's own: the handler that wrote them.
    assert.ok(said[1].split('\n').some((frame) => frame.startsWith(`${ORVISK}(`)), said[1]);
    const kept = fs.readFileSync(path.join(env.HOME, '.local', 'state', 'orvisk', 'orvisk-crash.txt'), 'utf8');
    assert.equal(trace.exec(kept)?.[0], said[0]);
  });
}

// The page's scheme answers a call only as the page's bridge makes one: a
// POST of the arguments' JSON text to "invoke?name=NAME" that names the key
// the bridge took. Anything else reaching its addresses is refused with a
// status and a rejection the bridge reads, and the window goes on answering.
test('the scheme refuses malformed and keyless requests and answers the page\'s calls', async () => {
  const r = await run('xvfb-run', ['-a', ORVISK, '--probe', withPageNames(`(async () => {
    await started;
    const ask = async (address, init) => {
      const response = await fetch(address, { cache: 'no-store', ...init });
      return [response.status, await response.json()];
    };
    const post = (body) => ({ method: 'POST', body });
    const refusal = (call) => call.then(() => 'answered', (e) => e);
    return {
      noName: await ask('invoke', post('{}')),
      emptyName: await ask('invoke?name=', post('{}')),
      read: await ask('invoke?name=backend_info'),
      keyless: await ask('invoke?name=backend_info', post('{}')),
      postedEvents: await ask('events', post('{}')),
      putProbe: await ask('probe', { method: 'PUT', body: '[]' }),
      keyAgain: await ask('key'),
      unknown: await refusal(invokeShell('no_such_command', {})),
      unnamed: await refusal(invokeShell('', {})),
      closeAnswerUnnumbered: await refusal(invokeShell('close_answer', { answer: null })),
      answered: (await invoke('backend_info')).app,
    };
  })()`)], home.env);
  assert.equal(r.code, 0, r.stderr);
  const malformed = { ok: false, value: 'malformed call' };
  const refused = { ok: false, value: "refused: not the application's page" };
  assert.deepEqual(JSON.parse(r.stdout.trim().split('\n').pop()), {
    noName: [400, malformed],
    emptyName: [400, malformed],
    read: [405, malformed],
    keyless: [403, refused],
    postedEvents: [405, malformed],
    putProbe: [405, malformed],
    keyAgain: [403, refused],
    unknown: 'Command no_such_command not found',
    unnamed: 'malformed call',
    closeAnswerUnnumbered: 'malformed call',
    answered: 'Orvisk',
  });
});

test('without a display the window says so on standard error and ends with 1', async () => {
  const env = { ...home.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const r = await run(ORVISK, [], env);
  assert.equal(r.code, 1);
  assert.match(r.stderr, /The Orvisk window did not open: no display is set\. The application cannot start\./);
});

test('a settings file in Russian opens the window in Russian', async () => {
  const env = isolatedEnv();
  writeSettings(env.configDir, { language: 'ru' });
  const r = await run('xvfb-run', ['-a', ORVISK, '--probe', withPageNames("started.then(() => [document.documentElement.lang, document.getElementById('btn-open').textContent])")], env.env);
  assert.equal(r.code, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout.trim().split('\n').pop()), ['ru', 'Открыть ISO']);
});

// The window's size once its width has become `want`, or the last one seen
// when it has not within 10 seconds.
async function widthBecomes(id, want) {
  const key = Number(id);
  if (xsizes.get(key)?.[0] !== want) await xSeen(xlog.length, (e) => e.kind === 'size' && e.id === key && e.width === want, 10000);
  return xsizes.get(key);
}

test('the window is 1200 x 800 and is not made smaller than 1000 x 600', async () => {
  const w = startWindow(`(async () => {
    await started;
    ${DRAWN}
    probeSay('shown');
    await probeHeard('size checked');
    return true;
  })()`);
  try {
    const id = await windowNamed('^Orvisk$', { pid: w.child.pid });
    assert.deepEqual(await geometry(id), [1200, 800]);
    await w.said('shown');
    await screenshot('start');
    await xdotool('windowsize', id, '800', '500');
    // Asked for 800 x 500, it stops at its minimum once the resize is done.
    assert.deepEqual(await widthBecomes(id, 1000), [1000, 600]);
  } finally {
    w.tell('size checked');
    const r = await w.ended;
    assert.equal(r.code, 0, r.stderr);
  }
});

test('opening the help panel widens the window by the panel and shutting it narrows it back', async () => {
  const w = startWindow(`(async () => {
    await started;
    document.getElementById('btn-help').click();
    ${DRAWN}
    probeSay('shown');
    await probeHeard('opened');
    const open = !document.getElementById('help-panel').hidden;
    document.getElementById('help-close').click();
    await probeHeard('shut');
    return [open, document.getElementById('help-panel').hidden];
  })()`);
  const id = await windowNamed('^Orvisk$', { pid: w.child.pid });
  assert.deepEqual(await geometry(id), [1200, 800]);
  assert.deepEqual(await widthBecomes(id, 1620), [1620, 800]);
  await w.said('shown');
  await screenshot('help-open');
  w.tell('opened');
  assert.deepEqual(await widthBecomes(id, 1200), [1200, 800]);
  w.tell('shut');
  const r = await w.ended;
  assert.equal(r.code, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout.trim().split('\n').pop()), [true, true]);
});

test('Open shows the disc picked in the file dialog, its markup title as text', async () => {
  const from = xlog.length;
  const w = startWindow(shownDiscProbe('doOpen();'));
  await windowNamed('^Orvisk$', { pid: w.child.pid });
  // The file dialog is the program's other window shown (the main one
  // keeps its 1200 x 800).
  const ours = async (e) =>
    (await run('xdotool', ['getwindowpid', String(e.id)], xenv())).stdout.trim() === String(w.child.pid) &&
    (await geometry(String(e.id))).join('x') !== '1200x800';
  const shown = await xSeen(from, (e) => e.kind === 'map' && ours(e), 20000);
  const dialog = shown && String(shown.id);
  assert.ok(dialog, 'the file dialog opened');
  // Once it has the focus, the dialog takes the keys in the order sent: the
  // location box that ctrl+l opens gets the path typed after it.
  await xdotool('windowfocus', '--sync', dialog);
  await xdotool('key', 'ctrl+l');
  await xdotool('type', '--delay', '30', discs.markup);
  await screenshot('file-dialog');
  await xdotool('key', 'Return');
  const s = await probeAnswer(w, 'markup-disc');
  assert.equal(s.path, discs.markup);
  assert.equal(s.facts[1], discs.markupTitle);
  assert.equal(s.firstTrack, discs.markupTrack);
  assert.equal(s.tracks, s.albumTracks);
  assert.ok(s.warnings >= s.albumWarnings);
  assert.equal(s.findings, s.albumFindings);
  assert.equal(s.title, 'Orvisk');
  assert.equal(s.images, 0);
  assert.equal(s.handlers, 0);
});

// Drags `file` from a window of another program onto the window and drops
// it there; settles once the drag has ended.
async function dragOnto(file) {
  const source = spawn(required('ORVISK_DRAG_SOURCE'), ['1400', '100', file], { env: xenv(), stdio: ['ignore', 'pipe', 'ignore'] });
  const sourceEnded = new Promise((resolve) => source.on('exit', resolve));
  // What the source has said ("shown", "began", "accepted"), awaited in turn.
  const sourceSaid = [];
  let sourceNext = () => {};
  eachLine(source.stdout, (line) => {
    sourceSaid.push(line);
    sourceNext();
  });
  const sourceSays = (what) =>
    deadline(
      new Promise((resolve, reject) => {
        const look = () => sourceSaid.includes(what) && resolve();
        sourceNext = look;
        sourceEnded.then((code) => reject(new Error(`the drag source ended (${code}) before it said ${what}: ${sourceSaid}`)));
        look();
      }),
      60000,
      () => `the drag source did not say "${what}" within 60 s (it said: ${sourceSaid})`,
    );
  await sourceSays('shown');
  const from = await windowNamed('^orvisk-drag-source$', { pid: source.pid });
  await xdotool('mousemove', '--window', from, '100', '100');
  await xdotool('mousedown', '1');
  // Out of the source with the button held: the drag begins; the moves after
  // it carry it over the window, which takes it once it has said so.
  await xdotool('mousemove', '1390', '190');
  await sourceSays('began');
  for (const [x, y] of [[1300, 250], [1000, 350], [700, 400], [600, 400]]) await xdotool('mousemove', String(x), String(y));
  await sourceSays('accepted');
  await xdotool('mouseup', '1');
  assert.equal(await deadline(sourceEnded, 60000, () => 'the drag source did not end within 60 s of the drop'), 0, 'the drag ended');
}

test('a file dragged onto the window opens, its markup name shown as text', async () => {
  const w = startWindow(shownDiscProbe(''));
  await windowNamed('^Orvisk$', { pid: w.child.pid });
  await w.said('ready');
  await dragOnto(discs.markupName);
  const s = await probeAnswer(w, 'dropped');
  assert.equal(s.path, discs.markupName);
  assert.equal(s.title, 'Orvisk');
  assert.equal(s.images, 0);
  assert.equal(s.handlers, 0);
});

// The page has loaded, but a module its entry module needs is held back:
// nothing listens yet when the file is dropped. The probe names no page module (it would
// wait for the held one) and reads the page itself.
test('a file dropped before the page listens opens once it does', async () => {
  const probe = `(async () => {
    ${UNTIL}
    await probeHeard('released');
    const path = () => document.getElementById('iso-path').textContent;
    await until(() => path() === ${JSON.stringify(discs.conformant)} && document.getElementById('busy').hidden, 'the dropped disc', 60000);
    ${DRAWN}
    probeSay('shown');
    await probeHeard('shot taken');
    return path();
  })()`;
  const w = startWindow(probe, faulted(xenv(), 'entry'), { raw: true });
  await windowNamed('^Orvisk$', { pid: w.child.pid });
  // The page cannot listen before the held module arrives. WebKit may or may
  // not call the page loaded meanwhile (the probe runs once it does), so the
  // drop waits only for the hold.
  await w.wrote(/^held entry module$/m);
  // The drag ends once the window has taken the drop.
  await dragOnto(discs.conformant);
  w.child.kill('SIGUSR1');
  w.tell('released');
  assert.equal(await probeAnswer(w, 'dropped-while-loading'), discs.conformant);
});

// The view is hidden until the page says it listens (the window shows the
// page's background colour meanwhile); a page that never says so, a module
// its entry module needs held back, is shown all the same after a wait.
for (const held of [false, true]) {
  test(held ? 'a page that never says it listens is shown after a wait' : 'the page is hidden until it listens, then shown', async () => {
    const visible = `(document.visibilityState === 'visible' || new Promise((r) => document.addEventListener('visibilitychange', r, { once: true })))`;
    const w = held
      ? startWindow(`(async () => { await probeHeard('released'); await ${visible}; return document.visibilityState; })()`, faulted(xenv(), 'entry'), { raw: true })
      : startWindow(`(async () => { await started; await ${visible}; return document.visibilityState; })()`);
    try {
      if (held) {
        await w.wrote(/^held entry module$/m);
        // Shown while the module is still held: nothing has listened.
        const stderr = await w.wrote(/^probe-page: visible$/m, 30000);
        assert.doesNotMatch(stderr, /^page error/m);
        w.child.kill('SIGUSR1');
        w.tell('released');
      }
      const r = await w.ended;
      assert.equal(r.code, 0, r.stderr);
      assert.equal(JSON.parse(r.stdout.trim().split('\n').pop()), 'visible');
      const hidden = r.stderr.search(/^probe-page: hidden$/m);
      assert.ok(hidden >= 0 && hidden < r.stderr.search(/^probe-page: visible$/m), r.stderr);
    } finally {
      w.child.kill('SIGTERM');
    }
  });
}

// A home of the row's own for a window in `language`, on the suite's display.
function ownHome(language) {
  const own = isolatedEnv();
  writeSettings(own.configDir, { language });
  return { own, env: { ...own.env, DISPLAY: display, WEBKIT_DISABLE_DMABUF_RENDERER: '1' } };
}

// A window whose save of a new album title into `file` stops inside its
// write until SIGUSR2 (the fault library holds its first rename under the
// image's folder). The probe says "applied" once the save has begun, "close
// taken" (with whether the page is veiled) once the window has taken the
// close request it hears of, then waits for "end".
function savingWindow(file, env) {
  const probe = `(async () => {
    await started;
    ${UNTIL}
    await openIso(${JSON.stringify(file)});
    const box = document.getElementById('f-album-title');
    box.value = 'Written While Closing';
    box.dispatchEvent(new Event('input', { bubbles: true }));
    document.getElementById('btn-save').click();
    const apply = () => !document.getElementById('modal-scrim').hidden && document.querySelector('#modal-foot .btn-primary');
    await until(apply, 'the review');
    apply().click();
    probeSay('applied');
    await probeHeard('close asked');
    // Answered on the window's main loop once it has taken the request.
    await invoke('backend_info');
    ${DRAWN}
    probeSay('close taken, veiled: ' + !document.getElementById('busy').hidden);
    await probeHeard('end');
  })()`;
  return startWindow(probe, faulted(env, 'write', { ORVISK_TEST_HELD_UNDER: path.dirname(file) }));
}

// A copy of the conformant disc alone in a new folder of `root`.
function discToSave(root, name) {
  const folder = fs.mkdtempSync(path.join(root, `${name}-`));
  const file = path.join(folder, 'disc.iso');
  fs.copyFileSync(discs.conformant, file);
  return file;
}

function albumTitleOf(file) {
  return run(required('ORVISK_CLI'), ['describe', file, '--json'], home.env).then((r) => JSON.parse(r.stdout).master_text[0].album_title);
}

for (const language of ['en', 'ru']) {
  test(`(${language}) shutting the window while a save writes keeps it shown, veiled, until the save has answered`, async () => {
    const { own, env } = ownHome(language);
    const file = discToSave(own.root, 'close-while-saving');
    const w = savingWindow(file, env);
    const id = await windowNamed('^Orvisk$', { pid: w.child.pid });
    await w.said('applied');
    await w.wrote(/^held rename: /m);
    const from = xlog.length;
    const asked = await run(required('ORVISK_CLOSE_REQUEST'), [id], env);
    assert.equal(asked.code, 0, asked.stderr);
    w.tell('close asked');
    // Either the window answers with the request taken, or it is gone already.
    const first = await Promise.race([
      w.said('close taken, veiled: true').then(() => 'kept, veiled'),
      w.said('close taken, veiled: false').then(() => 'kept, not veiled'),
      xSeen(from, (e) => e.kind === 'unmap' && e.id === Number(id), 120000).then((e) => (e ? 'hidden while the save writes' : 'neither')),
    ]);
    assert.equal(first, 'kept, veiled');
    await screenshot(`closing-while-saving-${language}`);
    // Let go, the save ends and the window closes after it by itself.
    w.child.kill('SIGUSR2');
    const r = await w.ended;
    assert.equal(r.code, 0, r.stderr);
    assert.equal(await albumTitleOf(file), 'Written While Closing');
  });
}

// The box's words in each language: what it must say and what it must not.
const PAGE_ENDED_WHILE_SAVING = [
  {
    language: 'en',
    says: /The Orvisk window stopped working: the process that shows the page ended unexpectedly\. The write that was running \(a save, a backup or a restore\) is not stopped: it goes on to its end, and the application ends after it\./,
    never: /Changes that were not saved are lost/,
    ended: /^The write has ended and succeeded: the disc holds it\.$/m,
  },
  {
    language: 'ru',
    says: /^Окно Orvisk перестало работать: .+\. Начатая запись \(сохранение, резервная копия или восстановление\) не прервана: она идёт до конца, и программа завершится после неё\./m,
    never: /Несохранённые изменения потеряны/,
    ended: /^Запись завершилась успешно: диск её содержит\.$/m,
  },
];

for (const { language, says, never, ended } of PAGE_ENDED_WHILE_SAVING) {
  test(`(${language}) a page process that ends while a save writes is told as a save that goes on, which it does`, async () => {
    const { own, env } = ownHome(language);
    const file = discToSave(own.root, 'crash-while-saving');
    const w = savingWindow(file, env);
    const main = await windowNamed('^Orvisk$', { pid: w.child.pid });
    await w.said('applied');
    await w.wrote(/^held rename: /m);
    // The page's process, a descendant of the window's (inside the sandbox, when there is one).
    const pages = descendantsNamed(w.child.pid, 'WebKitWebProces');
    assert.equal(pages.length, 1, `${pages}`);
    process.kill(pages[0], 'SIGKILL');
    const said = await w.wrote(/^probe-drawn: Orvisk$/m);
    assert.match(said, says);
    assert.doesNotMatch(said, never);
    await screenshot(`page-ended-while-saving-${language}`);
    // The program stays for the save it still holds; once let go, the box
    // says how the save ended, and the program ends when it is read.
    assert.equal(w.child.exitCode, null, 'the program ended before the save did');
    w.child.kill('SIGUSR2');
    assert.match(await w.wrote(ended), ended);
    // The box shares the main window's title: it is the one that is not the
    // main window (which was hidden as the box came). Focused and pressed as
    // a person does: a key sent to a window that has no focus is a synthetic
    // event the box may not take.
    const box = await windowNamed('^Orvisk$', { pid: w.child.pid, except: [main] });
    await xdotool('windowfocus', '--sync', box);
    await xdotool('key', 'Return');
    const r = await deadline(w.ended, 120000, () => 'the program did not end within 120 s of the box saying how the save ended');
    assert.equal(r.code, 1, r.stderr);
    assert.equal(await albumTitleOf(file), 'Written While Closing');
  });
}

// Shutting the window while a write runs with a title typed: a repair saved
// beside it succeeds and keeps the typed title; a save of the title itself
// fails (the flush of the image fails) and leaves the disc as it was. Either
// way the window stays, shows how the write ended and asks, as any close
// does, about what was typed; kept, the title is still there.
for (const { kind, disc, start, fault, result, written } of [
  {
    kind: 'a repair saved beside typed text',
    disc: () => path.join(discs.dir, 'shifted-access.iso'),
    start: "document.getElementById('conf-repair').click();",
    fault: 'write',
    result: 'Saved & verified',
    written: true,
  },
  {
    kind: 'a save that fails',
    disc: () => discs.conformant,
    start: "document.getElementById('btn-save').click();",
    fault: 'write-fail',
    result: 'Save failed',
    written: false,
  },
]) {
  test(`shutting the window during ${kind} keeps it, says how the write ended and asks`, { timeout: 240000 }, async () => {
    const { own, env } = ownHome('en');
    const folder = fs.mkdtempSync(path.join(own.root, 'close-during-write-'));
    const file = path.join(folder, 'disc.iso');
    fs.copyFileSync(disc(), file);
    const before = fs.readFileSync(file);
    const title = (await run(required('ORVISK_CLI'), ['describe', file, '--json'], home.env).then((r) => JSON.parse(r.stdout))).master_text[0].album_title;
    const probe = `(async () => {
      await started;
      ${UNTIL}
      await openIso(${JSON.stringify(file)});
      const box = document.getElementById('f-album-title');
      box.value = 'Typed Beside The Write';
      box.dispatchEvent(new Event('input', { bubbles: true }));
      ${start}
      const apply = () => !document.getElementById('modal-scrim').hidden && document.getElementById('modal-title').textContent === 'Review changes' && document.querySelector('#modal-foot .btn-primary');
      await until(apply, 'the review');
      apply().click();
      probeSay('applied');
      await probeHeard('close asked');
      await invoke('backend_info');
      probeSay('close taken');
      const result = () => document.getElementById('busy').hidden && !document.getElementById('modal-scrim').hidden && document.getElementById('modal-title').textContent;
      await until(() => /^(Saved|Save failed)/.test(result() || ''), 'the result');
      probeSay('result: ' + result());
      await probeHeard('answered');
      return { title: document.getElementById('f-album-title').value, status: document.getElementById('status').textContent, said: document.getElementById('modal-body').textContent };
    })()`;
    const w = startWindow(probe, faulted(env, fault, { ORVISK_TEST_HELD_UNDER: folder, ORVISK_TEST_FAILED_FILE: fs.realpathSync(file) }));
    try {
      const id = await windowNamed('^Orvisk$', { pid: w.child.pid });
      await w.said('applied');
      await w.wrote(/^held rename: /m);
      const asked = await run(required('ORVISK_CLOSE_REQUEST'), [id], env);
      assert.equal(asked.code, 0, asked.stderr);
      w.tell('close asked');
      await w.said('close taken');
      w.child.kill('SIGUSR2');
      await w.said(`result: ${result}`);
      if (fault === 'write-fail') await w.wrote(/^failed flush: /m);
      const question = await windowNamed('^Unsaved changes$', { pid: w.child.pid });
      await w.wrote(/^probe-drawn: Unsaved changes$/m);
      await screenshot(written ? 'close-during-write-repair' : 'close-during-write-failed-save');
      assert.equal(w.child.exitCode, null, 'the window shut after the write');
      await xdotool('windowfocus', '--sync', question);
      await xdotool('key', 'Escape');
      w.tell('answered');
      const r = await deadline(w.ended, 120000, () => 'the window did not end within 120 s of the question being answered');
      assert.equal(r.code, 0, r.stderr);
      const { said, ...kept } = JSON.parse(r.stdout.trim().split('\n').pop());
      assert.deepEqual(kept, { title: 'Typed Beside The Write', status: '1 field modified · not yet saved' });
      // A failure names its cause.
      if (!written) assert.match(said, /Input\/output error/);
      assert.equal(fs.readFileSync(file).equals(before), !written, written ? 'the repair is written' : 'the disc is as it was');
      assert.equal(await albumTitleOf(file), title);
    } finally {
      w.child.kill('SIGTERM');
    }
  });
}

// Every write the window runs carries its own outcome to the close, by the
// same rule as a save: shut during a restore, a backup, a move of a backup to
// the trash or a conversion that fails (a flush or, for the trash, the rename
// into it), the window stays with the write's report instead of vanishing
// with it.
// What each row leaves: the disc as it was, unless it says otherwise.
const FLUSH = { fault: 'flush-fail', held: /^held flush: /m, failed: /^failed flush: /m, under: (folder) => folder };
const DISC_AS_IT_WAS = ({ file, before }) => assert.ok(fs.readFileSync(file).equals(before), 'the disc is as it was');
for (const { kind, start, report, fails = FLUSH, prepare = () => {}, left = DISC_AS_IT_WAS } of [
  {
    kind: 'a restore that fails',
    start: (backup) => `runRestore(${JSON.stringify(backup)}, null, null);`,
    report: 'Restore failed',
  },
  {
    kind: 'a backup that fails',
    start: () => `doBackup();
      const create = () => !document.getElementById('modal-scrim').hidden && document.getElementById('modal-title').textContent === 'Create a backup' && document.querySelector('#modal-foot .btn-primary');
      await until(create, 'the backup question');
      create().click();`,
    report: 'Backup failed',
  },
  {
    // The backup a restore has used, moved to the trash from the dialog that
    // says the restore is done: the move of its folder into the trash's
    // files fails.
    kind: 'a move to the trash that fails',
    start: (backup) => `runRestore(${JSON.stringify(backup)}, null, null);
      const remove = () => !document.getElementById('modal-scrim').hidden && document.getElementById('modal-title').textContent === 'Restored' && document.querySelector('#modal-foot button.danger');
      await until(remove, 'the restored dialog');
      remove().click();`,
    report: 'Could not remove the backup',
    fails: {
      fault: 'rename-fail',
      held: /^held rename: /m,
      failed: /^failed rename: /m,
      under: (folder, env) => path.join(env.XDG_DATA_HOME, 'Trash', 'files'),
      // GIO's trash leaves the text of the trash's note it formatted behind
      // when the move fails; the slow unwinder reaches GIO's own frames
      // through the C library's, so the toolkits' suppression names it.
      more: { ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:verify_asan_link_order=0:fast_unwind_on_malloc=0` },
    },
    left: ({ file, before, backup }) => {
      assert.ok(!fs.readFileSync(file).equals(before), 'the restore before it is written');
      assert.ok(fs.existsSync(path.join(backup, 'manifest.json')), 'the backup is where it was');
    },
  },
  {
    // A raw 2064-byte rip beside the disc, converted into a standard image
    // beside it from the offer the window makes for such a rip.
    kind: 'a conversion that fails',
    start: (backup, folder) => `showDiagnosticBanner('convert.bannerBody', '', ${JSON.stringify(path.join(folder, 'rip.iso'))});
      const convert = () => !document.getElementById('modal-scrim').hidden && document.querySelector('#modal-foot .btn-primary');
      await until(convert, 'the offer to convert');
      convert().click();`,
    report: 'Conversion failed',
    prepare: (folder) => fs.copyFileSync(path.join(discs.dir, 'rip.iso'), path.join(folder, 'rip.iso')),
    left: (seen) => {
      DISC_AS_IT_WAS(seen);
      assert.deepEqual(fs.readdirSync(seen.folder).sort(), ['backups', 'disc.iso', 'rip.iso'], 'nothing converted is left');
    },
  },
]) {
  test(`closing during ${kind} keeps the window with its report`, { timeout: 240000 }, async () => {
    const { own, env } = ownHome('en');
    const folder = fs.realpathSync(fs.mkdtempSync(path.join(own.root, 'close-during-write-')));
    const file = path.join(folder, 'disc.iso');
    fs.copyFileSync(discs.conformant, file);
    // A backup of the disc as it is, and then a changed title for a restore
    // to put back.
    const backups = path.join(folder, 'backups');
    fs.mkdirSync(backups);
    const made = await run(required('ORVISK_CLI'), ['backup', file, backups], home.env);
    assert.equal(made.code, 0, made.stderr);
    const [backup] = fs.readdirSync(backups).map((name) => path.join(backups, name));
    const edited = await run(required('ORVISK_CLI'), ['edit', file, '--set', 'album-title', 'Changed Since', '--backup', fs.mkdtempSync(path.join(own.root, 'edit-backups-'))], home.env);
    assert.equal(edited.code, 0, edited.stderr);
    const before = fs.readFileSync(file);
    prepare(folder);
    const probe = `(async () => {
      await started;
      ${UNTIL}
      await openIso(${JSON.stringify(file)});
      const asked = window.closeAfterWrite;
      window.closeAfterWrite = async () => {
        const answer = await asked();
        // Said once the page shows how the write ended, for the screenshot.
        ${DRAWN}
        probeSay('close answer: ' + JSON.stringify(answer));
        return answer;
      };
      ${start(backup, folder)}
      probeSay('started');
      await probeHeard('close asked');
      await invoke('backend_info');
      probeSay('close taken');
      await probeHeard('answered');
      return { title: document.getElementById('modal-title').textContent, said: document.getElementById('modal-body').textContent };
    })()`;
    const w = startWindow(probe, faulted(env, fails.fault, { ORVISK_TEST_HELD_UNDER: fails.under(folder, env), ...fails.more }));
    try {
      const id = await windowNamed('^Orvisk$', { pid: w.child.pid });
      await w.said('started');
      await w.wrote(fails.held);
      const asked = await run(required('ORVISK_CLOSE_REQUEST'), [id], env);
      assert.equal(asked.code, 0, asked.stderr);
      w.tell('close asked');
      await w.said('close taken');
      w.child.kill('SIGUSR2');
      await w.wrote(fails.failed);
      await w.said('close answer: {"stay":true}');
      await screenshot(`close-during-${kind.split(' ')[1]}-failed`);
      assert.equal(w.child.exitCode, null, 'the window shut after the failed write');
      w.tell('answered');
      const r = await deadline(w.ended, 120000, () => 'the probe did not end within 120 s');
      assert.equal(r.code, 0, r.stderr);
      const shown = JSON.parse(r.stdout.trim().split('\n').pop());
      assert.equal(shown.title, report);
      assert.match(shown.said, /Input\/output error/);
      left({ file, before, backup, folder });
    } finally {
      w.child.kill('SIGTERM');
    }
  });
}

// The refusals travel back through the window's own bridge as rejections.
test('a file that is not an SACD image is called what it is, a folder gets the error dialog; the open disc stays', async () => {
  const probe = `(async () => {
    await started;
    ${UNTIL}
    const opened = ${JSON.stringify(discs.conformant)};
    await openIso(opened);
    const refused = [];
    for (const p of [${JSON.stringify(discs.notSacd)}, ${JSON.stringify(discs.folder)}]) {
      await openIso(p);
      await until(() => !document.getElementById('modal-scrim').hidden, 'no dialog', 20000);
      refused.push([document.getElementById('modal-title').textContent, document.getElementById('modal-body').textContent]);
      closeModal();
    }
    return { refused, path: document.getElementById('iso-path').textContent, album: state.album.isoPath };
  })()`;
  const r = await run('xvfb-run', ['-a', ORVISK, '--probe', withPageNames(probe)], home.env);
  assert.equal(r.code, 0, r.stderr);
  const s = JSON.parse(r.stdout.trim().split('\n').pop());
  assert.equal(s.refused.length, 2);
  assert.deepEqual(s.refused.map(([title]) => title), ['Could not open ISO', 'Could not open ISO']);
  assert.match(s.refused[0][1], /^This file is not a SACD disc image - it has no SACD master directory\./);
  assert.notEqual(s.refused[1][1].trim(), '');
  assert.equal(s.path, discs.conformant);
  assert.equal(s.album, discs.conformant);
});

test('links and window.open to http(s) load nothing', async () => {
  const server = await countingServer();
  try {
    const url = `http://127.0.0.1:${server.port}`;
    const probe = `(async () => {
      await started;
      window.open('${url}/window-open');
      const a = document.createElement('a');
      a.href = '${url}/link';
      document.body.append(a);
      a.click();
      const b = document.createElement('a');
      b.href = 'https://127.0.0.1:${server.port}/blank';
      b.target = '_blank';
      document.body.append(b);
      b.click();
      location.href = '${url}/location';
      // The address change is carried out on the page's next turn; a call
      // answered after it is answered after the window has decided on every
      // load asked so far (one connection, in order), and the window says
      // each decision.
      await new Promise((r) => setTimeout(r));
      await invoke('backend_info');
      return [location.href, document.title];
    })()`;
    const r = await run('xvfb-run', ['-a', ORVISK, '--probe', withPageNames(probe)], home.env);
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout.trim().split('\n').pop()), ['orvisk://app/index.html', 'Orvisk']);
    assert.deepEqual(server.seen, []);
    assert.doesNotMatch(r.stderr, /^probe-decided: loaded (?!orvisk:\/\/app\/)/m);
  } finally {
    server.close();
  }
});

// Page script sent to a name of the page's own address space that is not
// the entry page (one that holds no file): the window refuses to go there,
// and the page stays as it was, listening. A file dropped afterwards opens;
// no box, and the window does not end.
test('page script sent to a missing page file is refused; the page stays and opens a file dropped afterwards', async () => {
  const w = startWindow(`(async () => {
    ${UNTIL}
    await started;
    location.href = 'orvisk://app/no-such-page.html';
    probeSay('sent away');
    const path = () => document.getElementById('iso-path').textContent;
    await until(() => path() === ${JSON.stringify(discs.conformant)} && document.getElementById('busy').hidden, 'the dropped disc', 60000);
    return [location.href, document.title, (await invoke('backend_info')).app, path()];
  })()`);
  try {
    await windowNamed('^Orvisk$', { pid: w.child.pid });
    await w.said('sent away');
    await w.wrote(/^probe-decided: \w+ orvisk:\/\/app\/no-such-page\.html$/m);
    await dragOnto(discs.conformant);
    const boxed = w.wrote(/^probe-drawn: /m).then((stderr) => ({ code: 'a box was shown', stdout: '', stderr }));
    const r = await Promise.race([w.ended, boxed]);
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout.trim().split('\n').pop()), ['orvisk://app/index.html', 'Orvisk', 'Orvisk', discs.conformant]);
    assert.match(r.stderr, /^probe-decided: refused orvisk:\/\/app\/no-such-page\.html$/m);
  } finally {
    w.child.kill('SIGTERM');
  }
});

// A frame inside the page, of the page's own origin, has no way to the
// window's commands, even naming the page as its referrer, nor can it have
// the key the page's bridge took; the page itself keeps its own. (A srcdoc
// frame trips a false report of the sanitizers inside JavaScriptCore in test
// builds; an empty frame is the same kind of same-origin frame.)
test('a frame inside the page reaches no command while the page does', async () => {
  const probe = `(async () => {
    await started;
    const f = document.createElement('iframe');
    document.body.append(f);
    const ask = (address, init) => f.contentWindow.fetch(address, { cache: 'no-store', ...init })
      .then(async (r) => [r.status, await r.text()], (e) => 'threw ' + e);
    const call = { method: 'POST', body: '{}' };
    return {
      frame: await ask('orvisk://app/invoke?name=backend_info', call),
      posing: await ask('orvisk://app/invoke?name=backend_info', { ...call, referrer: 'orvisk://app/index.html' }),
      key: await ask('orvisk://app/key'),
      events: await ask('orvisk://app/events'),
      app: (await invoke('backend_info')).app,
    };
  })()`;
  const r = await run('xvfb-run', ['-a', ORVISK, '--probe', withPageNames(probe)], home.env);
  assert.equal(r.code, 0, r.stderr);
  const refused = [403, JSON.stringify({ ok: false, value: "refused: not the application's page" })];
  assert.deepEqual(JSON.parse(r.stdout.trim().split('\n').pop()), { frame: refused, posing: refused, key: refused, events: refused, app: 'Orvisk' });
});

// The web process runs in WebKit's sandbox wherever bubblewrap can make its
// namespaces here; where it cannot, the window still opens, unsandboxed.
test('the web process runs in namespaces of its own where bubblewrap works', async () => {
  const sandboxable = (await run('bwrap', ['--ro-bind', '/', '/', '--unshare-all', '--die-with-parent', 'true'], home.env)).code === 0;
  const w = startWindow(`(async () => {
    await started;
    probeSay('started');
    await probeHeard('sandbox seen');
    return document.title;
  })()`);
  try {
    await windowNamed('^Orvisk$', { pid: w.child.pid });
    // The page runs its probe: its web process is there.
    await w.said('started');
    // Every process below the window, read from one pass over /proc: the
    // web process among them.
    const below = (root) => {
      const children = new Map();
      for (const entry of fs.readdirSync('/proc')) {
        if (!/^[0-9]+$/.test(entry)) continue;
        let stat = '';
        try {
          stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
        } catch {
          continue;
        }
        const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        children.set(parent, [...(children.get(parent) || []), Number(entry)]);
      }
      const out = [];
      const walk = (pid) => (children.get(pid) || []).forEach((c) => out.push(c) && walk(c));
      walk(root);
      return out;
    };
    const named = (pid) => {
      try {
        return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      } catch {
        return '';
      }
    };
    const web = below(w.child.pid).filter((pid) => named(pid).startsWith('WebKitWebProces'));
    assert.ok(web.length > 0, 'no web process below the window');
    const own = fs.readlinkSync('/proc/self/ns/pid');
    assert.equal(fs.readlinkSync(`/proc/${web[0]}/ns/pid`) !== own, sandboxable);
  } finally {
    w.tell('sandbox seen');
  }
  const r = await w.ended;
  assert.equal(r.code, 0, r.stderr);
  assert.equal(JSON.parse(r.stdout.trim().split('\n').pop()), 'Orvisk');
});

// The window's main job end to end: a title typed with the keyboard, saved,
// and on the disc in the sectors that carry text, with its backup beside it.
test('a new album title typed into the window is saved in place', async () => {
  const folder = path.join(home.root, 'save-window');
  fs.mkdirSync(folder);
  const file = path.join(folder, 'disc.iso');
  fs.copyFileSync(discs.conformant, file);
  const original = fs.readFileSync(file);
  const probe = `(async () => {
    await started;
    ${UNTIL}
    await openIso(${JSON.stringify(file)});
    const areas = [state.album.stereo, state.album.mch].filter(Boolean).map((a) => [a.tocLsn, a.tocMirrorLsn, a.tocSize]);
    const box = document.getElementById('f-album-title');
    box.focus();
    box.select();
    probeSay('focused');
    await until(() => box.value === 'Window Title', 'typed');
    ${DRAWN}
    probeSay('typed');
    await probeHeard('shot taken');
    const status = document.getElementById('status').textContent;
    document.getElementById('btn-save').click();
    await until(() => document.getElementById('modal-title').textContent === 'Review changes', 'review');
    const review = [...document.querySelectorAll('.review-list li')].map((li) => li.textContent);
    document.querySelector('#modal-foot .btn-primary').click();
    await until(() => /^Saved/.test(document.getElementById('modal-title').textContent), 'saved');
    return { status, review, result: document.getElementById('modal-title').textContent, after: document.getElementById('status').textContent, areas };
  })()`;
  const w = startWindow(probe);
  const id = await windowNamed('^Orvisk$', { pid: w.child.pid });
  // The disc is open and its title box has the focus.
  await w.said('focused');
  await xdotool('windowfocus', '--sync', id);
  await xdotool('type', '--delay', '60', 'Window Title');
  await w.said('typed');
  await screenshot('typed-title');
  w.tell('shot taken');
  const r = await w.ended;
  assert.equal(r.code, 0, r.stderr);
  const s = JSON.parse(r.stdout.trim().split('\n').pop());
  assert.equal(s.status, '1 field modified · not yet saved');
  assert.equal(s.review.length, 1);
  assert.match(s.review[0], /→ Window Title$/);
  assert.match(s.result, /^Saved/);
  assert.equal(s.after, 'No changes');

  const described = await run(required('ORVISK_CLI'), ['describe', file, '--json'], home.env);
  assert.equal(described.code, 0, described.stderr);
  assert.match(described.stdout, /"Window Title"/);
  // Only the text-carrying sectors changed: the Master TOC and Master Text
  // with their copies (510-539), and each area's TOC blocks with their track text.
  const after = fs.readFileSync(file);
  assert.equal(after.length, original.length);
  const allowed = (sector) =>
    (sector >= 510 && sector < 540) || s.areas.some(([toc, mirror, size]) => (sector >= toc && sector < toc + size) || (sector >= mirror && sector < mirror + size));
  const changed = new Set();
  for (let i = 0; i < after.length; i += 1) if (after[i] !== original[i]) changed.add(Math.floor(i / 2048));
  assert.ok(changed.size > 0);
  for (const sector of changed) assert.ok(allowed(sector), `sector ${sector} changed`);
  const backups = fs.readdirSync(folder).filter((n) => fs.statSync(path.join(folder, n)).isDirectory());
  assert.equal(backups.length, 1, `backup folder beside the image: ${backups}`);
  assert.ok(!fs.existsSync(`${file}.unfinished-write.json`));
});

test('a scan of a small folder lists its discs in the window', async () => {
  const probe = `(async () => {
    await started;
    renderScan(await invoke('scan_folder', { dir: ${JSON.stringify(discs.library)} }));
    ${DRAWN}
    probeSay('shown');
    await probeHeard('shot taken');
    return {
      title: document.getElementById('modal-title').textContent,
      found: document.getElementById('scan-found').textContent,
      names: [...document.querySelectorAll('#scan-list .scan-name')].map((n) => n.textContent),
      images: document.querySelectorAll('img').length,
    };
  })()`;
  const w = startWindow(probe);
  await windowNamed('^Orvisk$', { pid: w.child.pid });
  const s = await probeAnswer(w, 'library-scan');
  assert.deepEqual(s, {
    title: 'Library scan',
    found: '5 ISOs found - 2 still need track titles · 1 unreadable. Click a disc to open it.',
    names: ["<img src=x onerror=document.title='pwned'>.iso", 'a untitled.iso', 'b titled.iso', 'broken.iso', 'c untitled.iso'],
    images: 0,
  });
});

// The real window's bridge carries the extraction: the dialog, its progress
// events through the view and the summary with the check of the files.
test('one extraction through the dialog in the real window', async () => {
  const out = path.join(home.root, 'window-extract');
  fs.mkdirSync(out);
  const probe = `(async () => {
    await started;
    ${UNTIL}
    await openIso(${JSON.stringify(discs.conformant)});
    const ticks = [];
    await listen('extract-progress', (e) => ticks.push(e.payload));
    doExtract({ outDir: ${JSON.stringify(out)}, fmt: 'dsf', area: 'stereo' });
    document.querySelector('#modal-foot .btn-primary').click();
    await until(() => document.getElementById('ex-done'), 'the summary', 60000);
    await until(() => !document.getElementById('ex-verify-line').hidden, 'the check', 60000);
    ${DRAWN}
    probeSay('shown');
    await probeHeard('shot taken');
    return { done: document.getElementById('ex-done').textContent, areas: document.getElementById('ex-areas').textContent,
             check: document.getElementById('ex-verify-line').textContent, ticks: ticks.length };
  })()`;
  const w = startWindow(probe);
  const s = await probeAnswer(w, 'extract-summary');
  const files = fs.readdirSync(out, { recursive: true }).filter((f) => f.endsWith('.dsf'));
  assert.ok(files.length > 0);
  assert.match(s.done, new RegExp(`^Done - ${files.length} files?, `));
  assert.ok(s.areas.includes(path.join(out, path.dirname(files[0]))), s.areas);
  assert.match(s.check, /checked, nothing to report\./);
  assert.ok(s.ticks > 0);
});

// The page's way to tell a test it is ready without ending the probe: it asks
// the window to widen by the help panel, which the test sees on the screen.
const READY = "await invoke('help_panel', { open: true, panel: 420 });";

// Shutting the window as the person does (its close button, through the
// window manager's message): with typed edits the window asks first, in the
// page's language, with the question Reset and Open ask; Cancel (and Escape)
// keeps the window and the edits, "Discard changes" shuts it; without edits
// it shuts at once.
for (const [lang, answer, title] of [
  ['en', 'keep', 'Unsaved changes'],
  ['ru', 'discard', 'Несохранённые изменения'],
  ['en', 'nothing typed', null],
]) {
  test(`shutting the window (${lang}, ${answer})`, { timeout: 180000 }, async () => {
    const env = isolatedEnv();
    writeSettings(env.configDir, { language: lang });
    const file = path.join(env.root, 'disc.iso');
    fs.copyFileSync(discs.conformant, file);
    const original = fs.readFileSync(file);
    const probe = `(async () => {
      await started;
      await openIso(${JSON.stringify(file)});
      const box = document.getElementById('f-album-title');
      if (${JSON.stringify(title !== null)}) {
        box.value = 'Typed, not saved';
        box.dispatchEvent(new Event('input', { bubbles: true }));
      }
      ${READY}
      await probeHeard('answered');
      return { status: document.getElementById('status').textContent, title: box.value };
    })()`;
    const xe = { ...env.env, DISPLAY: display, WEBKIT_DISABLE_DMABUF_RENDERER: '1' };
    const w = startWindow(probe, xe);
    try {
      const id = await windowNamed('^Orvisk$', { pid: w.child.pid });
      assert.deepEqual(await widthBecomes(id, 1620), [1620, 800]);
      const asked = await run(required('ORVISK_CLOSE_REQUEST'), [id], xe);
      assert.equal(asked.code, 0, asked.stderr);
      if (title === null) {
        const r = await w.ended;
        assert.equal(r.code, 0, r.stderr);
        assert.equal(r.stdout, '');
        return;
      }
      const question = await windowNamed(`^${title}$`, { pid: w.child.pid });
      await w.wrote(new RegExp(`^probe-drawn: ${title}$`, 'm'));
      await screenshot(`close-question-${lang}`);
      await xdotool('windowfocus', '--sync', question);
      if (answer === 'keep') {
        await xdotool('key', 'Escape');
        w.tell('answered');
        const r = await w.ended;
        assert.equal(r.code, 0, r.stderr);
        assert.deepEqual(JSON.parse(r.stdout.trim().split('\n').pop()), {
          status: '1 field modified · not yet saved',
          title: 'Typed, not saved',
        });
      } else {
        await xdotool('key', 'Tab', 'Return');
        const r = await w.ended;
        assert.equal(r.code, 0, r.stderr);
        // Shut without the probe's answer, and nothing written.
        assert.equal(r.stdout, '');
        assert.ok(fs.readFileSync(file).equals(original));
      }
    } finally {
      w.child.kill('SIGTERM');
    }
  });
}

// Every process below `pid` whose name begins with `prefix`.
function descendantsNamed(pid, prefix) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const name = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      parents.set(Number(entry), { ppid, name });
    } catch {
      // gone meanwhile
    }
  }
  const below = (p) => {
    for (let up = parents.get(p); up; up = parents.get(up.ppid)) if (up.ppid === pid) return true;
    return false;
  };
  return [...parents].filter(([p, info]) => info.name.startsWith(prefix) && below(p)).map(([p]) => p);
}

// A person's session in the real window, over and over: a MusicBrainz hit
// list, a Discogs release fetched and applied, its cover saved, the disc
// saved. The window must answer every round and end cleanly.
const STRESS_ROUNDS = 3;

test('round after round of lookups, hit lists, covers and saves, the window answers each', { timeout: 540000 }, async () => {
  // A real picture, made by ImageMagick, for the cover to save.
  const made = await new Promise((resolve) => {
    const child = spawn('convert', ['-size', '48x48', 'xc:#3060a0', 'jpg:-'], { stdio: ['ignore', 'pipe', 'inherit'] });
    const chunks = [];
    child.stdout.on('data', (c) => chunks.push(c));
    child.on('close', (code) => resolve({ code, bytes: Buffer.concat(chunks) }));
  });
  assert.equal(made.code, 0, 'convert made the cover');
  const cover = made.bytes;
  const standin = await startServicesStandIn((dir) => {
    fs.writeFileSync(path.join(dir, 'cover.bin'), cover);
    const tracks = [discogsTrack('1', 'Overture'), discogsTrack('2', 'Interlude in Zeros'), discogsTrack('3', 'Finale')];
    return [
      { host: 'api.discogs.com', path: '/releases/5252', status: 200, body: JSON.stringify(discogsRelease(5252, 'Stress Album', tracks, 'https://i.discogs.com/cover-5252.jpg')) },
      { host: 'i.discogs.com', path: '/cover-5252.jpg', status: 200, body_file: path.join(dir, 'cover.bin') },
      {
        host: 'musicbrainz.org',
        path: '/ws/2/release/?query=',
        prefix: true,
        status: 200,
        body: JSON.stringify({ releases: [{ id: 'mb-0001', title: 'From MusicBrainz', date: '2004', 'label-info': [], media: [{ format: 'Hybrid SACD' }], country: 'JP' }] }),
      },
    ];
  });
  try {
    const { own, env } = ownHome('en');
    writeSettings(own.configDir, { language: 'en', discogsToken: DISCOGS_TOKEN });
    const file = discToSave(own.root, 'stress');
    const w = startWindow(
      `(async () => {
        ${UNTIL}
        await started;
        await openIso(${JSON.stringify(file)});
        const $ = (id) => document.getElementById(id);
        const title = () => $('modal-title').textContent;
        const buttons = () => [...document.querySelectorAll('#modal-foot button')];
        const dialog = (wanted) => until(() => !$('modal-scrim').hidden && $('busy').hidden && wanted.test(title()), 'a dialog titled ' + wanted, 60000);
        const press = (label) => {
          const b = buttons().find((x) => x.textContent === label);
          if (!b) throw new Error('no button ' + label + ' in ' + title() + ': ' + buttons().map((x) => x.textContent));
          b.click();
        };
        const closed = () => until(() => $('modal-scrim').hidden && $('busy').hidden, 'the dialog to close', 60000);
        const type = (box, text) => {
          box.value = text;
          box.dispatchEvent(new Event('input', { bubbles: true }));
        };
        for (let round = 1; round <= ${STRESS_ROUNDS}; round += 1) {
          $('btn-src-musicbrainz').click();
          $('btn-discogs-search').click();
          await dialog(/^Find on MusicBrainz$/);
          await until(() => document.querySelector('.hit-row'), 'the MusicBrainz hit list', 60000);
          ${DRAWN}
          press('Close');
          await closed();
          $('btn-src-discogs').click();
          type($('discogs-url'), '5252');
          $('btn-discogs-fetch').click();
          await dialog(/^Apply Discogs data\\?$/);
          press('Apply');
          await closed();
          $('btn-discogs-cover').click();
          await dialog(/^(Cover saved|Replace the cover\\?)$/);
          if (title() === 'Replace the cover?') {
            press('Overwrite');
            await dialog(/^Cover saved$/);
          }
          buttons()[0].click();
          await closed();
          type($('f-album-title'), 'Stress Round ' + round);
          $('btn-save').click();
          await dialog(/^Review changes$/);
          document.querySelector('#modal-foot .btn-primary').click();
          await dialog(/^Saved/);
          buttons()[0].click();
          await closed();
          ${DRAWN}
          probeSay('round ' + round);
        }
        return $('f-album-title').value;
      })()`,
      { ...env, ...standin.env },
    );
    for (let round = 1; round <= STRESS_ROUNDS; round += 1) await w.said(`round ${round}`, 120000);
    const r = await deadline(w.ended, 120000, () => 'the window did not end within 120 s of its last round');
    assert.equal(r.code, 0, r.stderr);
    assert.equal(JSON.parse(r.stdout.trim().split('\n').pop()), `Stress Round ${STRESS_ROUNDS}`);
    assert.equal(await albumTitleOf(file), `Stress Round ${STRESS_ROUNDS}`);
    assert.deepEqual(fs.readFileSync(path.join(path.dirname(file), 'cover.jpg')), cover);
    const asked = standin.log().map((e) => e.host);
    assert.equal(asked.filter((h) => h === 'musicbrainz.org').length, STRESS_ROUNDS, `${asked}`);
  } finally {
    standin.close();
  }
});

// When the window cannot open or its page stops, it says why in a box (and on
// standard error) in the settings' language and ends with 1: WebKit unable to
// start the process that shows the page, the page failing to load (both made
// to fail by a library put in front of WebKit), and the page's process dying
// once the window is up.
for (const [fault, lang, said] of [
  ['helper', 'en', /The Orvisk window did not open: the web view's helper process could not be started\. The application cannot start\./],
  ['page', 'ru', /Окно Orvisk не открылось: не удалось загрузить страницу окна\. Программа не может запуститься\./],
  ['killed', 'en', /The Orvisk window stopped working: the process that shows the page ended unexpectedly\. Changes that were not saved are lost; start the application again\./],
]) {
  test(`a window whose ${fault === 'killed' ? 'page process is killed' : `${fault} fails`} says why and ends with 1 (${lang})`, { timeout: 180000 }, async () => {
    const env = isolatedEnv();
    writeSettings(env.configDir, { language: lang });
    const xe = { ...env.env, DISPLAY: display, WEBKIT_DISABLE_DMABUF_RENDERER: '1' };
    // A probe that never answers: the window's box is what ends it, and with
    // a probe the window says when the box has been drawn.
    const w = startWindow(
      fault === 'killed' ? `(async () => { await started; ${READY} await new Promise(() => {}); })()` : 'new Promise(() => {})',
      fault === 'killed' ? xe : faulted(xe, fault),
    );
    try {
      // The main window, when the row has one to look for: the box shares its title.
      const main = [];
      if (fault === 'killed') {
        const id = await windowNamed('^Orvisk$', { pid: w.child.pid });
        main.push(id);
        await widthBecomes(id, 1620);
        const pages = descendantsNamed(w.child.pid, 'WebKitWebProces');
        assert.equal(pages.length, 1, `${pages}`);
        process.kill(pages[0], 'SIGKILL');
      }
      await w.wrote(said);
      // Drawn once every window before it is hidden: the visible one is the box.
      await w.wrote(/^probe-drawn: Orvisk$/m);
      const box = await windowNamed('^Orvisk$', { pid: w.child.pid, except: main });
      if (fault !== 'killed') {
        // The fault library (and the sanitizer runtime it brings) stays in the
        // window: in a sandboxed page process that runtime spins at its exit.
        const below = descendantsNamed(w.child.pid, '');
        if (fault === 'page') assert.ok(descendantsNamed(w.child.pid, 'WebKitWebProces').length > 0, 'the page process runs');
        for (const pid of below) {
          let environ = '';
          try {
            environ = fs.readFileSync(`/proc/${pid}/environ`, 'latin1');
          } catch {
            continue; // ended meanwhile
          }
          assert.ok(!environ.split('\0').some((v) => v.startsWith('LD_PRELOAD=') && v.includes(required('ORVISK_WEBKIT_FAULTS'))), `process ${pid} below the window preloads the fault library`);
        }
      }
      await screenshot(`window-failed-${fault}-${lang}`);
      await xdotool('windowfocus', '--sync', box);
      await xdotool('key', 'Return');
      const r = await w.ended;
      assert.equal(r.code, 1, r.stderr);
      assert.match(r.stderr, said);
    } finally {
      w.child.kill('SIGTERM');
    }
  });
}

// The window's menus: every top-level window of the program but the window
// itself, as [x, y] of its place on the screen.
async function menusShown(mainId) {
  const r = await run('xwininfo', ['-root', '-children'], xenv(), 30000);
  assert.equal(r.code, 0, r.stderr);
  const menus = [];
  for (const m of r.stdout.matchAll(/^\s+(0x[0-9a-f]+) "Orvisk".*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s/gm)) {
    if (Number(m[1]) === Number(mainId) || Number(m[2]) <= 10) continue;
    menus.push([Number(m[4]), Number(m[5])]);
  }
  return menus;
}

// The page's context menu offers no Reload (it would drop typed edits and a
// running save's answer) nor any other way off the page: on the page itself
// there is no menu at all, in a text box only the editing entries.
test('a right click on the page opens no menu, in a text box only the editing one', { timeout: 180000 }, async () => {
  const w = startWindow(`(async () => {
    await started;
    await openIso(${JSON.stringify(discs.conformant)});
    ${READY}
    await probeHeard('menus seen');
    return document.getElementById('f-album-title').value;
  })()`);
  try {
    const id = await windowNamed('^Orvisk$', { pid: w.child.pid });
    await widthBecomes(id, 1620);
    // Beside the album facts, then in the album title box.
    // The view may pass over a right click that comes while it still deals
    // with the one before: the click is given again when no menu has been
    // shown within 5 seconds.
    const menuAfterClick = async (x, y) => {
      let menus = [];
      for (let tries = 0; menus.length === 0 && tries < 8; tries += 1) {
        const from = xlog.length;
        await xdotool('mousemove', '--window', id, x, y);
        await xdotool('click', '3');
        await xSeen(from, async (e) => e.kind === 'map' && e.id !== Number(id) && (menus = await menusShown(id)).length > 0, 5000);
      }
      return menus;
    };
    // The menu of the text box is there to wait for.
    assert.equal((await menuAfterClick('171', '450')).length, 1);
    await xdotool('key', 'Escape');
    await xdotool('mousemove', '--window', id, '600', '130');
    await xdotool('click', '3');
    const menus = await menuAfterClick('171', '450');
    await screenshot('context-menu');
    assert.equal(menus.length, 1, JSON.stringify(menus));
    assert.ok(Math.abs(menus[0][0] - 171) < 20 && Math.abs(menus[0][1] - 450) < 20, JSON.stringify(menus));
    await xdotool('key', 'Escape');
    w.tell('menus seen');
    const r = await w.ended;
    assert.equal(r.code, 0, r.stderr);
    assert.equal(JSON.parse(r.stdout.trim().split('\n').pop()), 'Orvisk Sampler');
  } finally {
    w.child.kill('SIGTERM');
  }
});
