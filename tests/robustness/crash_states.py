"""What a power cut can leave of a run: the run's system calls recorded with strace, replayed
onto a copy of one folder as it stood before, and at each point of the run the folder as the
disk may hold it after a cut there.

The model, stricter than ext4 in its default mode:
- A file's writes, truncations and allocations are durable once an fsync or fdatasync of that
  file (or a sync of everything) followed them; until then any of them may be lost, each may
  land cut at a 4 KiB boundary of the file (only its first pages, or only its last), and a
  later one may land while an earlier one does not.
- A change of the folder's entries (a create, an unlink, a rename, a link) is durable only once
  the folder itself was synced; an fsync of the new file alone does not make its name last
  (ext4 often does, but nothing promises it). Until then any of them may be lost.
Only the one folder is modelled: calls on paths outside it are taken as they are, and a call
in it that the model cannot follow fails the run instead of being guessed at.
"""

import hashlib
import os
import random
import re
import shutil
import subprocess

# On the path robustness_support puts it on, which the tests import first.
import tessary_testkit as testkit

PAGE = 4096

# The calls that change a file, a folder's entries or a file position, and those that map
# descriptors to files.
TRACED_CALLS = ("open", "openat", "openat2", "creat", "close", "close_range", "dup", "dup2",
                "dup3", "fcntl", "read", "readv", "write", "writev", "pwrite64", "pwritev",
                "pwritev2", "lseek", "ftruncate", "truncate", "fallocate", "fsync", "fdatasync",
                "sync_file_range", "sync", "syncfs", "unlink", "unlinkat", "rename", "renameat",
                "renameat2", "link", "linkat", "symlink", "symlinkat", "mkdir", "mkdirat",
                "chdir", "fchdir", "copy_file_range", "sendfile", "mmap", "clone", "clone3",
                "fork", "vfork")
# Read buffers are printed as addresses: only the count matters, for the position.
RAW_CALLS = ("read", "readv")

O_ACCMODE = 0o3
O_TMPFILE = 0o20200000
FLAG_BITS = {"O_WRONLY": 0o1, "O_RDWR": 0o2, "O_CREAT": 0o100, "O_EXCL": 0o200,
             "O_TRUNC": 0o1000, "O_APPEND": 0o2000, "O_DIRECTORY": 0o200000,
             "O_TMPFILE": O_TMPFILE}
FALLOC_KEEP_SIZE = 0x01
FALLOC_PUNCH_HOLE = 0x02
FALLOC_ZERO_RANGE = 0x10
FALLOC_BITS = {"FALLOC_FL_KEEP_SIZE": FALLOC_KEEP_SIZE, "FALLOC_FL_PUNCH_HOLE": FALLOC_PUNCH_HOLE,
               "FALLOC_FL_ZERO_RANGE": FALLOC_ZERO_RANGE}


class Unmodelled(Exception):
    """A call in the folder that the model cannot replay faithfully."""


# ---------------------------------------------------------------- strace output


class Call:
    def __init__(self, pid, name, args, result, line):
        self.pid = pid
        self.name = name
        self.args = args
        self.result = result
        self.line = line

    @property
    def failed(self):
        return self.result is None or self.result < 0

    def __repr__(self):
        return self.line[:160]


def strace_program():
    return shutil.which("strace")


def record(command, log, string_limit, cwd=None, env=None,
           timeout=testkit.PROCESS_LIMIT_SECONDS):
    """Runs `command` under strace, every traced call into `log`. Returns the finished process
    (its output captured) and the calls it made, in order."""
    options = ["-f", "-qq", "-xx", "-s", str(string_limit), "-o", log,
               "-e", "trace=" + ",".join(TRACED_CALLS), "-e", "raw=" + ",".join(RAW_CALLS)]
    run = subprocess.run([strace_program()] + options + list(command), capture_output=True,
                         cwd=cwd, env=env, timeout=timeout)
    with open(log, "rb") as stream:
        calls = parse_log(stream.read().decode("latin-1"))
    os.remove(log)
    return run, calls


LINE = re.compile(r"^(?:\[pid\s+)?(\d+)\]?\s+(.*)$")
RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>(.*)$")
UNFINISHED = " <unfinished ...>"


def parse_log(text):
    calls = []
    pending = {}
    for raw in text.split("\n"):
        found = LINE.match(raw)
        pid, body = (int(found.group(1)), found.group(2)) if found else (0, raw)
        if not body or body.startswith(("---", "+++")):
            continue
        resumed = RESUMED.match(body)
        if resumed:
            if pid not in pending:
                raise Unmodelled("a resumed call with no start: " + raw)
            body = pending.pop(pid) + resumed.group(2)
        elif body.endswith(UNFINISHED):
            pending[pid] = body[:-len(UNFINISHED)]
            continue
        call = parse_call(pid, body)
        if call:
            calls.append(call)
    return calls


