#!/usr/bin/env python3
"""Power-cut tests of the commit, through the module's exports: commit_harness commits to a
FLAC file under strace, every call that changes a file is replayed onto a copy of the folder
as it stood, and at each point of the run the folder is built as a power cut there may leave
it (crash_states.py gives the model: what was not synced may be lost, cut at a 4 KiB boundary
or land out of order, creates and unlinks included). Each such folder is opened in a new
process (commit_harness --dump), which finishes or drops whatever journal stands; the file
must then be the old file or the new one byte for byte, with the tags to match, and nothing
but the file may be left in the folder.

    power_cut_test.py --bin DIR [unittest arguments]

Paths: an in-place write (a title that fits the padding), a rewrite (a title that outgrows a
file without padding), a cover rewrite (a cover larger than the padding), and a recovery cut
short (the open that finds a complete journal beside a torn file, itself recorded and cut).

Environment: TESSARY_POWER_CUT_CUTS the most 4 KiB cuts per write and crash point (64);
TESSARY_POWER_CUT_EACH the most prefixes, suffixes, single losses per crash point (12);
TESSARY_POWER_CUT_KEEP a folder to keep the states that failed in; TESSARY_ROBUSTNESS_JOBS.
"""

import argparse
import os
import random
import shutil
import struct
import sys
import tempfile
import threading
import time
import unittest
import zlib
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import robustness_support as support  # noqa: E402
import crash_states  # noqa: E402
import tessary_testkit as testkit  # noqa: E402

PROGRAMS = None
SUMMARIES = []

FILE_NAME = "track.flac"
SHORT_TITLE = "a new title"
LONG_TITLE = "a new title, longer than the old one"
# The rewrite fixture's audio: a few hundred KiB, so that each write has tens of 4 KiB cuts.
REWRITE_BYTES = 200 * 1024
# A cover larger than the in-place fixture's 16 KiB of padding, so that it forces a rewrite.
COVER_SIDE = (96, 80)
FAILURES_SHOWN = 8
# How many torn states of a commit have their recovery recorded and cut, spread from the one
# with the fewest pages of the file changed to the one with the most.
RECOVERY_BASES = 3


