#!/usr/bin/env python3
"""The layers hold: a source file of each folder, compiled with the very flags its library
gets (from the build's compile_commands.json), can include the headers of the layers below
it and cannot include those above or beside it. Outside tagfile/ no product folder names
the FLAC library at all.

    layering_test.py --source DIR --compile-commands FILE
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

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
        run = subprocess.run(line, cwd=directory, capture_output=True, text=True)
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

    def test_only_tagfile_names_the_flac_library(self):
        pattern = re.compile(r'#\s*include\s*[<"]FLAC')
        for folder in FLAC_FREE:
            for name in sorted(os.listdir(os.path.join(SOURCE, folder))):
                path = os.path.join(SOURCE, folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                with self.subTest(file="%s/%s" % (folder, name)):
                    self.assertIsNone(pattern.search(text))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--compile-commands", required=True)
    options, rest = parser.parse_known_args()
    SOURCE = os.path.abspath(options.source)
    with open(options.compile_commands) as f:
        COMMANDS = json.load(f)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
