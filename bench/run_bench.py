#!/usr/bin/python3
"""Runs the benchmarks of BENCHMARKS.md in one go: makes the corpora with bench_corpus, runs the
plug-in (through its exports), TagLib, mutagen, metaflac, kid3-cli and tessary-tag side by side,
tools alternating round by round, profiles the plug-in with callgrind, and prints a Markdown
report of ratios against the targets.

  run_bench.py --bin BUILD/bin --work DIR [--windows-bin WINBUILD/bin] [--rounds N]
               [--edit-rounds N] [--library-sizes 1000,10000] [--library-rounds N]
               [--record BENCHMARKS.md]

Loop times are taken inside each process (plugin_bench, taglib_bench, mutagen_bench.py); the
times of metaflac, kid3-cli, cp and tessary-tag are those of their processes. Bytes come from
/proc/PID/io of each process, read after it has exited and before it is reaped.
"""
import argparse
import datetime
import json
import os
import platform
import shutil
import subprocess
import sys
import time

from bench_process import (KIB, MIB, corpus_file, edit_rounds, edit_value, median, ms, ms_range,
                           ratio, rotated, run, size_text, sync, verdict, written, written_any)
import host_bench
import profile_bench
from tessary_testkit import FlacLayout, Runner, usable_cores

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3"  # Debian's, which has python3-mutagen
MUTAGEN = [PYTHON, os.path.join(HERE, "mutagen_bench.py")]

# Tag identifiers of the plug-in.
TITLE_ID = 4
CUSTOM_ID = 14

# The "16 MiB" cover: a metadata block holds at most 16 MiB - 1 bytes, the picture's own fields
# included.
LARGE_COVER = 16 * MIB - KIB

RESULTS_BEGIN = "<!-- bench:results:begin -->"
RESULTS_END = "<!-- bench:results:end -->"


# ---- Corpora -----------------------------------------------------------------------------

def metadata_size(path):
    """Bytes before the first audio frame: ID3v2, "fLaC" and every metadata block."""
    return FlacLayout.of_file(path).audio_offset