def cover_png(path):
    """A PNG of noise, which compresses to no less than its pixels."""
    width, height = COVER_SIDE
    noise = random.Random(16)
    rows = b"".join(b"\0" + bytes(noise.getrandbits(8) for _ in range(width * 3))
                    for _ in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as stream:
        stream.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                     chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def skip_without_tracing(test):
    if not crash_states.strace_program():
        test.skipTest("strace is not installed (scripts/install-deps.sh installs it);"
                      " no power-cut state was built")
    run = testkit.run_limited([crash_states.strace_program(), "-qq", "-o", os.devnull,
                               "true"], capture_output=True, text=True)
    if run.returncode != 0:
        test.skipTest("strace cannot trace here (%s); no power-cut state was built" %
                      run.stderr.strip())


class Outcome:
    """The old or the new file, as bytes and as the plug-in reads its tags."""

    def __init__(self, data, dump):
        self.data = data
        self.hash = support.sha256(data)
        self.dump = dump


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.built = 0
        self.opened = 0
        self.old = 0
        self.new = 0
        self.damaged = 0
        self.stray = 0
        self.torn_with_journal = 0
        self.failures = []

    def line(self, name, seconds, points):
        return ("power cut, %s: %d states built, %d opened, %d old, %d new, %d damaged,"
                " %d stray journals (%d crash points; %d states held a torn file beside a"
                " journal; %.1f s)" % (name, self.built, self.opened, self.old, self.new,
                                       self.damaged, self.stray, points,
                                       self.torn_with_journal, seconds))


class Lane:
    """A folder of its own with the file in it, for one worker. A journal is bound to the very
    file it was made for, so each lane records its own run and writes each crash state over
    its own file, inode kept."""

    def __init__(self, root, number, folder=None):
        self.folder = folder or os.path.join(root, "lane-%02d" % number)
        os.makedirs(self.folder, exist_ok=True)
        self.path = os.path.join(self.folder, FILE_NAME)
        self.replay = None

    def record(self, test, command, snapshot, string_limit, log_name):
        """Runs `command` on the lane's file under strace and replays its calls onto
        `snapshot`, which the folder holds now. Checks the replay against what the run left."""
        log = os.path.join(os.path.dirname(self.folder), os.path.basename(self.folder) + "-" +
                           log_name + ".log")
        run, calls = crash_states.record(command, log, string_limit, cwd=self.folder,
                                         env=testkit.traced_environment())
        test.assertEqual(run.returncode, 0, "%s under strace: %s %s" % (
            log_name, run.stdout.decode(errors="replace"), run.stderr.decode(errors="replace")))
        replay = crash_states.Replay(self.folder, snapshot, FILE_NAME, self.folder).run(calls)
        left = crash_states.read_folder(self.folder)
        test.assertEqual(sorted(replay.current()), sorted(left),
                         "%s: the replay's folder differs from the one the run left" % log_name)
        for name, data in left.items():
            test.assertTrue(replay.current()[name] == data,
                            "%s: the replay of %s differs from its bytes after the run" %
                            (log_name, name))
        self.replay = replay
        return replay


class Campaign:
    """One path: the lanes' recordings of one run, its crash states, and their judgement."""

    def __init__(self, test, name, scratch, fixture_path, command_args, old, new=None,
                 lanes=None, tally=None):
        self.test = test
        self.name = name
        self.scratch = scratch
        self.fixture_path = fixture_path
        self.command_args = command_args
        self.old = old
        self.new = new
        self.tally = tally or Tally()
        self.umask = current_umask()
        self.bounds = crash_states.Bounds(
            each=support.environment_count("TESSARY_POWER_CUT_EACH", 12),
            cuts_per_write=support.environment_count("TESSARY_POWER_CUT_CUTS", 64))
        self.jobs = len(lanes) if lanes else support.jobs(8)
        if lanes:
            self.lanes = [Lane(None, None, lane.folder) for lane in lanes]
        else:
            root = os.path.join(scratch, name.replace(" ", "-"))
            os.makedirs(root)
            self.lanes = [Lane(root, n) for n in range(self.jobs)]
        self.string_limit = 2 * os.path.getsize(fixture_path) + (1 << 20)
        self.recipes = []

    def command(self, lane, *args):
        return PROGRAMS.harness_command(lane.path, *args)

    def record_commit(self):
        """Each lane commits to its own copy of the fixture under strace."""
        def one(lane):
            shutil.copyfile(self.fixture_path, lane.path)
            snapshot = crash_states.read_folder(lane.folder)
            lane.record(self.test, self.command(lane, *self.command_args), snapshot,
                        self.string_limit, "commit")
            return support.read_bytes(lane.path)
        with ThreadPoolExecutor(max_workers=self.jobs) as pool:
            results = list(pool.map(one, self.lanes))
        self.test.assertTrue(all(data == results[0] for data in results),
                             "the lanes' commits left different files")
        self.test.assertEqual(os.listdir(self.lanes[0].folder), [FILE_NAME],
                              "the commit left more than the file")
        if self.new is None:
            status, dump = PROGRAMS.dump(self.lanes[0].path)
            self.test.assertEqual(status, 0, "dump after the commit")
            self.new = Outcome(results[0], dump)
            self.test.assertTrue(support.flac_test_passes(self.lanes[0].path),
                                 "flac -t after the commit")
        self.test.assertTrue(results[0] == self.new.data, "the run left another new file")
        self.test.assertNotEqual(self.new.hash, self.old.hash, "the commit changed nothing")
        self.check_shapes()

    def check_shapes(self):
        shapes = [crash_states.signature(lane.replay) for lane in self.lanes]
        self.test.assertTrue(all(shape == shapes[0] for shape in shapes),
                             "the lanes' runs made different calls:\n%s" % "\n".join(
                                 " | ".join(shape) for shape in shapes[:2]))

    def enumerate(self, keep=lambda state: False):
        """The distinct crash states of lane 0's run; returns those `keep` picks."""
        picked = []
        for recipe, state in crash_states.enumerate_states(self.lanes[0].replay, self.bounds):
            self.recipes.append(recipe)
            if self.torn_beside_journal(state):
                self.tally.torn_with_journal += 1
            if keep(state):
                picked.append(recipe)
        self.tally.built += len(self.recipes)
        return picked

    def torn_beside_journal(self, state):
        data = state.entries[FILE_NAME][1] if FILE_NAME in state.entries else None
        return (data is not None and len(state.entries) > 1 and
                support.sha256(data) not in (self.old.hash, self.new.hash))

    def torn_beside_complete_journal(self, state):
        sealed = self.lanes[0].replay.sealed()
        return self.torn_beside_journal(state) and any(
            state.entries.get(name, (None, None))[1] == data for name, data in sealed.items())

    # ------------------------------------------------------------ judging

    def judge_all(self):
        def lane_work(index):
            lane = self.lanes[index]
            for recipe in self.recipes[index::len(self.lanes)]:
                self.judge(lane, recipe)
        with ThreadPoolExecutor(max_workers=self.jobs) as pool:
            list(pool.map(lane_work, range(len(self.lanes))))

    def judge(self, lane, recipe):
        state = crash_states.build_state(lane.replay, recipe)
        crash_states.write_state(lane.folder, FILE_NAME, state, self.umask)
        status, dump = PROGRAMS.dump(lane.path)
        data = support.read_bytes(lane.path) if os.path.exists(lane.path) else None
        left = sorted(set(os.listdir(lane.folder)) - {FILE_NAME})
        problems = []
        if status != 0:
            problems.append("the open failed (%d)" % status)
        digest = support.sha256(data) if data is not None else None
        if data is None:
            problems.append("the file is gone")
        elif digest == self.old.hash:
            verdict, expected = "old", self.old.dump
        elif digest == self.new.hash:
            verdict, expected = "new", self.new.dump
        else:
            problems.append("the file is neither old nor new (%d bytes, %s)" %
                            (len(data), self.how_damaged(lane.path, data)))
            verdict, expected = None, None
        if verdict and status == 0 and dump != expected:
            problems.append("the %s file's bytes, but other tags" % verdict)
        sealed = lane.replay.sealed()
        if verdict == "old" and any(state.entries.get(name, (None, None))[1] == data
                                    for name, data in sealed.items()):
            problems.append("the journal stood complete beside the file, but the open left"
                            " the old file")
        with self.tally.lock:
            self.tally.opened += status == 0
            if problems:
                self.tally.damaged += 1
            elif verdict == "old":
                self.tally.old += 1
            else:
                self.tally.new += 1
            self.tally.stray += bool(left)
            if problems or left:
                if left:
                    problems.append("left in the folder: " + ", ".join(left))
                self.tally.failures.append("%s: %s\n    %s" % (
                    self.name, "; ".join(problems), recipe.describe(lane.replay)))
                self.keep_failed(state, len(self.tally.failures))
        for name in left:
            os.remove(os.path.join(lane.folder, name))

    @staticmethod
    def how_damaged(path, data):
        try:
            testkit.FlacLayout(data)
        except ValueError as error:
            return "unparsable: %s" % error
        return "flac -t %s" % ("passes" if support.flac_test_passes(path) else "fails")

    def keep_failed(self, state, number):
        keep = os.environ.get("TESSARY_POWER_CUT_KEEP")
        if not keep:
            return
        folder = os.path.join(keep, "%s-%03d" % (self.name.replace(" ", "-"), number))
        os.makedirs(folder, exist_ok=True)
        for name, (_, data) in state.entries.items():
            with open(os.path.join(folder, name), "wb") as stream:
                stream.write(data)

    def finish(self, start, points=None):
        line = self.tally.line(self.name, time.perf_counter() - start,
                               points or len(self.lanes[0].replay.points))
        SUMMARIES.append(line)
        t = self.tally
        shown = t.failures[:FAILURES_SHOWN]
        more = len(t.failures) - len(shown)
        self.test.assertEqual((t.damaged, t.stray), (0, 0), "\n" + line + "\n" +
                              "\n".join(shown) + ("\n... %d more" % more if more else ""))
        self.test.assertEqual(t.old + t.new, t.built)
        return line


class PowerCutTest(unittest.TestCase):
    def setUp(self):
        skip_without_tracing(self)
        if PROGRAMS.runner:
            self.skipTest("strace cannot follow the Windows program's calls through wine")
        self.scratch = tempfile.mkdtemp(prefix="tessary-power-cut-")

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def fixture(self, kind, *args):
        path = os.path.join(self.scratch, kind + ".flac")
        PROGRAMS.make_fixture(kind, path, *args)
        self.assertTrue(support.flac_test_passes(path), "flac -t on the fixture")
        status, dump = PROGRAMS.dump(path)
        self.assertEqual(status, 0, "dump of the fixture")
        return path, Outcome(support.read_bytes(path), dump)

    def commit_campaign(self, name, fixture_kind, fixture_args, edit_args, rewrites):
        path, old = self.fixture(fixture_kind, *fixture_args)
        campaign = Campaign(self, name, self.scratch, path, edit_args + ["--commit"], old)
        campaign.record_commit()
        moved = (testkit.FlacLayout(campaign.new.data).audio_offset !=
                 testkit.FlacLayout(old.data).audio_offset)
        self.assertEqual(moved, rewrites, "%s: the audio moves exactly when the file is"
                         " rewritten" % name)
        return campaign

    def run_commit(self, name, fixture_kind, fixture_args, edit_args, rewrites):
        start = time.perf_counter()
        campaign = self.commit_campaign(name, fixture_kind, fixture_args, edit_args, rewrites)
        campaign.enumerate()
        self.assertGreater(campaign.tally.torn_with_journal, 0,
                           "no crash state held a torn file beside its journal")
        campaign.judge_all()
        campaign.finish(start)
        self.assertGreater(campaign.tally.old, 0)
        self.assertGreater(campaign.tally.new, 0)

    def test_in_place_write(self):
        self.run_commit("in place", "in-place", [], ["--set", "4=" + SHORT_TITLE], False)

    def test_rewrite(self):
        self.run_commit("rewrite", "rewrite", [str(REWRITE_BYTES)],
                        ["--set", "4=" + LONG_TITLE], True)

    def test_cover_rewrite(self):
        cover = os.path.join(self.scratch, "cover.png")
        cover_png(cover)
        self.assertGreater(os.path.getsize(cover), 16384, "the cover fits the padding")
        self.run_commit("cover rewrite", "in-place", [], ["--cover", PROGRAMS.outside(cover)],
                        True)

    def test_recovery_cut_short(self):
        """For an in-place write and a rewrite: a crash state with a complete journal beside a
        torn file, its recovery (the next open) recorded and cut in turn."""
        cases = (("in place", "in-place", [], ["--set", "4=" + SHORT_TITLE], False),
                 ("rewrite", "rewrite", [str(REWRITE_BYTES)], ["--set", "4=" + LONG_TITLE],
                  True))
        for name, kind, fixture_args, edit_args, rewrites in cases:
            with self.subTest(name):
                self.run_recovery(name, kind, fixture_args, edit_args, rewrites)

    def run_recovery(self, name, kind, fixture_args, edit_args, rewrites):
        start = time.perf_counter()
        commit = self.commit_campaign("commit for recovery " + name, kind, fixture_args,
                                      edit_args, rewrites)
        torn = commit.enumerate(commit.torn_beside_complete_journal)
        self.assertTrue(torn, "no crash state held a torn file beside its complete journal")
        # From the fewest pages of the file changed, where the recovery has most to write, to
        # the most.
        torn.sort(key=lambda recipe: self.changed_pages(commit, recipe))
        tally = Tally()
        points = 0
        for base in crash_states.spread(torn, RECOVERY_BASES):
            recovery = self.recovery_campaign(name, commit, base, tally)
            recovery.judge_all()
            points += len(recovery.lanes[0].replay.points)
        recovery.finish(start, points)
        self.assertGreater(tally.new, 0)

    def recovery_campaign(self, name, commit, base, tally):
        """The open that finds `base` (a torn file beside its journal) under strace, in every
        lane, and its crash states."""
        # Each lane's journal names that lane's file: the recovery runs in the commit's lanes.
        recovery = Campaign(self, "recovery cut short, " + name, self.scratch,
                            commit.fixture_path, ["--dump"], commit.old, commit.new,
                            commit.lanes, tally)

        def one(index):
            lane, source = recovery.lanes[index], commit.lanes[index]
            state = crash_states.build_state(source.replay, base)
            crash_states.write_state(source.folder, FILE_NAME, state, commit.umask)
            snapshot = crash_states.read_folder(lane.folder)
            lane.record(self, recovery.command(lane, "--dump"), snapshot,
                        recovery.string_limit, "recovery")
            return support.read_bytes(lane.path)
        with ThreadPoolExecutor(max_workers=recovery.jobs) as pool:
            results = list(pool.map(one, range(len(recovery.lanes))))
        self.assertTrue(all(data == commit.new.data for data in results),
                        "the recovery did not finish the commit: " + base.describe(
                            commit.lanes[0].replay))
        recovery.check_shapes()
        recovery.enumerate()
        return recovery

    @staticmethod
    def changed_pages(campaign, recipe):
        data = crash_states.build_state(campaign.lanes[0].replay, recipe).entries[FILE_NAME][1]
        old = campaign.old.data
        page = crash_states.PAGE
        return sum(data[i:i + page] != old[i:i + page]
                   for i in range(0, max(len(data), len(old)), page))


# Every kind of call the replay follows, made by a small program in a folder holding one file
# "a" of 20,000 bytes: positioned and vector writes, allocation, truncation, descriptors
# shared by dup, a file without a name linked in, appends, copies, a rename, an unlink, syncs.
CALLS_PROGRAM = r'''
import ctypes, os, sys
folder = sys.argv[1]
os.chdir(folder)
libc = ctypes.CDLL(None, use_errno=True)
fd = os.open("a", os.O_RDWR)
os.pwrite(fd, b"X" * 5000, 3000)
os.lseek(fd, -10, os.SEEK_END)
os.write(fd, b"tail-bytes-beyond")
os.writev(fd, [b"one", b"two"])
os.pwritev(fd, [b"P" * 4096, b"Q" * 10], 9000)
libc.fallocate(fd, 1, 0, 1 << 20)
os.posix_fallocate(fd, 0, 40000)
os.ftruncate(fd, 30000)
os.fsync(fd)
dup = os.dup(fd)
os.lseek(dup, 100, os.SEEK_SET)
os.write(fd, b"after-dup")
os.close(dup)
os.close(fd)
t = os.open(".", os.O_TMPFILE | os.O_WRONLY, 0o600)
os.write(t, b"anonymous" * 1000)
os.fsync(t)
assert libc.linkat(-100, b"/proc/self/fd/%d" % t, -100, b"b", 0x400) == 0
os.close(t)
w = os.open("c", os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o640)
os.write(w, b"appended ")
os.write(w, b"twice")
os.close(w)
w = os.open("c", os.O_WRONLY)
os.lseek(w, 0, os.SEEK_END)
s = os.open("a", os.O_RDONLY)
os.lseek(s, 10, os.SEEK_SET)
os.sendfile(w, s, None, 3000)
os.copy_file_range(s, w, 500, 2000)
os.close(s)
os.close(w)
os.rename("c", "d")
open("e", "wb").write(b"gone")
os.unlink("e")
dirfd = os.open(".", os.O_RDONLY | os.O_DIRECTORY)
os.fsync(dirfd)
os.close(dirfd)
'''


class ReplayTest(unittest.TestCase):
    """The replay against what the calls really did, and the model's durable state."""

    def test_replay_follows_each_kind_of_call(self):
        skip_without_tracing(self)
        scratch = tempfile.mkdtemp(prefix="tessary-replay-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        folder = os.path.join(scratch, "folder")
        os.makedirs(folder)
        program = os.path.join(scratch, "calls.py")
        with open(program, "w") as stream:
            stream.write(CALLS_PROGRAM)
        original = random.Random(16).randbytes(20000)
        with open(os.path.join(folder, "a"), "wb") as stream:
            stream.write(original)
        snapshot = crash_states.read_folder(folder)
        run, calls = crash_states.record([sys.executable, "-B", program, folder],
                                         os.path.join(scratch, "calls.log"), 1 << 20)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        replay = crash_states.Replay(folder, snapshot, "a", folder).run(calls)
        left = crash_states.read_folder(folder)
        self.assertEqual(sorted(replay.current()), ["a", "b", "d"])
        for name in left:
            self.assertTrue(replay.current()[name] == left[name], "the replay of " + name)
        # Lost at the end, everything pending: the folder as its last sync left it, each
        # file as its own last sync did: "a" without the write after its fsync, "b" whole,
        # "d" (the rename of "c", which no fsync followed) empty.
        last = replay.points[-1]
        lost = crash_states.build_state(replay, crash_states.StateRecipe(last.index, ())).entries
        self.assertEqual(sorted(lost), ["a", "b", "d"])
        self.assertEqual(len(lost["a"][1]), 30000)
        self.assertEqual(lost["a"][1][100:109], original[100:109])
        self.assertEqual(lost["b"][1], b"anonymous" * 1000)
        self.assertEqual(lost["d"][1], b"")
        # Before the folder's sync the link of "b" may be lost, and "c" with its name.
        before = replay.points[-2]
        self.assertEqual(sorted(crash_states.build_state(
            replay, crash_states.StateRecipe(before.index, ())).entries), ["a"])


def main():
    """Parses --bin and --runner, runs the tests, then prints a summary line per path and a
    closing count."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="folder of the built programs")
    parser.add_argument("--runner", help="program that runs them, such as scripts/wine-run")
    options, rest = parser.parse_known_args()
    global PROGRAMS
    PROGRAMS = support.Programs(options.bin, options.runner)
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False,
                           verbosity=2).result
    # A failing subtest is counted once, as the test it belongs to.
    failed = len({getattr(test, "test_case", test).id()
                  for test, _ in result.failures + result.errors})
    skipped = len(result.skipped)
    for line in SUMMARIES:
        print(line)
    print("%d passed, %d failed%s" % (result.testsRun - failed - skipped, failed,
                                       ", %d skipped" % skipped if skipped else ""))
    sys.stdout.flush()
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
