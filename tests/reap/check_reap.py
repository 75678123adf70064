#!/usr/bin/env python3
"""Every ctest entry and each phase of scripts/test run under orvisk_reap
(tests/reap/reap.cpp), which fails a run that leaves a process of its own
running. Here it runs commands that plant such processes, and commands that
leave nothing.

usage: check_reap.py ORVISK_REAP
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

# A process that outlives the command that started it: its pid goes to the
# file named by $PLANTED before the command ends. (None holds the output
# the test reads, so a reaper that let one run would not hang the test.)
ORPHAN = 'sleep 600 >/dev/null 2>&1 & echo $! > "$PLANTED"'
# The same, double-forked into a session of its own, as a daemon does.
DAEMON = 'setsid sh -c \'sleep 600 >/dev/null 2>&1 & echo $! > "$PLANTED"\' & wait $!'
# A sandboxed one: bubblewrap, in PID and user namespaces of its own, as the
# web view's page process runs.
SANDBOXED = ('bwrap --ro-bind / / --dev /dev --proc /proc --unshare-pid --unshare-user '
             'sh -c \'sleep 600\' >/dev/null 2>&1 & echo $! > "$PLANTED"')
# One that ends by itself once the command is gone: it reads a pipe only the
# command holds open for writing, to its end.
ENDS_AFTER = 'mkfifo "$PLANTED.fifo"; cat "$PLANTED.fifo" >/dev/null & exec 3>"$PLANTED.fifo"; echo $! > "$PLANTED"'


def run(reap, script, planted, grace=None):
    env = {**os.environ, 'PLANTED': planted}
    # A planted process runs on: how long it is given to end changes nothing.
    wait = ['--grace', str(grace)] if grace is not None else []
    return subprocess.run([reap, '--as', 'planted', *wait, '--', 'sh', '-c', script],
                          env=env, capture_output=True, text=True, timeout=120)


def planted_pid(path):
    try:
        with open(path, encoding='utf-8') as f:
            return int(f.read())
    except (OSError, ValueError):
        return None


def alive(pid):
    try:
        with open(f'/proc/{pid}/stat', encoding='utf-8') as f:
            return f.read().split(')')[-1].split()[0] != 'Z'
    except OSError:
        return False


# Above the largest pid Linux can give: pidfd_open refuses it (ESRCH).
NO_SUCH_PID = 2**22 + 1


def watch_without_pidfd(work, reap):
    """A process below the reaper that pidfd_open cannot watch is waited for
    without spinning: the reaper's /proc shows one (a pid no process can have)
    for a few seconds after the command has ended, then no longer."""
    proc = os.path.join(work, 'proc-ghost')
    os.makedirs(proc)
    child = subprocess.Popen([reap, '--as', 'ghost', '--grace', '30', '--proc', proc, '--', 'sleep', '0.2'],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    ghost = os.path.join(proc, str(NO_SUCH_PID))
    os.makedirs(ghost)
    with open(os.path.join(ghost, 'stat'), 'w', encoding='utf-8') as f:
        f.write(f'{NO_SUCH_PID} (ghost) S {child.pid} {NO_SUCH_PID} {NO_SUCH_PID} 0 -1 4194560\n')
    watched = 3.0
    started = time.monotonic()
    # The reaper's wait is what is measured; the ghost goes once it has lasted.
    time.sleep(watched)
    shutil.rmtree(ghost)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    stderr = child.stderr.read().decode(errors='replace')
    child.stderr.close()
    lasted = time.monotonic() - started
    spent = usage.ru_utime + usage.ru_stime
    if child.returncode != 0 or stderr:
        return [f'a process that ended within the grace counted as left running: {child.returncode}\n{stderr}']
    # A wait that spins burns the whole time on the processor.
    if spent > 0.25 * lasted:
        return [f'the reaper spun while pidfd_open refused a process: {spent:.2f} s of processor in {lasted:.2f} s']
    return []


def main():
    reap = sys.argv[1]
    wrong = []
    work = tempfile.mkdtemp(prefix='orvisk-reap-')
    try:
        for n, (script, code) in enumerate([('exit 0', 0), ('exit 77', 77), ('exit 3', 3), ('kill -TERM $$', 143)]):
            r = run(reap, script, os.path.join(work, f'none{n}'))
            if r.returncode != code or r.stderr:
                wrong.append(f'{script!r} left nothing: ended with {r.returncode}, expected {code}\n{r.stderr}')
        plants = [('an orphan', ORPHAN, 'sleep'), ('a daemon', DAEMON, 'sleep')]
        if shutil.which('bwrap'):
            plants.append(('a sandboxed process', SANDBOXED, 'bwrap'))
        for what, script, name in plants:
            for code_script, code in [('', 1), ('; exit 77', 1), ('; exit 5', 5)]:
                planted = os.path.join(work, f'planted-{len(wrong)}-{code}')
                r = run(reap, script + code_script, planted, grace=1)
                pid = planted_pid(planted)
                if pid is None:
                    wrong.append(f'{what}: the reaper ended before the process was planted\n{r.stderr}')
                    continue
                if r.returncode != code or f' {pid} {name} ' not in r.stderr or 'ended them' not in r.stderr:
                    wrong.append(f'{what} left running (the command{code_script or " ends with 0"}): ended with '
                                 f'{r.returncode}, expected {code} and {pid} {name} named\n{r.stderr}')
                if alive(pid):
                    wrong.append(f'{what} left running was not ended: {pid}')
                    os.kill(pid, 9)
        if shutil.which('bwrap'):
            # Everything in the sandbox is named and ended, not only bubblewrap.
            r = run(reap, SANDBOXED, os.path.join(work, 'sandbox-inside'), grace=1)
            if ' sleep ' not in r.stderr:
                wrong.append(f'the process inside the sandbox was not named\n{r.stderr}')
        # A process that ends by itself once the command has ended is no leftover.
        planted = os.path.join(work, 'ends-after')
        r = run(reap, ENDS_AFTER, planted)
        if r.returncode != 0 or r.stderr or planted_pid(planted) is None or alive(planted_pid(planted)):
            wrong.append(f'a process that ends by itself counted as left running: {r.returncode}\n{r.stderr}')
        # A process that ends between the reaper's open of its /proc file and
        # the read answers ESRCH; a stat that is a folder fails the read the
        # same way (EISDIR), every time. The reaper reads on past it.
        proc = os.path.join(work, 'proc')
        os.makedirs(os.path.join(proc, '4242', 'stat'))
        os.makedirs(os.path.join(proc, '4243'))
        with open(os.path.join(proc, '4243', 'stat'), 'w', encoding='utf-8') as f:
            f.write('4243 (sh) S 1 4243 4243 0 -1 4194560\n')
        r = subprocess.run([reap, '--as', 'ended', '--proc', proc, '--', 'sh', '-c', 'exit 0'],
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0 or r.stderr:
            wrong.append(f'a process file that fails to read stopped the reaper: {r.returncode}\n{r.stderr}')
        wrong += watch_without_pidfd(work, reap)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for w in wrong:
        print(w, file=sys.stderr)
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
