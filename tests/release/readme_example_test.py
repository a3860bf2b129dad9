#!/usr/bin/env python3
"""Builds the README's host example against a copy of include/ alone and runs it on a sample.

    readme_example_test.py --readme README.md --include DIR --cxx COMPILER --module MODULE
                           --fixture MAKE_FIXTURE --work DIR [--cxx-flags FLAGS]
                           [--runner EMULATOR]

The example is the ```cpp block after the "host-example" marker; its output must be the
```console block after the "host-example-output" marker, line for line, and metaflac must
read the title that it wrote. With --runner (scripts/wine-run) the compiler is mingw's and
the example runs under wine.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys

# The sibling modules are imported from the source tree, which must stay as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_support import Checks, Runner, fresh_folder  # noqa: E402
from tessary_testkit import found_program, run_limited  # noqa: E402
from readme_blocks import marked_block  # noqa: E402

PUBLIC_HEADERS = ("tessary_plugin.h", "tessary_values.h", "tessary_com.h")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("--readme", "--include", "--cxx", "--module", "--fixture", "--work"):
        parser.add_argument(name, required=True)
    parser.add_argument("--cxx-flags", default="", help="the build's compile and link flags")
    parser.add_argument("--runner")
    options = parser.parse_args()
    work = fresh_folder(os.path.abspath(options.work))
    runner = Runner(found_program(options.runner) if options.runner else None)
    windows = bool(options.runner)
    checks = Checks()

    with open(options.readme, encoding="utf-8") as readme:
        text = readme.read()
    source = marked_block(text, "<!-- host-example:", "cpp")
    shown = marked_block(text, "<!-- host-example-output", "console").splitlines()
    checks.check("the README shows the command and its output",
                 len(shown) > 1 and shown[0].startswith("$ "), "\n".join(shown))

    # Only the public headers, copied: nothing else of the tree is within the compiler's reach.
    include = os.path.join(work, "include")
    os.makedirs(include)
    for name in PUBLIC_HEADERS:
        shutil.copy(os.path.join(options.include, name), include)
    example = os.path.join(work, "host_example.cpp")
    with open(example, "w", encoding="utf-8") as out:
        out.write(source)
    program = os.path.join(work, "host_example.exe" if windows else "host_example")
    flags = ["-municode", "-static"] if windows else ["-ldl"]
    command = ([options.cxx] + shlex.split(options.cxx_flags) +
               ["-std=c++17", "-Wall", "-Wextra", "-Werror", "-I", include, example, "-o", program]
               + flags)
    result = run_limited(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if not checks.ran("the example compiles with only the public headers, without warnings "
                      "(%s)" % os.path.basename(options.cxx), result):
        return checks.finish()

    sample = runner.make_sample(options.fixture, os.path.join(work, "sample.flac"))
    result = runner.run(program, runner.outside(options.module), "sample.flac", cwd=work)
    checks.ran("the example runs on a sample file", result)
    checks.equal("its output is the README's", result.stdout.splitlines(), shown[1:])
    title = re.search(r'TESSARY_UTF16\("([^"]*)"\)', source)
    checks.metaflac_reads("metaflac reads the title it wrote", sample, "TITLE",
                          [title.group(1) if title else "(no TESSARY_UTF16 title in the example)"])
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
