"""Where the plug-in's instructions go: callgrind over the read loop and over in-place commits
(only inside ReadThroughPlugin and SetThroughPlugin, so that start-up and the module load stay
out), the instructions of each function put into a few groups. User-space instructions only:
the kernel's side of each system call is not in these figures (strace counts the calls)."""
import os
import re
import subprocess

from bench_process import run, sync

# (group, test) in order; the first that matches a (file, function, object) takes it.
GROUPS = [
    ("folder listing on every open (readdir)",
     lambda f, fn, o: re.search(r"readdir|RemoveDrafts|opendir|closedir|getdents", fn)),
    ("libFLAC and libFLAC++", lambda f, fn, o: "libFLAC" in o),
    ("memory: malloc, free, new, delete",
     lambda f, fn, o: "malloc/" in f or re.match(r"(operator (new|delete)|malloc|free|cfree|"
                                                 r"calloc|realloc|_int_|tcache)", fn)),
    ("stdio streams", lambda f, fn, o: "libio/" in f or re.match(r"(_IO_|f(read|open|close|"
                                                                 r"seek|tell|write|flush))", fn)),
    ("text and path conversion (UTF-8, UTF-16)",
     lambda f, fn, o: "core/unicode" in f or re.search(r"Utf8|Utf16|PathTo|ToPath", fn)),
    ("comment store and field names",
     lambda f, fn, o: f.startswith("tags/") or re.search(r"CommentStore|FieldName|HeldComment",
                                                         fn)),
    ("journal checksums", lambda f, fn, o: re.search(r"[Cc]hecksum|ChunkSums|Digest|Hash", fn)),
    ("libc memcpy, memcmp, strlen", lambda f, fn, o: "string/" in f or "multiarch" in f),
    ("std::string and containers", lambda f, fn, o: f.startswith("/usr/include/c++")
     or "libstdc++" in o),
    ("libc system call wrappers and the rest of libc", lambda f, fn, o: "libc.so" in o),
    ("the bench loop (the host's side)", lambda f, fn, o: o.endswith("plugin_bench")),
    ("the dynamic loader", lambda f, fn, o: "ld-linux" in o),
]
LINE = re.compile(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+([^:]*):(.*?)(?: \[(/[^\]]*)\])?\s*$")


def group_of(file, function, obj):
    for name, test in GROUPS:
        if test(file, function, obj):
            return name
    if "libtessary" in obj or not obj:
        folder = file.split("/")[0] if "/" in file and not file.startswith(("/", ".")) else ""
        return "the plug-in's own code: %s" % (folder + "/" if folder else "other")
    return "other: " + os.path.basename(obj)


def short_name(function):
    """A demangled name without its arguments and template arguments."""
    name = re.sub(r"\(anonymous namespace\)::|\s*\[clone [^\]]*\]", "", function)
    depth, out = 0, []
    for char in name:
        if char in "<(":
            depth += 1
        elif char in ">)":
            depth -= 1
        elif depth == 0:
            out.append(char)
    name = "".join(out).replace("[abi:cxx11]", "").strip()
    return name.split(" ")[-1] if " " in name else name


def callgrind(command, toggle, output, env=None):
    """{group: instructions} and [(instructions, function, group)] of one callgrind run."""
    run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + output,
         "--collect-atstart=no", "--toggle-collect=" + toggle] + command, env=env)
    text = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100", "--auto=no",
                           output],
                          capture_output=True, text=True, check=True).stdout
    os.remove(output)
    groups, functions = {}, []
    for line in text.splitlines():
        match = LINE.match(line)
        if not match or match.group(2).strip() == "PROGRAM TOTALS":
            continue
        count = int(match.group(1).replace(",", ""))
        file, function, obj = match.group(2).strip(), match.group(3), match.group(4) or ""
        group = group_of(file, function, obj)
        groups[group] = groups.get(group, 0) + count
        functions.append((count, short_name(function), group))
    functions.sort(reverse=True)
    return groups, functions


def bench_profile(tools, corpora, log):
    """Profiles of the read corpora of the run (1,000 files in one folder) and of 200 in-place
    title edits of files with a 64 KiB cover, edited once before."""
    results = {}
    for name, folder in (("read, no cover", "read-nocover"), ("read, 64 KiB cover",
                                                             "read-cover64k")):
        path = corpora.path(folder)
        if os.path.isdir(path):
            count = len([n for n in os.listdir(path) if n.endswith(".flac")])
            groups, functions = callgrind([tools.plugin, "read", path, str(count)],
                                          "ReadThroughPlugin*", corpora.path("callgrind.out"))
            results[name] = dict(count=count, groups=groups, functions=functions[:12])
    count = 200
    folder = corpora.files("profile-commit", count, 64 * 1024, 8192)
    run([tools.plugin, "set", folder, str(count), "4", "First edit"])
    sync()
    groups, functions = callgrind([tools.plugin, "set", folder, str(count), "4",
                                   "Edited in round 01"], "SetThroughPlugin*",
                                  corpora.path("callgrind.out"))
    results["commit in place, 64 KiB cover"] = dict(count=count, groups=groups,
                                                    functions=functions[:12])
    log("profile: %s" % {n: "%.0f instructions a file" % (sum(r["groups"].values()) / r["count"])
                         for n, r in results.items()})
    return results


def report(results, row, add):
    """The profile as tables: instructions per file by group, then the top functions."""
    for name, r in results.items():
        total = sum(r["groups"].values())
        add("")
        add("callgrind, %s (%d files): %.0f instructions a file in user space" % (
            name, r["count"], total / r["count"]))
        add("")
        row("group", "instructions a file", "share")
        row("---", "---", "---")
        for group, count in sorted(r["groups"].items(), key=lambda item: -item[1]):
            if count * 100 >= total:  # 1% or more
                row(group, "{:,.0f}".format(count / r["count"]), "%.0f%%" % (100 * count / total))
        add("")
        add("Top functions: " + "; ".join(
            "`%s` %.0f" % (function, count / r["count"])
            for count, function, _ in r["functions"][:8]) + ".")
