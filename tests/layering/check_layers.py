#!/usr/bin/env python3
"""Checks that every include of sacd-core and of app/ runs downward.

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

The floors of app/ are tests/layering/app_floors.txt: one floor a line,
lowest first. Checked:
- every header and source of app/ belongs to a module on a floor;
- `#include "orvisk/..."` or `<orvisk/...>` (and the programs'
  "orvisk_cli/...", "orvisk_bridge/...") names the file's own module or one on a lower floor;
- a private header (one found beside the file or under app/src/) stays inside
  its module.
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


def load_floors(root):
    """module -> its floor (1 the lowest), from tests/layering/app_floors.txt."""
    floors = {}
    with open(os.path.join(root, 'tests', 'layering', 'app_floors.txt'), encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if line:
                level = len(set(floors.values())) + 1
                for module in line.split():
                    floors[module] = level
    return floors


def app_module(rel):
    """The module path of a file below app/: include/orvisk/ and src/ dropped, no extension."""
    for prefix in ('include/orvisk/', 'src/'):
        if rel.startswith(prefix):
            rel = rel[len(prefix):]
            break
    return os.path.splitext(rel)[0]


def module_on_floor(path, floors):
    """The longest module of the table that the module path lies in."""
    best = None
    for module in floors:
        if (path == module or path.startswith(module + '/')) and (best is None or len(module) > len(best)):
            best = module
    return best


PUBLIC_APP = {'orvisk/': None, 'orvisk_cli/': 'bin/cli', 'orvisk_bridge/': 'main/bridge'}


def included_app_path(target, including, app):
    """The module path an include of app/ names, with whether it is public; None for other libraries."""
    for prefix, program in PUBLIC_APP.items():
        if target.startswith(prefix):
            return (program or os.path.splitext(target[len(prefix):])[0]), True
    for base in (os.path.dirname(including), os.path.join(app, 'src')):
        found = os.path.normpath(os.path.join(base, target))
        if found.startswith(app + os.sep) and os.path.isfile(found):
            return app_module(os.path.relpath(found, app).replace(os.sep, '/')), False
    return None, False


def check_app(root):
    app = os.path.join(root, 'app')
    if not os.path.isdir(app):
        return []
    floors = load_floors(root)
    problems = []
    for path in sorted(files_under(app)):
        rel = os.path.relpath(path, app).replace(os.sep, '/')
        shown = os.path.relpath(path, root)
        module = module_on_floor(app_module(rel), floors)
        if module is None:
            problems.append(f'{shown}: module {app_module(rel)} is on no floor of tests/layering/app_floors.txt')
            continue
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            # An include in angle brackets reaches the same headers through
            # the include path: it is judged like a quoted one.
            target = m.group(2)
            where = f'{shown}:{text.count(chr(10), 0, m.start()) + 1}'
            named, public = included_app_path(target, path, app)
            if named is None:
                continue
            other = module_on_floor(named, floors)
            if other is None:
                problems.append(f'{where}: "{target}" is on no floor of tests/layering/app_floors.txt')
            elif other == module:
                continue
            elif not public:
                problems.append(f'{where}: private header "{target}" of module {other} used from module {module}')
            elif floors[other] >= floors[module]:
                problems.append(f'{where}: module {module} (floor {floors[module]}) includes "{target}" of module '
                                f'{other} (floor {floors[other]}); includes run only to lower floors')
    return problems


def check(root):
    return check_core(root) + check_app(root)


def check_core(root):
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
    floors_src = os.path.join(root, 'tests', 'layering', 'app_floors.txt')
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
        ('app/src/i18n.cpp', '#include "orvisk/settings.hpp"\n', 'only to lower floors'),
        ('app/src/refusal.cpp', '#include <orvisk/album.hpp>\n', 'only to lower floors'),
        ('app/src/translit.cpp', '#include <orvisk_bridge/bridge.hpp>\n', 'only to lower floors'),
        ('app/include/orvisk/online/planted.hpp', '#include "orvisk/lookup.hpp"\n', 'only to lower floors'),
        ('app/src/sacd/trevane/planted.cpp', '#include "orvisk/sacd/trevane/extract/area.hpp"\n', 'only to lower floors'),
        ('app/src/scan.cpp', '#include "orvisk/window_commands.hpp"\n', 'only to lower floors'),
        ('app/src/album.cpp', '#include "orvisk_bridge/bridge.hpp"\n', 'only to lower floors'),
        ('app/main/bridge/src/planted.cpp', '#include "orvisk_cli/cli.hpp"\n', 'only to lower floors'),
        ('app/src/wire.cpp', '#include "sacd/trevane/pretty_json.hpp"\n', 'private header'),
        ('app/bin/cli/planted.cpp', '#include "../../main/gtk/window.hpp"\n', 'private header'),
        ('app/src/planted_module.cpp', '\n', 'on no floor'),
        ('app/src/lookup.cpp', '#include "orvisk/planted_module.hpp"\n', 'on no floor'),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        os.makedirs(os.path.join(scratch, 'tests', 'layering'))
        shutil.copy(table_src, os.path.join(scratch, 'tests', 'layering', 'wings.txt'))
        shutil.copy(floors_src, os.path.join(scratch, 'tests', 'layering', 'app_floors.txt'))
        clean_files = {
            'sacd-core/src/records/clean.cpp': '#include "sacd_core/text/text.hpp"\n#include "records/own.hpp"\n#include <vector>\n',
            'app/src/sacd/trevane/pretty_json.hpp': '#include "orvisk/i18n.hpp"\n',
            'app/src/sacd/trevane/describe_json.cpp': '#include "sacd/trevane/pretty_json.hpp"\n#include "pretty_json.hpp"\n',
            'app/main/gtk/window.hpp': '#include "orvisk_bridge/bridge.hpp"\n',
            'app/main/gtk/window.cpp': '#include "window.hpp"\n#include "orvisk/settings.hpp"\n',
            'app/src/lookup.cpp': '#include "orvisk/online/http.hpp"\n#include "orvisk/settings.hpp"\n#include "sacd_core/base/errors.hpp"\n',
            'app/src/extract_job.cpp': '#include "orvisk/sacd/trevane/extract/plan.hpp"\n#include "orvisk/extract_preview.hpp"\n',
        }
        for rel, line in clean_files.items():
            os.makedirs(os.path.dirname(os.path.join(scratch, rel)), exist_ok=True)
            with open(os.path.join(scratch, rel), 'w') as f:
                f.write(line)
        if check(scratch):
            failures.append(f'a clean tree was refused: {check(scratch)}')
        for rel, line, expect in plants:
            path = os.path.join(scratch, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(line)
            kept = clean_files.get(rel)
            got = check(scratch)
            if not any(expect in p and os.path.basename(rel) in p for p in got):
                failures.append(f'planted {rel} ({line.strip()}) was not reported as "{expect}": {got}')
            if kept is None:
                os.remove(path)
            else:
                with open(path, 'w') as f:
                    f.write(kept)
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