def parse_call(pid, body):
    open_paren = body.find("(")
    if open_paren <= 0 or not re.match(r"^\w+$", body[:open_paren]):
        return None
    name = body[:open_paren]
    close = matching_close(body, open_paren)
    if close < 0:
        raise Unmodelled("an unparsable strace line: " + body[:200])
    args = split_arguments(body[open_paren + 1:close])
    rest = body[close + 1:]
    returned = re.match(r"^\s*=\s*(0x[0-9a-fA-F]+|-?\d+|\?)", rest)
    result = None
    if returned and returned.group(1) != "?":
        result = int(returned.group(1), 0)
    return Call(pid, name, args, result, body)


def matching_close(text, start):
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c == '"':
            i = skip_string(text, i)
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return -1


QUOTED = re.compile(r'"(?:[^"\\]|\\.)*"', re.S)
HEX_ONLY = re.compile(r"^(?:\\x[0-9a-fA-F]{2})*$")


def skip_string(text, i):
    found = QUOTED.match(text, i)
    return found.end() if found else len(text)


def split_arguments(text):
    parts = []
    depth = 0
    current = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == '"':
            end = skip_string(text, i)
            current.append(text[i:end])
            i = end
            continue
        if c == "/" and text.startswith("/*", i):
            end = text.find("*/", i)
            i = len(text) if end < 0 else end + 2
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        if c == "," and depth == 0:
            parts.append("".join(current).strip())
            current = []
        else:
            current.append(c)
        i += 1
    if current or parts:
        parts.append("".join(current).strip())
    return parts


STRING_ESCAPES = {"n": 10, "t": 9, "r": 13, "v": 11, "f": 12, "\\": 92, '"': 34}


def decode_string(token):
    """The bytes of a quoted strace string; a string strace cut short fails the run."""
    token = token.strip()
    if not token.startswith('"'):
        raise Unmodelled("not a string: " + token[:80])
    end = skip_string(token, 0)
    if token[end:].startswith("..."):
        raise Unmodelled("strace cut a buffer short: raise its string limit")
    body = token[1:end - 1]
    # What strace -xx prints: every byte as \xNN.
    if HEX_ONLY.match(body):
        return bytes.fromhex(body.replace("\\x", ""))
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(ord(c))
            i += 1
            continue
        nxt = body[i + 1]
        if nxt == "x":
            out.append(int(body[i + 2:i + 4], 16))
            i += 4
        elif nxt in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(int(body[i + 1:j], 8))
            i = j
        else:
            out.append(STRING_ESCAPES.get(nxt, ord(nxt)))
            i += 2
    return bytes(out)


def number(token):
    token = token.strip()
    if token == "AT_FDCWD":
        return AT_FDCWD
    found = re.match(r"^(-?)(0x[0-9a-fA-F]+|0[0-7]+|\d+)", token)
    if not found:
        raise Unmodelled("not a number: " + token[:80])
    digits = found.group(2)
    base = 16 if digits.startswith("0x") else 8 if len(digits) > 1 and digits[0] == "0" else 10
    value = int(digits, base)
    return -value if found.group(1) else value


def flag_value(token, table):
    value = 0
    for part in token.split("|"):
        part = part.strip()
        if part in table:
            value |= table[part]
        elif re.match(r"^(?:0x[0-9a-fA-F]+|\d+)$", part):
            value |= number(part)
    return value


def iovec_bytes(token):
    """The bytes of an iovec array as strace prints it: [{iov_base="...", iov_len=N}, ...]."""
    out = b""
    for found in re.finditer(r'iov_base=("(?:[^"\\]|\\.)*"(?:\.\.\.)?)', token):
        out += decode_string(found.group(1))
    return out


AT_FDCWD = -100


# ---------------------------------------------------------------- the model


