#!/usr/bin/env python3
"""What surrounds a cut-short commit: other users of a shared folder, other names of one
file, other programs writing between a crash and the next open, full disks, reused inodes and
foreign files at the journal's name. One row per fault, each driven through the module's
exports by commit_harness in new processes and judged from the bytes, with flac and metaflac
as a second opinion.

    journal_faults_test.py --bin DIR [--runner EMULATOR] [ROW...]

DIR holds commit_harness, make_fixture, tessary-tag and the plug-in module; ROW names rows to
run (their number, or a part of their name). Rows that need root, a tool or a file system
feature print "SKIPPED: <reason>". With EMULATOR (scripts/wine-run) the rows that have a
Windows variant run with the DLL under wine; the commits they cut short are killed by strace
attached to the Windows process alone. The last line counts the rows passed, failed and
skipped; the exit status is 1 when any failed.
"""

import argparse
import atexit
import fcntl
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kill_test  # noqa: E402
import robustness_support as support  # noqa: E402
import tessary_testkit as testkit  # noqa: E402

PROGRAMS = None
TAG_TOOL = None
JOURNAL_SUFFIX = ".metadata_edit"
NEW_TITLE = "a new title, longer than the old one"
OLD_TITLE = "old title"
# The harness's numbers for the tags and the reasons the rows expect.
TITLE, ARTIST = 4, 1
REASONS = {"NoSpace": 6, "JournalObstacle": 10, "FileReplaced": 11,
           "JournalUnreadable": 18}
KILLED = (-9, 128 + 9)
WRITE_CALLS = ("write", "pwrite64", "writev", "pwritev", "pwritev2")
# A second user and a group it shares with the owner, by number: no account is needed.
OTHER_UID = 65534
VICTIM_UID = 4243
SHARED_GID = 4242
# Long enough for a rewrite to copy back in several chunks of a MiB.
REWRITE_BYTES = 6 << 20


class Skip(Exception):
    pass


