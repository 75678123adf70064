#!/usr/bin/env python3
"""The test programs' main ends a run by what happened in it, and ctest reads
that end: a skip is a skip (exit 77, SKIP_RETURN_CODE), a skip without a
reason fails, a failure beside a skip fails.

usage: check_test_main.py TEST_PROGRAM SUITES_FILE
TEST_PROGRAM holds the disabled rows of tests/main/test_main_rows.cpp;
SUITES_FILE is the ctest entries written for it when it was linked.
"""
import re
import subprocess
import sys

# (rows run, exit code, a line the run must print); a row is
# DISABLED_TestMainRows.<row>, or <suite>.<row> for the other suites.
ROWS = [
    ('Passes', 0, None),
    ('Passes:SkipsWithReason', 77, 'skipped DISABLED_TestMainRows.SkipsWithReason: asked to skip'),
    ('SkipsWithoutReason', 1, 'skipped without a reason: DISABLED_TestMainRows.SkipsWithoutReason'),
    ('SkipsWithReason:Fails', 1, 'asked to fail'),
    ('Passes:DISABLED_TestMainSuiteSkips.*', 77,
     "skipped DISABLED_TestMainSuiteSkips (its set-up): the suite's set-up asked to skip"),
    ('DISABLED_TestMainSuiteSkipsMute.*', 1, 'skipped without a reason: DISABLED_TestMainSuiteSkipsMute (its set-up)'),
]


def main():
    program, suites = sys.argv[1], sys.argv[2]
    wrong = []
    for rows, code, line in ROWS:
        tests = ':'.join(r if '.' in r else f'DISABLED_TestMainRows.{r}' for r in rows.split(':'))
        r = subprocess.run([program, '--gtest_also_run_disabled_tests', f'--gtest_filter={tests}'],
                           capture_output=True, text=True, timeout=300)
        if r.returncode != code or (line and line not in r.stdout):
            wrong.append(f'{rows}: ended with {r.returncode}, expected {code}'
                         f'{f" and the line {line!r}" if line else ""}\n{r.stdout}{r.stderr}')
    entries = open(suites, encoding='utf-8').read()
    names = re.findall(r'^add_test\(\[==\[([^\]]+)\]==\]', entries, re.M)
    skip_codes = re.findall(r'^set_tests_properties\(\[==\[([^\]]+)\]==\] PROPERTIES [^\n]*SKIP_RETURN_CODE 77', entries, re.M)
    if not names or sorted(names) != sorted(skip_codes):
        wrong.append(f'the ctest entries without the skip code: {sorted(set(names) - set(skip_codes))}')
    if any('DISABLED_' in n for n in names):
        wrong.append('a disabled suite got a ctest entry of its own')
    for w in wrong:
        print(w, file=sys.stderr)
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
