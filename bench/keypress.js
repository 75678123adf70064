'use strict';
// What one key press costs on screen, in the page as the window runs it
// (Debian's chromium against orvisk-serve), on the largest disc the editor
// is made for: two areas of 255 tracks each, eight text channels.
//
//   node bench/keypress.js [BUILD_DIR] [KEYS]   (default build/test, 60 keys a series)
//
// A key press is a real key event sent through the browser's input (the
// box has the focus and the key is pressed), timed from the key event's
// own time stamp to the end of the next frame painted after its input
// event (a requestAnimationFrame callback registered when the input event
// arrives, then a message posted from it, which runs once that frame is
// done): the handlers, the layout and the paint they cause. The 300 ms
// character-set advisory that follows a pause is not part of it. Each key
// waits for the last one's frame. Keys go to a track title, a master title
// and an area text, on the first language tab and after typing under every
// tab (the buffers full), with a language added and both areas visited; and
// to the boxes beside the texts (an ISRC, a catalogue number, the date's
// year, the track number offset), before and after four thousand typed
// values (a title of every track of both areas under every tab). A bare
// input box on a page of its own, in the same browser and on the same
// cores, is timed the same way before and after, as the reference. Prints
// the median and the worst key of each series, and each median against the
// bare box's. Beside them, by the browser's own Event Timing (the key's
// time stamp to the frame that presented its result, as the browser
// reports it), the share of the series' keys presented at 16 ms or later,
// and that share against the bare box's in the same run.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const buildDir = path.resolve(process.argv[2] || 'build/test');
process.env.ORVISK_SERVE = path.join(buildDir, 'app/main/serve/orvisk-serve');
process.env.ORVISK_GUI_DISCS = path.join(buildDir, 'tests/gui/orvisk_gui_discs');
process.env.ORVISK_WINDOW = path.join(buildDir, 'app/main/gtk/orvisk');
process.env.ORVISK_LSAN_SUPPRESSIONS = path.resolve(__dirname, '../tests/gui/lsan.supp');
const { isolatedEnv, startServer, stopServer, launchPage, request } = require('../tests/gui/support.js');

// Fewer keys a series (the test tree's smoke pass types two) still type
// under every tab and fill every track: the run is the same, its figures
// rougher.
const KEYS_PER_SERIES = Number(process.argv[3] || 60);
if (!Number.isInteger(KEYS_PER_SERIES) || KEYS_PER_SERIES < 1) {
  console.error(`keys a series: a whole number of at least 1, not ${process.argv[3]}`);
  process.exit(2);
}

