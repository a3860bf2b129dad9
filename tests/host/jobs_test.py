#!/usr/bin/env python3
"""End-to-end tests of tessary-tag working on many files at a time: --jobs N gives what
--jobs 1 gives, in the order of the files; Ctrl-C finishes the files in hand and stops with
the counts so far; the progress bar keeps the end of the name on a narrow terminal.

    jobs_test.py --bin DIR [--runner EMULATOR] [--jobs N] [unittest arguments]

The arguments are those of host_tests.py, whose fixtures and runner these tests share.
"""

import json
import os
import pty
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_tests  # noqa: E402
import tessary_testkit as testkit  # noqa: E402
from host_tests import HostTestCase  # noqa: E402
from tessary_testkit import png_bytes  # noqa: E402

# Workers for the runs set against --jobs 1: more than the machine may have cores, so that
# files finish out of order.
MANY_JOBS = "7"


def native(path):
    """A relative path as the program prints it."""
    return testkit.relative_path(path, host_tests.RUNNER)


class JobsTestCase(HostTestCase):

    def make_library(self, root):
        """A folder of files that each take another way through a run; the paths in list
        order (the walk sorts them)."""
        made = []

        def sample(name, comments=None):
            path = os.path.join(root, name)
            made.append(path)
            if comments is None:
                return self.sample(path)
            return self.sample_with_comments(path, comments)

        def write(name, data):
            path = os.path.join(root, name)
            os.makedirs(os.path.join(self.dir, os.path.dirname(path)), exist_ok=True)
            made.append(path)
            return self.write(path, data)

        sample("a/01 tagged.flac", ["TITLE=Eins", "ARTIST=Erste", "TRACKNUMBER=1"])
        covered = sample("a/02 cover.flac")  # a front cover of 256x256 pixels
        self.ok("cover", covered, "--import", self.write("cover.png", png_bytes(256, 256)))
        sample("a/03 repeats.flac", ["ARTIST=First", "artist=Second", "MOOD=ruhig"])
        write("b/empty.flac", b"")  # no bytes at all: fails
        write("b/text.flac", b"plain text, no marker\n")  # not FLAC: fails
        write("b/torn.flac", self.read(covered)[:200])  # cut inside its metadata: fails
        sample("c/\u00fcnic\u00f6de \u2603.flac", ["TITLE=Schneemann \u2603"])
        for i in range(24):  # plain copies, enough for every worker
            sample("d/%02d plain.flac" % i)
        # A broken link: skipped, and reported before the files (wine lists no broken link).
        if not host_tests.RUNNER:
            os.symlink("nowhere.flac", os.path.join(self.dir, root, "b", "broken.flac"))
        return sorted(made)

    def run_both(self, args, prepare=None):
        """Runs the command with --jobs 1 and with many jobs, each on its own copy of the
        library (made by `prepare`, in the same place for both); returns both results with
        the files as each run left them."""
        outcomes = []
        for jobs in ("1", MANY_JOBS):
            shutil.rmtree(os.path.join(self.dir, "lib"), True)
            if prepare:
                prepare()
            else:
                self.make_library("lib")
            result = self.run_tag("--jobs", jobs, *args)
            outcomes.append((result.returncode, result.stdout, result.stderr,
                             self.snapshot()))
        return outcomes


