#!/usr/bin/env python3
"""No object of the program reaches JavaScriptCore or WebKit's script messages.

The window's process makes no JavaScript value and runs no JavaScript machine:
the page's calls and events cross its own scheme as bytes. This reads the
symbols each given program and every static library of the build tree leave
for others to define (`nm -u`, and the dynamic ones of a program) and fails,
naming file and symbol, on any of JavaScriptCore's (jsc_*, JSGlobalContext*,
JSContextGroup*), of WebKit's script messages (webkit_*script_message*), or
of WebKit's calls that run a script in the page from this process (WebKit
makes a JavaScript value of the script's result here, whether or not the
caller asks for it).

With --self-test it first builds an object that names such symbols and
checks that it is caught, and that one naming none of them is not.

usage: check_no_javascript_core.py [--self-test] NM TREE PROGRAM...
"""
import os
import re
import subprocess
import sys
import tempfile

FORBIDDEN = re.compile(
    r'^(jsc_\w+'
    r'|JSGlobalContext\w*'
    r'|JSContextGroup\w*'
    r'|webkit_\w*script_message\w*'
    r'|webkit_javascript_result_\w+'
    r'|webkit_web_view_get_javascript_global_context'
    r'|webkit_web_view_(?:evaluate_javascript|call_async_javascript_function|run_javascript)\w*)$')


def undefined_symbols(nm, path, program):
    """The names `path` uses without defining them."""
    names = set()
    for extra in ([[], ['-D']] if program else [[]]):
        run = subprocess.run([nm, '-u', '-j', *extra, path], capture_output=True, text=True)
        if run.returncode != 0 and not (extra and 'no symbols' in run.stderr):
            raise SystemExit(f'{nm} -u {" ".join(extra)} {path} failed: {run.stderr}')
        for line in run.stdout.splitlines():
            name = line.strip().split('@')[0]
            if name and not name.endswith(':'):
                names.add(name)
    return names


def offenders(nm, files):
    found = []
    for path, program in files:
        for name in sorted(undefined_symbols(nm, path, program)):
            if FORBIDDEN.match(name):
                found.append(f'{path}: {name}')
    return found


def static_libraries(tree):
    for folder, dirs, names in os.walk(tree):
        dirs[:] = [d for d in dirs if d not in ('CMakeFiles', 'gui-artifacts', 'Testing')]
        for name in names:
            if name.endswith('.a'):
                yield os.path.join(folder, name)


def self_test(nm):
    with tempfile.TemporaryDirectory() as scratch:
        planted = os.path.join(scratch, 'planted.c')
        clean = os.path.join(scratch, 'clean.c')
        with open(planted, 'w', encoding='utf-8') as f:
            f.write('void *jsc_context_new(void); void JSGlobalContextRelease(void *);\n'
                    'void webkit_user_content_manager_register_script_message_handler(void *, const char *, const char *);\n'
                    'void webkit_web_view_evaluate_javascript(void *, const char *, long, const char *, const char *, void *, void *, void *);\n'
                    'void planted(void) { JSGlobalContextRelease(jsc_context_new());\n'
                    '  webkit_user_content_manager_register_script_message_handler(0, "x", 0);\n'
                    '  webkit_web_view_evaluate_javascript(0, "", -1, 0, 0, 0, 0, 0); }\n')
        with open(clean, 'w', encoding='utf-8') as f:
            f.write('void webkit_web_view_load_uri(void *, const char *); void webkit_uri_scheme_request_finish(void *);\n'
                    'void clean(void) { webkit_web_view_load_uri(0, ""); webkit_uri_scheme_request_finish(0); }\n')
        for source in (planted, clean):
            subprocess.run(['cc', '-c', source, '-o', source[:-2] + '.o'], check=True)
        caught = offenders(nm, [(planted[:-2] + '.o', False)])
        want = ['JSGlobalContextRelease', 'jsc_context_new', 'webkit_user_content_manager_register_script_message_handler',
                'webkit_web_view_evaluate_javascript']
        if [line.rsplit(': ', 1)[1] for line in caught] != want:
            print(f'self-test: the planted object gave {caught}, not {want}', file=sys.stderr)
            return False
        if offenders(nm, [(clean[:-2] + '.o', False)]):
            print('self-test: a clean object was caught', file=sys.stderr)
            return False
    return True


def main(argv):
    test = argv[:1] == ['--self-test']
    if test:
        argv = argv[1:]
    nm, tree, *programs = argv
    if test and not self_test(nm):
        return 1
    files = [(p, True) for p in programs] + [(a, False) for a in static_libraries(tree)]
    found = offenders(nm, files)
    for line in found:
        print(f'reaches JavaScriptCore or script messages: {line}', file=sys.stderr)
    print(f'{len(files)} files read, {len(found)} forbidden symbols')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