class Corpora:
    def __init__(self, bench_bin, work):
        self.bin = bench_bin
        self.work = work

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def files(self, name, count, cover, padding):
        folder = self.path(name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        run([os.path.join(self.bin, "bench_corpus"), "files", folder, str(count), str(cover),
             str(padding)])
        return folder

    def large(self, name, min_bytes, padding):
        path = self.path(name)
        run([os.path.join(self.bin, "bench_corpus"), "large", path, str(min_bytes),
             str(padding)])
        return path

    def image(self, name, size, seed):
        path = self.path(name)
        run([os.path.join(self.bin, "bench_corpus"), "image", path, str(size), str(seed)])
        return path


def fresh_copy(source, folder):
    """`source` copied to folder/00000.flac, on disk before anything is measured."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    target = corpus_file(folder, 0)
    shutil.copyfile(source, target)
    with open(target, "rb+") as stream:
        os.fsync(stream.fileno())
    return target


# ---- The tools ---------------------------------------------------------------------------

class Tools:
    def __init__(self, bench_bin, windows_bin):
        self.bin = bench_bin
        self.windows_bin = windows_bin
        self.plugin = os.path.join(bench_bin, "plugin_bench")
        self.taglib = os.path.join(bench_bin, "taglib_bench")
        self.host = os.path.join(bench_bin, "tessary-tag")
        self.module = os.path.join(bench_bin, "libtessary.so")
        # Preloaded to take the flushes out of the plug-in's commits (bench/no_flush.cpp).
        self.no_flush = os.path.join(bench_bin, "libtessary_no_flush.so")
        self.metaflac_start = None

    def metaflac_startup(self):
        """Median wall time of a metaflac process that does nothing: taken off the runs that
        handle many files in one process, so that they count loop time only."""
        if self.metaflac_start is None:
            self.metaflac_start = median([run(["metaflac", "--version"]).seconds
                                          for _ in range(7)])
        return self.metaflac_start

    # Reads: (seconds, report) with seconds inside the process where the tool allows it.
    def read(self, tool, folder, count, covers):
        if tool == "plugin":
            report = run([self.plugin, "read", folder, str(count)]).report()
            return report["seconds"], report
        if tool == "taglib":
            report = run([self.taglib, "read", folder, str(count)]).report()
            return report["seconds"], report
        if tool == "mutagen":
            report = run(MUTAGEN + ["read", folder, str(count)]).report()
            return report["seconds"], report
        if tool == "metaflac-each":
            listing = os.path.join(folder, "files.txt")
            with open(listing, "w") as stream:
                stream.write("".join(corpus_file(folder, i) + "\n" for i in range(count)))
            command = ["xargs", "-n", "1", "-a", listing, "metaflac", "--show-sample-rate",
                       "--show-total-samples", "--export-tags-to=/dev/null"]
            if covers:
                command.append("--export-picture-to=/dev/null")
            result = run(command)
            return result.seconds, {"io": result.io}
        if tool == "metaflac-all":
            result = run(["metaflac", "--show-sample-rate", "--show-total-samples",
                          "--export-tags-to=/dev/null"] +
                         [corpus_file(folder, i) for i in range(count)])
            return max(result.seconds - self.metaflac_startup(), 0.0), {"io": result.io}
        raise ValueError(tool)

    # Sets one text field in every file of a corpus: (seconds, io counters).
    def set(self, tool, folder, count, field, tag_id, value):
        if tool in ("plugin", "plugin-noflush"):
            env = None
            if tool == "plugin-noflush":
                env = dict(os.environ, LD_PRELOAD=self.no_flush)
            report = run([self.plugin, "set", folder, str(count), str(tag_id), value],
                         env=env).report()
            return report["seconds"], report, report["failures"] == 0
        if tool == "taglib":
            report = run([self.taglib, "set", folder, str(count), field, value]).report()
            return report["seconds"], report, report["failures"] == 0
        if tool == "mutagen":
            report = run(MUTAGEN + ["set", folder, str(count), field, value]).report()
            return report["seconds"], report, report["failures"] == 0
        if tool == "metaflac":
            result = run(["metaflac", "--remove-tag=" + field, "--set-tag=%s=%s" % (field, value)] +
                         [corpus_file(folder, i) for i in range(count)])
            return max(result.seconds - self.metaflac_startup(), 0.0), result.io, True
        raise ValueError(tool)

    @staticmethod
    def flush(folder, count):
        """Wall seconds of `sync FILE...` over a corpus: an fsync of every file."""
        return run(["sync"] + [corpus_file(folder, i) for i in range(count)]).seconds


# ---- The benchmarks ----------------------------------------------------------------------

READ_TOOLS = ["plugin", "taglib", "mutagen", "metaflac-each", "metaflac-all"]
EDIT_TOOLS = ["plugin", "taglib", "mutagen", "metaflac"]
# The in-place edit also times the plug-in with its flushes taken out.
IN_PLACE_TOOLS = ["plugin", "plugin-noflush", "taglib", "mutagen", "metaflac"]


def bench_reads(tools, corpora, rounds, log):
    sets = [("64 KiB cover", corpora.files("read-cover64k", 1000, 64 * KIB, 8192), 1000, True),
            ("no cover", corpora.files("read-nocover", 1000, 0, 8192), 1000, False),
            ("4 MiB cover", corpora.files("read-cover4m", 100, 4 * MIB, 8192), 100, True)]
    results = {}
    for name, folder, count, covers in sets:
        # One untimed pass per tool warms the page cache and shows that all read the same.
        seen = {}
        for tool in ("plugin", "taglib", "mutagen"):
            _, report = tools.read(tool, folder, count, covers)
            seen[tool] = tuple(report[k] for k in ("files", "failures", "values", "value_bytes",
                                                   "duration_ms", "covers", "cover_bytes"))
        if len(set(seen.values())) != 1:
            log("WARNING: the readers disagree on %s: %s" % (name, seen))
        times = {tool: [] for tool in READ_TOOLS}
        reports = {}
        for turn in range(rounds):
            for tool in rotated(READ_TOOLS, turn):
                seconds, report = tools.read(tool, folder, count, covers)
                times[tool].append(seconds)
                reports[tool] = report
        results[name] = dict(count=count, times=times, reports=reports, agree=seen,
                             metadata=metadata_size(corpus_file(folder, 0)),
                             size=os.path.getsize(corpus_file(folder, 0)))
        log("read %s: %s" % (name, {t: "%.1f ms" % (median(v) * 1000) for t, v in times.items()}))
    return results


def bench_edit_in_place(tools, corpora, rounds, log, count=1000, cover=64 * KIB,
                        names=IN_PLACE_TOOLS):
    """TITLE set in every file of a corpus of each tool's own, round by round, after an untimed
    first edit (which may move the layout once). After each tool's run every file is flushed
    (`sync FILE...`, timed apart): the fair durable figure for the tools that flush nothing."""
    label = "edit-%d-%d-" % (count, cover)
    folders = {tool: corpora.files(label + tool, count, cover, 8192) for tool in names}
    meta = metadata_size(corpus_file(folders[names[0]], 0))

    def edit(tool, value, timed):
        seconds, counters, ok = tools.set(tool, folders[tool], count, "TITLE", TITLE_ID, value)
        return seconds, tools.flush(folders[tool], count) if timed else 0.0, counters, ok

    times, flushes, io, failed = edit_rounds(
        names, rounds, edit, lambda turn: edit_value(turn, "Edit %02d", "Edited in round %02d"))
    log("edit in place, %d files, %s cover: %s" % (count, size_text(cover), {
        t: "%.1f ms + %.1f ms" % (median(v) * 1000, median(flushes[t]) * 1000)
        for t, v in times.items()}))
    size = os.path.getsize(corpus_file(folders[names[0]], 0))
    for tool in names:
        shutil.rmtree(folders[tool], ignore_errors=True)
    return dict(count=count, cover=cover, metadata=meta, size=size, times=times,
                flushes=flushes, io=io, failed=sorted(failed))


def bench_grow(tools, corpora, rounds, log):
    source = corpora.large("grow-source.flac", 30 * MIB, 0)
    size = os.path.getsize(source)
    value = "g" * (2 * KIB)
    names = ["plugin", "taglib", "mutagen", "metaflac", "cp+fsync"]
    times = {name: [] for name in names}
    io = {name: [] for name in names}
    for turn in range(rounds):
        for name in rotated(names, turn):
            folder = corpora.path("grow-" + name.replace("+", "-"))
            if name == "cp+fsync":
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                target = corpus_file(folder, 0)
                sync()
                copied = run(["cp", source, target])
                flushed = run(["sync", target])
                times[name].append(copied.seconds + flushed.seconds)
                io[name].append({k: copied.io.get(k, 0) + flushed.io.get(k, 0)
                                 for k in ("rchar", "wchar", "read_bytes", "write_bytes")})
                continue
            fresh_copy(source, folder)
            sync()
            seconds, counters, ok = tools.set(name, folder, 1, "ZQ_CUSTOM", CUSTOM_ID, value)
            if not ok:
                raise RuntimeError("%s could not grow the file" % name)
            times[name].append(seconds)
            io[name].append(counters)
    log("grow 30 MiB: %s" % {t: "%.1f ms" % (median(v) * 1000) for t, v in times.items()})
    return dict(size=size, times=times, io=io)


def bench_five_edits(tools, corpora, log):
    source = corpora.large("five-source.flac", 8 * MIB, 0)
    files = {tool: fresh_copy(source, corpora.path("five-" + tool)) for tool in EDIT_TOOLS}
    commits = {tool: [] for tool in EDIT_TOOLS}
    for step in range(1, 6):
        value = "x" * (2 * KIB * step)
        for tool in rotated(EDIT_TOOLS, step):
            path = files[tool]
            before = os.path.getsize(path)
            sync()
            _, counters, ok = tools.set(tool, os.path.dirname(path), 1, "ZQ_CUSTOM", CUSTOM_ID,
                                        value)
            if not ok:
                raise RuntimeError("%s could not make growing edit %d" % (tool, step))
            commits[tool].append(dict(size=before, written=written_any(counters),
                                      rewrite=written_any(counters) > before / 2,
                                      padding_after=padding_of(path)))
    log("five growing edits, rewrites: %s" % {
        t: sum(c["rewrite"] for c in v) for t, v in commits.items()})
    return dict(size=os.path.getsize(source), commits=commits)


def padding_of(path):
    """Total PADDING bytes of a file's metadata."""
    return FlacLayout.of_file(path).padding()


def bench_memory(tools, corpora, log):
    folder = corpora.files("memory-source", 1, LARGE_COVER, 8192)
    source = corpus_file(folder, 0)
    image = corpora.image("memory-cover.png", LARGE_COVER, 99)
    commands = {
        "plugin": [tools.plugin], "taglib": [tools.taglib], "mutagen": MUTAGEN,
    }
    results = {}
    for tool, command in commands.items():
        read = run(command + ["peak-read", source]).report()
        target = fresh_copy(source, corpora.path("memory-" + tool))
        commit = run(command + ["peak-cover", target, image]).report()
        results[tool] = dict(read=read, commit=commit)
    results["metaflac"] = dict(commit=metaflac_peak_cover(corpora, source, image))
    log("memory: %s" % {t: tuple((r[w]["peak"] - r[w]["base"]) / MIB for w in r)
                         for t, r in results.items()})
    return results


def metaflac_peak_cover(corpora, source, image):
    """metaflac cannot replace a picture in one process: the cover is removed first (untimed),
    then the new one imported. Its peak is the process's maxrss (from GNU time, whose own small
    size before the exec is in both figures); the base is the maxrss of a metaflac that reads the
    same file and changes nothing. The image is read from its file, so the figure counts
    metaflac's own copy of it."""
    target = fresh_copy(source, corpora.path("memory-metaflac"))
    run(["metaflac", "--remove", "--block-type=PICTURE", target])

    def maxrss(command):
        result = run(["/usr/bin/time", "-f", "maxrss %M"] + command)
        return int(result.stderr.strip().splitlines()[-1].split()[-1]) * KIB

    base = maxrss(["metaflac", "--show-sample-rate", "--export-tags-to=/dev/null", target])
    peak = maxrss(["metaflac", "--import-picture-from=3|image/png|||" + image, target])
    return dict(base=base, peak=peak, cover=os.path.getsize(image), ok=True)


def bench_wine(tools, corpora, rounds, log):
    exe = os.path.join(tools.windows_bin, "plugin_bench.exe")
    if not os.path.exists(exe):
        log("no %s: the wine comparison is left out" % exe)
        return None
    folder = corpora.path("read-cover64k")
    wine = Runner(os.path.join(SOURCE, "scripts", "wine-run"))
    wine_run = wine.command(exe, "read", wine.outside(folder), "1000")
    env = dict(os.environ, TESSARY_WINESERVER_LINGER="60")
    # The first run boots the wine session.
    first = run(wine_run, env=env).report()
    native_report = run([tools.plugin, "read", folder, "1000"]).report()
    keys = ("files", "failures", "values", "value_bytes", "duration_ms", "covers", "cover_bytes")
    if any(first[k] != native_report[k] for k in keys):
        log("WARNING: the DLL and the native library read different values")
    times = {"native": [], "wine": []}
    for turn in range(rounds):
        for name in rotated(["native", "wine"], turn):
            if name == "wine":
                times[name].append(run(wine_run, env=env).report()["seconds"])
            else:
                times[name].append(run([tools.plugin, "read", folder, "1000"]).report()["seconds"])
    log("wine: %s" % {t: "%.1f ms" % (median(v) * 1000) for t, v in times.items()})
    return dict(times=times)


def bench_micro(tools, log):
    exe = os.path.join(tools.bin, "read_micro_bench")
    if not os.path.exists(exe):
        return None
    result = run([exe, "--benchmark_min_time=0.2", "--benchmark_format=json"])
    figures = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        name, _, argument = entry["name"].partition("/")
        figures[(name, int(argument))] = entry["real_time"]  # microseconds
    log("micro: %s" % figures)
    return figures


# ---- Report ------------------------------------------------------------------------------

def machine(work):
    model = "unknown"
    with open("/proc/cpuinfo") as stream:
        for line in stream:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as stream:
        memory = int(stream.readline().split()[1]) * 1024
    versions = {}
    for name, command in (("TagLib", ["pkg-config", "--modversion", "taglib"]),
                          ("mutagen", [PYTHON, "-c",
                                       "import mutagen; print(mutagen.version_string)"]),
                          ("metaflac", ["metaflac", "--version"]),
                          ("kid3-cli", ["sh", "-c",
                                        "kid3-cli --help | head -n 1 | cut -d' ' -f1-2"]),
                          ("wine", ["wine", "--version"])):
        try:
            versions[name] = subprocess.run(command, capture_output=True, text=True,
                                            timeout=60).stdout.strip()
        except (OSError, subprocess.SubprocessError):
            versions[name] = "missing"
    return dict(nproc=usable_cores(), model=model, memory=memory,
                kernel=platform.release(), disk=disk_kind(work), versions=versions)


def disk_kind(folder):
    """The device under a folder: its name, driver, whether it says it spins, and the file
    system."""
    try:
        source, fstype = subprocess.run(["findmnt", "-n", "-o", "SOURCE,FSTYPE", "-T", folder],
                                        capture_output=True, text=True).stdout.split()[:2]
        device = os.path.basename(os.path.realpath(source))
        block = "/sys/class/block/%s" % device
        if os.path.exists(block + "/partition"):
            block = os.path.dirname(os.path.realpath(block))
        driver = os.path.basename(os.path.realpath(block + "/device/driver")) \
            if os.path.exists(block + "/device/driver") else "no driver"
        with open(block + "/queue/rotational") as stream:
            spins = stream.read().strip() == "1"
        return "%s (%s, %s), %s" % (device, driver,
                                    "says it is rotational" if spins else "not rotational",
                                    fstype)
    except (OSError, ValueError, IndexError):
        return "unknown"


def targets(results, row, add):
    """The table of the targets, in the order of the speed work's list, every row each run."""
    def versus(value, mine, theirs, digits=2):
        return "%.*f (%s / %s)" % (digits, value, ms(mine), ms(theirs))

    row("figure", "measured", "target", "")
    row("---", "---", "---", "---")
    for e in (results["edit"], results["edit4m"]):
        per_edit = median([written(c) for c in e["io"]["plugin"]]) / e["count"]
        row("bytes written per title edit, %s cover (journal + file; edited once before)"
            % size_text(e["cover"]), "%s (metaflac %s)" % (
                size_text(per_edit),
                size_text(median([written(c) for c in e["io"]["metaflac"]]) / e["count"])),
            "≤ 24 KiB", verdict(per_edit, 24 * KIB))
    edit = results["edit"]
    t = edit["times"]
    mine, quick, theirs = median(t["plugin"]), median(t["plugin-noflush"]), median(t["metaflac"])
    fair = median([a + b for a, b in zip(t["metaflac"], edit["flushes"]["metaflac"])])
    row("in-place commit, flushes taken out / metaflac (%s files, 64 KiB cover)"
        % "{:,}".format(edit["count"]), versus(ratio(quick, theirs), quick, theirs), "≤ 2",
        verdict(ratio(quick, theirs), 2))
    row("in-place commit / (metaflac + a flush of each file)",
        versus(ratio(mine, fair), mine, fair), "≤ 1.5", verdict(ratio(mine, fair), 1.5))
    row("in-place commit / metaflac (no flush), as before", versus(ratio(mine, theirs), mine,
                                                                    theirs), "(none)", "")
    reads = results["reads"]
    for name, limit in (("no cover", 0.3), ("64 KiB cover", 0.4), ("4 MiB cover", 1.0)):
        r = reads[name]
        plugin, taglib = median(r["times"]["plugin"]), median(r["times"]["taglib"])
        row("read, %s / TagLib (%s files)" % (name, "{:,}".format(r["count"])),
            versus(plugin / taglib, plugin, taglib), "≤ %.1f" % limit,
            verdict(plugin / taglib, limit))
    memory = results["memory"]
    mine = memory["plugin"]["commit"]
    theirs = memory["metaflac"]["commit"]
    value = (mine["peak"] - mine["base"]) / mine["cover"]
    row("peak memory, committing a 16 MiB cover / cover", "%.2f (metaflac %.2f)" % (
        value, (theirs["peak"] - theirs["base"]) / theirs["cover"]), "≤ 1.3", verdict(value, 1.3))
    library = results["library"]
    show = library["show"][max(library["show"])]
    t = show["times"]
    mine, theirs, kid3 = median(t["host"]), median(t["metaflac"]), median(t["kid3-cli"])
    row("`tessary-tag show`, %s files / metaflac, one process (wall)" % "{:,}".format(
        show["count"]), versus(ratio(mine, theirs), mine, theirs) + "; kid3-cli %.2f (%s)" % (
            ratio(mine, kid3), ms(kid3)), "≤ 0.5", verdict(ratio(mine, theirs), 0.5))
    edits = library["set"][min(library["set"])]
    t, f = edits["times"], edits["flushes"]
    mine = median([a + b for a, b in zip(t["host"], f["host"])])
    theirs = median([a + b for a, b in zip(t["metaflac"], f["metaflac"])])
    kid3 = median([a + b for a, b in zip(t["kid3-cli"], f["kid3-cli"])])
    row("`tessary-tag set`, %s files / (metaflac --set-tag + a flush of each file) (wall)"
        % "{:,}".format(edits["count"]), versus(ratio(mine, theirs), mine, theirs) +
        "; kid3-cli + flush %.2f (%s)" % (ratio(mine, kid3), ms(kid3)), "≤ 1",
        verdict(ratio(mine, theirs), 1))
    calls = library["calls"]
    per_file = calls["host"].get("total", 0) / calls["count"]
    row("system calls per file, `tessary-tag show` (%s files)" % "{:,}".format(calls["count"]),
        "%.1f (metaflac %.1f)" % (per_file, calls["metaflac"].get("total", 0) / calls["count"]),
        "≤ 12", verdict(per_file, 12))


def report(results, info, command, elapsed):
    lines = []
    add = lines.append

    def row(*cells):
        add("| " + " | ".join(str(cell) for cell in cells) + " |")

    def count_text(count):
        return "{:,}".format(count)

    def versus(ratio, mine, theirs, digits=2):
        return "%.*f (%s / %s)" % (digits, ratio, ms(mine), ms(theirs))

    add("Last run: %s, %.0f s in all (after the builds), `%s`." % (
        datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), elapsed, command))
    add("")
    versions = info["versions"]
    add("Machine: %d online cores, %s, %.1f GiB of memory, disk %s, Linux %s; TagLib %s, "
        "mutagen %s, %s, %s, %s. Load average (1 minute) at the start %.1f, at the end %.1f: "
        "the machine is shared, so read the ratios of tools run side by side." % (
            info["nproc"], info["model"], info["memory"] / (1024 * MIB), info["disk"],
            info["kernel"], versions["TagLib"], versions["mutagen"], versions["metaflac"],
            versions["kid3-cli"], versions["wine"], results["load"], os.getloadavg()[0]))
    add("")
    targets(results, row, add)
    add("")
    add("Other figures:")
    add("")
    row("figure", "measured", "target", "")
    row("---", "---", "---", "---")

    reads = results["reads"]
    for name in reads:
        r = reads[name]
        plugin, mutagen = median(r["times"]["plugin"]), median(r["times"]["mutagen"])
        row("read, %s: plug-in / mutagen" % name, versus(plugin / mutagen, plugin, mutagen),
            "≤ 0.33", verdict(plugin / mutagen, 1 / 3))
    for name in reads:
        r = reads[name]
        plugin = median(r["times"]["plugin"])
        each, together = median(r["times"]["metaflac-each"]), median(r["times"]["metaflac-all"])
        row("read, %s: plug-in / metaflac, a process per file (all the work)" % name,
            versus(plugin / each, plugin, each, 3), "< 1", verdict(plugin / each, 1, True))
        row("read, %s: plug-in / metaflac, one process (reads the cover, exports none)" % name,
            versus(plugin / together, plugin, together), "< 1",
            verdict(plugin / together, 1, True))

    edit = results["edit"]
    meta = edit["metadata"]
    # More bytes read than the metadata holds means audio was read, or the metadata more than
    # once: the figure bounds the audio read from above.
    plugin_read = median([c.get("rchar", 0) for c in edit["io"]["plugin"]]) / edit["count"]
    row("edit in place: plug-in bytes read per file",
        "%s (file %s)" % (size_text(plugin_read), size_text(edit["size"])),
        "no audio byte (≤ %s)" % size_text(meta), "met" if plugin_read <= meta else "**over**")
    for tool in ("taglib", "mutagen"):
        plugin, other = median(edit["times"]["plugin"]), median(edit["times"][tool])
        row("edit in place: plug-in / %s time" % tool, versus(ratio(plugin, other), plugin, other),
            "(none)", "")

    grow = results["grow"]
    plugin, copy = median(grow["times"]["plugin"]), median(grow["times"]["cp+fsync"])
    row("grow a %s file: plug-in / (cp + fsync) time" % size_text(grow["size"]),
        versus(plugin / copy, plugin, copy), "(none)", "")
    row("grow a %s file: plug-in bytes written / file size" % size_text(grow["size"]),
        "%.2f" % (median([written_any(c) for c in grow["io"]["plugin"]]) / grow["size"]),
        "(none)", "")

    five = results["five"]
    for tool in EDIT_TOOLS:
        rewrites = sum(c["rewrite"] for c in five["commits"][tool])
        if tool == "plugin":
            row("five growing edits from no padding (%s): plug-in full rewrites"
                % size_text(five["size"]), rewrites, "≤ 1", verdict(rewrites, 1))
        else:
            row("five growing edits: %s full rewrites" % tool, rewrites, "(none)", "")

    memory = results["memory"]
    r = memory["plugin"]["read"]
    row("peak memory, reading a 16 MiB cover: plug-in / cover",
        "%.2f" % ((r["peak"] - r["base"]) / r["cover"]), "≤ 2.5",
        verdict((r["peak"] - r["base"]) / r["cover"], 2.5))

    library = results["library"]
    for count, r in library["set"].items():
        if "plugin" not in r["times"]:
            continue
        mine, plugin = median(r["times"]["host"]), median(r["times"]["plugin"])
        row("tessary-tag set, %s files / the plug-in's own commits" % count_text(count),
            versus(ratio(mine, plugin), mine, plugin), "≤ 1.2", verdict(ratio(mine, plugin), 1.2))
        host_read = median([c.get("rchar", 0) for c in r["io"]["host"]]) / count
        row("tessary-tag set, %s files: bytes read per file" % count_text(count),
            "%s (metadata %s)" % (size_text(host_read), size_text(meta)),
            "≤ %s" % size_text(meta + 64 * KIB), verdict(host_read, meta + 64 * KIB))

    wine = results.get("wine")
    if wine:
        row("read 1,000 files, 64 KiB cover: DLL under wine / native library",
            "%.2f" % (median(wine["times"]["wine"]) / median(wine["times"]["native"])), "(none)",
            "")
    else:
        row("DLL under wine / native library", "not run", "(none)", "")

    add("")
    add("### Details")
    add("")
    add("Times: the median of the rounds, with the fastest and the slowest round; loop time "
        "inside the process for the plug-in, TagLib and mutagen, process time for metaflac, cp "
        "and tessary-tag.")
    add("")
    row("read", "files", "file / metadata", "plug-in", "TagLib", "mutagen",
        "metaflac, a process per file", "metaflac, one process")
    row(*["---"] * 8)
    for name, r in reads.items():
        t = r["times"]
        row(name, count_text(r["count"]), "%s / %s" % (size_text(r["size"]),
                                                       size_text(r["metadata"])),
            *(ms_range(t[tool]) for tool in READ_TOOLS))
    add("")
    add("Bytes read per file (rchar):")
    add("")
    row("read", "plug-in", "TagLib", "mutagen")
    row(*["---"] * 4)
    for name, r in reads.items():
        row(name, *(size_text(r["reports"][tool]["rchar"] / r["count"])
                    for tool in ("plugin", "taglib", "mutagen")))
    add("")
    for e in (edit, results["edit4m"]):
        row("edit in place, %s files, %s cover" % (count_text(e["count"]), size_text(e["cover"])),
            "time", "then a flush of each file", "written per file (write calls / pages dirtied)",
            "read per file")
        row(*["---"] * 5)
        for tool in e["times"]:
            counters = e["io"][tool]
            row(tool + (" (failed)" if tool in e["failed"] else ""), ms_range(e["times"][tool]),
                ms_range(e["flushes"][tool]), "%s / %s" % (
                    size_text(median([c.get("wchar", 0) for c in counters]) / e["count"]),
                    size_text(median([c.get("write_bytes", 0) for c in counters]) / e["count"])),
                size_text(median([c.get("rchar", 0) for c in counters]) / e["count"]))
        add("")
    row("grow a %s file by 2 KiB of comments" % size_text(grow["size"]), "time",
        "written / file size")
    row(*["---"] * 3)
    for name in grow["times"]:
        row(name, ms_range(grow["times"][name]),
            "%.2f" % (median([written_any(c) for c in grow["io"][name]]) / grow["size"]))
    add("")
    row("five growing edits, %s file" % size_text(five["size"]),
        "written per commit (× file size)", "padding after each")
    row(*["---"] * 3)
    for tool in EDIT_TOOLS:
        commits = five["commits"][tool]
        row(tool, ", ".join("%.2f" % (c["written"] / c["size"]) for c in commits),
            ", ".join(size_text(c["padding_after"]) for c in commits))
    add("")
    row("peak memory above the host's own, 16 MiB cover", "read", "commit a new cover")
    row(*["---"] * 3)
    for tool, r in memory.items():
        row(tool, *("%.2f×" % ((r[what]["peak"] - r[what]["base"]) / r[what]["cover"])
                    if what in r else "–" for what in ("read", "commit")))
    host_details(library, meta, row, add)
    if wine:
        add("")
        add("Read loop, 1,000 files with a 64 KiB cover: native %s, DLL under wine %s." % (
            ms_range(wine["times"]["native"]), ms_range(wine["times"]["wine"])))
    micro = results.get("micro")
    if micro:
        add("")
        add("Google Benchmark (`read_micro_bench`), one file read again and again:")
        add("")
        row("cover", "plug-in", "TagLib", "ratio")
        row(*["---"] * 4)
        for argument, label in ((0, "none"), (64 * KIB, "64 KiB"), (4 * MIB, "4 MiB")):
            plugin = micro.get(("BM_ReadPlugin", argument))
            taglib = micro.get(("BM_ReadTaglib", argument))
            if plugin and taglib:
                row(label, "%.1f µs" % plugin, "%.1f µs" % taglib, "%.2f" % (plugin / taglib))
    if results.get("profile"):
        add("")
        add("### Where the instructions go")
        profile_bench.report(results["profile"], row, add)
    return "\n".join(lines) + "\n"