class SameResultsTests(JobsTestCase):

    COMMANDS = [
        # what it shows, the arguments after --jobs N
        ("show", ["show", "lib"]),
        ("show as JSON", ["show", "--json", "lib"]),
        ("get", ["get", "lib/a/01 tagged.flac", "ARTIST"]),
        ("set", ["set", "lib", "TITLE=Neu", "RATING=4"]),
        ("set as JSON", ["set", "--json", "lib", "ARTIST=Jemand"]),
        ("remove", ["remove", "lib", "MOOD", "ARTIST"]),
        ("cover cleared", ["cover", "lib", "--clear"]),
        ("export", ["export", "lib"]),
        ("export as JSON", ["export", "--json", "lib"]),
        ("dry run", ["set", "--dry-run", "lib", "TITLE=Probe", "TRACKNUMBER=9"]),
        ("dry run as JSON", ["remove", "--dry-run", "--json", "lib", "TITLE"]),
    ]

    def test_many_jobs_give_what_one_gives(self):
        for what, args in self.COMMANDS:
            with self.subTest(command=what):
                one, many = self.run_both(args)
                self.assertEqual(one[:3], many[:3])
                self.assertEqual(one[3], many[3], "the files differ after the runs")
                # A folder with files that fail and a broken link: never a clean exit.
                self.assertEqual(one[0], 0 if what == "get" else 1, one[2])

    def test_output_follows_the_order_of_the_files(self):
        listed = [native(path) for path in self.make_library("lib")]
        shown = [json.loads(line) for line in
                 self.run_tag("--jobs", MANY_JOBS, "show", "--json", "lib").stdout.splitlines()]
        skipped = 0 if host_tests.RUNNER else 1
        self.assertEqual([entry["outcome"] for entry in shown[:skipped]], ["skipped"] * skipped)
        self.assertEqual([entry["file"] for entry in shown[skipped:]], listed)
        outcomes = {entry["file"]: entry["outcome"] for entry in shown}
        for failed in ("lib/b/empty.flac", "lib/b/text.flac", "lib/b/torn.flac"):
            self.assertEqual(outcomes[native(failed)], "failed", failed)
        # The messages on standard error come in the same order.
        errors = self.run_tag("--jobs", MANY_JOBS, "show", "lib").stderr.splitlines()
        named = ["lib/b/empty.flac", "lib/b/text.flac", "lib/b/torn.flac"]
        if not host_tests.RUNNER:
            named.insert(0, "lib/b/broken.flac")
        self.assertEqual([line.split(": ")[1] for line in errors], [native(n) for n in named])

    def test_text_blocks_stay_whole_and_apart(self):
        listed = self.make_library("lib")
        # Each operand as given, then the names found under it.
        separator = "\\" if host_tests.RUNNER else "/"
        wanted = [path[:5] + separator + path[6:] for path in listed
                  if path.startswith(("lib/a/", "lib/d/"))]
        text = self.run_tag("--jobs", MANY_JOBS, "show", "lib/a", "lib/d").stdout
        blocks = text.split("\n\n")
        self.assertEqual([block.split("\n")[0] for block in blocks], wanted)
        for block in blocks:
            self.assertRegex(block, r"\A[^\n]+(\n  [A-Za-z_]+ +[^\n]+)+\n?\Z")

    def test_a_job_count_that_cannot_be_used_is_refused(self):
        name = self.sample("a.flac")
        before = self.snapshot()
        for given in ("0", "-1", "x", "257", ""):
            with self.subTest(jobs=given):
                result = self.run_tag("set", name, "TITLE=nie", "--jobs=" + given)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertIn("option --jobs takes a whole number from 1 to 256", result.stderr)
        self.assertEqual(self.snapshot(), before)
        self.ok("--jobs", "256", "set", name, "TITLE=ja")
        self.assertEqual(self.ok("--jobs=256", "get", name, "TITLE"), "ja\n")


