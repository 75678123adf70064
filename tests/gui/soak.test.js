'use strict';
// A person's long session in the real window, with the page silent after
// every step until WebKit has released the JavaScript context the page's
// messages come in (ten seconds after the last one), round after round
// until ORVISK_SOAK_MINUTES have passed (at least one round): a MusicBrainz
// lookup with its hit list and a Discogs release applied; a DSF extraction
// with the check of its files; a save whose text needs room, which rebuilds
// the image; the full audio check. The window must answer every step and end
// cleanly. A window that dies leaves its core dump in its own folder, where
// the core pattern is a plain file name; gdb's backtraces of every thread are
// printed. `scripts/soak MINUTES` runs it for as long as asked; the ctest
// entry gui.soak is its short form.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const {
  required,
  isolatedEnv,
  makeDiscs,
  writeSettings,
  withPageNames,
  startServicesStandIn,
  discogsRelease,
  discogsTrack,
  DISCOGS_TOKEN,
  startDisplay,
} = require('./support.js');

const ORVISK = required('ORVISK_WINDOW');
const MINUTES = Number(process.env.ORVISK_SOAK_MINUTES || '1');
// A round takes about a minute and a half under load; the window gets that
// and more before it is taken for stuck.
const ROUND_MS = 600000;

const UNTIL = `const until = (f, what = 'the page', ms = 300000) => new Promise((resolve, reject) => {
    const done = (settle) => { seen.disconnect(); clearTimeout(late); settle(); };
    const look = () => { if (f()) done(resolve); };
    const seen = new MutationObserver(look);
    seen.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    const late = setTimeout(() => done(() => reject(new Error('timed out: ' + what))), ms);
    look();
  });`;

function soakProbe(file, outDir, minutes) {
  return `(async () => {
    ${UNTIL}
    const end = Date.now() + ${minutes * 60000};
    await started;
    await openIso(${JSON.stringify(file)});
    const $ = (id) => document.getElementById(id);
    const title = () => $('modal-title').textContent;
    const buttons = () => [...document.querySelectorAll('#modal-foot button')];
    const dialog = (wanted) => until(() => !$('modal-scrim').hidden && $('busy').hidden && wanted.test(title()), 'a dialog titled ' + wanted);
    const press = (label) => {
      const b = buttons().find((x) => x.textContent === label);
      if (!b) throw new Error('no button ' + label + ' in ' + title() + ': ' + buttons().map((x) => x.textContent));
      b.click();
    };
    const closed = () => until(() => $('modal-scrim').hidden && $('busy').hidden, 'the dialog to close');
    const type = (box, text) => {
      box.value = text;
      box.dispatchEvent(new Event('input', { bubbles: true }));
    };
    // The page says which step it has done, then sends nothing until WebKit
    // has released the context of its messages (about ten seconds after this
    // last word): the test hears the release and tells the page to go on.
    const silence = async (step) => {
      probeSay('silent after ' + step);
      await probeHeard('go on after ' + step);
    };
    let rebuilt = 0;
    let round = 0;
    do {
      round += 1;
      $('btn-src-musicbrainz').click();
      $('btn-discogs-search').click();
      await dialog(/^Find on MusicBrainz$/);
      await until(() => document.querySelector('.hit-row'), 'the MusicBrainz hit list');
      press('Close');
      await closed();
      $('btn-src-discogs').click();
      type($('discogs-url'), '5252');
      $('btn-discogs-fetch').click();
      await dialog(/^Apply Discogs data\\?$/);
      press('Apply');
      await closed();
      await silence('round ' + round + ': lookup');

      doExtract({ area: 'stereo', fmt: 'dsf', outDir: ${JSON.stringify(outDir)} });
      await until(() => $('ex-overwrite'), 'the extraction dialog');
      $('ex-overwrite').checked = true;
      document.querySelector('#modal-foot .btn-primary').click();
      await until(() => $('ex-done'), 'the extraction');
      await until(() => $('ex-verify-line') && !$('ex-verify-line').hidden, 'the check of the extracted files');
      if ($('ex-verify-line').className !== 'good-line') throw new Error('extracted files: ' + $('ex-verify-line').textContent);
      press('Close');
      await closed();
      await silence('round ' + round + ': extraction');

      // Longer than the text block holds, for the first rounds: the save
      // rebuilds the image (then, the block grown, the saves write in place,
      // a message between two lengths). A message, named in no extracted
      // file's name.
      const length = 4000 + 2100 * (round <= 8 ? round : 8 - (round % 2));
      type(document.querySelector('#track-list li[data-track="0"] .track-field[data-key="message"]'), 'x'.repeat(length));
      $('btn-save').click();
      await dialog(/^Review changes$/);
      document.querySelector('#modal-foot .btn-primary').click();
      await dialog(/^Saved/);
      if (/Image rebuilt/.test($('modal-body').textContent)) rebuilt += 1;
      buttons()[0].click();
      await closed();
      await silence('round ' + round + ': save');

      $('btn-verify').click();
      await dialog(/^Image check$/);
      await until(() => $('verify-audio-btn'), 'the audio check button');
      $('verify-audio-btn').click();
      // The clean disc's outcome, or the check's failure.
      await until(() => /no damaged places/.test($('verify-audio').textContent) || !$('verify-audio-error').hidden, 'the full audio check');
      if (!$('verify-audio-error').hidden) throw new Error('audio check: ' + $('verify-audio-error').textContent);
      press('Close');
      await closed();
      await silence('round ' + round + ': audio check');
    } while (Date.now() < end);
    return { rounds: round, rebuilt };
  })()`;
}

