#!/usr/bin/env python3
"""Checks that every include of sacd-core runs downward through its wings.

Usage: check_layers.py ROOT          check the tree at ROOT
       check_layers.py --self-test ROOT
                                     plant upward includes in a scratch tree
                                     built from ROOT's table and prove each one
                                     is caught

The table is tests/layering/wings.txt: `wing: wings it may include`. Checked:
- every header and source of sacd-core sits in a wing folder;
- `#include "sacd_core/<w>/..."` names the file's own wing or one it lists;
- a private header (`#include "<w>/..."` from src/) stays inside its wing;
- ICU headers only in the match wing, JSON headers nowhere in sacd-core;
- a test under tests/sacd_core/<w>/ includes only what wing <w> may include.
Prints one line per violation; exit 1 when there is any.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def load_table(root):
    table = {}
    with open(os.path.join(root, 'tests', 'layering', 'wings.txt'), encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            wing, _, below = line.partition(':')
            table[wing.strip()] = set(below.split())
    return table


def wing_of(rel, table):
    """The wing of a path below a wing root: the longest wing folder it lies in."""
    best = None
    for wing in table:
        if rel.startswith(wing + '/') and (best is None or len(wing) > len(best)):
            best = wing
    return best


def files_under(folder):
    for base, _, names in os.walk(folder):
        for n in names:
            if n.endswith(('.hpp', '.cpp', '.h')):
                yield os.path.join(base, n)


def check(root):
    table = load_table(root)
    problems = []
    core = os.path.join(root, 'sacd-core')
    places = [(os.path.join(core, 'include', 'sacd_core'), 'code'), (os.path.join(core, 'src'), 'code'),
              (os.path.join(root, 'tests', 'sacd_core'), 'test')]
    for top, kind in places:
        if not os.path.isdir(top):
            continue
        for path in sorted(files_under(top)):
            rel = os.path.relpath(path, top).replace(os.sep, '/')
            wing = wing_of(rel, table)
            shown = os.path.relpath(path, root)
            if wing not in table:
                problems.append(f'{shown}: not inside a wing folder ({", ".join(table)})')
                continue
            allowed = table[wing] | {wing}
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                quote, target = m.group(1), m.group(2)
                line = text.count('\n', 0, m.start()) + 1
                where = f'{shown}:{line}'
                if quote == '<':
                    if target.startswith('unicode/') and wing != 'match' and kind == 'code':
                        problems.append(f'{where}: ICU header <{target}> outside the match wing')
                    if target.startswith('nlohmann/') and kind == 'code':
                        problems.append(f'{where}: JSON header <{target}> in sacd-core')
                    continue
                parts = target.split('/')
                if parts[0] == 'sacd_core':
                    other = wing_of('/'.join(parts[1:]), table)
                    if other is None:
                        problems.append(f'{where}: "{target}" is not inside a wing')
                    elif other not in allowed:
                        problems.append(f'{where}: wing {wing} includes "{target}" from wing {other} '
                                        f'(allowed: {", ".join(sorted(allowed))})')
                elif kind == 'code' and len(parts) >= 2:
                    other = wing_of(target, table)
                    if other is not None and other != wing:
                        problems.append(f'{where}: private header "{target}" of wing {other} used from wing {wing}')
    return problems


def self_test(root):
    """Each planted include must be reported; the clean scratch tree must pass."""
    table_src = os.path.join(root, 'tests', 'layering', 'wings.txt')
    plants = [
        ('sacd-core/include/sacd_core/base/planted.hpp', '#include "sacd_core/edit/anything.hpp"\n', 'from wing edit'),
        ('sacd-core/src/text/planted.cpp', '#include "sacd_core/records/edit_types.hpp"\n', 'from wing records'),
        ('sacd-core/src/records/planted.cpp', '#include "fs/bytes.hpp"\n', 'private header'),
        ('sacd-core/src/image/planted.cpp', '#include <unicode/uchar.h>\n', 'ICU header'),
        ('sacd-core/src/describe/planted.cpp', '#include <nlohmann/json.hpp>\n', 'JSON header'),
        ('sacd-core/include/sacd_core/loose.hpp', '\n', 'not inside a wing'),
        ('tests/sacd_core/io/planted_test.cpp', '#include "sacd_core/image/read.hpp"\n', 'from wing image'),
        ('sacd-core/src/audio/planted.cpp', '#include "sacd_core/audio/dst/decoder.hpp"\n', 'from wing audio/dst'),
        ('sacd-core/src/audio/dst/planted.cpp', '#include "audio/container/own.hpp"\n', 'private header'),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        os.makedirs(os.path.join(scratch, 'tests', 'layering'))
        shutil.copy(table_src, os.path.join(scratch, 'tests', 'layering', 'wings.txt'))
        clean = os.path.join(scratch, 'sacd-core', 'src', 'records', 'clean.cpp')
        os.makedirs(os.path.dirname(clean))
        with open(clean, 'w') as f:
            f.write('#include "sacd_core/text/text.hpp"\n#include "records/own.hpp"\n#include <vector>\n')
        if check(scratch):
            failures.append(f'a clean tree was refused: {check(scratch)}')
        for rel, line, expect in plants:
            path = os.path.join(scratch, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(line)
            got = check(scratch)
            if not any(expect in p and os.path.basename(rel) in p for p in got):
                failures.append(f'planted {rel} ({line.strip()}) was not reported as "{expect}": {got}')
            os.remove(path)
    for f in failures:
        print(f)
    print(f'{len(plants) - len(failures)} of {len(plants)} planted violations caught')
    return 1 if failures else 0


def main(argv):
    if len(argv) == 3 and argv[1] == '--self-test':
        return self_test(argv[2])
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = check(argv[1])
    for p in problems:
        print(p)
    print(f'{len(problems)} upward or stray includes' if problems else 'every include runs downward')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
