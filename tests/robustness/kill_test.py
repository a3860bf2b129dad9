#!/usr/bin/env python3
"""Kill tests of the commit, through the module's exports: commit_harness commits a new
TITLE to a FLAC file and is killed, once at each system call of the run that changes a file
(strace injects SIGKILL at its entry) and many times at random moments within the commit.
After every kill a new process opens the file (commit_harness --dump); the file must then
read as the old or the new file, with the audio untouched, and nothing but the file may be
left in its folder.

    kill_test.py --bin DIR [unittest arguments]

DIR holds commit_harness, make_fixture and the plug-in module. Two paths are tested: an
in-place write (comments and padding) and a whole-file rewrite (50 MiB of audio, no padding).

Environment: TESSARY_KILL_RANDOM random kills per path (250); TESSARY_KILL_POINTS_PER_CALL
the most kill points run for one kind of system call, sampled evenly with every boundary
between runs of calls kept, 0 for all (400); TESSARY_KILL_REWRITE_MIB (50);
TESSARY_KILL_SEED; TESSARY_ROBUSTNESS_JOBS parallel runs.
"""

import argparse
import collections
import multiprocessing
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import robustness_support as support  # noqa: E402

PROGRAMS = None
SUMMARIES = []

FILE_NAME = "track.flac"
NEW_TITLE = "a new title, longer than the old one"
# Every call by which a process changes what a file holds or which files a folder holds.
MUTATING_CALLS = ("write", "pwrite64", "writev", "pwritev", "pwritev2", "fsync", "fdatasync",
                  "sync_file_range", "ftruncate", "truncate", "fallocate", "copy_file_range",
                  "sendfile", "rename", "renameat", "renameat2", "link", "linkat", "unlink",
                  "unlinkat")
KILLED = (-9, 128 + 9)
# How far past a census count a kill point is looked for before the run is given up.
EXTRA_POINTS_LIMIT = 200
FAILURES_SHOWN = 12


def strace():
    path = shutil.which("strace")
    if not path:
        raise RuntimeError("strace is not installed (scripts/install-deps.sh installs it)")
    return path


