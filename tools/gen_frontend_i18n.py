#!/usr/bin/env python3
"""Builds the page's catalog tables module from the front-end catalog.

frontend/core/i18n/ holds the page's own catalog in the back end's form: one
<family>.tsv per family (key<TAB>English<TAB>Russian, the same escapes and
rules as app/i18n/catalog/, read by the same code), keys.txt (every key in
catalog order) and composed.js (the messages that are functions of their
arguments, a module of its own). The output, core/i18n/tables.js, is a data
module: the key list (I18N_KEYS) and the text tables (I18N_TEXTS), which the
engine (core/i18n.js) imports beside the composed messages.

A key that is in no table and not composed, a table key missing from
keys.txt, or a key given twice stops the build with a message naming it; the
rules inside each text (placeholders, plural forms) are the lint's
(tests/frontend/catalog.test.js).
"""
import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_catalog import CatalogError, read_table, write_if_changed  # noqa: E402

LANGS = ("en", "ru")


def composed_keys(source):
    """The keys the composed messages define, per language block."""
    keys = {}
    for lang in LANGS:
        block = re.search(r"^const " + lang + r" = \{\n(.*?)\n\};$", source, re.S | re.M)
        if not block:
            raise CatalogError(f"composed.js: no `const {lang} = {{...}};` block")
        keys[lang] = re.findall(r"^  '([^']+)':", block.group(1), re.M)
    return keys


def build(src_dir):
    with open(os.path.join(src_dir, "keys.txt"), encoding="utf-8") as f:
        order = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    if len(set(order)) != len(order):
        raise CatalogError("keys.txt: a key is listed twice")
    listed = set(order)

    texts = {lang: {} for lang in LANGS}
    for name in sorted(os.listdir(src_dir)):
        if not name.endswith(".tsv"):
            continue
        for key, en, ru in read_table(os.path.join(src_dir, name)):
            if key not in listed:
                raise CatalogError(f"{name}: key '{key}' is not in keys.txt")
            if key in texts["en"]:
                raise CatalogError(f"{name}: key '{key}' is defined twice")
            texts["en"][key] = en
            texts["ru"][key] = ru

    with open(os.path.join(src_dir, "composed.js"), encoding="utf-8") as f:
        composed = f.read()
    for lang, keys in composed_keys(composed).items():
        for key in keys:
            if key not in listed:
                raise CatalogError(f"composed.js ({lang}): key '{key}' is not in keys.txt")
            if key in texts[lang]:
                raise CatalogError(f"composed.js ({lang}): key '{key}' is also a text in a table")
            texts[lang][key] = None
    for lang in LANGS:
        missing = [k for k in order if k not in texts[lang]]
        if missing:
            raise CatalogError(f"no {lang} message for: {', '.join(missing)}")

    tables = {lang: {k: texts[lang][k] for k in order if texts[lang][k] is not None} for lang in LANGS}
    # Each table is JSON text read by JSON.parse, not an object literal: the
    # page runs this module at every start, and the web view parses JSON text
    # of this size several times faster than it runs the same literal.
    def parsed(value):
        return "JSON.parse(" + json.dumps(json.dumps(value, ensure_ascii=False), ensure_ascii=False) + ")"

    out = [
        "// Generated from frontend/core/i18n/ by tools/gen_frontend_i18n.py; edit the sources there.\n",
        "export const I18N_KEYS = " + parsed(order) + ";\n",
        "export const I18N_TEXTS = " + parsed(tables) + ";\n",
    ]
    return "".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", required=True, help="the frontend/core/i18n folder")
    parser.add_argument("--out", required=True, help="the tables module to write (core/i18n/tables.js)")
    args = parser.parse_args()
    try:
        text = build(args.src)
    except CatalogError as e:
        print(f"gen_frontend_i18n: {e}", file=sys.stderr)
        return 1
    write_if_changed(args.out, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
