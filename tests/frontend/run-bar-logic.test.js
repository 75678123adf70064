import test from 'node:test';
import assert from 'node:assert/strict';
import * as RunBarLogic from '../../frontend/services/run-bar-logic.js';

// A clock the test moves by hand: timers fire in time order as it advances.
function fakeClock() {
  let now = 0;
  let next = 1;
  const timers = new Map();
  return {
    setTimeout(f, ms) {
      const id = next++;
      timers.set(id, { at: now + ms, f });
      return id;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, tm]) => tm.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].f();
        await Promise.resolve();
      }
      now = end;
      await new Promise((r) => setImmediate(r));
    },
    get now() {
      return now;
    },
  };
}

// A raw call answered when the test says so.
function pendingCalls() {
  const calls = [];
  const raw = (name, args) =>
    new Promise((resolve, reject) => {
      calls.push({ name, args, resolve, reject });
    });
  return { raw, calls };
}

function recorder(clock) {
  const changes = [];
  return { set: (on) => changes.push([clock.now, on]), changes };
}

test('a call answered within 300 ms never lights the bar', async () => {
  const clock = fakeClock();
  const { raw, calls } = pendingCalls();
  const bar = recorder(clock);
  const invoke = RunBarLogic.wrap(raw, bar.set, clock);
  const reply = invoke('open_iso', { path: 'a' });
  await clock.advance(250);
  calls[0].resolve('album');
  assert.equal(await reply, 'album');
  await clock.advance(1000);
  assert.deepEqual(bar.changes, []);
});

test('two slow calls hold the bar from 300 ms until the later answer', async () => {
  const clock = fakeClock();
  const { raw, calls } = pendingCalls();
  const bar = recorder(clock);
  const invoke = RunBarLogic.wrap(raw, bar.set, clock);
  const a = invoke('open_iso', {});
  const b = invoke('read_editable', {});
  await clock.advance(400);
  calls[0].resolve(1);
  await a;
  await clock.advance(500);
  calls[1].reject('refused');
  await assert.rejects(b, (e) => e === 'refused');
  assert.deepEqual(bar.changes, [[300, true], [300, true], [400, true], [900, false]]);
});

test('dialog and quiet calls never light the bar', async () => {
  for (const name of ['pick_iso', 'pick_folder', 'check_update']) {
    const clock = fakeClock();
    const { raw, calls } = pendingCalls();
    const bar = recorder(clock);
    const reply = RunBarLogic.wrap(raw, bar.set, clock)(name, {});
    await clock.advance(5000);
    calls[0].resolve(null);
    await reply;
    assert.deepEqual(bar.changes, [], name);
  }
});

test('a raw call that throws at once gives a rejected promise and leaves the bar dark', async () => {
  const clock = fakeClock();
  const bar = recorder(clock);
  const invoke = RunBarLogic.wrap(() => {
    throw new Error('no shell');
  }, bar.set, clock);
  await assert.rejects(invoke('backend_info', {}), /no shell/);
  await clock.advance(1000);
  assert.deepEqual(bar.changes, []);
  assert.equal(RunBarLogic.afterDone(0), 0);
});
