#!/usr/bin/env python3
"""Proves that the configurations CI does not build still compile, in seconds.

CI builds one tree: tests on, online test routes on. The other trees the
README names (the default `cmake -S . -B build`, scripts/demo's Release build,
the benchmarks' build) compile the same sources, except where a source reads
ORVISK_NET_TEST_ROUTES or includes a header that does, and except the
benchmarks, which only their own build compiles. This runs the compiler with
-fsyntax-only on each of those sources, with the flags CI's own tree compiles
it with (its compile_commands.json, where the benchmarks are listed but not
built) and the routes' definition taken away.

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

MACRO = 'ORVISK_NET_TEST_ROUTES'
ROUTES_FOLDER = '/test_routes/'
SOURCE_DIRS = ('app', 'sacd-core', 'sacd-desktop', 'tests', 'tools', 'fuzz', 'bench')


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def differing_sources(root):
    """The sources whose text differs between the configurations."""
    files = {}
    for top in SOURCE_DIRS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith(('.cpp', '.hpp', '.h')):
                    path = os.path.join(folder, name)
                    files[path] = read(path)
    differing = {path for path, text in files.items() if MACRO in text}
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
    bench = os.path.join(root, 'bench') + os.sep
    differing |= {p for p in files if p.startswith(bench)}
    # The routes' own sources compile only where the routes are on.
    return {os.path.realpath(p) for p in differing if p.endswith('.cpp') and ROUTES_FOLDER not in p}


def compiled_sources(entry):
    """The sources one compile command compiles: a unity batch's members or the file itself."""
    path = os.path.join(entry['directory'], entry['file'])
    if '/Unity/unity_' not in path:
        return [os.path.realpath(path)]
    return [os.path.realpath(m) for m in re.findall(r'#include "([^"]+)"', read(path))]


def syntax_only(job):
    """Runs one source through its compile command, routes off, with -fsyntax-only."""
    entry, source = job
    words = shlex.split(entry['command'])
    command = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in ('-o', '-c'):
            skip = True
        elif not re.fullmatch(f'-D{MACRO}(=.*)?', word):
            command.append(word)
    command += [f'-U{MACRO}', '-fsyntax-only', source]
    r = subprocess.run(command, cwd=entry['directory'], capture_output=True, text=True)
    return source, r.returncode, r.stderr


def main():
    root, tree, jobs = os.path.realpath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    wanted = differing_sources(root)
    with open(os.path.join(tree, 'compile_commands.json'), encoding='utf-8') as f:
        entries = json.load(f)
    # Each differing source once, on its own: its neighbours in a unity batch
    # read the same in every configuration.
    work = {}
    for entry in entries:
        for source in compiled_sources(entry):
            if source in wanted:
                work.setdefault(source, entry)
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        results = list(pool.map(syntax_only, [(e, s) for s, e in sorted(work.items())]))
    failed = [(source, err) for source, code, err in results if code != 0]
    for source, err in failed:
        print(f'other_configs: {source} does not compile with {MACRO} off:\n{err}', file=sys.stderr)
    print(f'other_configs: {len(work)} sources checked, {len(failed)} failed', file=sys.stderr)
    return 1 if failed or not work else 0


if __name__ == '__main__':
    sys.exit(main())
