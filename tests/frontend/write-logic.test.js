// The writes the window runs: which commands they are (held against the back
// end, where each is the body that takes the write lock and its table row
// says so), and that each one's own answer is what the page records.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as WriteLogic from '../../frontend/services/write-logic.js';

const ROOT = path.join(import.meta.dirname, '../..');

// The functions whose body takes the write lock, in the back end's sources.
function lockTakers() {
  const names = new Set();
  for (const dir of ['app/main/bridge/src', 'app/src']) {
    for (const file of fs.readdirSync(path.join(ROOT, dir)).filter((f) => f.endsWith('.cpp'))) {
      const source = fs.readFileSync(path.join(ROOT, dir, file), 'utf8');
      for (const m of source.matchAll(/write_lock::WRITE/g)) {
        const before = source.slice(0, m.index);
        const heads = [...before.matchAll(/^\w[\w:<>, ]*?\b(\w+)\([^;{]*\)\s*\{/gm)];
        names.add(heads[heads.length - 1][1]);
      }
    }
  }
  return [...names].sort();
}

test('the writes are the commands whose body takes the write lock, and the bridge table marks them', () => {
  const table = fs.readFileSync(path.join(ROOT, 'app/main/bridge/src/bridge.cpp'), 'utf8');
  const marked = [...table.matchAll(/\{"([a-z0-9_]+)", Runs::Write,/g)].map((m) => m[1]).sort();
  assert.deepEqual([...WriteLogic.WRITE_COMMANDS].sort(), marked);
  assert.deepEqual(lockTakers(), marked);
});

test('each write is counted from its call to its own answer, which the caller sees after it is recorded', async () => {
  const log = [];
  const answers = { save_iso: Promise.reject(new Error('No space left on device')), restore_backup: Promise.resolve({ path: '/d.iso' }) };
  answers.save_iso.catch(() => {});
  const call = WriteLogic.countWrites(
    (name) => {
      log.push(`call ${name}`);
      return answers[name] ?? Promise.resolve('read');
    },
    () => log.push('began'),
    (failed) => log.push(`ended failed=${failed}`),
  );
  assert.equal(await call('open_iso', {}), 'read');
  await assert.rejects(
    call('save_iso', {}).catch((e) => {
      log.push('caller saw the failure');
      throw e;
    }),
    /No space left/,
  );
  const restored = await call('restore_backup', {});
  log.push('caller saw the success');
  assert.deepEqual(restored, { path: '/d.iso' });
  // A call that throws before it is sent is a failed write too.
  const throwing = WriteLogic.countWrites(
    () => {
      throw new Error('the window is closing');
    },
    () => log.push('began'),
    (failed) => log.push(`ended failed=${failed}`),
  );
  await assert.rejects(throwing('backup_only', {}), /closing/);
  assert.deepEqual(log, [
    'call open_iso',
    'began',
    'call save_iso',
    'ended failed=true',
    'caller saw the failure',
    'began',
    'call restore_backup',
    'ended failed=false',
    'caller saw the success',
    'began',
    'ended failed=true',
  ]);
});
