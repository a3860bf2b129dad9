"""What every part of the benchmark shares: running a process to its end with its wall time,
its /proc io counters and its peak memory, and the small helpers around the figures."""
import json
import os
import statistics
import subprocess
import tempfile
import time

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


def read_proc_io(pid):
    counters = {}
    try:
        with open("/proc/%d/io" % pid) as stream:
            for line in stream:
                name, _, value = line.partition(":")
                counters[name.strip()] = int(value)
    except OSError:
        pass
    return counters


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
            io = read_proc_io(process.pid)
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
