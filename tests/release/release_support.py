"""What the release tests share: sample FLAC files from the fixture maker, a second opinion
from metaflac, and a check list that names each failing check and ends with "N passed, N
failed". Running programs under wine and the process limit come from
tests/support/tessary_testkit.py."""

import os
import shutil
import subprocess
import sys

# tests/support holds what every Python test shares; the tests that import this module use
# it too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tessary_testkit  # noqa: E402

# ctest's SKIP_RETURN_CODE for these tests.
SKIPPED = 77


class Runner(tessary_testkit.Runner):
    """Runs programs of one build: directly, or through an emulator such as scripts/wine-run,
    which also decides how paths are written."""

    def make_sample(self, fixture_maker, path):
        """A FLAC file from the fixture maker: one second of real audio, TITLE, ALBUM and
        ARTIST comments and 16 KiB of padding."""
        result = self.run(fixture_maker, "in-place", self.outside(path))
        if result.returncode != 0 or not os.path.isfile(path):
            raise RuntimeError("make_fixture failed (%d): %s" % (result.returncode,
                                                                 result.stderr.strip()))
        return path


def metaflac_tag(path, name):
    """The values of one tag as metaflac reads them, or None when metaflac is missing."""
    if shutil.which("metaflac") is None:
        return None
    result = tessary_testkit.run_limited(["metaflac", "--show-tag=" + name, path],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         encoding="utf-8", check=True)
    return [line.split("=", 1)[1] for line in result.stdout.splitlines()]


def exit_with_checks(main, error):
    """Exits with what main() returns; `error`, raised when a document the checks follow is
    not as they expect, counts as one failed check."""
    try:
        sys.exit(main())
    except error as problem:
        print("FAILED: %s\n0 passed, 1 failed" % problem)
        sys.exit(1)


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


class Checks:
    """Named checks: each prints "ok: NAME" or "FAILED: NAME" with the reason; skips print
    "skipped: NAME (reason)". finish() prints the totals and gives the exit status."""

    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
            print("ok: " + name)
        else:
            self.failed += 1
            print("FAILED: " + name + ("\n  " + detail.replace("\n", "\n  ") if detail else ""))
        sys.stdout.flush()
        return condition

    def equal(self, name, actual, expected):
        return self.check(name, actual == expected,
                          "expected: %r\nactual:   %r" % (expected, actual))

    def skip(self, name, reason):
        self.skipped += 1
        print("skipped: %s (%s)" % (name, reason))

    def metaflac_reads(self, name, path, tag, expected):
        """Checks the values of one tag as metaflac reads them; skipped without metaflac."""
        values = metaflac_tag(path, tag)
        if values is None:
            return self.skip(name, "metaflac is not installed")
        return self.equal(name, values, expected)

    def ran(self, name, result, expected_status=0):
        """Checks a finished process's exit status; its output goes into the report."""
        return self.check(name, result.returncode == expected_status,
                          "exit status %d, expected %d\nstdout: %s\nstderr: %s" %
                          (result.returncode, expected_status, result.stdout.strip(),
                           result.stderr.strip()))

    def finish(self):
        line = "%d passed, %d failed" % (self.passed, self.failed)
        if self.skipped:
            line += ", %d skipped" % self.skipped
        print(line)
        return 0 if self.failed == 0 else 1
