#!/usr/bin/env python3
"""The layers hold: a source file of each folder, compiled with the very flags its library
gets (from the build's compile_commands.json), can include the headers of the layers below
it and cannot include those above or beside it. No source file anywhere in the tree reaches
out of its folder with a relative include ("../plugin/live_objects.h" from tags/ resolves
beside the file and compiles, whatever the include path says), nor names an absolute path.
Outside tagfile/ no product folder names the FLAC library at all.

    layering_test.py --source DIR --compile-commands FILE
"""

import argparse
import json
import os
import posixpath
import re
import shlex
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from tessary_testkit import run_limited  # noqa: E402

SOURCE = None
COMMANDS = None

# folder, headers it may include, headers it must not be able to include
LAYERS = [
    ("core", ["tessary_values.h"], ["platform/files.h", "tags/comment_store.h"]),
    ("platform", ["core/unicode.h"], ["tags/comment_store.h", "cover/cover_bytes.h"]),
    ("tags", ["core/tag_table.h"], ["tagfile/tag_file.h", "cover/cover_bytes.h",
                                    "platform/files.h"]),
    ("cover", ["core/image_sniff.h"], ["tagfile/tag_file.h", "tags/edit_record.h"]),
    ("tagfile", ["tags/edit_record.h", "cover/cover_bytes.h", "platform/file_system.h"],
     ["plugin/tag_plugin_object.h", "module/module_state.h"]),
    ("plugin", ["tagfile/tag_file.h"], ["module/module_state.h", "registrar/zqintrfu.h"]),
    ("module", ["plugin/boundary.h", "registrar/zqintrfu.h"], ["host/commands.h"]),
    ("registrar", ["platform/files.h", "core/registry_row.h"],
     ["plugin/boundary.h", "tagfile/tag_file.h", "module/module_state.h"]),
    ("host", ["platform/files.h", "core/image_sniff.h"],
     ["tagfile/tag_file.h", "tags/comment_store.h", "plugin/boundary.h", "cover/cover_bytes.h"]),
]

FLAC_FREE = ["core", "platform", "tags", "cover", "plugin", "module", "registrar", "host"]

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".rc", ".rc.in")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">\n]*)[">]', re.MULTILINE)


def escaping_includes(text):
    """The include paths in `text` that leave the folder they are looked up from: ones whose
    ".." climbs above it, and absolute ones. "sub/../x.h" stays inside and passes."""
    found = []
    for match in INCLUDE.finditer(text):
        path = match.group(2).replace("\\", "/")
        normal = posixpath.normpath(path)
        if path.startswith("/") or normal == ".." or normal.startswith("../") or \
                re.match(r"^[A-Za-z]:", path):
            found.append(path)
    return found


def source_files():
    """Every C, C++ and resource source of the tree, build folders and hidden ones left out."""
    for folder, folders, names in os.walk(SOURCE):
        folders[:] = sorted(f for f in folders if not f.startswith(".") and
                            not (folder == SOURCE and f == "build"))
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def command_for(folder):
    """The compile command of one of the folder's own sources, as a list of arguments."""
    prefix = os.path.join(SOURCE, folder) + os.sep
    for entry in COMMANDS:
        if entry["file"].startswith(prefix):
            return entry["directory"], shlex.split(entry["command"]), entry["file"]
    raise AssertionError("no compile command for a file in %s/" % folder)


def compiles(folder, header):
    directory, arguments, source = command_for(folder)
    with tempfile.TemporaryDirectory() as scratch:
        probe = os.path.join(scratch, "probe.cpp")
        with open(probe, "w") as f:
            f.write('#include "%s"\n' % header)
        line = [probe if a == source else a for a in arguments]
        # Only the preprocessor and the parser are wanted; no object file is written.
        if "-o" in line:
            at = line.index("-o")
            del line[at:at + 2]
        line.append("-fsyntax-only")
        run = run_limited(line, cwd=directory, capture_output=True, text=True)
    return run.returncode == 0, run.stderr


class LayeringTest(unittest.TestCase):

    def test_each_layer_sees_below_and_nothing_above(self):
        for folder, allowed, forbidden in LAYERS:
            for header in allowed:
                with self.subTest(folder=folder, may_include=header):
                    ok, said = compiles(folder, header)
                    self.assertTrue(ok, said)
            for header in forbidden:
                with self.subTest(folder=folder, must_not_include=header):
                    ok, said = compiles(folder, header)
                    self.assertFalse(ok, "%s/ can include %s" % (folder, header))
                    self.assertIn(header, said)

    def test_no_include_climbs_out_of_its_folder(self):
        checked = 0
        for path in source_files():
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            checked += 1
            with self.subTest(file=os.path.relpath(path, SOURCE)):
                self.assertEqual(escaping_includes(text), [],
                                 "an include that reaches out of the file's folder")
        self.assertGreater(checked, 50, "the walk found almost no sources under %s" % SOURCE)

    def test_only_tagfile_names_the_flac_library(self):
        pattern = re.compile(r'#\s*include\s*[<"]FLAC')
        for folder in FLAC_FREE:
            for name in sorted(os.listdir(os.path.join(SOURCE, folder))):
                path = os.path.join(SOURCE, folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                with self.subTest(file="%s/%s" % (folder, name)):
                    self.assertIsNone(pattern.search(text))


class EscapingIncludeCheck(unittest.TestCase):
    """The check of relative includes itself, on lines written for it."""

    CASES = [
        # line, the paths it must report
        ('#include "../plugin/live_objects.h"', ["../plugin/live_objects.h"]),
        ('  #  include <../../include/tessary_values.h>', ["../../include/tessary_values.h"]),
        ('#include "tags/../../plugin/boundary.h"', ["tags/../../plugin/boundary.h"]),
        ('#include "..\\plugin\\boundary.h"', ["../plugin/boundary.h"]),
        ('#include ".."', [".."]),
        ('#include "/usr/include/FLAC++/metadata.h"', ["/usr/include/FLAC++/metadata.h"]),
        ('#include "C:/mingw/include/windows.h"', ["C:/mingw/include/windows.h"]),
        ('#include "tags/comment_store.h"', []),
        ('#include "sub/../comment_store.h"', []),
        ('#include "./comment_store.h"', []),
        ('#include <FLAC++/metadata.h>', []),
        ('#include "..name.h"', []),
        ('// #include "../plugin/live_objects.h"', []),
        ('#include "core/a.h"\n#include "../b.h"\n#include "../../c.h"', ["../b.h", "../../c.h"]),
    ]

    def test_reports_exactly_the_includes_that_leave_the_folder(self):
        for text, expected in self.CASES:
            with self.subTest(text=text):
                self.assertEqual(escaping_includes(text), expected)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--compile-commands", required=True)
    options, rest = parser.parse_known_args()
    SOURCE = os.path.abspath(options.source)
    with open(options.compile_commands) as f:
        COMMANDS = json.load(f)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
