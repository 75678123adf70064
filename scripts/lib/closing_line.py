#!/usr/bin/env python3
"""scripts/test's closing line: every phase of the run counted, not only ctest.

usage: closing_line.py CTEST_LOG LAST_TEST_LOG PHASE=STATUS...

CTEST_LOG is ctest's output; its entries count one each (a skipped one as
skipped, its reasons printed from LAST_TEST_LOG). Each other phase of the run
(node --test, eslint, tsc, the other configurations) counts as one more, passed
when its STATUS is 0. A ctest log without its summary counts as one failure.
Prints the failed phases, then "N passed, S skipped, F failed"; ends with 1
when anything failed.
"""
import re
import sys


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    ctest_log, last_test_log = argv[1], argv[2]
    phases = [a.split('=', 1) for a in argv[3:]]
    try:
        with open(ctest_log, encoding='utf-8', errors='replace') as f:
            text = f.read()
    except OSError:
        text = ''
    # ctest's own summary line: "NN% tests passed, F tests failed out of T".
    found = re.findall(r'^\d+% tests passed, (\d+) tests? failed out of (\d+)', text, re.M)
    failed_names = []
    if found:
        failed, total = (int(n) for n in found[-1])
        if failed:
            failed_names.append('ctest')
    else:
        failed, total = 1, 1
        failed_names.append('ctest (no summary)')
    # ctest counts a skipped entry among the passed ones and names it under
    # "The following tests did not run"; each skip's reasons are in its output.
    skipped = len(re.findall(r'^\s+\d+ - .* \(Skipped\)$', text, re.M))
    if skipped:
        try:
            with open(last_test_log, encoding='utf-8', errors='replace') as f:
                reasons = sorted({line for line in f.read().splitlines() if line.startswith('skipped ')})
            for r in reasons:
                print(r, file=sys.stderr)
        except OSError:
            pass
    passed = total - failed - skipped
    for name, status in phases:
        if status == '0':
            passed += 1
        else:
            failed += 1
            failed_names.append(name)
    if failed_names:
        print(f'scripts/test: failed: {", ".join(failed_names)}', file=sys.stderr)
    print(f'{passed} passed, {skipped} skipped, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
