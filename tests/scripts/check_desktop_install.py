#!/usr/bin/env python3
"""The window installs as a desktop application.

Installs TREE into a scratch prefix (`cmake --install`) and checks that the
program, its desktop entry and its icons land where the desktop finds them,
named by the application id the program registers (APP_ID in
app/main/gtk/window.hpp); that desktop-file-validate accepts the entry; that
the entry starts the installed program and names the icon; and that each
icon is a PNG of its folder's size (the scalable one an SVG).

usage: check_desktop_install.py SOURCE TREE SCRATCH
"""
import configparser
import os
import re
import shutil
import struct
import subprocess
import sys


def main():
    source, tree, scratch = sys.argv[1:4]
    with open(os.path.join(source, 'app/main/gtk/window.hpp'), encoding='utf-8') as f:
        app_id = re.search(r'APP_ID = "([^"]+)"', f.read()).group(1)
    shutil.rmtree(scratch, ignore_errors=True)
    installed = subprocess.run(['cmake', '--install', tree, '--prefix', scratch], capture_output=True, text=True)
    failures = []
    if installed.returncode != 0:
        print(f'cmake --install failed:\n{installed.stdout}{installed.stderr}', file=sys.stderr)
        return 1
    share = os.path.join(scratch, 'share')
    entry = os.path.join(share, 'applications', f'{app_id}.desktop')
    program = os.path.join(scratch, 'bin', 'orvisk')
    if not os.access(program, os.X_OK):
        failures.append(f'no program at {program}')
    if not os.path.isfile(entry):
        failures.append(f'no desktop entry at {entry}')
    else:
        checked = subprocess.run(['desktop-file-validate', entry], capture_output=True, text=True)
        if checked.returncode != 0 or checked.stdout.strip() or checked.stderr.strip():
            failures.append(f'desktop-file-validate: {checked.returncode} {checked.stdout}{checked.stderr}')
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(entry, encoding='utf-8')
        e = parser['Desktop Entry']
        if e.get('Exec', '').split()[:1] != [os.path.basename(program)]:
            failures.append(f'the entry starts {e.get("Exec")!r}, not the installed {os.path.basename(program)}')
        if e.get('Icon') != app_id:
            failures.append(f'the entry names the icon {e.get("Icon")!r}, not {app_id}')
        if e.get('Name') != 'Orvisk':
            failures.append(f'the entry is named {e.get("Name")!r}')
    for size in (48, 128, 256):
        icon = os.path.join(share, 'icons', 'hicolor', f'{size}x{size}', 'apps', f'{app_id}.png')
        try:
            with open(icon, 'rb') as f:
                head = f.read(24)
        except OSError as e:
            failures.append(f'no icon: {e}')
            continue
        if head[:8] != b'\x89PNG\r\n\x1a\n' or struct.unpack('>II', head[16:24]) != (size, size):
            failures.append(f'{icon} is no {size}x{size} PNG')
    svg = os.path.join(share, 'icons', 'hicolor', 'scalable', 'apps', f'{app_id}.svg')
    if not os.path.isfile(svg) or b'<svg' not in open(svg, 'rb').read(512):
        failures.append(f'no scalable icon at {svg}')
    shutil.rmtree(scratch, ignore_errors=True)
    for f in failures:
        print(f, file=sys.stderr)
    if not failures:
        print(f'installed as {app_id}: program, desktop entry (valid) and icons')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
