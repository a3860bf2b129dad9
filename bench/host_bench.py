"""The host against the tools people run over a library: `tessary-tag show` and `set` over
1,000 and 10,000 files in folders of 100, beside metaflac (one process over all the files) and
kid3-cli (one process, folder by folder), the edits also with a flush of every file after them;
and the system calls of `tessary-tag show`, counted by strace."""
import os
import re
import shutil
import subprocess

from bench_process import (KIB, corpus_file, edit_rounds, edit_value, median, rotated, run,
                           sync, timed)
from tessary_testkit import usable_cores

# kid3-cli spends about 100 ms on each folder it enters, and named files cost it time that grows
# with the square of their number; folders of 100 keep its runs within a minute.
FILES_PER_FOLDER = 100
# kid3-cli's timed runs over the largest library (about 20 s each).
KID3_ROUNDS_LARGEST = 1
SHOW_TOOLS = ["host", "metaflac", "kid3-cli"]
SET_TOOLS = ["host", "plugin", "metaflac", "kid3-cli"]
TITLE_ID = 4


class Library:
    """`count` files with a 64 KiB cover in folders of FILES_PER_FOLDER under `root`."""

    def __init__(self, corpora, name, count):
        self.root = corpora.path(name)
        self.count = count
        flat = corpora.files(name + "-flat", count, 64 * KIB, 8192)
        shutil.rmtree(self.root, ignore_errors=True)
        self.folders, self.paths = [], []
        for index in range(count):
            folder = os.path.join(self.root, "album%04d" % (index // FILES_PER_FOLDER))
            if index % FILES_PER_FOLDER == 0:
                os.makedirs(folder)
                self.folders.append(folder)
            path = os.path.join(folder, "%05d.flac" % index)
            os.rename(corpus_file(flat, index), path)
            self.paths.append(path)
        shutil.rmtree(flat)
        self.list = self.root + ".list"
        with open(self.list, "w") as stream:
            stream.write("".join(path + "\n" for path in self.paths))

    def titles(self, indices):
        result = run(["metaflac", "--show-tag=TITLE"] + [self.paths[i] for i in indices])
        return [line.partition("=")[2] for line in result.stdout.splitlines()]


class HostTools:
    def __init__(self, tools):
        self.tools = tools
        help_text = subprocess.run([tools.host, "--help"], capture_output=True, text=True)
        # A host that can spread its files over the cores is given all of them.
        self.jobs = usable_cores() if "--jobs" in help_text.stdout + help_text.stderr else 0

    def host(self, *words):
        command = [self.tools.host, "--plugin", self.tools.module]
        if self.jobs:
            command += ["--jobs", str(self.jobs)]
        return command + list(words)

    def show(self, tool, library, output=os.devnull):
        """(wall seconds, files shown or None when the output is not looked at)."""
        if tool == "host":
            result = run(self.host("show", library.root), stdout=output)
        elif tool == "metaflac":
            result = run(["metaflac", "--show-sample-rate", "--show-total-samples",
                          "--export-tags-to=-"] + library.paths, stdout=output)
        elif tool == "kid3-cli":
            commands = []
            for folder in library.folders:
                commands += ["-c", "cd '%s'" % folder, "-c", "select first", "-c", "get all"]
                commands += ["-c", "select next", "-c", "get all"] * (FILES_PER_FOLDER - 1)
            result = run(["kid3-cli"] + commands, stdout=output)
        else:
            raise ValueError(tool)
        return result.seconds

    def set(self, tool, library, value):
        """(wall seconds of the edit, wall seconds of a flush of every file after it, io)."""
        if tool == "host":
            result = run(self.host("set", library.root, "TITLE=" + value), check=False)
        elif tool == "plugin":
            result = run([self.tools.plugin, "set-list", library.list, str(TITLE_ID), value],
                         check=False)
        elif tool == "metaflac":
            result = run(["metaflac", "--remove-tag=TITLE", "--set-tag=TITLE=" + value] +
                         library.paths, check=False)
        elif tool == "kid3-cli":
            commands = []
            for folder in library.folders:
                commands += ["-c", "cd '%s'" % folder, "-c", "select all",
                             "-c", "set title '%s'" % value, "-c", "save"]
            result = run(["kid3-cli"] + commands, check=False)
        else:
            raise ValueError(tool)
        flush = run(["sync"] + library.paths)
        sample = [0, library.count // 2, library.count - 1]
        ok = result.code == 0 and library.titles(sample) == [value] * len(sample)
        return result.seconds, flush.seconds, result.io, ok


def count_shown(tool, path, library):
    """How many files a show run's output covers, to check that every tool did the work."""
    with open(path, encoding="utf-8", errors="replace") as stream:
        text = stream.read()
    if tool == "host":
        paths = set(library.paths)
        return sum(1 for line in text.splitlines() if line in paths)
    if tool == "metaflac":
        return len(re.findall(r"^(?:[^\n]*:)?TITLE=", text, re.M))
    return len(re.findall(r"^  Name: ", text, re.M))


def bench_show(host_tools, library, rounds, work, log, rounds_of):
    seen = {}
    for tool in SHOW_TOOLS:  # untimed: warms the page cache and checks the output
        output = os.path.join(work, "show-%s.txt" % tool)
        host_tools.show(tool, library, output)
        seen[tool] = count_shown(tool, output, library)
        os.remove(output)
    if any(count != library.count for count in seen.values()):
        log("WARNING: files shown over %d: %s" % (library.count, seen))
    times = {tool: [] for tool in SHOW_TOOLS}
    for turn in range(rounds):
        for tool in timed(rotated(SHOW_TOOLS, turn), turn, rounds_of):
            times[tool].append(host_tools.show(tool, library))
    log("show %d: %s" % (library.count, {t: "%.0f ms" % (median(v) * 1000)
                                          for t, v in times.items()}))
    return dict(count=library.count, times=times, shown=seen)


def bench_set(host_tools, libraries, rounds, log, rounds_of):
    count = libraries["host"].count
    names = [tool for tool in SET_TOOLS if tool in libraries]
    times, flushes, io, failed = edit_rounds(
        names, rounds, lambda tool, value, _: host_tools.set(tool, libraries[tool], value),
        lambda turn: edit_value(turn, "Host edit %02d", "Host edit, round %02d"), rounds_of)
    log("set %d: %s" % (count, {t: "%.0f ms + %.0f ms" % (median(v) * 1000,
                                                           median(flushes[t]) * 1000)
                                for t, v in times.items()}))
    return dict(count=count, times=times, flushes=flushes, io=io, failed=sorted(failed))


def strace_counts(command, output):
    """The system calls of a process and its children: {name: calls}, "total" among them."""
    summary = output + ".strace"
    run(["strace", "-f", "-c", "-o", summary] + command, stdout=os.devnull)
    counts = {}
    with open(summary) as stream:
        for line in stream:
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
    os.remove(summary)
    return counts


def bench_system_calls(host_tools, library, work, log):
    base = os.path.join(work, "calls")
    result = dict(count=library.count,
                  host=strace_counts(host_tools.host("show", library.root), base + "-host"),
                  metaflac=strace_counts(["metaflac", "--show-sample-rate", "--show-total-samples",
                                          "--export-tags-to=-"] + library.paths,
                                         base + "-metaflac"))
    log("system calls per file: host %.1f, metaflac %.1f" % (
        result["host"].get("total", 0) / library.count,
        result["metaflac"].get("total", 0) / library.count))
    return result


def bench_host_library(tools, corpora, sizes, rounds, log):
    host_tools = HostTools(tools)
    results = dict(jobs=host_tools.jobs, show={}, set={})
    for count in sizes:
        # The host against the plug-in's own commits is a figure of the smaller library only.
        names = [t for t in SET_TOOLS if t != "plugin" or count == min(sizes)]
        libraries = {tool: Library(corpora, "library%d-%s" % (count, tool), count)
                     for tool in names}
        sync()
        rounds_of = {"kid3-cli": KID3_ROUNDS_LARGEST} if count == max(sizes) else {}
        results["show"][count] = bench_show(host_tools, libraries["host"], rounds, corpora.work,
                                            log, rounds_of)
        if count == max(sizes):
            results["calls"] = bench_system_calls(host_tools, libraries["host"], corpora.work,
                                                  log)
        results["set"][count] = bench_set(host_tools, libraries, rounds, log, rounds_of)
        for library in libraries.values():
            shutil.rmtree(library.root, ignore_errors=True)
    return results