def traced_environment():
    """LeakSanitizer cannot work in a process that is traced, and stops it with an error."""
    environment = dict(os.environ)
    options = environment.get("ASAN_OPTIONS", "")
    environment["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
    return environment


def sample_points(count, cap, boundaries):
    """1..count when it is within the cap, else the boundaries plus evenly spaced points."""
    if cap <= 0 or count <= cap:
        return list(range(1, count + 1))
    points = set(k for k in boundaries if 1 <= k <= count)
    points.update((1, count))
    spread = max(cap - len(points), 2)
    for i in range(spread):
        points.add(1 + (i * (count - 1)) // (spread - 1))
    return sorted(points)


def timed_kill(command, delay):
    """Runs in a worker process of its own, so that no other thread delays the kill: starts
    the harness, waits for "ready", then kills it `delay` seconds later, or with no delay
    waits for its end. Returns (ready seen, exit status, seconds from ready to the end)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ready = process.stdout.readline() == b"ready\n"
    start = time.perf_counter()
    if delay is None:
        limit = start + support.PROCESS_LIMIT_SECONDS
        while process.poll() is None and time.perf_counter() < limit:
            pass
    else:
        # A busy wait: a sleep this short overshoots by more than an in-place commit lasts.
        while time.perf_counter() - start < delay:
            pass
        if process.poll() is None:
            process.kill()
    process.wait(timeout=support.PROCESS_LIMIT_SECONDS)
    seconds = time.perf_counter() - start
    process.stdout.close()
    return ready, process.returncode, seconds


def size_text(size):
    return "%d MiB" % (size >> 20) if size >= 1 << 20 else "%d KiB" % (size >> 10)


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.kill_points = 0
        self.random_kills = 0
        self.random_in_run = 0
        self.lost = 0
        self.damaged = 0
        self.stray = 0
        self.failures = []

    def record(self, label, verdict):
        lost, damaged, stray = verdict
        with self.lock:
            self.lost += bool(lost)
            self.damaged += bool(damaged)
            self.stray += bool(stray)
            if lost or damaged or stray:
                parts = [text for text in (lost, damaged, stray) if text]
                self.failures.append("%s: %s" % (label, "; ".join(parts)))


class Campaign:
    """One write path: its fixture, the old and the new state, and the kills."""

    def __init__(self, test, name, scratch, make_fixture, expect_rewrite):
        self.test = test
        self.name = name
        self.scratch = scratch
        self.expect_rewrite = expect_rewrite
        self.tally = Tally()
        self.counter = 0
        self.counter_lock = threading.Lock()
        self.original = os.path.join(scratch, "original", FILE_NAME)
        os.makedirs(os.path.dirname(self.original))
        make_fixture(self.original)
        self._learn_states()

    def edit_args(self):
        return ["--set", "4=" + NEW_TITLE, "--commit"]

    def _learn_states(self):
        data = support.read_bytes(self.original)
        layout = support.FlacLayout(data)
        self.old_hash = support.sha256(data)
        self.audio_hash = support.sha256(data[layout.audio_offset:])
        self.test.assertTrue(support.flac_test_passes(self.original), "flac -t on the fixture")
        status, self.old_dump = PROGRAMS.dump(self.original)
        self.test.assertEqual(status, 0, "dump of the fixture")

        reference = self.fresh_copy()
        run = subprocess.run(PROGRAMS.harness_command(reference, *self.edit_args()),
                             capture_output=True, text=True,
                             timeout=support.PROCESS_LIMIT_SECONDS)
        self.test.assertEqual(run.returncode, 0, "the commit without a kill: " + run.stdout)
        status, self.new_dump = PROGRAMS.dump(reference)
        self.test.assertEqual(status, 0, "dump after the commit")
        self.test.assertIn("4 result=0 text " + NEW_TITLE + "\n", self.new_dump)
        self.test.assertNotEqual(self.old_dump, self.new_dump)
        new_data = support.read_bytes(reference)
        new_layout = support.FlacLayout(new_data)
        self.new_hash = support.sha256(new_data)
        self.test.assertEqual(support.sha256(new_data[new_layout.audio_offset:]), self.audio_hash)
        self.test.assertTrue(support.flac_test_passes(reference), "flac -t after the commit")
        moved = new_layout.audio_offset != layout.audio_offset
        self.test.assertEqual(moved, self.expect_rewrite,
                              "the audio moves exactly when the path rewrites the file")
        self.test.assertEqual(os.listdir(os.path.dirname(reference)), [FILE_NAME])
        self.size = len(data)
        shutil.rmtree(os.path.dirname(reference))

    def fresh_copy(self):
        with self.counter_lock:
            self.counter += 1
            folder = os.path.join(self.scratch, "trial-%d" % self.counter)
        os.makedirs(folder)
        path = os.path.join(folder, FILE_NAME)
        shutil.copyfile(self.original, path)
        return path

    def judge(self, path):
        """After a kill: opens the file in a new process, then checks tags, audio, folder."""
        folder = os.path.dirname(path)
        status, dump = PROGRAMS.dump(path)
        lost = ""
        if status != 0:
            lost = "the next open failed (%d)" % status
        elif dump not in (self.old_dump, self.new_dump):
            title = re.search(r"^4 (.*)$", dump, re.M)
            lost = "tags neither old nor new (TITLE %s)" % (title.group(1) if title else "?")
        damaged = ""
        try:
            data = support.read_bytes(path)
        except OSError:
            data = None
            damaged = "the file is gone"
        # The old and the new file passed flac -t once; any other bytes are decoded anew.
        if data is not None and support.sha256(data) not in (self.old_hash, self.new_hash):
            try:
                layout = support.FlacLayout(data)
                if support.sha256(data[layout.audio_offset:]) != self.audio_hash:
                    damaged = "the audio differs (%d bytes)" % len(data)
            except ValueError as error:
                damaged = "unparsable (%s)" % error
            if not damaged and not support.flac_test_passes(path):
                damaged = "flac -t fails"
        left = sorted(set(os.listdir(folder)) - {FILE_NAME})
        stray = "left in the folder: %s" % ", ".join(left) if left else ""
        shutil.rmtree(folder, ignore_errors=True)
        return lost, damaged, stray

    # ------------------------------------------------------------ kill points

    def census(self):
        """Each mutating call of one undisturbed run, in order: (name, first argument)."""
        path = self.fresh_copy()
        log = os.path.join(self.scratch, "census.log")
        run = subprocess.run([strace(), "-f", "-qq", "-o", log,
                              "-e", "trace=" + ",".join(MUTATING_CALLS)] +
                             PROGRAMS.harness_command(path, *self.edit_args()),
                             capture_output=True, text=True, env=traced_environment(),
                             timeout=support.PROCESS_LIMIT_SECONDS)
        self.test.assertEqual(run.returncode, 0, "the commit under strace: " + run.stderr)
        shutil.rmtree(os.path.dirname(path))
        calls = []
        pattern = re.compile(r"^(?:\d+\s+)?(\w+)\(([^,)]*)")
        with open(log, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                found = pattern.match(line)
                if found and found.group(1) in MUTATING_CALLS:
                    calls.append((found.group(1), found.group(2)))
        os.remove(log)
        return calls

    def kill_at(self, call, k):
        """Runs the commit killed at the entry of the k-th `call`; None when it completed."""
        path = self.fresh_copy()
        command = [strace(), "-f", "-qq", "-o", "/dev/null",
                   "-e", "trace=" + call, "-e", "inject=%s:signal=KILL:when=%d" % (call, k)]
        run = subprocess.run(command + PROGRAMS.harness_command(path, *self.edit_args()),
                             capture_output=True, text=True, env=traced_environment(),
                             timeout=support.PROCESS_LIMIT_SECONDS)
        killed = run.returncode in KILLED and "open=" not in run.stdout
        verdict = self.judge(path)
        if killed:
            with self.tally.lock:
                self.tally.kill_points += 1
        self.tally.record("%s #%d%s" % (call, k, "" if killed else " (not reached)"), verdict)
        return killed, run.returncode

    def run_kill_points(self, pool, cap):
        calls = self.census()
        counts = collections.Counter(name for name, _ in calls)
        boundaries = collections.defaultdict(set)
        seen = collections.Counter()
        previous = None
        for key in calls:
            seen[key[0]] += 1
            if previous is not None and key != previous[0]:
                boundaries[key[0]].add(seen[key[0]])
                boundaries[previous[0][0]].add(previous[1])
            previous = (key, seen[key[0]])
        jobs = []
        for name, count in counts.items():
            for k in sample_points(count, cap, boundaries[name]):
                jobs.append((name, k))
        self.sampled = len(jobs) < len(calls)
        results = list(pool.map(lambda job: (job, self.kill_at(*job)), jobs))
        surprises = [job for job, (killed, _) in results if not killed]
        self.test.assertEqual(surprises, [], "calls the census saw but a run did not make")
        # Past the census count a run must complete; a call the census missed is killed too.
        ends = list(pool.map(lambda name: (name, self.kill_at(name, counts[name] + 1)),
                             MUTATING_CALLS))
        for name, (killed, status) in ends:
            k = counts[name] + 1
            while killed:
                k += 1
                self.test.assertLess(k, counts[name] + EXTRA_POINTS_LIMIT,
                                     "%s: no end to the kill points" % name)
                killed, status = self.kill_at(name, k)
            self.test.assertEqual(status, 0, "%s #%d: the undisturbed commit failed" % (name, k))
        self.calls = len(calls)

    # ------------------------------------------------------------ random moments

    def commit_span(self, killers):
        """Seconds from "ready" (just before the commit) to the end of an undisturbed run."""
        spans = []
        for _ in range(7):
            path = self.fresh_copy()
            ready, status, seconds = killers.submit(
                timed_kill, PROGRAMS.harness_command(path, "--ready", *self.edit_args()),
                None).result()
            self.test.assertEqual((ready, status), (True, 0), "an undisturbed commit")
            spans.append(seconds)
            shutil.rmtree(os.path.dirname(path))
        return statistics.median(spans)

    def kill_after(self, killers, delay):
        path = self.fresh_copy()
        ready, status, _ = killers.submit(
            timed_kill, PROGRAMS.harness_command(path, "--ready", *self.edit_args()),
            delay).result()
        with self.tally.lock:
            self.tally.random_kills += 1
            self.tally.random_in_run += status == -9
        label = "random kill %.3f ms after ready" % (delay * 1000)
        lost, damaged, stray = self.judge(path)
        if not ready:
            lost = "the harness did not get to the commit; " + lost
        self.tally.record(label, (lost, damaged, stray))

    def run_random(self, pool, killers, count, rng):
        self.span = self.commit_span(killers)
        delays = [rng.uniform(0, self.span) for _ in range(count)]
        list(pool.map(lambda delay: self.kill_after(killers, delay), delays))

    def summary(self, seconds):
        t = self.tally
        return ("%s: %d kill points, %d random kills, %d lost, %d damaged, %d stray"
                " (%d mutating calls in the run, %s; %d random kills before the process ended;"
                " commit %.1f ms; %s file; %.0f s)" %
                (self.name, t.kill_points, t.random_kills, t.lost, t.damaged, t.stray,
                 self.calls, "sampled" if self.sampled else "each one killed", t.random_in_run,
                 self.span * 1000, size_text(self.size), seconds))


class KillTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tessary-kill-")
        workers = support.jobs(12)
        self.pool = ThreadPoolExecutor(max_workers=workers)
        self.killers = ProcessPoolExecutor(max_workers=workers,
                                           mp_context=multiprocessing.get_context("forkserver"))
        seed = os.environ.get("TESSARY_KILL_SEED") or str(random.randrange(1 << 30))
        print("%s: random seed %s (TESSARY_KILL_SEED)" % (self.id(), seed), file=sys.stderr)
        self.rng = random.Random(int(seed))

    def tearDown(self):
        self.pool.shutdown()
        self.killers.shutdown()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def run_campaign(self, name, make_fixture, expect_rewrite):
        start = time.perf_counter()
        campaign = Campaign(self, name, self.scratch, make_fixture, expect_rewrite)
        campaign.run_kill_points(self.pool,
                                 support.environment_count("TESSARY_KILL_POINTS_PER_CALL", 400))
        campaign.run_random(self.pool, self.killers,
                            support.environment_count("TESSARY_KILL_RANDOM", 250), self.rng)
        line = campaign.summary(time.perf_counter() - start)
        SUMMARIES.append(line)
        t = campaign.tally
        self.assertGreater(t.kill_points, 0)
        self.assertEqual((t.lost, t.damaged, t.stray), (0, 0, 0),
                         "\n" + line + "\n" + "\n".join(t.failures[:FAILURES_SHOWN]) +
                         ("\n... %d more" % (len(t.failures) - FAILURES_SHOWN)
                          if len(t.failures) > FAILURES_SHOWN else ""))

    def test_in_place_write_survives_every_kill(self):
        self.run_campaign("in-place",
                          lambda path: PROGRAMS.make_fixture("in-place", path), False)

    def test_rewrite_survives_every_kill(self):
        size = support.environment_count("TESSARY_KILL_REWRITE_MIB", 50) << 20
        self.run_campaign("rewrite",
                          lambda path: PROGRAMS.make_fixture("rewrite", path, str(size)), True)


def main():
    global PROGRAMS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="folder of the built programs")
    options, rest = parser.parse_known_args()
    PROGRAMS = support.Programs(options.bin)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    for line in SUMMARIES:
        print(line)
    sys.stdout.flush()
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
