#!/usr/bin/env python3
"""The window a person builds as the README says has no test door.

Configures SOURCE as the README's window build does (`cmake -S . -B build -G
Ninja`: tests on by default, online test routes off) into SCRATCH, nothing
built, and checks that its `orvisk` compiles without the probe and with the
same switches of the program's own as WITHOUT_PROBE, the test tree's build of that window;
then that WITHOUT_PROBE refuses `--probe` as an unknown argument, with its
usage line and exit code 2, before anything else runs.

usage: check_readme_window.py SOURCE SCRATCH TEST_TREE WITHOUT_PROBE
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys


def window_definitions(tree, target):
    """The program's own switches (-DORVISK_...) of the commands compiling the window's sources for `target`."""
    with open(os.path.join(tree, 'compile_commands.json'), encoding='utf-8') as f:
        entries = json.load(f)
    found = set()
    for e in entries:
        if f'app/main/gtk/CMakeFiles/{target}.dir/' not in e.get('output', '') + ' ' + e['command']:
            continue
        found.add(frozenset(w for w in shlex.split(e['command']) if w.startswith('-DORVISK_')))
    return found


def main():
    source, scratch, test_tree, without_probe = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    configured = subprocess.run(['cmake', '-S', source, '-B', scratch, '-G', 'Ninja'], capture_output=True, text=True)
    if configured.returncode != 0:
        print(f'the README\'s configure failed:\n{configured.stdout}{configured.stderr}', file=sys.stderr)
        return 1
    readme = window_definitions(scratch, 'orvisk')
    shutil.rmtree(scratch, ignore_errors=True)
    tested = window_definitions(test_tree, 'orvisk_without_probe')
    failures = []
    if not readme:
        failures.append('the README\'s tree compiles no source of orvisk')
    for defs in readme:
        if any(re.match(r'-DORVISK_PROBE\b', d) for d in defs):
            failures.append(f'the README\'s orvisk compiles with the probe: {sorted(defs)}')
    if readme != tested:
        failures.append(f'the README\'s orvisk is defined as {sorted(map(sorted, readme))},'
                        f' the tested window without the probe as {sorted(map(sorted, tested))}')
    ran = subprocess.run([without_probe, '--probe', '1'], capture_output=True, text=True, timeout=60,
                         env={**os.environ, 'DISPLAY': ''})
    if ran.returncode != 2 or ran.stderr != 'usage: orvisk [--automation]\n' or ran.stdout != '':
        failures.append(f'orvisk without the probe took --probe: exit {ran.returncode}, '
                        f'stdout {ran.stdout!r}, stderr {ran.stderr!r}')
    for f in failures:
        print(f, file=sys.stderr)
    if not failures:
        print('the README\'s orvisk has no probe, and refuses --probe')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