async function main() {
  const home = isolatedEnv({});
  const dir = path.join(home.root, 'discs');
  execFileSync(process.env.ORVISK_GUI_DISCS, [dir, 'keypress']);
  const disc = path.join(dir, 'keypress.iso');
  const server = await startServer(home.env);
  const errors = [];
  const { context, page } = await launchPage(home.root, home.env, errors);
  try {
    await page.goto(server.url);
    await page.waitForFunction(() => typeof started !== 'undefined');
    await page.evaluate(() => started);
    const base = server.url.replace(/index\.html$/, '');
    const r = await request(`${base}test/pick`, { method: 'POST', body: JSON.stringify({ answers: [{ path: disc }] }) });
    if (r.status !== 200) throw new Error(`pick hook: ${r.body}`);
    await page.click('#btn-open');
    await page.waitForFunction((p) => document.getElementById('iso-path').textContent === p && document.getElementById('busy').hidden, disc, { timeout: 120000 });
    const shape = await page.evaluate(() => ({ tabs: document.querySelectorAll('#locale-tabs button[data-locale]').length, rows: document.querySelectorAll('#track-list li').length }));
    if (shape.tabs !== 8 || shape.rows !== 255) throw new Error(`the disc opened with ${shape.tabs} tabs and ${shape.rows} rows`);

    // Times each key from its event to the frame painted after it; a page
    // answers its times with `keyTimes(from)`.
    const recorder = () => {
      if (window.keyTimes) return;
      const samples = [];
      // The keys the browser reports presented at 16 ms or later (Event
      // Timing reports no shorter ones), by their key event's time stamp.
      const slow = new Set();
      const note = (entries) => {
        for (const e of entries) if (e.name === 'keydown' && e.duration >= 16) slow.add(e.startTime);
      };
      const observer = new PerformanceObserver((list) => note(list.getEntries()));
      observer.observe({ type: 'event', durationThreshold: 16, buffered: true });
      let pending = null;
      let outstanding = 0;
      let waiters = [];
      const settle = () => {
        if (outstanding !== 0 || pending !== null) return;
        const ready = waiters;
        waiters = [];
        for (const resolve of ready) resolve();
      };
      let stamp = null;
      addEventListener('keydown', (e) => {
        if (e.key.length === 1) pending = stamp = e.timeStamp;
      }, true);
      // A key that changed nothing (a full box) is not timed.
      addEventListener('keyup', () => {
        pending = null;
        settle();
      }, true);
      addEventListener('input', () => {
        if (pending === null) return;
        const t0 = pending;
        const key = stamp;
        pending = null;
        outstanding += 1;
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            samples.push({ ms: performance.now() - t0, key });
            outstanding -= 1;
            settle();
          };
          channel.port2.postMessage(0);
        });
      }, true);
      window.keyTimes = (from) => new Promise((resolve) => {
        waiters.push(() => resolve(samples.slice(from).map((x) => x.ms)));
        settle();
      });
      // How many of the keys from `from` on were presented at 16 ms or
      // later: asked after two more frames, by which the browser has
      // queued the entries of every key already painted.
      window.slowKeys = (from) => new Promise((resolve) => {
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
          note(observer.takeRecords());
          resolve(samples.slice(from).filter((x) => slow.has(x.key)).length);
        }, 0)));
      });
    };
    // Presses `n` keys in the box, one after the other's frame; answers
    // their times in milliseconds. A digit box (`digits`) gets one digit
    // after another in place of its value.
    const typeKeysOn = async (target, selector, n, digits = false) => {
      await target.bringToFront();
      await target.evaluate(recorder);
      const from = await target.evaluate(() => window.keyTimes(0).then((xs) => xs.length));
      await target.focus(selector);
      for (let i = 0; i < n; i += 1) {
        // A digit box, or a box as long as it may be, has its value replaced.
        await target.$eval(
          selector,
          (box, numeric) => (numeric || (box.maxLength > 0 && box.value.length >= box.maxLength) ? box.select() : box.setSelectionRange(box.value.length, box.value.length)),
          digits,
        );
        await target.keyboard.press(digits ? String(1 + (i % 9)) : String.fromCharCode(97 + (i % 26)));
        await target.evaluate(() => window.keyTimes(0).then(() => 0));
      }
      const times = await target.evaluate((k) => window.keyTimes(k), from);
      if (times.length !== n) throw new Error(`${selector}: ${times.length} keys timed of ${n}`);
      times.slow = await target.evaluate((k) => window.slowKeys(k), from);
      return times;
    };
    const typeKeys = (selector, n, digits) => typeKeysOn(page, selector, n, digits);
    const bare = await context.newPage();
    await bare.setContent('<!doctype html><input id="bare" type="text" spellcheck="false">');
    const bareSeries = [];
    const bareRun = async (name) => {
      const times = await typeKeysOn(bare, '#bare', KEYS_PER_SERIES);
      bareSeries.push({ name, times, slow: times.slow });
    };
    await bareRun('bare input box, before');
    const series = [];
    const run = async (name, selector, digits) => {
      const times = await typeKeys(selector, KEYS_PER_SERIES, digits);
      series.push({ name, times, slow: times.slow });
    };
    const beside = async (when) => {
      await run(`ISRC, ${when}`, '#track-list input.track-isrc[data-track="150"]');
      await run(`catalogue number, ${when}`, '#f-cat-album');
      await run(`date (year), ${when}`, '#f-date-y', true);
      await run(`track number offset, ${when}`, '#f-track-offset', true);
    };
    await run('track title, first tab', '#track-list li[data-track="200"] input.title');
    await run('album title, first tab', '#f-album-title');
    await run('area description, first tab', '#area-text-fields input[data-area-text="description"]');
    await beside('first tab');
    // Something typed under every tab and in both areas: the buffers full.
    for (let tab = 1; tab < 8; tab += 1) {
      await page.evaluate((i) => document.querySelector(`#locale-tabs button[data-locale="${i}"]`).click(), tab);
      await typeKeys('#track-list li[data-track="3"] input.title', 2);
      await typeKeys('#f-album-title', 2);
    }
    await page.evaluate(() => document.querySelector('#area-tabs button:not(.active)').click());
    await typeKeys('#track-list li[data-track="7"] input.title', 2);
    await page.evaluate(() => document.querySelector('#area-tabs button:not(.active)').click());
    await run('track title, every tab typed in', '#track-list li[data-track="100"] input.title');
    await run('track performer, every tab typed in', '#track-list li[data-track="10"] input[data-key="performer"]');
    // A title typed into every track of both areas under every tab.
    let typed = 0;
    for (let area = 0; area < 2; area += 1) {
      await page.evaluate((a) => document.querySelector(`#area-tabs button[data-area="${a}"]`).click(), area);
      for (let tab = 0; tab < 8; tab += 1) {
        await page.evaluate((i) => document.querySelector(`#locale-tabs button[data-locale="${i}"]`).click(), tab);
        typed += await page.evaluate(() => {
          const boxes = [...document.querySelectorAll('#track-list input.title')];
          for (const box of boxes) {
            box.value += 'x';
            box.dispatchEvent(new Event('input', { bubbles: true }));
          }
          return boxes.length;
        });
      }
    }
    if (typed < 4000) throw new Error(`only ${typed} values typed`);
    await run(`track title, ${typed} values typed`, '#track-list li[data-track="100"] input.title');
    await beside(`${typed} values typed`);
    await bareRun('bare input box, after');
    if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);

    const median = (xs) => {
      const s = [...xs].sort((a, b) => a - b);
      return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
    };
    const bareMedian = median(bareSeries.flatMap((b) => b.times));
    const share = (list) => list.reduce((n, x) => n + x.slow, 0) / list.reduce((n, x) => n + x.times.length, 0);
    const bareShare = share(bareSeries);
    const ratio = (x) => (bareShare > 0 ? `${(x / bareShare).toFixed(2).padStart(5)}x` : x > 0 ? '  inf' : '    -');
    const line = (name, list) => {
      const xs = list.flatMap((x) => x.times);
      const slow = share(list);
      return (
        `${name.padEnd(40)} median ${median(xs).toFixed(1).padStart(6)} ms   worst ${Math.max(...xs).toFixed(1).padStart(6)} ms   ` +
        `median ${(median(xs) / bareMedian).toFixed(2).padStart(5)}x the bare box   ` +
        `presented at >= 16 ms ${(100 * slow).toFixed(0).padStart(3)} % (bare box ${(100 * bareShare).toFixed(0)} %, ${ratio(slow)})`
      );
    };
    const load = os.loadavg()[0];
    console.log(
      `key event to the next painted frame on a two-area, 255-track, 8-language disc (${os.cpus().length} cpus, load ${load.toFixed(1)}), ${KEYS_PER_SERIES} keys a series`,
    );
    for (const b of bareSeries) console.log(line(b.name, [b]));
    for (const s of series) console.log(line(s.name, [s]));
    // Per box kind: a kind's series before and after the typing, together.
    const kinds = new Map();
    for (const s of series) {
      const kind = s.name.replace(/, [^,]*$/, '');
      if (!kinds.has(kind)) kinds.set(kind, []);
      kinds.get(kind).push(s);
    }
    console.log('per box kind:');
    for (const [kind, list] of kinds) console.log(line(kind, list));
    console.log(line('all keys in the editor', series));
  } finally {
    await context.close();
    await stopServer(server);
    fs.rmSync(home.root, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
