"""What the kill test and the concurrency test share: the built programs run directly or
under wine, and the flac tools as a second opinion. The FLAC layout, paths under wine and the
process limit come from tests/support/tessary_testkit.py."""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import unittest

# tests/support holds what every Python test shares; the tests that import this module use
# it too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tessary_testkit import (PROCESS_LIMIT_SECONDS, Runner, built_file, found_program,  # noqa: E402
                             usable_cores)


class Programs(Runner):
    """The harness, the fixture maker and the plug-in module in one build folder, run
    directly or through a runner such as scripts/wine-run."""

    def __init__(self, bin_dir, runner=None):
        super().__init__(runner)
        self.bin_dir = os.path.abspath(bin_dir)
        self.runner = runner
        self.harness = built_file(self.bin_dir, ("commit_harness.exe", "commit_harness"),
                                  "the commit harness")
        self.fixture_maker = built_file(self.bin_dir, ("make_fixture.exe", "make_fixture"),
                                        "the fixture maker")
        self.module = built_file(self.bin_dir, ("tessary.dll", "libtessary.so"),
                                 "the plug-in module")

    def harness_command(self, flac_path, *args):
        return self.command(self.harness, self.outside(self.module), self.outside(flac_path),
                            *args)

    def make_fixture(self, kind, path, *args):
        run = subprocess.run(self.command(self.fixture_maker, kind, self.outside(path), *args),
                             capture_output=True, text=True, timeout=PROCESS_LIMIT_SECONDS)
        if run.returncode != 0 or not os.path.exists(path):
            raise RuntimeError("make_fixture %s failed (%d): %s" %
                               (kind, run.returncode, run.stderr.strip()))

    def dump(self, flac_path):
        """The harness's --dump in a new process: (exit status, the lines it printed)."""
        run = subprocess.run(self.harness_command(flac_path, "--dump"), capture_output=True,
                             text=True, timeout=PROCESS_LIMIT_SECONDS)
        return run.returncode, run.stdout


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read_bytes(path):
    with open(path, "rb") as stream:
        return stream.read()


def tool(name):
    """The path of a flac tool; the tests need it as a second opinion."""
    path = shutil.which(name)
    if not path:
        raise RuntimeError("%s is not installed (scripts/install-deps.sh installs it)" % name)
    return path


def flac_test_passes(path):
    run = subprocess.run([tool("flac"), "--test", "--silent", path], capture_output=True,
                         timeout=PROCESS_LIMIT_SECONDS)
    return run.returncode == 0


def metaflac_lists(path):
    run = subprocess.run([tool("metaflac"), "--list", path], capture_output=True,
                         timeout=PROCESS_LIMIT_SECONDS)
    return run.returncode == 0


def jobs(default_cap):
    """Parallel trials: TESSARY_ROBUSTNESS_JOBS, else the cores up to a cap."""
    value = os.environ.get("TESSARY_ROBUSTNESS_JOBS")
    if value:
        return max(1, int(value))
    return max(1, min(default_cap, usable_cores() - 1))


def environment_count(name, default):
    value = os.environ.get(name)
    return int(value) if value else default


def main(doc, summaries, script):
    """Parses --bin and --runner, puts the programs into the calling script's PROGRAMS (from
    its globals(), `script`), runs its tests and prints its summary lines after them."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="folder of the built programs")
    parser.add_argument("--runner", help="program that runs them, such as scripts/wine-run")
    options, rest = parser.parse_known_args()
    runner = found_program(options.runner) if options.runner else None
    script["PROGRAMS"] = Programs(options.bin, runner)
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False,
                           verbosity=2).result
    for line in summaries:
        print(line)
    sys.stdout.flush()
    sys.exit(0 if result.wasSuccessful() else 1)
