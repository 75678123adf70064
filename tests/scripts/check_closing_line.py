#!/usr/bin/env python3
"""scripts/test's closing line (scripts/lib/closing_line.py) counts every
phase: a run whose ctest entries all passed but whose node tests, eslint, tsc
or other configurations failed is never reported as a pass.

usage: check_closing_line.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

CTEST_PASSED = '''
100% tests passed, 0 tests failed out of 12

Total Test time (real) =   1.00 sec
'''
CTEST_SKIPPED = '''
100% tests passed, 0 tests failed out of 12

The following tests did not run:
\t  7 - test_app.Something (Skipped)
'''
CTEST_FAILED = '''
92% tests passed, 1 tests failed out of 12

The following tests FAILED:
\t  3 - gui.window (Failed)
'''
ALL_PHASES = ['node --test tests/frontend/=0', 'eslint=0', 'tsc=0', 'other configurations=0']

# (what, ctest log or None for none written, phases, closing line, exit code)
CASES = [
    ('every phase passed', CTEST_PASSED, ALL_PHASES, '16 passed, 0 skipped, 0 failed', 0),
    ('a skip', CTEST_SKIPPED, ALL_PHASES, '15 passed, 1 skipped, 0 failed', 0),
    ('a ctest entry failed', CTEST_FAILED, ALL_PHASES, '15 passed, 0 skipped, 1 failed', 1),
    ('the node tests failed', CTEST_PASSED, ['node --test tests/frontend/=1', 'eslint=0', 'tsc=0',
                                             'other configurations=0'], '15 passed, 0 skipped, 1 failed', 1),
    ('eslint failed', CTEST_PASSED, ['node --test tests/frontend/=0', 'eslint=1', 'tsc=0',
                                     'other configurations=0'], '15 passed, 0 skipped, 1 failed', 1),
    ('tsc and another configuration failed', CTEST_PASSED,
     ['node --test tests/frontend/=0', 'eslint=0', 'tsc=2', 'other configurations=1'],
     '14 passed, 0 skipped, 2 failed', 1),
    ('ctest ended without its summary', '', ALL_PHASES, '4 passed, 0 skipped, 1 failed', 1),
    ('no ctest log at all', None, ALL_PHASES, '4 passed, 0 skipped, 1 failed', 1),
]


def main():
    script = os.path.join(sys.argv[1], 'scripts', 'lib', 'closing_line.py')
    wrong = []
    with tempfile.TemporaryDirectory() as work:
        for n, (what, log, phases, line, code) in enumerate(CASES):
            path = os.path.join(work, f'ctest{n}.log')
            if log is not None:
                with open(path, 'w', encoding='utf-8') as f:
                    f.write(log)
            r = subprocess.run([sys.executable, script, path, os.path.join(work, 'none.log'), *phases],
                               capture_output=True, text=True, timeout=60)
            got = r.stdout.strip().splitlines()[-1:] or ['']
            if got[0] != line or r.returncode != code:
                wrong.append(f'{what}: closed with {got[0]!r} and {r.returncode}, expected {line!r} and {code}\n{r.stderr}')
            if code and 'failed:' not in r.stderr:
                wrong.append(f'{what}: the failed phase was not named\n{r.stderr}')
    for w in wrong:
        print(w, file=sys.stderr)
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
