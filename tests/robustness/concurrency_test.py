#!/usr/bin/env python3
"""Two hosts commit to one file at once, through the module's exports: two commit_harness
processes commit different tags (one TITLE, the other ALBUM) to the same FLAC file, released
together by a barrier or the second a few milliseconds after the first. The file must never
be damaged, and an edit whose call reported success must be in it; a call that reports
failure is fine.

    concurrency_test.py --bin DIR [--runner EMULATOR] [unittest arguments]

DIR holds commit_harness, make_fixture and the plug-in module; EMULATOR (scripts/wine-run
for the Windows build) runs them, and the file is then checked with the native flac tools.
Two paths: in-place (comments and padding) and rewrite (2 MiB of audio, no padding).

Environment: TESSARY_CONCURRENT_TRIALS trials per path (200), half of them released at once
and half staggered; TESSARY_ROBUSTNESS_JOBS trials run side by side.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

# The sibling modules are imported from the source tree, which must stay as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import robustness_support as support  # noqa: E402
import tessary_testkit as testkit  # noqa: E402

PROGRAMS = None
SUMMARIES = []
FILE_NAME = "track.flac"
FAILURES_SHOWN = 12
# The second host starts this many seconds after the first in a staggered trial.
STAGGER_SECONDS = (0.0005, 0.008)


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.trials = 0
        self.at_once = 0
        self.damaged = 0
        self.both_landed = 0
        self.one_refused = 0
        self.both_refused = 0
        self.lost_reporting_success = 0
        self.landed_though_refused = 0
        self.broken_runs = 0
        self.failures = []

    def failure(self, number, text):
        self.failures.append((number, text))


class Host:
    """One harness process that commits one tag once the barrier lets it through."""

    def __init__(self, path, gate, tag_id, value):
        self.gate = gate
        self.value = value
        self.process = subprocess.Popen(
            PROGRAMS.harness_command(path, "--wait-for", PROGRAMS.outside(gate),
                                     "--set", "%d=%s" % (tag_id, value), "--commit"),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.output = ""
        self.errors = ""

    def wait_at_barrier(self):
        return self.process.stdout.readline() == "waiting\n"

    def finish(self):
        try:
            self.output, self.errors = self.process.communicate(
                timeout=testkit.PROCESS_LIMIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.output, self.errors = self.process.communicate()
        return self.process.returncode


def open_gate(path):
    with open(path, "wb"):
        pass


class Campaign:
    def __init__(self, test, name, scratch, make_fixture, expect_rewrite):
        self.test = test
        self.expect_rewrite = expect_rewrite
        self.name = name
        self.scratch = scratch
        self.tally = Tally()
        self.original = os.path.join(scratch, "original", FILE_NAME)
        os.makedirs(os.path.dirname(self.original))
        make_fixture(self.original)
        data = support.read_bytes(self.original)
        layout = testkit.FlacLayout(data)
        self.audio_hash = support.sha256(data[layout.audio_offset:])
        self.audio_offset = layout.audio_offset
        test.assertEqual((layout.first("TITLE"), layout.first("ALBUM")),
                         ("old title", "old album"))
        test.assertTrue(support.flac_test_passes(self.original), "flac -t on the fixture")

    def damage(self, path):
        """Why the file is damaged, or an empty string; the layout when it parses."""
        try:
            data = support.read_bytes(path)
            layout = testkit.FlacLayout(data)
        except (OSError, ValueError) as error:
            return "unreadable (%s)" % error, None
        if support.sha256(data[layout.audio_offset:]) != self.audio_hash:
            return "the audio differs", layout
        if not support.metaflac_lists(path):
            return "metaflac --list fails", layout
        if not support.flac_test_passes(path):
            return "flac -t fails", layout
        return "", layout

    def trial(self, number, rng):
        staggered = number % 2 == 1
        folder = os.path.join(self.scratch, "trial-%d" % number)
        gates = os.path.join(self.scratch, "gates-%d" % number)
        os.makedirs(folder)
        os.makedirs(gates)
        path = os.path.join(folder, FILE_NAME)
        shutil.copyfile(self.original, path)
        title = "title %d from the first host" % number
        album = "album %d from the second host" % number
        gate_a = os.path.join(gates, "a")
        gate_b = os.path.join(gates, "b") if staggered else gate_a
        hosts = [Host(path, gate_a, 4, title), Host(path, gate_b, 0, album)]
        at_barrier = all([host.wait_at_barrier() for host in hosts])
        if staggered:
            first = rng.randrange(2)
            delay = rng.uniform(*STAGGER_SECONDS)
            open_gate(hosts[first].gate)
            start = time.perf_counter()
            while time.perf_counter() - start < delay:
                time.sleep(0.0002)
            open_gate(hosts[1 - first].gate)
            order = "staggered %.1f ms, %s first" % (delay * 1000,
                                                      "TITLE" if first == 0 else "ALBUM")
        else:
            open_gate(gate_a)
            order = "at once"
        statuses = [host.finish() for host in hosts]
        damaged, layout = self.damage(path)
        present = [False, False]
        moved = None
        if layout is not None:
            present = [layout.first("TITLE") == title, layout.first("ALBUM") == album]
            moved = layout.audio_offset != self.audio_offset
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(gates, ignore_errors=True)
        self.record(number, order, at_barrier, hosts, statuses, damaged, present, moved)

    def record(self, number, order, at_barrier, hosts, statuses, damaged, present, moved):
        label = "trial %d (%s, exits %d and %d)" % (number, order, statuses[0], statuses[1])
        t = self.tally
        with t.lock:
            t.trials += 1
            t.at_once += order == "at once"
            if not at_barrier or any(status not in (0, 1) for status in statuses):
                t.broken_runs += 1
                t.failure(number, "%s: a harness did not run through: %s" %
                          (label, " | ".join((host.output + host.errors).strip()
                                             for host in hosts)))
                return
            # The fixture has to send every commit down the path this campaign is about.
            if any(present) and moved is not None and moved != self.expect_rewrite:
                t.broken_runs += 1
                t.failure(number, "%s: the file was %s" %
                          (label, "rewritten" if moved else "written in place"))
            if damaged:
                t.damaged += 1
                t.failure(number, "%s: damaged: %s" % (label, damaged))
            refused = [status != 0 for status in statuses]
            if not any(refused) and all(present):
                t.both_landed += 1
            if sum(refused) == 1:
                t.one_refused += 1
            if all(refused):
                t.both_refused += 1
            lost = [tag for tag, failed, there in zip(("TITLE", "ALBUM"), refused, present)
                    if not failed and not there]
            if lost:
                t.lost_reporting_success += 1
                t.failure(number, "%s: reported success, but %s is not in the file" %
                          (label, " and ".join(lost)))
            t.landed_though_refused += sum(1 for failed, there in zip(refused, present)
                                           if failed and there)

    def summary(self, system, seconds):
        t = self.tally
        return ("%s %s: %d trials, %d damaged, %d both landed, %d one refused,"
                " %d lost while reporting success (%d at once, %d staggered; %d both refused;"
                " %d edits in the file though their call failed; %.0f s)" %
                (self.name, system, t.trials, t.damaged, t.both_landed, t.one_refused,
                 t.lost_reporting_success, t.at_once, t.trials - t.at_once, t.both_refused,
                 t.landed_though_refused, seconds))


class ConcurrencyTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tessary-race-")
        seed = os.environ.get("TESSARY_CONCURRENT_SEED") or str(random.randrange(1 << 30))
        print("%s: random seed %s (TESSARY_CONCURRENT_SEED)" % (self.id(), seed),
              file=sys.stderr)
        self.seed = int(seed)

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def run_campaign(self, name, make_fixture, expect_rewrite):
        start = time.perf_counter()
        campaign = Campaign(self, name, self.scratch, make_fixture, expect_rewrite)
        trials = support.environment_count("TESSARY_CONCURRENT_TRIALS", 200)
        # Each trial gets its own generator, so that the stagger does not depend on the pool.
        with ThreadPoolExecutor(max_workers=support.jobs(4 if PROGRAMS.runner else 6)) as pool:
            list(pool.map(lambda n: campaign.trial(n, random.Random(self.seed * 1000003 + n)),
                          range(trials)))
        system = "wine" if PROGRAMS.runner else "native"
        line = campaign.summary(system, time.perf_counter() - start)
        SUMMARIES.append(line)
        t = campaign.tally
        shown = [text for _, text in sorted(t.failures)[:FAILURES_SHOWN]]
        more = len(t.failures) - len(shown)
        self.assertEqual((t.broken_runs, t.damaged, t.lost_reporting_success), (0, 0, 0),
                         "\n" + line + "\n" + "\n".join(shown) +
                         ("\n... %d more" % more if more else ""))

    def test_in_place_commits_race(self):
        self.run_campaign("in-place", lambda path: PROGRAMS.make_fixture("in-place", path), False)

    def test_rewrite_commits_race(self):
        self.run_campaign("rewrite",
                          lambda path: PROGRAMS.make_fixture("rewrite", path, str(2 << 20)), True)


if __name__ == "__main__":
    support.main(__doc__, SUMMARIES, globals())
