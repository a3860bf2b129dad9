#!/usr/bin/env python3
"""Kill tests of the commit, through the module's exports: commit_harness commits a new
TITLE to a FLAC file and is killed, once at each system call of the run that changes a file
(strace injects SIGKILL at its entry) and many times at random moments within the commit.
After every kill a new process opens the file (commit_harness --dump); the file must then
read as the old or the new file, with the audio untouched, and nothing but the file may be
left in its folder. A kill that left a complete journal beside the file must be finished by
that open, so the file then reads as the new one. That open, the recovery, is killed in turn
at each of its own mutating calls, and the open after it must finish the job.

    kill_test.py --bin DIR [--runner EMULATOR] [unittest arguments]

DIR holds commit_harness, make_fixture and the plug-in module. Two paths are tested: an
in-place write (comments and padding) and a whole-file rewrite (4 MiB of audio, no padding).
With EMULATOR (scripts/wine-run for the Windows build) the random kills run: the Windows
process that runs the harness is found by its command line and killed, every next open runs
in a new wine process, and the file is judged with the native tools.

Environment: TESSARY_KILL_RANDOM random kills per path (250); TESSARY_KILL_POINTS_PER_CALL
the most kill points run for one kind of system call, sampled evenly with every boundary
between runs of calls kept, 0 for all (400), for the commit and for each recovery alike;
TESSARY_KILL_RECOVERY_STATES how many of the kill points that left a complete journal have
their recovery killed, spread over the run, 0 for all (6); TESSARY_KILL_REWRITE_MIB the
rewrite's audio (4: every kind of kill point; a larger file only repeats the same 1 MiB
writes at more of them); TESSARY_KILL_SEED; TESSARY_ROBUSTNESS_JOBS parallel runs.
"""

import collections
import multiprocessing
import os
import random
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

# The sibling modules are imported from the source tree, which must stay as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import robustness_support as support  # noqa: E402
import tessary_testkit as testkit  # noqa: E402

PROGRAMS = None
SUMMARIES = []

FILE_NAME = "track.flac"
JOURNAL_NAME = FILE_NAME + ".metadata_edit"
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

# The journal's header as the plug-in writes it: magic, kind, the target's volume, index and
# size, the payload's offset, length and checksum, then a checksum of those 64 bytes. The
# magic of a whole new file, and of the changed ranges of an in-place write.
JOURNAL_MAGICS = (b"TSSRYJ01", b"TSSRYJ02")
JOURNAL_HEADER = struct.Struct("<8s7QQ")
JOURNAL_WHOLE_FILE = 2
# A whole-file journal gets its header after the payload, so a killed commit leaves it
# either without a valid header or complete; past this size its payload is not summed again.
PAYLOAD_SUMMED_UP_TO = 4 << 20


def strace():
    path = shutil.which("strace")
    if not path:
        raise RuntimeError("strace is not installed (scripts/install-deps.sh installs it)")
    return path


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