class Failed(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


# ---------------------------------------------------------------- processes and files


def run(command, timeout=testkit.PROCESS_LIMIT_SECONDS, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)


def as_user(uid, gid, groups=()):
    if os.geteuid() != 0:
        raise Skip("needs root to act as a second user")
    setpriv = shutil.which("setpriv")
    if not setpriv:
        raise Skip("setpriv is not installed")
    line = [setpriv, "--reuid=%d" % uid, "--regid=%d" % gid]
    line += ["--groups=" + ",".join(map(str, groups))] if groups else ["--clear-groups"]
    return line + ["--"]


def need_root(what):
    if os.geteuid() != 0:
        raise Skip("needs root for " + what)


class Result:
    """A harness run: its exit status, its lines, and the result and reason of each call."""

    def __init__(self, completed):
        self.returncode = completed.returncode
        self.stdout = completed.stdout.replace("\r\n", "\n")
        self.stderr = completed.stderr
        self.calls = {}
        for line in self.stdout.splitlines():
            if line.startswith("status "):
                for part in line.split()[1:]:
                    name, _, value = part.partition("=")
                    result, _, reason = value.partition(":")
                    self.calls[name] = (result, reason)

    def result(self, call):
        return self.calls.get(call, ("?", "?"))[0]

    def reason(self, call):
        return self.calls.get(call, ("?", "?"))[1]

    def said(self, call):
        return "%s=%s (reason %s)" % ((call,) + self.calls.get(call, ("?", "?")))

    def title(self):
        found = re.search(r"^4 result=0 text (.*)$", self.stdout, re.M)
        return found.group(1) if found else None

    def __str__(self):
        return "exit %s: %s %s" % (self.returncode, self.stdout.strip()[-300:],
                                   self.stderr.strip()[-300:])


def harness(path, *args, prefix=(), cwd=None, env=None, timeout=120, raw_path=False):
    file_argument = path if raw_path else PROGRAMS.outside(path)
    line = PROGRAMS.command(PROGRAMS.harness, PROGRAMS.outside(PROGRAMS.module), file_argument,
                            *args, "--status")
    return Result(run(list(prefix) + line, timeout=timeout, cwd=cwd, env=env))


def dump(path, **kwargs):
    return harness(path, "--dump", **kwargs)


def commit(path, *args, **kwargs):
    return harness(path, "--set", "%d=%s" % (TITLE, NEW_TITLE), *args, "--commit", **kwargs)


class Paused:
    """A harness that opened the file, made its edits and waits before the commit, so that the
    test can act in between."""

    def __init__(self, path):
        self.gate = tempfile.mktemp(prefix="tessary-gate-")
        line = PROGRAMS.harness_command(path, "--set", "%d=%s" % (TITLE, NEW_TITLE), "--pause",
                                        PROGRAMS.outside(self.gate), "--commit", "--status")
        # Untouched output under wine, so that "paused" comes at once.
        environment = dict(os.environ, TESSARY_WINE_RAW="1")
        self.process = subprocess.Popen(line, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, env=environment)
        first = self.process.stdout.readline().rstrip("\r\n")
        if first != "paused":
            out, err = self.process.communicate(timeout=60)
            raise Failed("the harness did not get to the commit: %s %s %s" % (first, out, err))

    def resume(self):
        with open(self.gate, "wb"):
            pass
        out, err = self.process.communicate(timeout=testkit.PROCESS_LIMIT_SECONDS)
        os.remove(self.gate)
        return Result(subprocess.CompletedProcess([], self.process.returncode, out, err))


def tags(path):
    """metaflac's reading of the comments: {NAME: [values]}."""
    completed = run([support.tool("metaflac"), "--export-tags-to=-", path])
    check(completed.returncode == 0, "metaflac cannot read %s: %s" % (path, completed.stderr))
    found = {}
    for line in completed.stdout.splitlines():
        name, _, value = line.partition("=")
        found.setdefault(name.upper(), []).append(value)
    return found


def first_tag(path, name):
    return (tags(path).get(name) or [None])[0]


def metaflac_set(path, name, value):
    completed = run([support.tool("metaflac"), "--remove-tag=" + name,
                     "--set-tag=%s=%s" % (name, value), path])
    check(completed.returncode == 0, "metaflac --set-tag failed: " + completed.stderr)


def intact(path):
    return support.flac_test_passes(path) and support.metaflac_lists(path)


def journals(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(JOURNAL_SUFFIX))


def only_journal(folder):
    found = journals(folder)
    check(len(found) == 1, "expected one journal in %s, found %s" % (folder, found))
    return os.path.join(folder, found[0])


def make(kind, path, size=REWRITE_BYTES):
    if kind == "in-place":
        PROGRAMS.make_fixture("in-place", path)
    else:
        PROGRAMS.make_fixture("rewrite", path, str(size))
    return support.read_bytes(path)


def write_bytes(path, data):
    with open(path, "wb") as stream:
        stream.write(data)


# ---------------------------------------------------------------- commits cut short


def strace():
    path = shutil.which("strace")
    if not path:
        raise Skip("strace is not installed (scripts/install-deps.sh installs it)")
    return path


def native_only(what):
    if PROGRAMS.runner:
        raise Skip("natively only: " + what)


def tracer_attached(pid):
    try:
        with open("/proc/%d/status" % pid) as lines:
            return any(line.startswith("TracerPid:") and line.split()[1] != "0"
                       for line in lines)
    except OSError:
        return False


def traced_harness(file_argument, args, strace_options):
    """The harness run on `file_argument` under strace. Natively strace starts it and follows
    it. Under wine strace attaches to the Windows process alone, while it waits at its gate, so
    that neither the census nor a kill touches the wine server or wine's own processes."""
    if not PROGRAMS.runner:
        line = PROGRAMS.command(PROGRAMS.harness, PROGRAMS.outside(PROGRAMS.module),
                                file_argument, *args)
        return run([strace(), "-f", "-qq"] + strace_options + line)
    gate = tempfile.mktemp(prefix="tessary-gate-")
    line = PROGRAMS.command(PROGRAMS.harness, PROGRAMS.outside(PROGRAMS.module), file_argument,
                            "--wait-for", PROGRAMS.outside(gate), *args)
    process = subprocess.Popen(line, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=dict(os.environ, TESSARY_WINE_RAW="1"))
    tracer = None
    try:
        first = process.stdout.readline().rstrip("\r\n")
        check(first == "waiting", "the harness did not wait at its gate: %r" % first)
        pids = kill_test.windows_process(os.path.basename(PROGRAMS.harness).lower(),
                                         file_argument)
        check(len(pids) == 1, "no single Windows process runs the harness (%s)" % pids)
        tracer = subprocess.Popen([strace(), "-qq", "-p", str(pids[0])] + strace_options,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not tracer_attached(pids[0]) and time.monotonic() < deadline:
            time.sleep(0.01)
        check(tracer_attached(pids[0]), "strace did not attach to the Windows process")
        with open(gate, "wb"):
            pass
        out, err = process.communicate(timeout=testkit.PROCESS_LIMIT_SECONDS)
        tracer.wait(timeout=testkit.PROCESS_LIMIT_SECONDS)
        return subprocess.CompletedProcess(line, process.returncode, out.replace("\r", ""), err)
    finally:
        if process.poll() is None:
            process.kill()
        if tracer and tracer.poll() is None:
            tracer.kill()
        if os.path.exists(gate):
            os.remove(gate)


def was_killed(completed):
    """Killed before the harness printed its results: natively by SIGKILL; under wine the
    status wine-run passes on for its killed program."""
    if "open=" in completed.stdout:
        return False
    return completed.returncode in KILLED or bool(PROGRAMS.runner and completed.returncode)


CALL_LINE = re.compile(r"^(?:\d+\s+)?(\w+)\((?:(-?\d+)<([^>]*)>|\"([^\"]*)\")?(.*)$")
FD_PATH = re.compile(r"\d+<([^>]*)>")


def census(file_argument, args):
    """Every system call of one undisturbed run, in order: (name, path of the fd or of the
    first argument, rest of the line)."""
    log = tempfile.mktemp(prefix="tessary-census-")
    completed = traced_harness(file_argument, args, ["-y", "-o", log])
    calls = []
    with open(log, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            found = CALL_LINE.match(line)
            if found and "resumed>" not in line:
                calls.append((found.group(1), found.group(3) or found.group(4) or "",
                              found.group(5)))
    os.remove(log)
    return completed, calls


def ordinal(calls, index):
    """Which call of its name the call at `index` is, counted from 1."""
    name = calls[index][0]
    return sum(1 for call in calls[:index + 1] if call[0] == name)


def writes_to(calls, path):
    """Indexes of the calls that write into the file at `path`: a write to it, or a copy
    into it (copy_file_range's second descriptor, sendfile's first)."""
    real = os.path.realpath(path)
    found = []
    for i, (name, first, rest) in enumerate(calls):
        if name in WRITE_CALLS or name == "sendfile":
            target = first
        elif name == "copy_file_range":
            others = FD_PATH.findall(rest)
            target = others[0] if others else None
        else:
            continue
        if target == real:
            found.append(i)
    return found


def killed_commit(path, edit_args, nth_write, name=None):
    """Commits the edits to the file at `path` (or through the name `name`) and kills the run
    at the entry of its `nth_write`-th write into the file: the first leaves the journal
    sealed and the file as it was, a later one a file partly written."""
    through = name or path
    scratch = os.path.join(os.path.dirname(path), ".census")
    os.makedirs(scratch)
    probe = os.path.join(scratch, os.path.basename(path))
    shutil.copyfile(path, probe)
    completed, calls = census(PROGRAMS.outside(probe), list(edit_args) + ["--commit"])
    shutil.rmtree(scratch)
    check(completed.returncode == 0, "the commit under strace failed: %s" % completed.stdout)
    writes = writes_to(calls, probe)
    check(len(writes) >= nth_write, "the commit wrote the file %d times, fewer than %d" %
          (len(writes), nth_write))
    index = writes[nth_write - 1]
    call, k = calls[index][0], ordinal(calls, index)
    killed = traced_harness(PROGRAMS.outside(through), list(edit_args) + ["--commit"],
                            ["-o", "/dev/null", "-e", "trace=" + call, "-e",
                             "inject=%s:signal=KILL:when=%d" % (call, k)])
    check(was_killed(killed), "the commit was not killed at %s #%d: %s" %
          (call, k, killed.stdout))
    only_journal(os.path.dirname(os.path.realpath(path)))


def sealed_journal(path, edit_args=("--set", "4=" + NEW_TITLE), name=None):
    """A commit killed once its journal is sealed, before the file changed."""
    before = support.read_bytes(path)
    killed_commit(path, edit_args, 1, name)
    check(support.read_bytes(path) == before, "the kill came after the file changed")


def torn_file(path, edit_args=("--set", "4=" + NEW_TITLE)):
    """A rewrite killed in the middle of its copy back: a torn file and a complete journal."""
    before = support.read_bytes(path)
    killed_commit(path, edit_args, 3)
    check(support.read_bytes(path) != before, "the kill came before the file changed")


# ---------------------------------------------------------------- the rows


def row_unreadable_journal(folder):
    """A second user's read-only open meets a complete journal it cannot read."""
    user = as_user(OTHER_UID, OTHER_UID, (SHARED_GID,))
    shared = os.path.join(folder, "group")
    os.makedirs(shared)
    os.chown(shared, 0, SHARED_GID)
    os.chmod(shared, 0o2775)
    path = os.path.join(shared, "track.flac")
    make("rewrite", path)
    os.chmod(path, 0o664)
    torn_file(path)
    journal = only_journal(shared)
    os.chmod(journal, 0o600)
    torn, journal_bytes = support.read_bytes(path), support.read_bytes(journal)
    reader = dump(path, prefix=user)
    check(os.path.exists(journal) and support.read_bytes(journal) == journal_bytes,
          "the second user's open removed or changed the journal it could not read")
    check(support.read_bytes(path) == torn, "the second user's open changed the file")
    check(reader.result("open") == "1" and
          reader.reason("open") == str(REASONS["JournalUnreadable"]),
          "the second user's open said %s, not 1 with JournalUnreadable" % reader.said("open"))
    owner = dump(path)
    check(owner.result("open") == "0", "the owner's open failed: %s" % owner)
    check(intact(path), "the file is not intact after the owner's open")
    check(first_tag(path, "TITLE") == NEW_TITLE, "the owner's open did not finish the commit")
    check(journals(shared) == [], "a journal is left after the owner's open")


def replace_like_metaflac(path, other_bytes_out):
    """What a program that rewrites a file does: a copy, edited, renamed over the file."""
    copy = path + ".tmp"
    shutil.copyfile(path, copy)
    metaflac_set(copy, "ARTIST", "the other program")
    other_bytes_out.append(support.read_bytes(copy))
    os.rename(copy, path)


def row_renamed_into_place(kind):
    def body(folder):
        path = os.path.join(folder, "track.flac")
        make(kind, path, 1 << 20)
        paused = Paused(path)
        other = []
        replace_like_metaflac(path, other)
        done = paused.resume()
        check(support.read_bytes(path) == other[0],
              "the commit wrote into the file the other program put in place (%s)" %
              done.said("commit"))
        check(done.result("commit") == "1" and
              done.reason("commit") == str(REASONS["FileReplaced"]),
              "commit said %s, not 1 with FileReplaced" % done.said("commit"))
        check(journals(folder) == [], "a journal is left")
    return body


def row_current_folder(folder):
    """A relative path, then the current folder changed before the commit."""
    first, second = os.path.join(folder, "first"), os.path.join(folder, "second")
    os.makedirs(first)
    os.makedirs(second)
    opened, other = os.path.join(first, "track.flac"), os.path.join(second, "track.flac")
    make("in-place", opened)
    other_bytes = make("in-place", other)
    # The owner's file at the journal's name in the new folder, which no commit of the first
    # file may take for its own.
    notes = other + JOURNAL_SUFFIX
    write_bytes(notes, b"notes of the owner\n")
    done = commit("track.flac", "--chdir", PROGRAMS.outside(second), cwd=first, raw_path=True)
    check(support.read_bytes(other) == other_bytes,
          "the commit wrote the file of the same name in the new current folder (%s)" %
          done.said("commit"))
    check(os.path.exists(notes) and support.read_bytes(notes) == b"notes of the owner\n",
          "the commit removed or changed the file at the journal's name in the new folder")
    if done.result("commit") == "0":
        check(first_tag(opened, "TITLE") == NEW_TITLE and intact(opened),
              "the commit succeeded but the file opened lacks the new title or is damaged")
    else:
        check(done.reason("commit") == str(REASONS["FileReplaced"]),
              "commit said %s, not 0 nor 1 with FileReplaced" % done.said("commit"))
    check(journals(first) == [], "a journal is left beside the file opened")


def row_name_taken(folder):
    """The file renamed away and another file renamed to its name before the commit."""
    path = os.path.join(folder, "track.flac")
    moved, stranger = os.path.join(folder, "moved.flac"), os.path.join(folder, "other.flac")
    original = make("in-place", path)
    stranger_bytes = make("in-place", stranger)
    metaflac_set(stranger, "ARTIST", "another file")
    stranger_bytes = support.read_bytes(stranger)
    paused = Paused(path)
    os.rename(path, moved)
    os.rename(stranger, path)
    done = paused.resume()
    check(support.read_bytes(path) == stranger_bytes,
          "the commit wrote into the file that took the name (%s)" % done.said("commit"))
    check(support.read_bytes(moved) == original, "the renamed file was written")
    check(done.result("commit") == "1" and done.reason("commit") == str(REASONS["FileReplaced"]),
          "commit said %s, not 1 with FileReplaced" % done.said("commit"))


class LoopExt4:
    """A fresh ext4 file system of its own, so that a freed inode number is soon taken again."""

    def __init__(self, folder, mib):
        need_root("a loop-mounted ext4 file system")
        for program in ("mkfs.ext4", "mount", "umount"):
            if not shutil.which(program):
                raise Skip("%s is not installed" % program)
        self.image = os.path.join(folder, "ext4.img")
        self.mount = os.path.join(folder, "ext4")
        os.makedirs(self.mount)
        with open(self.image, "wb") as stream:
            stream.truncate(mib << 20)
        made = run(["mkfs.ext4", "-q", "-F", self.image])
        if made.returncode != 0:
            raise Skip("mkfs.ext4 failed: " + made.stderr.strip())
        mounted = run(["mount", "-o", "loop", self.image, self.mount])
        if mounted.returncode != 0:
            raise Skip("cannot mount a loop device here: " + mounted.stderr.strip())

    def close(self):
        run(["umount", self.mount])


class Tmpfs:
    def __init__(self, folder, size):
        need_root("a small tmpfs")
        self.mount = os.path.join(folder, "tmpfs")
        os.makedirs(self.mount)
        mounted = run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tessary", self.mount])
        if mounted.returncode != 0:
            raise Skip("cannot mount a tmpfs here: " + mounted.stderr.strip())

    def close(self):
        run(["umount", self.mount])


def row_reused_inode(folder):
    """A whole-file journal, its file deleted, and a new file on the same inode number."""
    disk = LoopExt4(folder, 64)
    try:
        path = os.path.join(disk.mount, "track.flac")
        make("rewrite", path, 2 << 20)
        # Killed at the first write into the file, its journal sealed; the file is deleted in
        # any case.
        killed_commit(path, ("--set", "4=" + NEW_TITLE), 1)
        journal = only_journal(disk.mount)
        inode = os.stat(path).st_ino
        newcomer = make("in-place", os.path.join(folder, "newcomer.flac"))
        metaflac_set(os.path.join(folder, "newcomer.flac"), "TITLE", "an unrelated file")
        newcomer = support.read_bytes(os.path.join(folder, "newcomer.flac"))
        os.remove(path)
        spares = []
        for attempt in range(64):
            candidate = os.path.join(disk.mount, "candidate%d.flac" % attempt)
            write_bytes(candidate, newcomer)
            if os.stat(candidate).st_ino == inode:
                os.rename(candidate, path)
                break
            spares.append(candidate)
        else:
            raise Skip("ext4 gave no new file the old inode number %d" % inode)
        for spare in spares:
            os.remove(spare)
        check(os.path.exists(journal), "the journal went with the file")
        reader = dump(path)
        check(support.read_bytes(path) == newcomer,
              "the journal of the deleted file was written into the new one (%s)" %
              reader.said("open"))
        check(reader.result("open") == "0", "the open of the new file failed: %s" % reader)
        check(journals(disk.mount) == [], "the stale journal is left")
    finally:
        disk.close()


def later_edit_then_open(folder, path, later, reader_path):
    """A cut-short commit left a complete journal and the old file; `later` edits ARTIST some
    other way; the open through `reader_path` must keep that edit."""
    later()
    check(first_tag(path, "ARTIST") == "a later artist", "the later edit did not take")
    after_later = support.read_bytes(path)
    reader = dump(reader_path)
    check(reader.result("open") == "0", "the next open failed: %s" % reader)
    check(first_tag(path, "ARTIST") == "a later artist",
          "the next open wrote the stale journal back over the later ARTIST")
    check(intact(path), "the file is damaged after the next open")
    check(journals(folder) == [], "the stale journal is left")
    return after_later


def row_stale_after_metaflac(folder):
    path = os.path.join(folder, "track.flac")
    make("in-place", path)
    sealed_journal(path)
    after = later_edit_then_open(folder, path,
                                 lambda: metaflac_set(path, "ARTIST", "a later artist"), path)
    check(support.read_bytes(path) == after, "the open changed the file metaflac left")


def row_stale_through_other_name(link_kind):
    """The cut-short commit through one name, the later commit through another."""
    def body(folder):
        path = os.path.join(folder, "track.flac")
        other = os.path.join(folder, "other name.flac")
        make("in-place", path)
        if link_kind == "symlink":
            os.symlink("track.flac", other)
        else:
            os.link(path, other)
        sealed_journal(path, name=other)

        def later():
            done = harness(path, "--set", "%d=a later artist" % ARTIST, "--commit")
            check(done.result("commit") == "0", "the later commit failed: %s" % done)
        later_edit_then_open(folder, path, later, other)
        # A symlink resolves to the file's own name, so the later commit finds the journal
        # and finishes it first; a hard link is a name of its own.
        if link_kind == "symlink":
            check(first_tag(path, "TITLE") == NEW_TITLE,
                  "the commit cut short was not finished by the later one")
    return body


def windows_spelling(folder, long_name, spelling):
    """Another spelling of the file's path that Windows takes for the same file: its 8.3 name
    as wine lists it, or the name with a trailing dot or space, which Windows drops."""
    if spelling == "trailing dot":
        return os.path.join(folder, long_name + ".")
    if spelling == "trailing space":
        return os.path.join(folder, long_name + " ")
    listing = run(PROGRAMS.command("cmd.exe", "/c", "dir", "/x", PROGRAMS.outside(folder)))
    for line in listing.stdout.splitlines():
        line = line.rstrip("\r")
        if line.endswith(" " + long_name):
            short = line[:-len(long_name) - 1].split()[-1]
            if "~" in short:
                return os.path.join(folder, short)
    raise Skip("wine lists no 8.3 name for %r: %s" % (long_name, listing.stdout[-300:]))


def row_stale_windows_spelling(spelling):
    """Under wine: the cut-short commit through one spelling of the name, the later commit
    through the long name."""
    def body(folder):
        if not PROGRAMS.runner:
            raise Skip("a Windows spelling of a path needs the DLL under wine")
        long_name = "track name.flac"
        path = os.path.join(folder, long_name)
        make("in-place", path)
        spelled = windows_spelling(folder, long_name, spelling)
        sealed_journal(path, name=spelled)

        def later():
            done = harness(path, "--set", "%d=a later artist" % ARTIST, "--commit")
            check(done.result("commit") == "0", "the later commit failed: %s" % done)
        later_edit_then_open(folder, path, later, spelled)
        check(first_tag(path, "TITLE") == NEW_TITLE,
              "the commit cut short was not finished by the later one through the long name")
    return body


def real_journal_for(folder, name):
    """A journal the owner's plug-in made, for a file of its own."""
    path = os.path.join(folder, name)
    make("in-place", path)
    sealed_journal(path)
    journal = only_journal(folder)
    return path, journal


def planted(template, template_stat, victim_stat):
    """The template journal retargeted at the victim: the identity and size swapped wherever
    they stand as 64-bit words, and the header's checksum made again when the format is the
    one the kill test reads."""
    data = bytearray(template)
    for old, new in ((template_stat.st_dev, victim_stat.st_dev),
                     (template_stat.st_ino, victim_stat.st_ino)):
        data = bytearray(bytes(data).replace(struct.pack("<Q", old), struct.pack("<Q", new)))
    if bytes(data[:8]) in kill_test.JOURNAL_MAGICS:
        data[64:72] = struct.pack("<Q", kill_test.journal_checksum(bytes(data[:64])))
    return bytes(data)


def row_planted_journal(folder):
    """Another user plants a journal for the victim's file in a sticky shared folder."""
    attacker = as_user(OTHER_UID, OTHER_UID)
    victim_user = as_user(VICTIM_UID, VICTIM_UID)
    shared = os.path.join(folder, "shared")
    os.makedirs(shared)
    os.chmod(shared, 0o1777)
    template_path, template = real_journal_for(folder, "template.flac")
    victim = os.path.join(shared, "victim.flac")
    make("in-place", victim)
    os.chown(victim, VICTIM_UID, VICTIM_UID)
    payload = planted(support.read_bytes(template), os.stat(template_path), os.stat(victim))
    staged = os.path.join(folder, "staged")
    write_bytes(staged, payload)
    os.chmod(staged, 0o644)
    journal = victim + JOURNAL_SUFFIX
    placed = run(attacker + ["cp", staged, journal])
    check(placed.returncode == 0, "the second user could not plant the journal: " + placed.stderr)
    victim_bytes = support.read_bytes(victim)
    reader = dump(victim, prefix=victim_user)
    check(support.read_bytes(victim) == victim_bytes,
          "the victim's open wrote the planted journal's payload into the file")
    check(reader.result("open") == "0" and reader.title() == OLD_TITLE,
          "the victim's read failed: %s" % reader)
    done = commit(victim, prefix=victim_user)
    check(support.read_bytes(victim) == victim_bytes, "the victim's commit changed the file")
    check(os.path.exists(journal) and support.read_bytes(journal) == payload,
          "the planted journal was removed or changed")
    check(done.result("commit") == "1" and
          done.reason("commit") == str(REASONS["JournalObstacle"]),
          "the commit said %s, not 1 with JournalObstacle" % done.said("commit"))


def row_full_disk(folder):
    """A cover import on a disk where the journal fits but the file's growth does not."""
    cover = os.path.join(folder, "cover.png")
    write_bytes(cover, testkit.png_bytes(640, 560, noise_seed=16))
    sample = os.path.join(folder, "fixture.flac")
    fixture = make("rewrite", sample, 2 << 20)
    edit = ("--set", "%d=%s" % (TITLE, NEW_TITLE), "--cover", PROGRAMS.outside(cover), "--commit")
    probe = os.path.join(folder, "probe.flac")
    write_bytes(probe, fixture)
    check(harness(probe, *edit).result("commit") == "0", "the commit on a roomy disk failed")
    grown = os.path.getsize(probe)
    # Room for the file, the journal (about the new file) and half the file's growth.
    disk = Tmpfs(folder, len(fixture) + grown + (grown - len(fixture)) // 2 + (64 << 10))
    try:
        path = os.path.join(disk.mount, "track.flac")
        write_bytes(path, fixture)
        done = harness(path, *edit)
        check(support.read_bytes(path) == fixture,
              "the failed commit left the file changed (%d bytes, flac -t %s; %s)" %
              (os.path.getsize(path), "passes" if intact(path) else "fails",
               done.said("commit")))
        check(intact(path), "flac -t fails")
        check(journals(disk.mount) == [], "a journal is left: %s" % journals(disk.mount))
        check(done.result("commit") == "1" and done.reason("commit") == str(REASONS["NoSpace"]),
              "the commit said %s, not 1 with NoSpace" % done.said("commit"))
        filler = os.path.join(disk.mount, "filler")
        descriptor = os.open(filler, os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(descriptor, b"\0" * 4096):
                pass
        except OSError:
            pass
        finally:
            os.close(descriptor)
        reader = dump(path)
        check(reader.title() == OLD_TITLE,
              "an open on the full disk shows TITLE %r, not the old one" % reader.title())
        check(support.read_bytes(path) == fixture, "the open on the full disk changed the file")
    finally:
        disk.close()


def row_torn_file_renamed(folder):
    """A rewrite killed mid-copy, then the file renamed away from its journal and back."""
    path = os.path.join(folder, "track.flac")
    moved = os.path.join(folder, "moved.flac")
    make("rewrite", path)
    torn_file(path)
    os.rename(path, moved)
    torn = support.read_bytes(moved)
    done = harness(moved, "--set", "%d=written into a torn file" % TITLE, "--commit")
    succeeded = done.result("open") == "0" and done.result("commit") == "0"
    check(not succeeded, "tags were written into the torn file with success")
    check(support.read_bytes(moved) == torn, "the torn file was written (%s, %s)" %
          (done.said("open"), done.said("commit")))
    os.rename(moved, path)
    reader = dump(path)
    check(reader.result("open") == "0", "the open after the rename back failed: %s" % reader)
    check(intact(path), "the file is not intact after the open by its own name")
    check(first_tag(path, "TITLE") == NEW_TITLE, "the journal was not finished")
    check(journals(folder) == [], "the journal is left")


def file_lock_held(path):
    """Whether another process holds an exclusive lock on the file, of either kind (flock, or
    a record lock, which conflicts with the process's own record lock taken here)."""
    with open(path, "rb") as stream:
        for take, drop in ((fcntl.flock, fcntl.flock), (fcntl.lockf, fcntl.lockf)):
            try:
                take(stream.fileno(), fcntl.LOCK_SH | fcntl.LOCK_NB)
            except OSError:
                return True
            drop(stream.fileno(), fcntl.LOCK_UN)
        return False


def takes_exclusive_lock(call, real):
    name, first, rest = call
    return first == real and ((name == "flock" and "LOCK_EX" in rest) or
                              (name.startswith("fcntl") and "F_WRLCK" in rest))


def row_reader_behind_killed_writer(folder):
    """A reader that waits for the lock of a writer, which is killed mid-copy."""
    native_only("a writer held at a chosen call and killed at another")
    path = os.path.join(folder, "track.flac")
    make("rewrite", path)
    before = support.read_bytes(path)
    probe_folder = os.path.join(folder, "probe")
    os.makedirs(probe_folder)
    probe = os.path.join(probe_folder, "track.flac")
    shutil.copyfile(path, probe)
    edit = ("--set", "4=" + NEW_TITLE)
    completed, calls = census(PROGRAMS.outside(probe), list(edit) + ["--commit"])
    check(completed.returncode == 0, "the commit under strace failed")
    # The writer is held at its first look at the journal's name once it holds the lock, so
    # that the reader comes to wait before any journal stands.
    real = os.path.realpath(probe)
    locks = [i for i, call in enumerate(calls) if takes_exclusive_lock(call, real)]
    check(locks, "the writer took no exclusive lock on the file in the census")
    looks = [i for i, call in enumerate(calls)
             if i > locks[0] and JOURNAL_SUFFIX in call[1] + call[2]]
    check(looks, "the writer never named its journal once it held the lock")
    writes = writes_to(calls, probe)
    check(len(writes) >= 3, "the rewrite wrote the file fewer than 3 times")
    shutil.rmtree(probe_folder)
    hold, kill = looks[0], writes[2]
    writer = subprocess.Popen(
        [strace(), "-f", "-qq", "-o", "/dev/null",
         "-e", "trace=%s,%s" % (calls[hold][0], calls[kill][0]),
         "-e", "inject=%s:delay_enter=1500000:when=%d" % (calls[hold][0], ordinal(calls, hold)),
         "-e", "inject=%s:signal=KILL:when=%d" % (calls[kill][0], ordinal(calls, kill))] +
        PROGRAMS.harness_command(path, *edit, "--commit"), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not file_lock_held(path) and time.monotonic() < deadline and writer.poll() is None:
        time.sleep(0.01)
    check(file_lock_held(path), "the writer never held the lock")
    time.sleep(0.3)
    check(journals(folder) == [], "the writer made its journal before the reader started")
    reader = dump(path)
    writer.wait(timeout=60)
    check(writer.returncode in KILLED, "the writer was not killed")
    if reader.result("open") == "0":
        check(intact(path) and support.read_bytes(path) != before,
              "the reader read a torn file (TITLE %r) and left it torn" % reader.title())
        check(reader.title() == first_tag(path, "TITLE") == NEW_TITLE,
              "the reader did not read what recovery made of the file")
        check(journals(folder) == [], "the reader left the journal")
    else:
        # A failure must say why, and leave the journal for the next open.
        check(reader.reason("open") not in ("-", "?", "0"),
              "the reader failed without a reason: %s" % reader.said("open"))
        check(journals(folder) != [], "the reader failed and the journal is gone")


UNLINK_SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
/* Only a journal that is there: the removal of a name that is free goes through. */
static int ours(int folder, const char *p) {
  size_t n = strlen(p), s = strlen(".metadata_edit");
  return n >= s && strcmp(p + n - s, ".metadata_edit") == 0 &&
         faccessat(folder, p, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}
int unlink(const char *p) {
  if (ours(AT_FDCWD, p)) { errno = EIO; return -1; }
  return ((int (*)(const char *))dlsym(RTLD_NEXT, "unlink"))(p);
}
int unlinkat(int d, const char *p, int f) {
  if (ours(d, p)) { errno = EIO; return -1; }
  return ((int (*)(int, const char *, int))dlsym(RTLD_NEXT, "unlinkat"))(d, p, f);
}
int remove(const char *p) {
  if (ours(AT_FDCWD, p)) { errno = EIO; return -1; }
  return ((int (*)(const char *))dlsym(RTLD_NEXT, "remove"))(p);
}
"""


def row_journal_removal_fails(folder):
    """Removing the journal fails once the file holds the edits."""
    native_only("a preloaded library that fails the journal's removal")
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        raise Skip("no C compiler for the preloaded library")
    source, shim = os.path.join(folder, "shim.c"), os.path.join(folder, "shim.so")
    with open(source, "w") as stream:
        stream.write(UNLINK_SHIM)
    built = run([compiler, "-shared", "-fPIC", "-o", shim, source, "-ldl"])
    check(built.returncode == 0, "the shim did not build: " + built.stderr)
    path = os.path.join(folder, "track.flac")
    make("in-place", path)
    done = commit(path, env=dict(os.environ, LD_PRELOAD=shim))
    check(first_tag(path, "TITLE") == NEW_TITLE and intact(path),
          "the file does not hold the new title, or is damaged")
    check(done.result("commit") == "0",
          "the commit said %s although the file holds the edits" % done.said("commit"))
    written = support.read_bytes(path)
    reader = dump(path)
    check(reader.result("open") == "0" and reader.title() == NEW_TITLE,
          "the next open: %s" % reader)
    check(journals(folder) == [], "the next open left the applied journal")
    check(support.read_bytes(path) == written, "the next open changed the file")


def row_foreign_at_journal_name(kind):
    def body(folder):
        path = os.path.join(folder, "track.flac")
        original = make("in-place", path)
        foreign = path + JOURNAL_SUFFIX
        if kind == "plain file":
            write_bytes(foreign, b"notes of the owner, nothing to do with any commit\n")
        elif kind == "fifo":
            os.mkfifo(foreign)
        else:
            os.makedirs(os.path.join(foreign, "inside"))
        before = os.lstat(foreign)
        content = support.read_bytes(foreign) if kind == "plain file" else None
        try:
            reader = dump(path, timeout=30)
        except subprocess.TimeoutExpired:
            raise Failed("the open hung on the %s at the journal's name" % kind)
        check(os.path.lexists(foreign) and
              stat.S_IFMT(os.lstat(foreign).st_mode) == stat.S_IFMT(before.st_mode),
              "the open removed the %s at the journal's name" % kind)
        if content is not None:
            check(support.read_bytes(foreign) == content, "the open changed the plain file")
        check(reader.result("open") == "0" and reader.title() == OLD_TITLE,
              "the read failed: %s" % reader)
        check(support.read_bytes(path) == original, "the open changed the file")
        try:
            done = commit(path, timeout=30)
        except subprocess.TimeoutExpired:
            raise Failed("the commit hung on the %s at the journal's name" % kind)
        check(support.read_bytes(path) == original, "the commit wrote the file")
        check(os.path.lexists(foreign) and
              stat.S_IFMT(os.lstat(foreign).st_mode) == stat.S_IFMT(before.st_mode),
              "the commit removed the %s at the journal's name" % kind)
        if content is not None:
            check(support.read_bytes(foreign) == content, "the commit changed the plain file")
        check(done.result("commit") == "1" and
              done.reason("commit") == str(REASONS["JournalObstacle"]),
              "the commit said %s, not 1 with JournalObstacle" % done.said("commit"))
    return body


def row_long_names(folder):
    """Names of 242 to 255 bytes (UTF-16 units under wine, all ASCII)."""
    failures = []
    for length in (242, 245, 250, 255):
        sub = os.path.join(folder, str(length))
        os.makedirs(sub)
        path = os.path.join(sub, "n" * (length - 5) + ".flac")
        make("in-place", path)
        reader = dump(path)
        if reader.result("open") != "0" or reader.title() != OLD_TITLE:
            failures.append("%d: the read failed (%s)" % (length, reader.said("open")))
            continue
        done = commit(path)
        if done.result("commit") != "0" or first_tag(path, "TITLE") != NEW_TITLE:
            failures.append("%d: %s" % (length, done.said("commit")))
        elif not intact(path):
            failures.append("%d: the committed file is damaged" % length)
        elif os.listdir(sub) != [os.path.basename(path)]:
            failures.append("%d: left %s" % (length, sorted(os.listdir(sub))))
    check(not failures, "; ".join(failures))


def row_dry_run(folder):
    """tessary-tag set --dry-run with a journal beside the file."""
    if not TAG_TOOL:
        raise Skip("tessary-tag is not in the build folder")
    path = os.path.join(folder, "track.flac")
    make("in-place", path)
    sealed_journal(path)
    journal = only_journal(folder)
    file_bytes, journal_bytes = support.read_bytes(path), support.read_bytes(journal)
    ran = run(PROGRAMS.command(TAG_TOOL, "--plugin", PROGRAMS.outside(PROGRAMS.module), "set",
                               "--dry-run", PROGRAMS.outside(path), "TITLE=a dry run"))
    check(support.read_bytes(path) == file_bytes, "the dry run wrote the file")
    check(os.path.exists(journal) and support.read_bytes(journal) == journal_bytes,
          "the dry run removed or changed the journal")
    said = (ran.stdout + ran.stderr).lower()
    check("journal" in said or "cut short" in said,
          "the dry run did not say that a journal stands: %s" % said.strip()[-300:])


class Row:
    def __init__(self, number, name, description, body, native=True, wine=False):
        self.number, self.name, self.description = number, name, description
        self.body, self.native, self.wine = body, native, wine


ROWS = [
    Row(1, "unreadable journal",
        "a second user's read-only open of a torn file whose journal it cannot read fails"
        " with JournalUnreadable and leaves the journal; the owner's open mends the file",
        row_unreadable_journal),
    Row(2, "renamed into place (in place)",
        "metaflac's copy renamed over the file between open and commit: FileReplaced, the"
        " other program's file untouched", row_renamed_into_place("in-place"), wine=True),
    Row(2, "renamed into place (rewrite)",
        "the same with a file whose commit rewrites it whole",
        row_renamed_into_place("rewrite"), wine=True),
    Row(2, "current folder changed",
        "a relative path, then the current folder changed: the commit never writes the file of"
        " that name in the new folder", row_current_folder, wine=True),
    Row(2, "name taken by another file",
        "the file renamed away and another renamed to its name: FileReplaced, both untouched",
        row_name_taken, wine=True),
    Row(3, "reused inode",
        "a whole-file journal is not applied to a new file that got the old inode number on"
        " a fresh ext4: the new file is untouched, the journal removed", row_reused_inode,
        wine=True),
    Row(4, "stale after metaflac",
        "metaflac edits ARTIST after a cut-short commit: the next open keeps it and removes the"
        " stale journal", row_stale_after_metaflac, wine=True),
    Row(4, "stale through a symlink",
        "cut short through a symlink, a later commit through the file's own name: the open"
        " through the symlink keeps the later ARTIST", row_stale_through_other_name("symlink")),
    Row(4, "stale through a hard link",
        "the same through a hard link", row_stale_through_other_name("hard link")),
    Row(4, "stale through an 8.3 name", "the same through the 8.3 short name under wine",
        row_stale_windows_spelling("8.3 short name"), native=False, wine=True),
    Row(4, "stale through a trailing dot", "the same through the name with a trailing dot",
        row_stale_windows_spelling("trailing dot"), native=False, wine=True),
    Row(4, "stale through a trailing space", "the same through the name with a trailing space",
        row_stale_windows_spelling("trailing space"), native=False, wine=True),
    Row(5, "planted journal",
        "another user's journal planted in a sticky folder is not applied; the read works and"
        " a commit fails with JournalObstacle", row_planted_journal),
    Row(6, "full disk",
        "a cover import that the disk cannot hold fails with NoSpace, file untouched, no"
        " journal; the next open shows the old title", row_full_disk, wine=True),
    Row(7, "torn file renamed",
        "a torn file renamed away from its journal takes no tags; renamed back, its open"
        " mends it", row_torn_file_renamed, wine=True),
    Row(8, "reader behind a killed writer",
        "a reader queued behind a writer killed mid-copy does not read the torn file",
        row_reader_behind_killed_writer),
    Row(9, "journal removal fails",
        "the journal cannot be removed once the file holds the edits: the commit returns 0,"
        " the next open removes it", row_journal_removal_fails),
    Row(10, "plain file at the journal's name",
        "a plain file at the journal's name survives a read-only open and a commit; the read"
        " works, the commit fails with JournalObstacle",
        row_foreign_at_journal_name("plain file"), wine=True),
    Row(10, "FIFO at the journal's name", "the same for a FIFO",
        row_foreign_at_journal_name("fifo")),
    Row(10, "folder at the journal's name",
        "a folder at the journal's name: reads work, a commit fails with JournalObstacle",
        row_foreign_at_journal_name("folder"), wine=True),
    Row(11, "names of 242 to 255 units",
        "files with names of 242 to 255 bytes (units) are read and committed, no journal left",
        row_long_names, wine=True),
    Row(12, "dry run beside a journal",
        "set --dry-run with a journal beside the file writes nothing and says so",
        row_dry_run, wine=True),
]


def selected(row, wanted):
    if not wanted:
        return True
    return any(word == str(row.number) if word.isdigit() else word.lower() in row.name.lower()
               for word in wanted)


# What the programs need to run as another user: they find the module and the registration
# library beside themselves.
SHARED_PROGRAMS = ("commit_harness", "make_fixture", "tessary-tag", "libtessary.so",
                   "libZQIntrfu.so")


def reachable_by_all(bin_dir):
    """The build folder when every user can reach it; otherwise (a clone in root's home, say)
    a world-readable copy of the programs the rows run, so that other users run the same
    build."""
    folder = os.path.abspath(bin_dir)
    while True:
        if not os.stat(folder).st_mode & stat.S_IXOTH:
            break
        parent = os.path.dirname(folder)
        if parent == folder:
            return bin_dir
        folder = parent
    copy = tempfile.mkdtemp(prefix="tessary-programs-")
    atexit.register(shutil.rmtree, copy, True)
    os.chmod(copy, 0o755)
    for name in SHARED_PROGRAMS:
        source = os.path.join(bin_dir, name)
        if os.path.exists(source):
            shutil.copy2(source, os.path.join(copy, name))
            os.chmod(os.path.join(copy, name), 0o755)
    return copy


def main():
    global PROGRAMS, TAG_TOOL
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="folder of the built programs")
    parser.add_argument("--runner", help="program that runs them, such as scripts/wine-run")
    parser.add_argument("rows", nargs="*", help="row numbers or parts of their names")
    options = parser.parse_args()
    # Most rows run the programs under strace, where LeakSanitizer cannot work, and one row
    # preloads a library of its own, which AddressSanitizer would otherwise refuse to follow.
    os.environ["ASAN_OPTIONS"] = (testkit.traced_environment()["ASAN_OPTIONS"] +
                                  ":verify_asan_link_order=0")
    runner = testkit.found_program(options.runner) if options.runner else None
    bin_dir = options.bin if runner else reachable_by_all(options.bin)
    PROGRAMS = support.Programs(bin_dir, runner)
    for name in ("tessary-tag.exe", "tessary-tag"):
        if os.path.exists(os.path.join(PROGRAMS.bin_dir, name)):
            TAG_TOOL = os.path.join(PROGRAMS.bin_dir, name)
            break
    system = "wine" if runner else "native"
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    for row in ROWS:
        if not selected(row, options.rows) or not (row.wine if runner else row.native):
            continue
        label = "row %d %s (%s)" % (row.number, row.name, system)
        folder = tempfile.mkdtemp(prefix="tessary-journal-faults-")
        # Other users run the harness on files in here.
        os.chmod(folder, 0o755)
        start = time.monotonic()
        try:
            row.body(folder)
            verdict, detail = "passed", row.description
        except Skip as skip:
            verdict, detail = "skipped", "SKIPPED: %s" % skip
        except Failed as failure:
            verdict, detail = "failed", "%s; FAILED: %s" % (row.description, failure)
        except Exception:
            verdict, detail = "failed", "FAILED: " + traceback.format_exc().strip()
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        counts[verdict] += 1
        print("%s %s [%.1f s]: %s" % (verdict.upper(), label, time.monotonic() - start, detail))
        sys.stdout.flush()
    print("%d passed, %d failed, %d skipped" % (counts["passed"], counts["failed"],
                                                 counts["skipped"]))
    sys.exit(1 if counts["failed"] else 0)


if __name__ == "__main__":
    main()