class Op:
    """One change a crash may keep or lose: to a file's bytes or to the folder's entries."""

    def __init__(self, kind, call_index, text, **fields):
        self.kind = kind
        self.call_index = call_index
        self.text = text
        self.__dict__.update(fields)

    @property
    def is_data(self):
        return self.kind in ("write", "size", "zero")

    def cut_points(self):
        """The 4 KiB boundaries of the file strictly inside a write."""
        if self.kind != "write":
            return []
        first = (self.offset // PAGE + 1) * PAGE
        return list(range(first, self.offset + len(self.data), PAGE))


class Disk:
    """What is durable: the folder's entries and each file's bytes."""

    def __init__(self, names, contents):
        self.names = dict(names)
        self.contents = dict(contents)


class CrashPoint:
    def __init__(self, index, call_index, text, disk, pending, op):
        self.index = index
        self.call_index = call_index
        self.text = text
        self.disk = disk
        self.pending = pending
        self.op = op  # the change made just before, None after a sync


class OpenFile:
    def __init__(self, inode, path, append, is_folder):
        self.inode = inode
        self.path = path
        self.append = append
        self.is_folder = is_folder
        self.position = 0


class Replay:
    """Replays the calls onto the folder as it stood (name -> bytes), keeping what is durable
    apart from what is pending, and notes a crash point after every change."""

    TARGET = 0

    def __init__(self, folder, snapshot, target_name, cwd):
        self.folder = os.path.realpath(folder)
        self.cwd = cwd
        self.names = {}
        self.contents = {}
        self.modes = {}
        self.next_inode = 1
        for name, data in sorted(snapshot.items()):
            inode = self.TARGET if name == target_name else self._new_inode()
            self.names[name] = inode
            self.contents[inode] = bytearray(data)
        self.disk = Disk(self.names, {i: bytes(c) for i, c in self.contents.items()})
        self.pending = []
        self.fds = {}
        self.points = []
        self.ops = []

    def _new_inode(self):
        inode = self.next_inode
        self.next_inode += 1
        return inode

    # ------------------------------------------------------------ paths

    def resolve(self, dirfd, path_token):
        path = os.fsdecode(decode_string(path_token))
        if not os.path.isabs(path):
            if dirfd == AT_FDCWD:
                base = self.cwd
            elif dirfd in self.fds and self.fds[dirfd].path:
                base = self.fds[dirfd].path
            else:
                raise Unmodelled("a path relative to an unknown descriptor %d" % dirfd)
            path = os.path.join(base, path)
        return os.path.normpath(path)

    def name_in_folder(self, path):
        """The entry's name when `path` is in the folder, "" for the folder itself, else None."""
        parent, name = os.path.split(path)
        if path == self.folder or os.path.realpath(path) == self.folder:
            return ""
        if parent == self.folder or os.path.realpath(parent) == self.folder:
            return name
        if path.startswith(self.folder + os.sep):
            raise Unmodelled("a path below the folder: " + path)
        return None

    # ------------------------------------------------------------ changes

    def change(self, op):
        self.ops.append(op)
        self._apply_current(op)
        self.pending.append(op)
        self._crash_point(op.call_index, op.text, op)

    def _apply_current(self, op):
        if op.is_data:
            apply_data(self.contents[op.inode], op)
        else:
            apply_entry(self.names, op)

    def _crash_point(self, call_index, text, op=None):
        self.points.append(CrashPoint(len(self.points), call_index, text, self.disk,
                                      tuple(self.pending), op))

    def sync_file(self, inode, call_index, text):
        if not any(op.is_data and op.inode == inode for op in self.pending):
            return
        contents = dict(self.disk.contents)
        contents[inode] = bytes(self.contents[inode])
        self.disk = Disk(self.disk.names, contents)
        self.pending = [op for op in self.pending if not (op.is_data and op.inode == inode)]
        self._crash_point(call_index, text)

    def sync_folder(self, call_index, text):
        if not any(not op.is_data for op in self.pending):
            return
        self.disk = Disk(self.names, self.disk.contents)
        self.pending = [op for op in self.pending if op.is_data]
        self._crash_point(call_index, text)

    def sync_all(self, call_index, text):
        if not self.pending:
            return
        self.disk = Disk(self.names, {i: bytes(c) for i, c in self.contents.items()})
        self.pending = []
        self._crash_point(call_index, text)

    # ------------------------------------------------------------ calls

    def run(self, calls):
        self._crash_point(-1, "before the first call")
        for index, call in enumerate(calls):
            if call.failed:
                continue
            handler = getattr(self, "call_" + call.name, None)
            if handler:
                handler(index, call)
        return self

    def _file(self, fd):
        entry = self.fds.get(fd)
        return entry if entry is not None and entry.inode is not None else None

    def _label(self, inode):
        for name, node in self.names.items():
            if node == inode:
                return name
        return "inode %d" % inode

    def _open(self, index, call, dirfd, path_token, flags, mode):
        path = self.resolve(dirfd, path_token)
        name = self.name_in_folder(path)
        fd = call.result
        self.fds.pop(fd, None)
        if name is None:
            self.fds[fd] = OpenFile(None, path, False, False)
            return
        if name == "" and flags & O_TMPFILE == O_TMPFILE:
            # A file without a name until a link gives it one.
            inode = self._new_inode()
            self.contents[inode] = bytearray()
            self.modes[inode] = mode
            self.fds[fd] = OpenFile(inode, path, bool(flags & FLAG_BITS["O_APPEND"]), False)
            return
        if name == "":
            self.fds[fd] = OpenFile(None, path, False, True)
            return
        inode = self.names.get(name)
        if inode is None:
            if not flags & FLAG_BITS["O_CREAT"]:
                raise Unmodelled("%s opened %s, which the replay does not hold" % (call, name))
            inode = self._new_inode()
            self.contents[inode] = bytearray()
            self.modes[inode] = mode
            self.change(Op("create", index, "create %s" % name, name=name, inode=inode))
        elif flags & FLAG_BITS["O_TRUNC"] and flags & O_ACCMODE and self.contents[inode]:
            self.change(Op("size", index, "truncate %s to 0" % name, inode=inode, size=0))
        self.fds[fd] = OpenFile(inode, path, bool(flags & FLAG_BITS["O_APPEND"]), False)

    def call_open(self, index, call):
        mode = number(call.args[2]) if len(call.args) > 2 else 0
        self._open(index, call, AT_FDCWD, call.args[0], flag_value(call.args[1], FLAG_BITS), mode)

    def call_openat(self, index, call):
        mode = number(call.args[3]) if len(call.args) > 3 else 0
        self._open(index, call, number(call.args[0]), call.args[1],
                   flag_value(call.args[2], FLAG_BITS), mode)

    def call_creat(self, index, call):
        flags = FLAG_BITS["O_CREAT"] | FLAG_BITS["O_TRUNC"] | FLAG_BITS["O_WRONLY"]
        self._open(index, call, AT_FDCWD, call.args[0], flags, number(call.args[1]))

    def call_openat2(self, index, call):
        path = self.resolve(number(call.args[0]), call.args[1])
        if self.name_in_folder(path) is not None:
            raise Unmodelled("openat2 in the folder: %s" % call)

    def call_close(self, index, call):
        self.fds.pop(number(call.args[0]), None)

    def call_close_range(self, index, call):
        first, last = number(call.args[0]), number(call.args[1])
        for fd in [fd for fd in self.fds if first <= fd <= last]:
            del self.fds[fd]

    def _duplicate(self, old, new):
        if old in self.fds:
            self.fds[new] = self.fds[old]
        else:
            self.fds.pop(new, None)

    def call_dup(self, index, call):
        self._duplicate(number(call.args[0]), call.result)

    def call_dup2(self, index, call):
        self._duplicate(number(call.args[0]), call.result)

    call_dup3 = call_dup2

    def call_fcntl(self, index, call):
        fd = number(call.args[0])
        command = call.args[1].strip()
        if command in ("F_DUPFD", "F_DUPFD_CLOEXEC"):
            self._duplicate(fd, call.result)
        elif command == "F_SETFL" and fd in self.fds:
            self.fds[fd].append = "O_APPEND" in call.args[2]

    def call_read(self, index, call):
        entry = self.fds.get(number(call.args[0]))
        if entry is not None:
            entry.position += call.result

    call_readv = call_read

    def call_lseek(self, index, call):
        entry = self.fds.get(number(call.args[0]))
        if entry is not None:
            entry.position = call.result

    def _write(self, index, call, entry, data, offset=None):
        """A write of `data` (already cut to what the call wrote), at `offset` or at the
        descriptor's position."""
        if len(data) < call.result:
            raise Unmodelled("strace showed less than the call wrote: %s" % call)
        content = self.contents[entry.inode]
        moves = offset is None
        if offset is None:
            offset = len(content) if entry.append else entry.position
        if data:
            self.change(Op("write", index, "write %s @%d +%d" % (
                self._label(entry.inode), offset, len(data)), inode=entry.inode, offset=offset,
                data=data))
        if moves:
            entry.position = offset + len(data)

    def call_write(self, index, call):
        entry = self._file(number(call.args[0]))
        if entry:
            self._write(index, call, entry, decode_string(call.args[1])[:call.result])

    def call_writev(self, index, call):
        entry = self._file(number(call.args[0]))
        if entry:
            self._write(index, call, entry, iovec_bytes(call.args[1])[:call.result])

    def call_pwrite64(self, index, call):
        entry = self._file(number(call.args[0]))
        if entry:
            self._write(index, call, entry, decode_string(call.args[1])[:call.result],
                        number(call.args[3]))

    def call_pwritev(self, index, call):
        entry = self._file(number(call.args[0]))
        if entry:
            self._write(index, call, entry, iovec_bytes(call.args[1])[:call.result],
                        number(call.args[3]))

    def call_pwritev2(self, index, call):
        entry = self._file(number(call.args[0]))
        if entry:
            offset = number(call.args[3])
            self._write(index, call, entry, iovec_bytes(call.args[1])[:call.result],
                        None if offset == -1 else offset)

    def _copy(self, index, call, source_fd, source_offset, target_fd, target_offset, count):
        target = self._file(target_fd)
        if not target:
            return
        source = self._file(source_fd)
        if not source:
            raise Unmodelled("%s copies into the folder from outside it" % call)
        start = source.position if source_offset is None else source_offset
        data = bytes(self.contents[source.inode][start:start + count])
        if source_offset is None:
            source.position += count
        self._write(index, call, target, data, target_offset)

    @staticmethod
    def _pointed_offset(token):
        token = token.strip()
        if token == "NULL":
            return None
        return number(token.strip("[]"))

    def call_copy_file_range(self, index, call):
        self._copy(index, call, number(call.args[0]), self._pointed_offset(call.args[1]),
                   number(call.args[2]), self._pointed_offset(call.args[3]), call.result)

    def call_sendfile(self, index, call):
        self._copy(index, call, number(call.args[1]), self._pointed_offset(call.args[2]),
                   number(call.args[0]), None, call.result)

    def _resize(self, index, inode, size):
        if len(self.contents[inode]) != size:
            self.change(Op("size", index, "size of %s to %d" % (self._label(inode), size),
                           inode=inode, size=size))

    def call_ftruncate(self, index, call):
        entry = self._file(number(call.args[0]))
        if entry:
            self._resize(index, entry.inode, number(call.args[1]))

    def call_truncate(self, index, call):
        name = self.name_in_folder(self.resolve(AT_FDCWD, call.args[0]))
        if name:
            self._resize(index, self.names[name], number(call.args[1]))

    def call_fallocate(self, index, call):
        entry = self._file(number(call.args[0]))
        if not entry:
            return
        mode = flag_value(call.args[1], FALLOC_BITS)
        offset, length = number(call.args[2]), number(call.args[3])
        size = len(self.contents[entry.inode])
        if mode & ~(FALLOC_KEEP_SIZE | FALLOC_PUNCH_HOLE | FALLOC_ZERO_RANGE):
            raise Unmodelled("fallocate mode %s" % call.args[1])
        if mode & (FALLOC_PUNCH_HOLE | FALLOC_ZERO_RANGE):
            end = offset + length if not mode & FALLOC_KEEP_SIZE else min(offset + length, size)
            if end > offset:
                self.change(Op("zero", index, "zero %s @%d +%d" % (
                    self._label(entry.inode), offset, end - offset), inode=entry.inode,
                    offset=offset, length=end - offset))
        elif not mode & FALLOC_KEEP_SIZE and offset + length > size:
            # Reserved space past the end reads as zeros once the size takes it in.
            self._resize(index, entry.inode, offset + length)

    def call_fsync(self, index, call):
        entry = self.fds.get(number(call.args[0]))
        if entry is None:
            return
        if entry.inode is not None:
            self.sync_file(entry.inode, index, "fsync %s" % self._label(entry.inode))
        elif entry.is_folder and self.name_in_folder(entry.path) == "":
            self.sync_folder(index, "fsync of the folder")

    call_fdatasync = call_fsync

    def call_sync(self, index, call):
        self.sync_all(index, "sync")

    def call_syncfs(self, index, call):
        self.sync_all(index, "syncfs")

    def _unlink(self, index, path):
        name = self.name_in_folder(path)
        if not name:
            return
        if name not in self.names:
            raise Unmodelled("unlink of %s, which the replay does not hold" % name)
        self.change(Op("unlink", index, "unlink %s" % name, name=name, inode=self.names[name]))

    def call_unlink(self, index, call):
        self._unlink(index, self.resolve(AT_FDCWD, call.args[0]))

    def call_unlinkat(self, index, call):
        path = self.resolve(number(call.args[0]), call.args[1])
        if "AT_REMOVEDIR" in call.args[2] and self.name_in_folder(path) is not None:
            raise Unmodelled("a folder removed in the folder: %s" % call)
        self._unlink(index, path)

    def _rename(self, index, call, source, target, flags=""):
        from_name, to_name = self.name_in_folder(source), self.name_in_folder(target)
        if from_name is None and to_name is None:
            return
        if not from_name or not to_name or "RENAME_EXCHANGE" in flags or \
                from_name not in self.names:
            raise Unmodelled("a rename the replay cannot follow: %s" % call)
        self.change(Op("rename", index, "rename %s to %s" % (from_name, to_name),
                       name=from_name, target=to_name, inode=self.names[from_name]))

    def call_rename(self, index, call):
        self._rename(index, call, self.resolve(AT_FDCWD, call.args[0]),
                     self.resolve(AT_FDCWD, call.args[1]))

    def call_renameat(self, index, call):
        self._rename(index, call, self.resolve(number(call.args[0]), call.args[1]),
                     self.resolve(number(call.args[2]), call.args[3]))

    def call_renameat2(self, index, call):
        self._rename(index, call, self.resolve(number(call.args[0]), call.args[1]),
                     self.resolve(number(call.args[2]), call.args[3]), call.args[4])

    def _link(self, index, call, source, target, inode=None):
        """A new name for the file at `source`, or for `inode` (an open file's, named by its
        descriptor, such as an O_TMPFILE file)."""
        to_name = self.name_in_folder(target)
        if to_name is None:
            return
        from_name = self.name_in_folder(source) if source is not None else None
        if inode is None and from_name:
            inode = self.names.get(from_name)
        if not to_name or inode is None:
            raise Unmodelled("a link the replay cannot follow: %s" % call)
        self.change(Op("link", index, "link %s as %s" % (from_name or "an open file", to_name),
                       name=to_name, inode=inode))

    def call_link(self, index, call):
        self._link(index, call, self.resolve(AT_FDCWD, call.args[0]),
                   self.resolve(AT_FDCWD, call.args[1]))

    def call_linkat(self, index, call):
        target = self.resolve(number(call.args[2]), call.args[3])
        path = os.fsdecode(decode_string(call.args[1]))
        by_fd = re.match(r"^/proc/(?:self|\d+)/fd/(\d+)$", path)
        if path == "" and "AT_EMPTY_PATH" in call.args[4]:
            entry = self._file(number(call.args[0]))
            self._link(index, call, None, target, entry.inode if entry else None)
        elif by_fd and "AT_SYMLINK_FOLLOW" in call.args[4]:
            entry = self._file(int(by_fd.group(1)))
            self._link(index, call, None, target, entry.inode if entry else None)
        else:
            self._link(index, call, self.resolve(number(call.args[0]), call.args[1]), target)

    def _refuse_in_folder(self, call, path):
        if self.name_in_folder(path) is not None:
            raise Unmodelled("%s in the folder" % call)

    def call_symlink(self, index, call):
        self._refuse_in_folder(call, self.resolve(AT_FDCWD, call.args[1]))

    def call_symlinkat(self, index, call):
        self._refuse_in_folder(call, self.resolve(number(call.args[1]), call.args[2]))

    def call_mkdir(self, index, call):
        self._refuse_in_folder(call, self.resolve(AT_FDCWD, call.args[0]))

    def call_mkdirat(self, index, call):
        self._refuse_in_folder(call, self.resolve(number(call.args[0]), call.args[1]))

    def call_chdir(self, index, call):
        self.cwd = self.resolve(AT_FDCWD, call.args[0])

    def call_fchdir(self, index, call):
        entry = self.fds.get(number(call.args[0]))
        if entry is None or not entry.path:
            raise Unmodelled("fchdir to an unknown descriptor")
        self.cwd = entry.path

    def call_mmap(self, index, call):
        if "MAP_SHARED" in call.args[3] and "PROT_WRITE" in call.args[2] and \
                self._file(number(call.args[4])):
            raise Unmodelled("a file of the folder mapped for writing: %s" % call)

    # Processes share no descriptor table: the replay follows one, so a child is refused.
    def call_clone(self, index, call):
        if "CLONE_FILES" not in " ".join(call.args):
            raise Unmodelled("a child process: %s" % call)

    call_clone3 = call_clone

    def call_fork(self, index, call):
        raise Unmodelled("a child process: %s" % call)

    call_vfork = call_fork

    # ------------------------------------------------------------ results

    def sealed(self):
        """The other files of the folder that were on disk, name and bytes, when the run
        first wrote into the file: a commit's journal, complete by then."""
        for point in self.points:
            if point.op is not None and point.op.kind == "write" and \
                    point.op.inode == self.TARGET:
                return {name: point.disk.contents[inode]
                        for name, inode in point.disk.names.items()
                        if inode != self.TARGET and inode in point.disk.contents}
        return {}

    def current(self):
        """The folder as the run left it: name -> bytes."""
        return {name: bytes(self.contents[inode]) for name, inode in self.names.items()}

    def mode_of(self, inode):
        return self.modes.get(inode, 0o644)


def apply_data(content, op):
    if op.kind == "write":
        end = op.offset + len(op.data)
        if len(content) < op.offset:
            content.extend(bytes(op.offset - len(content)))
        content[op.offset:end] = op.data
    elif op.kind == "size":
        if op.size < len(content):
            del content[op.size:]
        else:
            content.extend(bytes(op.size - len(content)))
    elif op.kind == "zero":
        end = op.offset + op.length
        if len(content) < end:
            content.extend(bytes(end - len(content)))
        content[op.offset:end] = bytes(op.length)


def apply_entry(names, op):
    if op.kind in ("create", "link"):
        names[op.name] = op.inode
    elif op.kind == "unlink":
        if names.get(op.name) == op.inode:
            del names[op.name]
    elif op.kind == "rename":
        if names.get(op.name) == op.inode:
            del names[op.name]
            names[op.target] = op.inode


def pieces_of(op):
    """A write's parts between the 4 KiB boundaries of the file: (start, end) each."""
    edges = [op.offset] + op.cut_points() + [op.offset + len(op.data)]
    return list(zip(edges[:-1], edges[1:]))


def cut_op(op, cut):
    """The parts of a write that landed: its pages before a boundary ("head"), from it on
    ("tail"), or some of its pages ("pages", their starts)."""
    kind, value = cut
    if kind == "head":
        landed = [(op.offset, value)]
    elif kind == "tail":
        landed = [(value, op.offset + len(op.data))]
    else:
        landed = [piece for piece in pieces_of(op) if piece[0] in value]
    return [Op("write", op.call_index, op.text, inode=op.inode, offset=start,
               data=op.data[start - op.offset:end - op.offset]) for start, end in landed]


# ---------------------------------------------------------------- crash states


class StateRecipe:
    """One crash state: at crash point `point`, the pending changes that landed (by their
    index among the pending ones, in the order they were made), one of them perhaps cut."""

    def __init__(self, point, kept, cut=None, why=""):
        self.point = point
        self.kept = tuple(sorted(kept))
        self.cut = cut
        self.why = why

    def describe(self, replay):
        point = replay.points[self.point]
        pending = point.pending
        landed = [pending[i].text for i in self.kept]
        lost = [pending[i].text for i in range(len(pending)) if i not in self.kept and
                (self.cut is None or i != self.cut[0])]
        text = "cut after call #%d (%s), %s" % (point.call_index, point.text, self.why)
        if self.cut is not None:
            i, (kind, value) = self.cut
            if kind == "pages":
                what = "the pages at %s" % ", ".join(str(start) for start in value)
            else:
                what = "%s byte %d" % ("up to" if kind == "head" else "from", value)
            text += "; %s landed %s only" % (pending[i].text, what)
        if landed:
            text += "; landed: " + ", ".join(landed)
        if lost:
            text += "; lost: " + ", ".join(lost)
        return text


def spread(items, cap):
    """All of `items` within the cap, else `cap` of them evenly spaced, first and last kept."""
    items = list(items)
    if cap <= 0 or len(items) <= cap:
        return items
    if cap == 1:
        return [items[-1]]
    return [items[(i * (len(items) - 1)) // (cap - 1)] for i in range(cap)]


class Bounds:
    """How many states one crash point gives at most, by kind."""

    def __init__(self, each=12, cut_writes=8, cuts_per_write=64, random_sets=4, seed=16):
        self.each = each
        self.cut_writes = cut_writes
        self.cuts_per_write = cuts_per_write
        # Also the count of random page sets of each write that is cut.
        self.random_sets = random_sets
        self.seed = seed


def specs_of_point(point, bounds, rng):
    n = len(point.pending)
    everything = range(n)
    yield StateRecipe(point.index, (), why="every pending change lost")
    if n == 0:
        return
    yield StateRecipe(point.index, everything, why="every pending change landed")
    for j in spread(range(1, n), bounds.each):
        yield StateRecipe(point.index, range(j), why="the first %d of %d landed" % (j, n))
        yield StateRecipe(point.index, range(j, n), why="the last %d of %d landed" % (n - j, n))
    if n > 1:
        for i in spread(everything, bounds.each):
            yield StateRecipe(point.index, [k for k in everything if k != i], why="one lost")
            yield StateRecipe(point.index, [i], why="one landed alone")
    writes = [i for i in everything if point.pending[i].cut_points()]
    for i in spread(writes, bounds.cut_writes):
        op = point.pending[i]
        others = [k for k in everything if k != i]
        for boundary in spread(op.cut_points(), bounds.cuts_per_write):
            yield StateRecipe(point.index, range(i), (i, ("head", boundary)),
                       why="a write cut, what came before it landed")
            yield StateRecipe(point.index, others, (i, ("tail", boundary)),
                       why="a write's last pages landed with everything else")
            if n > 1:
                yield StateRecipe(point.index, (), (i, ("head", boundary)),
                           why="a write cut, nothing else landed")
                yield StateRecipe(point.index, (), (i, ("tail", boundary)),
                           why="a write's last pages landed, nothing else")
        starts = [start for start, _ in pieces_of(op)]
        for _ in range(bounds.random_sets if len(starts) > 2 else 0):
            landed = tuple(sorted(rng.sample(starts, rng.randrange(1, len(starts)))))
            with_it = [k for k in others if rng.random() < 0.5]
            yield StateRecipe(point.index, with_it, (i, ("pages", landed)),
                       why="some of a write's pages landed, with some of the rest")
    for _ in range(bounds.random_sets if n > 2 else 0):
        order = list(everything)
        rng.shuffle(order)
        yield StateRecipe(point.index, order[:rng.randrange(1, n)], why="landed out of order")


class CrashState:
    """A folder as a cut may leave it: name -> (inode, bytes), the modes of new files."""

    def __init__(self, recipe, entries, modes):
        self.recipe = recipe
        self.entries = entries
        self.modes = modes

    def digest(self):
        sha = hashlib.sha256()
        for name in sorted(self.entries):
            inode, data = self.entries[name]
            sha.update(name.encode() + b"\0" + (b"T" if inode == Replay.TARGET else b"N") +
                       hashlib.sha256(data).digest())
        return sha.hexdigest()


def build_state(replay, recipe):
    point = replay.points[recipe.point]
    kept = set(recipe.kept)
    ops = []
    for i, op in enumerate(point.pending):
        if i in kept:
            ops.append(op)
        elif recipe.cut is not None and recipe.cut[0] == i:
            ops.extend(cut_op(op, recipe.cut[1]))
    names = dict(point.disk.names)
    touched = {}
    for op in ops:
        if op.is_data:
            if op.inode not in touched:
                touched[op.inode] = bytearray(point.disk.contents.get(op.inode, b""))
            apply_data(touched[op.inode], op)
        else:
            apply_entry(names, op)
    entries = {}
    for name, inode in names.items():
        data = touched.get(inode)
        entries[name] = (inode, bytes(data) if data is not None
                         else point.disk.contents.get(inode, b""))
    return CrashState(recipe, entries, {inode: replay.mode_of(inode) for inode, _ in
                                      entries.values()})


def enumerate_states(replay, bounds):
    """Every distinct crash state of the run, as recipes, with the state of each: first seen
    first. Yields (recipe, state)."""
    rng = random.Random(bounds.seed)
    seen = set()
    for point in replay.points:
        for recipe in specs_of_point(point, bounds, rng):
            state = build_state(replay, recipe)
            digest = state.digest()
            if digest in seen:
                continue
            seen.add(digest)
            yield recipe, state


def signature(replay):
    """The shape of a run: each change and sync by kind, name, place and size, not content."""
    return [point.text for point in replay.points]


# ---------------------------------------------------------------- a state on disk


def write_state(folder, target_name, state, umask):
    """Makes the folder hold `state`. The target keeps its inode (a journal names the very
    file it was made for): its bytes are written over in place."""
    wanted = state.entries
    if wanted.get(target_name, (None,))[0] != Replay.TARGET:
        raise Unmodelled("a crash state in which the file's name leads elsewhere or nowhere")
    for name in os.listdir(folder):
        if name != target_name:
            os.remove(os.path.join(folder, name))
    for name, (inode, data) in wanted.items():
        path = os.path.join(folder, name)
        if inode == Replay.TARGET:
            if name != target_name:
                raise Unmodelled("the file under a second name in a crash state: " + name)
            overwrite(path, data)
            continue
        mode = state.modes.get(inode, 0o644) & ~umask & 0o7777
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, mode)
        try:
            os.write(fd, data)
            os.fchmod(fd, mode)
        finally:
            os.close(fd)


def overwrite(path, data):
    fd = os.open(path, os.O_WRONLY)
    try:
        view = memoryview(data)
        written = 0
        while written < len(data):
            written += os.pwrite(fd, view[written:], written)
        os.ftruncate(fd, len(data))
    finally:
        os.close(fd)


def read_folder(folder):
    out = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as stream:
            out[name] = stream.read()
    return out