def host_details(library, meta, row, add):
    add("")
    add("The host over a library in folders of %d files with a 64 KiB cover (wall time of "
        "whole processes; `tessary-tag` %s):" % (
            host_bench.FILES_PER_FOLDER,
            "with --jobs %d" % library["jobs"] if library["jobs"] else "has no --jobs"))
    add("")
    row("run", "files", "tessary-tag", "the plug-in's own commits", "metaflac",
        "metaflac + a flush of each file", "kid3-cli", "kid3-cli + a flush of each file")
    row(*["---"] * 8)
    for count, r in library["show"].items():
        t = r["times"]
        row("show", "{:,}".format(count), ms_range(t["host"]), "–", ms_range(t["metaflac"]),
            "–", ms_range(t["kid3-cli"]), "–")
    for count, r in library["set"].items():
        t, f = r["times"], r["flushes"]

        def flushed(tool):
            return ms_range([a + b for a, b in zip(t[tool], f[tool])])
        row("set TITLE" + (" (failed: %s)" % ", ".join(r["failed"]) if r["failed"] else ""),
            "{:,}".format(count), flushed("host"), ms_range(t.get("plugin", [])),
            ms_range(t["metaflac"]), flushed("metaflac"), ms_range(t["kid3-cli"]),
            flushed("kid3-cli"))
    add("")
    add("The flush is timed after every tool alike; after tessary-tag and the plug-in, whose "
        "commits are durable already, it has none of their data left to write.")
    calls = library.get("calls")
    if calls:
        count = calls["count"]
        add("")
        add("System calls per file over %s files (strace -f -c): tessary-tag show %.1f, "
            "metaflac %.1f. tessary-tag's: %s." % (
                "{:,}".format(count), calls["host"].get("total", 0) / count,
                calls["metaflac"].get("total", 0) / count,
                ", ".join("%s %.1f" % (name, n / count) for name, n in sorted(
                    calls["host"].items(), key=lambda item: -item[1])
                    if name != "total" and n >= count / 10)))
    for count, r in library["show"].items():
        if any(n != count for n in r["shown"].values()):
            add("")
            add("WARNING: files shown over %s: %s" % ("{:,}".format(count), r["shown"]))