const children = [];
after(() => {
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
});

// gdb's backtrace of every thread of the core `core` of `program`.
function coreStacks(program, core) {
  const r = spawnSync('gdb', ['-batch', '-nx', '-ex', 'info sharedlibrary', '-ex', 'bt full', '-ex', 'thread apply all bt', program, core], {
    encoding: 'utf8',
    timeout: 300000,
    maxBuffer: 64 << 20,
  });
  return `${r.stdout}${r.stderr}`;
}

test(`the window lives through ${MINUTES} min of lookups, extractions, rebuilding saves and audio checks, silent after each`, { timeout: ROUND_MS + MINUTES * 60000 * 2 }, async () => {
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
  }, MINUTES * 120 + 600);
  try {
    // The window watched (tests/gui/webkit_faults.cpp, "threads"): any touch
    // of WebKit's script messages or JavaScriptCore off its main thread is said.
    const env = {
      ...home.env,
      ...standin.env,
      DISPLAY: display,
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
      ORVISK_TEST_FAULT: 'threads',
      ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:verify_asan_link_order=0`,
    };
    // Core dumps allowed, in the window's own folder; the watch is put in
    // front of the window alone, not the shell.
    const shell = 'ulimit -c unlimited 2>/dev/null; LD_PRELOAD="$2" exec "$0" --probe "$1"';
    const child = spawn('sh', ['-c', shell, ORVISK, withPageNames(soakProbe(file, outDir, MINUTES)), required('ORVISK_WEBKIT_FAULTS')], {
      env,
      cwd: cores,
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    children.push(child);
    child.stdin.on('error', () => {});
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    // A step the page has gone silent after, until the next release of
    // WebKit's message context lets it go on.
    let silentAfter = null;
    let partial = '';
    child.stdout.on('data', (c) => {
      stdout += c;
      const lines = (partial + c).split('\n');
      partial = lines.pop();
      for (const line of lines) {
        if (line.startsWith('probe-say: ')) console.log(`${new Date().toISOString()} ${line.slice(11)}`);
        if (line.startsWith('probe-say: silent after ')) silentAfter = line.slice('probe-say: silent after '.length);
        if (line === 'probe-event: message context released' && silentAfter !== null) {
          child.stdin.write(`go on after ${silentAfter}\n`);
          silentAfter = null;
        }
      }
    });
    child.stderr.on('data', (c) => {
      stderr += c;
    });
    const ended = await new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? signal)));
    const released = stdout.split('\n').filter((l) => l === 'probe-event: message context released').length;
    console.log(`${new Date().toISOString()} the window ended with ${ended}; WebKit released the message context ${released} times`);
    if (ended !== 0) {
      for (const core of fs.readdirSync(cores).filter((f) => f.startsWith('core'))) {
        console.log(`core dump ${path.join(cores, core)}:\n${coreStacks(ORVISK, path.join(cores, core))}`);
      }
    }
    assert.equal(ended, 0, stderr);
    assert.doesNotMatch(stderr, /runtime error|AddressSanitizer|fatal signal|off the main thread/);
    const result = JSON.parse(stdout.trim().split('\n').pop());
    assert.ok(result.rounds >= 1 && result.rebuilt >= 1, JSON.stringify(result));
    // Every silence outlasted WebKit's release.
    assert.ok(released >= result.rounds * 4 - 1, `${released} releases in ${result.rounds} rounds`);
  } finally {
    standin.close();
    xvfb.kill('SIGTERM');
  }
});
