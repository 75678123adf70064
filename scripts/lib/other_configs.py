#!/usr/bin/env python3
"""Proves that the configurations CI does not build still compile, in seconds.

CI builds one tree: tests on, online test routes on. The other trees the
README names compile the same sources with some of the build's switches off:
the default `cmake -S . -B build`, the benchmarks' build and a build without
the tests (ORVISK_TESTS=OFF, as scripts/demo's) all without the online test
routes (ORVISK_NET_TEST_ROUTES) and so without the window's test probe
(ORVISK_PROBE), which only a tree with both the tests and the routes has. A source differs between them
where it reads a switch or includes a header that does (the benchmarks are
built and run in CI's tree too). This runs the compiler with -fsyntax-only on each
of those sources, once per set of switches it reads that some configuration
turns off, with the flags CI's own tree compiles it with (its
compile_commands.json) and
those switches' definitions taken away.

A switch read in a preprocessor condition that is not listed here fails the
run: each needs the configurations that turn it off.

usage: other_configs.py SOURCE_DIR BUILD_TREE JOBS
Ends with 1, after printing the compiler's errors, when one does not compile.
"""
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# The switches the configurations turn off: each configuration's list.
CONFIGURATIONS = {
    'routes off (the default tree, the benchmarks, a tree without tests)': ('ORVISK_NET_TEST_ROUTES', 'ORVISK_PROBE'),
}
SWITCHES = sorted({m for ms in CONFIGURATIONS.values() for m in ms})
ROUTES_FOLDER = '/test_routes/'
SOURCE_DIRS = ('app', 'sacd-core', 'sacd-desktop', 'tests', 'tools', 'fuzz', 'bench')
CONDITION = re.compile(r'^\s*#\s*(?:if|ifdef|ifndef|elif)\b(.*)$', re.M)


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def all_sources(root):
    files = {}
    for top in SOURCE_DIRS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith(('.cpp', '.hpp', '.h')):
                    path = os.path.join(folder, name)
                    files[path] = read(path)
    return files


def unknown_switches(files):
    """The ORVISK_ names preprocessor conditions read that no configuration turns off."""
    found = {}
    for path, text in files.items():
        for condition in CONDITION.findall(text):
            for name in re.findall(r'\bORVISK_\w+', condition):
                if name not in SWITCHES:
                    found.setdefault(name, path)
    return found


def reading(files, macro):
    """The sources whose text differs with `macro`: those naming it, and whatever includes one of them."""
    differing = {path for path, text in files.items() if macro in text}
    # Whatever includes a differing header differs too, to any depth.
    while True:
        headers = {os.path.basename(p) for p in differing if not p.endswith('.cpp')}
        if not headers:
            break
        include = re.compile(r'#\s*include\s*"(?:[^"]*/)?(' + '|'.join(map(re.escape, headers)) + r')"')
        more = {p for p, text in files.items() if p not in differing and include.search(text)}
        if not more:
            break
        differing |= more
    return differing


def differing_sources(root, files):
    """{source: switches to take away}: one entry per source and set of switches off it reads."""
    readers = {macro: reading(files, macro) for macro in SWITCHES}
    wanted = set()
    for switches in CONFIGURATIONS.values():
        for path in files:
            if not path.endswith('.cpp') or ROUTES_FOLDER in path:
                continue  # the routes' own sources compile only where the routes are on
            off = tuple(m for m in switches if path in readers[m])
            if off:
                wanted.add((os.path.realpath(path), off))
    return wanted


def compiled_sources(entry):
    """The sources one compile command compiles: a unity batch's members or the file itself."""
    path = os.path.join(entry['directory'], entry['file'])
    if '/Unity/unity_' not in path:
        return [os.path.realpath(path)]
    return [os.path.realpath(m) for m in re.findall(r'#include "([^"]+)"', read(path))]


def syntax_only(job):
    """Runs one source through its compile command, `off` switches undefined, with -fsyntax-only."""
    entry, source, off = job
    words = shlex.split(entry['command'])
    command = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in ('-o', '-c'):
            skip = True
        elif not any(re.fullmatch(f'-D{m}(=.*)?', word) for m in off):
            command.append(word)
    command += [f'-U{m}' for m in off] + ['-fsyntax-only', source]
    r = subprocess.run(command, cwd=entry['directory'], capture_output=True, text=True)
    return source, off, r.returncode, r.stderr


def main():
    root, tree, jobs = os.path.realpath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    files = all_sources(root)
    unknown = unknown_switches(files)
    for name, path in sorted(unknown.items()):
        print(f'other_configs: {path} reads {name}, a switch no configuration here turns off', file=sys.stderr)
    wanted = differing_sources(root, files)
    with open(os.path.join(tree, 'compile_commands.json'), encoding='utf-8') as f:
        entries = json.load(f)
    # Each differing source on its own: its neighbours in a unity batch read
    # the same in every configuration.
    commands = {}
    for entry in entries:
        for source in compiled_sources(entry):
            commands.setdefault(source, entry)
    work = [(commands[source], source, off) for source, off in sorted(wanted) if source in commands]
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        results = list(pool.map(syntax_only, work))
    failed = [(source, off, err) for source, off, code, err in results if code != 0]
    for source, off, err in failed:
        print(f'other_configs: {source} does not compile with {", ".join(off)} off:\n{err}', file=sys.stderr)
    checked = {m: sum(1 for _, _, off in work if m in off) for m in SWITCHES}
    print(f'other_configs: {len(work)} compiles checked ({", ".join(f"{n} with {m} off" for m, n in checked.items())}),'
          f' {len(failed)} failed', file=sys.stderr)
    return 1 if failed or unknown or any(n == 0 for n in checked.values()) else 0


if __name__ == '__main__':
    sys.exit(main())