class InterruptTests(JobsTestCase):
    """Ctrl-C as a terminal sends it: SIGINT, here to the program alone, once part of its
    output has come."""

    FILES = 800

    def start(self, *args):
        command = host_tests.tag_command(*args)
        # Under wine the program is run straight, so that the signal reaches it and not the
        # filters of its output.
        env = dict(self.env, TESSARY_WINE_RAW="1")
        return subprocess.Popen(command, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def interrupt_after_output(self, process):
        """Sends SIGINT once the first output arrives; everything the program wrote, with its
        exit status."""
        first = os.read(process.stdout.fileno(), 1 << 16)
        self.assertTrue(first, "the program ended before any output")
        process.send_signal(signal.SIGINT)
        rest, errors = process.communicate(timeout=testkit.PROCESS_LIMIT_SECONDS)
        clean = lambda data: data.decode("utf-8").replace("\r\n", "\n")
        return process.returncode, clean(first + rest), clean(errors)

    def library(self):
        """Small files with a long title each, so that the output fills a pipe long before
        the run ends: the program then waits for the test to read, and the interrupt comes
        mid-batch however fast the machine."""
        base = testkit.flac_of_frames(os.path.join(self.dir, "short.flac"),
                                      testkit.tone_frames(1, 8000), 8000)
        if shutil.which("metaflac") is None:
            self.skipTest("metaflac is not installed; the files cannot be checked")
        self.metaflac("--set-tag=TITLE=" + "Ein recht langer Titel " * 8, base)
        names = ["lib/%03d.flac" % i for i in range(self.FILES)]
        os.makedirs(os.path.join(self.dir, "lib"))
        for name in names:
            shutil.copyfile(base, os.path.join(self.dir, name))
        os.remove(base)
        return names

    def test_an_edit_stops_between_files(self):
        names = self.library()
        original = self.read(names[0])
        status, out, errors = self.interrupt_after_output(self.start(
            "--jobs", "3", "set", "--json", "lib", "TITLE=Neu", "ARTIST=Wer"))
        self.assertEqual(status, 130, errors)
        done = [json.loads(line) for line in out.splitlines()]
        self.assertTrue(0 < len(done) < self.FILES, "%d files done" % len(done))
        self.assertEqual([entry["file"] for entry in done],
                         [native(name) for name in names[:len(done)]])
        self.assertEqual({entry["outcome"] for entry in done}, {"changed"})
        self.assertEqual(errors, "tessary-tag: interrupted: %d of %d files done; the other %d "
                         "were not opened\n" % (len(done), self.FILES, self.FILES - len(done)))
        # Every file is whole: changed as asked or untouched, and just the first ones changed.
        for index, name in enumerate(names):
            comments = self.comments(name)
            if index < len(done):
                self.assertEqual(comments, ["TITLE=Neu", "ARTIST=Wer"], name)
            else:
                self.assertEqual(self.read(name), original, name)
        for name in (names[0], names[len(done) - 1]):
            self.assert_audio_intact(name)

    def test_a_listing_stops_with_the_counts_so_far(self):
        self.library()
        status, out, errors = self.interrupt_after_output(self.start(
            "--jobs", "2", "show", "lib"))
        self.assertEqual(status, 130, errors)
        blocks = out.rstrip("\n").split("\n\n")
        shown = len(blocks) - 1
        self.assertTrue(0 < shown < self.FILES, "%d files shown" % shown)
        # The counts stand apart from the last file's block.
        self.assertEqual(blocks[-1], "%d read, 0 failed, 0 skipped" % shown)
        self.assertIn("interrupted: %d of %d files done" % (shown, self.FILES), errors)

    def test_the_bar_is_gone_before_the_counts(self):
        if host_tests.RUNNER:
            self.skipTest("a pseudo-terminal is no console for a program under wine")
        self.library()
        primary, secondary = pty.openpty()
        env = dict(self.env, TESSARY_TAG_PROGRESS_DELAY_MS="0")
        process = subprocess.Popen(
            [host_tests.program_path(), "--jobs", "2", "set", "--json", "lib", "TITLE=Balken"],
            cwd=self.dir, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=secondary)
        os.close(secondary)
        self.assertTrue(os.read(process.stdout.fileno(), 1 << 16))
        process.send_signal(signal.SIGINT)
        process.communicate(timeout=testkit.PROCESS_LIMIT_SECONDS)
        shown = testkit.read_to_end(primary)
        os.close(primary)
        self.assertEqual(process.returncode, 130)
        # The terminal turns each line break into a carriage return and a line break.
        shown = shown.decode("utf-8").replace("\r\n", "\n")
        self.assertIn("] ", shown, "no bar was drawn")
        # The last bar is blanked out, and the notice is the last thing on the terminal.
        before, notice = shown.rsplit("\r", 1)
        self.assertRegex(notice, r"\Atessary-tag: interrupted: \d+ of 800 files done; the other "
                         r"\d+ were not opened\n\Z")
        self.assertRegex(before, r"\r *\Z")

    def test_a_second_interrupt_ends_the_program_at_once(self):
        if host_tests.RUNNER:
            self.skipTest("wine ends a console program on Ctrl-C in its own way")
        self.library()
        process = self.start("--jobs", "1", "show", "lib")
        os.read(process.stdout.fileno(), 1 << 16)
        process.send_signal(signal.SIGINT)
        process.send_signal(signal.SIGINT)
        process.communicate(timeout=testkit.PROCESS_LIMIT_SECONDS)
        # Killed by the signal, or ended by the first as it was being handled.
        self.assertIn(process.returncode, (-signal.SIGINT, 130))


class NarrowBarTests(JobsTestCase):

    def test_the_name_keeps_its_readable_end(self):
        if host_tests.RUNNER:
            self.skipTest("a pseudo-terminal is no console for a program under wine")
        names = ["Sammlung/K\u00fcnstler/Album/%02d Ein langer Titel.flac" % i for i in range(6)]
        for name in names:
            self.sample(name)
        for columns in (30, 40, 50):
            with self.subTest(columns=columns):
                result, shown = self.run_with_stderr_on_terminal(
                    "--jobs", "2", "set", "Sammlung", "TITLE=%d" % columns, columns=columns)
                self.assertEqual(result.returncode, 0, shown)
                drawn = [part.rstrip() for part in shown.split("\r") if part.strip()]
                self.assertTrue(drawn, "no bar was drawn")
                for part in drawn:
                    self.assertLessEqual(len(part), columns - 1, part)
                    self.assertTrue(part.startswith("["), part)
                    # The file's own name, whole at 40 columns and more.
                    tail = "Ein langer Titel.flac" if columns >= 40 else "Titel.flac"
                    self.assertTrue(part.endswith(tail), part)


if __name__ == "__main__":
    host_tests.main()