def spread(items, cap):
    """All items within the cap, else `cap` of them evenly spaced, the first and last kept."""
    if cap <= 0 or len(items) <= cap:
        return list(items)
    if cap == 1:
        return [items[0]]
    return [items[(i * (len(items) - 1)) // (cap - 1)] for i in range(cap)]


def kill_plan(calls, cap, eligible=lambda call: True):
    """The (name, k) of each k-th call of a name that a kill is injected at: every eligible
    call within the cap, else a sample that keeps every boundary between runs of calls. The
    counts of all calls per name come with it."""
    ordinals = collections.defaultdict(list)
    boundaries = collections.defaultdict(set)
    seen = collections.Counter()
    previous = None
    for call in calls:
        name = call[0]
        seen[name] += 1
        if eligible(call):
            ordinals[name].append(seen[name])
        if previous is not None and call != previous[0]:
            boundaries[name].add(seen[name])
            boundaries[previous[0][0]].add(previous[1])
        previous = (call, seen[name])
    jobs = []
    for name, ks in ordinals.items():
        marked = {i + 1 for i, k in enumerate(ks) if k in boundaries[name]}
        jobs.extend((name, ks[i - 1]) for i in sample_points(len(ks), cap, marked))
    return jobs, seen


def changes_a_file(call):
    """Not the harness's own lines on stdout or stderr."""
    return not (call[0] in ("write", "writev") and call[1] in ("1", "2"))


def read_census(log):
    """The mutating calls of a run up to its report (its last write to its output): what a
    sanitizer's runtime does after that (UBSan probes memory through a pipe as a type is
    first checked) is no part of the run's work."""
    calls = []
    pattern = re.compile(r"^(?:\d+\s+)?(\w+)\(([^,)]*)")
    with open(log, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            found = pattern.match(line)
            if found and found.group(1) in MUTATING_CALLS:
                calls.append((found.group(1), found.group(2)))
    os.remove(log)
    reports = [i for i, call in enumerate(calls) if call == ("write", "1")]
    return calls[:reports[-1] + 1] if reports else calls


def journal_checksum(data):
    """The journal's checksum: 8-byte little-endian words mixed in turn, a short last word
    padded with zeros, and the count of bytes in whole words folded in at the end."""
    mask = (1 << 64) - 1
    state = 0xCBF29CE484222325
    whole = len(data) - len(data) % 8
    words = [word for (word,) in struct.iter_unpack("<Q", data[:whole])]
    if whole < len(data):
        words.append(int.from_bytes(data[whole:], "little"))
    for word in words:
        state = ((state ^ word) * 0x100000001B3) & mask
        state ^= state >> 29
    return state ^ whole


def journal_state(folder):
    """None without a journal beside the file, else "complete" or "incomplete"."""
    path = os.path.join(folder, JOURNAL_NAME)
    try:
        with open(path, "rb") as stream:
            header = stream.read(JOURNAL_HEADER.size)
            size = os.fstat(stream.fileno()).st_size
            if len(header) != JOURNAL_HEADER.size:
                return "incomplete"
            magic, kind, _, _, _, _, length, payload_sum, header_sum = \
                JOURNAL_HEADER.unpack(header)
            if (magic not in JOURNAL_MAGICS or header_sum != journal_checksum(header[:64]) or
                    size != JOURNAL_HEADER.size + length):
                return "incomplete"
            if kind == JOURNAL_WHOLE_FILE and length > PAYLOAD_SUMMED_UP_TO:
                return "complete"
            return "complete" if journal_checksum(stream.read()) == payload_sum else "incomplete"
    except FileNotFoundError:
        return None


def timed_kill(command, delay):
    """Runs in a worker process of its own, so that no other thread delays the kill: starts
    the harness, waits for "ready", then kills it `delay` seconds later, or with no delay
    waits for its end. Returns (ready seen, exit status, seconds from ready to the end,
    whether the kill came before the end)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ready = process.stdout.readline() == b"ready\n"
    start = time.perf_counter()
    if delay is None:
        limit = start + testkit.PROCESS_LIMIT_SECONDS
        while process.poll() is None and time.perf_counter() < limit:
            pass
    else:
        # A busy wait: a sleep this short overshoots by more than an in-place commit lasts.
        while time.perf_counter() - start < delay:
            pass
        if process.poll() is None:
            process.kill()
    process.wait(timeout=testkit.PROCESS_LIMIT_SECONDS)
    seconds = time.perf_counter() - start
    process.stdout.close()
    return ready, process.returncode, seconds, process.returncode == -9


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as stream:
            return stream.read().decode("utf-8", "replace").split("\0")
    except OSError:
        return []


def windows_process(program, flac_argument):
    """The pids whose command line is that of the Windows program run for this file. Wine
    puts the Windows command line in place of its own, so there argv[0] names the program,
    where the wine-run wrapper's and the loader's name bash and wine."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            argv = command_line(int(entry))
            if (argv and re.split(r"[\\/]", argv[0])[-1].lower() == program and
                    flac_argument in argv[1:]):
                found.append(int(entry))
    return found


def timed_windows_kill(command, program, flac_argument, gate, delay):
    """timed_kill for a harness under wine. Killing wine-run would leave the Windows process
    running, so the process itself is looked up while the harness waits at its gate (held
    there by --wait-for), watched through a pidfd, and killed `delay` seconds after "ready".
    wine-run passes the output through untouched (TESSARY_WINE_RAW), as a filter in the pipe
    would hand "ready" over late."""
    environment = dict(os.environ, TESSARY_WINE_RAW="1")
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=environment)
    pidfd = None
    try:
        if process.stdout.readline().rstrip(b"\r\n") != b"waiting":
            return False, process.wait(timeout=testkit.PROCESS_LIMIT_SECONDS), 0.0, False
        pids = windows_process(program, flac_argument)
        if len(pids) == 1:
            pidfd = os.pidfd_open(pids[0])
        # A pid taken again between the look-up and the pidfd would show another command line.
        if pidfd is None or windows_process(program, flac_argument) != pids:
            process.kill()
            process.wait(timeout=testkit.PROCESS_LIMIT_SECONDS)
            raise RuntimeError("no single Windows process runs %s for %s (found %s)" %
                               (program, flac_argument, pids))
        with open(gate, "wb"):
            pass
        ready = process.stdout.readline().rstrip(b"\r\n") == b"ready"
        start = time.perf_counter()
        ended = select.poll()
        ended.register(pidfd, select.POLLIN)
        killed = False
        if delay is not None:
            while time.perf_counter() - start < delay:
                pass
            if not ended.poll(0):
                signal.pidfd_send_signal(pidfd, signal.SIGKILL)
                killed = True
        ended.poll(testkit.PROCESS_LIMIT_SECONDS * 1000)
        seconds = time.perf_counter() - start
        process.wait(timeout=testkit.PROCESS_LIMIT_SECONDS)
        return ready, process.returncode, seconds, killed
    finally:
        if pidfd is not None:
            os.close(pidfd)
        process.stdout.close()


def size_text(size):
    return "%d MiB" % (size >> 20) if size >= 1 << 20 else "%d KiB" % (size >> 10)


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.kill_points = 0
        self.recovery_points = 0
        self.random_kills = 0
        self.random_in_run = 0
        self.journals = collections.Counter()
        self.outcomes = collections.Counter()
        self.lost = 0
        self.damaged = 0
        self.stray = 0
        self.slowest_open = 0.0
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
        self.calls = 0
        self.sampled = False
        self.complete_points = []
        self.recovery_states = 0
        self.recovery_sampled = False
        self.span = 0.0
        self.original = os.path.join(scratch, "original", FILE_NAME)
        os.makedirs(os.path.dirname(self.original))
        make_fixture(self.original)
        self._learn_states()

    def edit_args(self):
        return ["--set", "4=" + NEW_TITLE, "--commit"]

    def _learn_states(self):
        data = support.read_bytes(self.original)
        layout = testkit.FlacLayout(data)
        self.old_hash = support.sha256(data)
        self.audio_hash = support.sha256(data[layout.audio_offset:])
        self.test.assertTrue(support.flac_test_passes(self.original), "flac -t on the fixture")
        status, self.old_dump = PROGRAMS.dump(self.original)
        self.test.assertEqual(status, 0, "dump of the fixture")

        reference = self.fresh_copy()
        run = subprocess.run(PROGRAMS.harness_command(reference, *self.edit_args()),
                             capture_output=True, text=True,
                             timeout=testkit.PROCESS_LIMIT_SECONDS)
        self.test.assertEqual(run.returncode, 0, "the commit without a kill: " + run.stdout)
        status, self.new_dump = PROGRAMS.dump(reference)
        self.test.assertEqual(status, 0, "dump after the commit")
        self.test.assertIn("4 result=0 text " + NEW_TITLE + "\n", self.new_dump)
        self.test.assertNotEqual(self.old_dump, self.new_dump)
        new_data = support.read_bytes(reference)
        new_layout = testkit.FlacLayout(new_data)
        self.new_hash = support.sha256(new_data)
        self.test.assertEqual(support.sha256(new_data[new_layout.audio_offset:]), self.audio_hash)
        self.test.assertTrue(support.flac_test_passes(reference), "flac -t after the commit")
        moved = new_layout.audio_offset != layout.audio_offset
        self.test.assertEqual(moved, self.expect_rewrite,
                              "the audio moves exactly when the path rewrites the file")
        self.test.assertEqual(os.listdir(os.path.dirname(reference)), [FILE_NAME])
        self.size = len(data)
        shutil.rmtree(os.path.dirname(reference))

    def new_folder(self, prefix="trial"):
        with self.counter_lock:
            self.counter += 1
            folder = os.path.join(self.scratch, "%s-%d" % (prefix, self.counter))
        os.makedirs(folder)
        return folder

    def fresh_copy(self):
        path = os.path.join(self.new_folder(), FILE_NAME)
        shutil.copyfile(self.original, path)
        return path

    def judge(self, path, expect_new=False):
        """After a kill: opens the file in a new process, then checks tags, audio, folder.
        With `expect_new` a complete journal stood beside the file, which that open finishes."""
        folder = os.path.dirname(path)
        start = time.perf_counter()
        status, dump = PROGRAMS.dump(path)
        opened = time.perf_counter() - start
        with self.tally.lock:
            self.tally.slowest_open = max(self.tally.slowest_open, opened)
        with self.tally.lock:
            self.tally.outcomes[{self.old_dump: "old", self.new_dump: "new"}.get(dump)] += 1
        lost = ""
        if status != 0:
            lost = "the next open failed (%d, %.1f s)" % (status, opened)
        elif dump not in (self.old_dump, self.new_dump):
            title = re.search(r"^4 (.*)$", dump, re.M)
            lost = "tags neither old nor new (TITLE %s)" % (title.group(1) if title else "?")
        elif expect_new and dump != self.new_dump:
            lost = "a complete journal stood beside the file, but the next open gave the old tags"
        damaged = ""
        try:
            data = support.read_bytes(path)
        except OSError:
            data = None
            damaged = "the file is gone"
        # The old and the new file passed flac -t once; any other bytes are decoded anew.
        if data is not None and support.sha256(data) not in (self.old_hash, self.new_hash):
            try:
                layout = testkit.FlacLayout(data)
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

    def note_journal(self, folder):
        """What a kill left beside the file, counted; True for a complete journal."""
        state = journal_state(folder)
        with self.tally.lock:
            self.tally.journals[state] += 1
        return state == "complete"

    # ------------------------------------------------------------ kill points

    def traced(self, command, log=None, call=None, k=0):
        """`command` under strace: a census of its mutating calls into `log`, or killed at the
        entry of the k-th `call`."""
        if call is None:
            options = ["-o", log, "-e", "trace=" + ",".join(MUTATING_CALLS)]
        else:
            options = ["-o", "/dev/null", "-e", "trace=" + call,
                       "-e", "inject=%s:signal=KILL:when=%d" % (call, k)]
        return subprocess.run([strace(), "-f", "-qq"] + options + command, capture_output=True,
                              text=True, env=testkit.traced_environment(),
                              timeout=testkit.PROCESS_LIMIT_SECONDS)

    def census(self):
        """Each mutating call of one undisturbed run, in order: (name, first argument)."""
        path = self.fresh_copy()
        log = os.path.join(self.scratch, "census.log")
        run = self.traced(PROGRAMS.harness_command(path, *self.edit_args()), log)
        self.test.assertEqual(run.returncode, 0, "the commit under strace: " + run.stderr)
        shutil.rmtree(os.path.dirname(path))
        return read_census(log)

    def killed_commit(self, path, call, k):
        run = self.traced(PROGRAMS.harness_command(path, *self.edit_args()), call=call, k=k)
        reported = "open=" in run.stdout
        if run.returncode in KILLED and reported:
            # Killed after its report, in the sanitizer's runtime: the run ended as it says.
            results = re.findall(r"\w+=(\d+)", run.stdout)
            return False, 0 if results and all(r == "0" for r in results) else 1
        return run.returncode in KILLED and not reported, run.returncode

    def kill_at(self, call, k):
        """Runs the commit killed at the entry of the k-th `call`, then judges the file.
        Returns (whether the kill came before the run ended, its exit status)."""
        path = self.fresh_copy()
        killed, status = self.killed_commit(path, call, k)
        complete = killed and self.note_journal(os.path.dirname(path))
        verdict = self.judge(path, expect_new=complete)
        if killed:
            with self.tally.lock:
                self.tally.kill_points += 1
                if complete:
                    self.complete_points.append((call, k))
        self.tally.record("%s #%d%s" % (call, k, "" if killed else " (not reached)"), verdict)
        return killed, status

    def run_kill_points(self, pool, cap):
        calls = self.census()
        jobs, counts = kill_plan(calls, cap)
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
        # Where each kill point falls in the run, so that the journals are taken in its order.
        order = {}
        seen = collections.Counter()
        for index, (name, _) in enumerate(calls):
            seen[name] += 1
            order[(name, seen[name])] = index
        self.complete_points.sort(key=lambda point: order.get(point, len(calls)))

    # ------------------------------------------------------------ killing the recovery

    def killed_into_journal(self, point):
        """A new copy of the file, its commit killed at `point` again. Each recovery gets its
        own such state: a journal is bound to the very file (volume and inode), so the journal
        beside a copy would rightly be dropped unapplied."""
        path = self.fresh_copy()
        killed, _ = self.killed_commit(path, *point)
        self.test.assertTrue(killed and journal_state(os.path.dirname(path)) == "complete",
                             "%s #%d no longer leaves a complete journal" % point)
        return path

    def recovery_census(self, point):
        """The mutating calls of the open that finishes the journal `point` leaves."""
        path = self.killed_into_journal(point)
        log = os.path.dirname(path) + ".log"
        run = self.traced(PROGRAMS.harness_command(path, "--dump"), log)
        calls = read_census(log)
        self.test.assertEqual(run.returncode, 0, "the recovery under strace: " + run.stderr)
        label = "recovery after %s #%d, undisturbed" % point
        self.tally.record(label, self.judge(path, expect_new=True))
        self.test.assertTrue(any(map(changes_a_file, calls)), label + ": the open changed nothing")
        return calls

    def kill_recovery(self, point, call, k):
        """The open that finishes the journal `point` leaves, killed at the entry of its k-th
        `call`, then a clean open, which must still finish it."""
        path = self.killed_into_journal(point)
        run = self.traced(PROGRAMS.harness_command(path, "--dump"), call=call, k=k)
        killed = run.returncode in KILLED
        if killed:
            with self.tally.lock:
                self.tally.recovery_points += 1
        label = "recovery after %s #%d, killed at %s #%d%s" % (
            point + (call, k, "" if killed else " (not reached)"))
        self.tally.record(label, self.judge(path, expect_new=True))
        return killed

    def run_recovery_kills(self, pool, states_cap, cap):
        points = spread(self.complete_points, states_cap)
        self.test.assertTrue(points, "no kill point left a complete journal")
        censuses = list(pool.map(self.recovery_census, points))
        jobs = []
        for point, calls in zip(points, censuses):
            plan, _ = kill_plan(calls, cap, changes_a_file)
            self.recovery_sampled |= len(plan) < sum(map(changes_a_file, calls))
            jobs.extend((point, name, k) for name, k in plan)
        killed = list(pool.map(lambda job: (job, self.kill_recovery(*job)), jobs))
        surprises = ["after %s #%d: %s #%d" % (job[0] + job[1:]) for job, hit in killed if not hit]
        self.test.assertEqual(surprises, [], "calls the recovery census saw but a run did not make")
        self.recovery_states = len(points)

    # ------------------------------------------------------------ random moments

    def timed_run(self, killers, path, delay):
        """The harness committing to `path` in a killer process, killed `delay` seconds after
        "ready" or, with None, left to finish: (ready seen, status, seconds, killed in the run)."""
        if not PROGRAMS.runner:
            return killers.submit(
                timed_kill, PROGRAMS.harness_command(path, "--ready", *self.edit_args()),
                delay).result()
        gates = self.new_folder("gate")
        gate = os.path.join(gates, "open")
        command = PROGRAMS.harness_command(path, "--wait-for", PROGRAMS.outside(gate),
                                           "--ready", *self.edit_args())
        try:
            return killers.submit(timed_windows_kill, command,
                                  os.path.basename(PROGRAMS.harness).lower(),
                                  PROGRAMS.outside(path), gate, delay).result()
        finally:
            shutil.rmtree(gates, ignore_errors=True)

    def commit_span(self, killers):
        """Seconds from "ready" (just before the commit) to the end of an undisturbed run."""
        spans = []
        for _ in range(7):
            path = self.fresh_copy()
            ready, status, seconds, _ = self.timed_run(killers, path, None)
            self.test.assertEqual((ready, status), (True, 0), "an undisturbed commit")
            spans.append(seconds)
            shutil.rmtree(os.path.dirname(path))
        return statistics.median(spans)

    def kill_after(self, killers, delay):
        path = self.fresh_copy()
        ready, _, _, in_run = self.timed_run(killers, path, delay)
        with self.tally.lock:
            self.tally.random_kills += 1
            self.tally.random_in_run += in_run
        label = "random kill %.3f ms after ready" % (delay * 1000)
        complete = self.note_journal(os.path.dirname(path))
        lost, damaged, stray = self.judge(path, expect_new=complete)
        if not ready:
            lost = "the harness did not get to the commit; " + lost
        self.tally.record(label, (lost, damaged, stray))

    def run_random(self, pool, killers, count, rng):
        self.span = self.commit_span(killers)
        delays = [rng.uniform(0, self.span) for _ in range(count)]
        list(pool.map(lambda delay: self.kill_after(killers, delay), delays))

    def summary(self, seconds):
        t = self.tally
        journals = ("%d left a complete journal, %d an incomplete one; the next open read the"
                    " old file %d times, the new one %d times" %
                    (t.journals["complete"], t.journals["incomplete"], t.outcomes["old"],
                     t.outcomes["new"]))
        if PROGRAMS.runner:
            return ("%s wine: %d random kills, %d lost, %d damaged, %d stray"
                    " (%d killed before the process ended; %s; commit %.1f ms from ready to exit;"
                    " slowest next open %.0f ms; %s file; %.0f s)" %
                    (self.name, t.random_kills, t.lost, t.damaged, t.stray, t.random_in_run,
                     journals, self.span * 1000, t.slowest_open * 1000, size_text(self.size),
                     seconds))
        return ("%s: %d kill points, %d recovery kill points, %d random kills, %d lost,"
                " %d damaged, %d stray (%d mutating calls in the run, %s; the recovery of %d of"
                " the %d complete journals that kill points left killed at %s of its mutating"
                " calls; %d random kills before the process ended; of all kills %s;"
                " commit %.1f ms; %s file; %.0f s)" %
                (self.name, t.kill_points, t.recovery_points, t.random_kills, t.lost, t.damaged,
                 t.stray, self.calls, "sampled" if self.sampled else "each one killed",
                 self.recovery_states, len(self.complete_points),
                 "a sample" if self.recovery_sampled else "each one", t.random_in_run, journals,
                 self.span * 1000, size_text(self.size), seconds))


class KillTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tessary-kill-")
        workers = support.jobs(6 if PROGRAMS.runner else 12)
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
        cap = support.environment_count("TESSARY_KILL_POINTS_PER_CALL", 400)
        # strace cannot follow a kill into the Windows program's calls through wine.
        if not PROGRAMS.runner:
            campaign.run_kill_points(self.pool, cap)
            campaign.run_recovery_kills(
                self.pool, support.environment_count("TESSARY_KILL_RECOVERY_STATES", 6), cap)
        campaign.run_random(self.pool, self.killers,
                            support.environment_count("TESSARY_KILL_RANDOM", 250), self.rng)
        line = campaign.summary(time.perf_counter() - start)
        SUMMARIES.append(line)
        t = campaign.tally
        if not PROGRAMS.runner:
            self.assertGreater(t.kill_points, 0)
            self.assertGreater(t.recovery_points, 0)
        self.assertEqual((t.lost, t.damaged, t.stray), (0, 0, 0),
                         "\n" + line + "\n" + "\n".join(t.failures[:FAILURES_SHOWN]) +
                         ("\n... %d more" % (len(t.failures) - FAILURES_SHOWN)
                          if len(t.failures) > FAILURES_SHOWN else ""))

    def test_in_place_write_survives_every_kill(self):
        self.run_campaign("in-place",
                          lambda path: PROGRAMS.make_fixture("in-place", path), False)

    def test_rewrite_survives_every_kill(self):
        size = support.environment_count("TESSARY_KILL_REWRITE_MIB", 4) << 20
        self.run_campaign("rewrite",
                          lambda path: PROGRAMS.make_fixture("rewrite", path, str(size)), True)


if __name__ == "__main__":
    support.main(__doc__, SUMMARIES, globals())
