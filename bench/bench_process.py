"""What every part of the benchmark shares: running a process to its end with its wall time,
its /proc io counters and its peak memory, rounds of edits tool by tool, and the small helpers
around the figures."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

# What the benchmarks share with the tests: the FLAC block chain, paths under wine, the cores.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from tessary_testkit import proc_io  # noqa: E402

KIB = 1024
MIB = 1024 * 1024


class Run:
    def __init__(self, seconds, io, stdout, stderr, code, maxrss):
        self.seconds, self.io, self.stdout, self.stderr, self.code = (
            seconds, io, stdout, stderr, code)
        # Bytes: the peak resident size of the process, which on Linux includes the size of the
        # forked Python before the exec; see metaflac_peak_cover for a figure without it.
        self.maxrss = maxrss

    def report(self):
        """The JSON line a bench program printed last."""
        for line in reversed(self.stdout.splitlines()):
            line = line.strip()
            if line.startswith("{"):
                return json.loads(line)
        raise RuntimeError("no result line in: %s %s" % (self.stdout[-500:], self.stderr[-500:]))


def run(command, check=True, env=None, stdout=None):
    """Runs a process to its end; its wall time, its /proc io counters (its reaped children
    included), read while it is a zombie, and its peak resident size. `stdout` may name a file
    for the output (kept out of memory); else it is captured."""
    with tempfile.TemporaryFile() as captured, tempfile.TemporaryFile() as err:
        out = open(stdout, "wb") if stdout else captured
        try:
            start = time.perf_counter()
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       env=env)
            os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
            seconds = time.perf_counter() - start
            io = proc_io(process.pid)
            _, status, usage = os.wait4(process.pid, 0)
            code = os.waitstatus_to_exitcode(status)
            process.returncode = code
        finally:
            if stdout:
                out.close()
        captured.seek(0)
        err.seek(0)
        result = Run(seconds, io, captured.read().decode("utf-8", "replace"),
                     err.read().decode("utf-8", "replace"), code, usage.ru_maxrss * KIB)
    if check and code != 0:
        raise RuntimeError("%s exited with %d:\n%s%s" % (
            " ".join(command[:6]), code, result.stdout[-2000:], result.stderr[-2000:]))
    return result


def written(io):
    """Bytes a process handed to write calls."""
    return io.get("wchar", 0)


def written_any(io):
    """Bytes a commit wrote by any means: write calls, or the pages it dirtied when that is more
    (mutagen moves the audio with mmap, which write calls do not see). Pages overstate small
    writes: the kernel counts whole folios, which on ext4 may be larger than 4 KiB."""
    return max(io.get("wchar", 0), io.get("write_bytes", 0))


def sync():
    # No page starts dirty, so that write_bytes counts every page a commit touches.
    os.sync()


def median(values):
    return statistics.median(values) if values else float("nan")


def rotated(items, turn):
    turn %= len(items)
    return items[turn:] + items[:turn]


def timed(tools, turn, rounds_of):
    """The tools that run in this round: some may have fewer rounds than the others."""
    return [tool for tool in tools if turn < rounds_of.get(tool, turn + 1)]


def edit_value(turn, short, long):
    """A new value each round, of two lengths in turn, so that every timed edit changes the
    size of the comment block (and the padding takes it up)."""
    return (short if turn % 2 else long) % turn


def edit_rounds(names, rounds, edit, value_of, rounds_of=None):
    """An untimed first edit by each tool (it may move the layout once), then `rounds` rounds
    in turn, each edit after a sync. `edit(tool, value, timed)` gives (seconds, flush seconds,
    io counters, ok). Gives (times, flushes, io, the tools that failed)."""
    times = {tool: [] for tool in names}
    flushes = {tool: [] for tool in names}
    io = {tool: [] for tool in names}
    failed = set()
    for tool in names:
        sync()
        if not edit(tool, "First edit", False)[3]:
            failed.add(tool)
    for turn in range(rounds):
        value = value_of(turn)
        for tool in timed(rotated(names, turn), turn, rounds_of or {}):
            sync()
            seconds, flush, counters, ok = edit(tool, value, True)
            if not ok:
                failed.add(tool)
            times[tool].append(seconds)
            flushes[tool].append(flush)
            io[tool].append(counters)
    return times, flushes, io, failed


def corpus_file(folder, index):
    return os.path.join(folder, "%05d.flac" % index)


def ms(seconds):
    return "%.1f ms" % (seconds * 1000)


def ms_range(values):
    """The median, and the fastest and slowest round."""
    if not values:
        return "–"
    return "%.1f ms (%.1f–%.1f)" % (median(values) * 1000, min(values) * 1000, max(values) * 1000)


def size_text(count):
    if count >= MIB:
        return "%.2f MiB" % (count / MIB)
    if count >= KIB:
        return "%.1f KiB" % (count / KIB)
    return "%d B" % count


def verdict(value, limit, strictly_below=False):
    if value != value:  # NaN
        return "n/a"
    met = value < limit if strictly_below else value <= limit
    return "met" if met else "**missed**"


def ratio(mine, theirs):
    return mine / theirs if theirs else float("nan")