def record(path, text):
    with open(path, encoding="utf-8") as stream:
        document = stream.read()
    begin, end = document.find(RESULTS_BEGIN), document.find(RESULTS_END)
    if begin < 0 or end < begin:
        raise RuntimeError("%s has no %s ... %s section" % (path, RESULTS_BEGIN, RESULTS_END))
    document = (document[:begin + len(RESULTS_BEGIN)] + "\n" + text + document[end:])
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(document)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="the native build's bin folder")
    parser.add_argument("--windows-bin", default="", help="the windows build's bin folder")
    parser.add_argument("--work", required=True, help="a folder for the corpora (emptied)")
    parser.add_argument("--rounds", type=int, default=7, help="rounds of the read benchmarks")
    parser.add_argument("--edit-rounds", type=int, default=5, help="rounds of the others")
    parser.add_argument("--library-sizes", type=lambda text: [int(n) for n in text.split(",")],
                        default=[1000, 10000], help="files of the host's libraries (1000,10000)")
    parser.add_argument("--library-rounds", type=int, default=3, help="rounds of the host's runs")
    parser.add_argument("--record", default="", help="BENCHMARKS.md to put the table into")
    parser.add_argument("--command", default="bash scripts/bench.sh")
    args = parser.parse_args()

    started = time.perf_counter()

    def log(text):
        print("[%5.0f s] %s" % (time.perf_counter() - started, text), file=sys.stderr, flush=True)

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    corpora = Corpora(args.bin, args.work)
    tools = Tools(args.bin, args.windows_bin)
    results = {"load": os.getloadavg()[0]}
    results["reads"] = bench_reads(tools, corpora, args.rounds, log)
    results["edit"] = bench_edit_in_place(tools, corpora, args.edit_rounds, log)
    results["edit4m"] = bench_edit_in_place(tools, corpora, 3, log, count=20, cover=4 * MIB,
                                            names=["plugin", "plugin-noflush", "metaflac"])
    results["grow"] = bench_grow(tools, corpora, args.edit_rounds, log)
    results["five"] = bench_five_edits(tools, corpora, log)
    results["memory"] = bench_memory(tools, corpora, log)
    results["library"] = host_bench.bench_host_library(tools, corpora, args.library_sizes,
                                                       args.library_rounds, log)
    results["profile"] = profile_bench.bench_profile(tools, corpora, log)
    # The optional parts leave their rows out when they cannot run, rather than the whole report.
    if args.windows_bin:
        try:
            results["wine"] = bench_wine(tools, corpora, args.edit_rounds, log)
        except (OSError, RuntimeError, ValueError) as problem:
            log("the wine comparison failed: %s" % problem)
    try:
        results["micro"] = bench_micro(tools, log)
    except (OSError, RuntimeError, ValueError) as problem:
        log("read_micro_bench failed: %s" % problem)
    text = report(results, machine(args.work), args.command, time.perf_counter() - started)
    with open(os.path.join(args.work, "results.md"), "w", encoding="utf-8") as stream:
        stream.write(text)
    with open(os.path.join(args.work, "results.json"), "w") as stream:
        json.dump({k: v for k, v in results.items() if k != "micro"}, stream, indent=1,
                  default=str)
    if args.record:
        record(args.record, text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
