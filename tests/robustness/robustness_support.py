"""What the kill test and the concurrency test share: the built programs, paths as a program
under wine sees them, the FLAC layout parsed from the bytes, and the flac tools as a second
opinion."""

import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import unittest

# A guard against a hung process, not a measure of speed.
PROCESS_LIMIT_SECONDS = 300


class Programs:
    """The harness, the fixture maker and the plug-in module in one build folder, run
    directly or through a runner such as scripts/wine-run."""

    def __init__(self, bin_dir, runner=None):
        self.bin_dir = os.path.abspath(bin_dir)
        self.runner = runner
        self.harness = self._built(("commit_harness.exe", "commit_harness"))
        self.fixture_maker = self._built(("make_fixture.exe", "make_fixture"))
        self.module = self._built(("tessary.dll", "libtessary.so"))

    def _built(self, names):
        for name in names:
            path = os.path.join(self.bin_dir, name)
            if os.path.exists(path):
                return path
        raise RuntimeError("none of %s is in %s" % (", ".join(names), self.bin_dir))

    def outside(self, path):
        """A path as the program sees it: under wine, Z: and backslashes."""
        path = os.path.abspath(path)
        return "Z:" + path.replace("/", "\\") if self.runner else path

    def command(self, program, *args):
        line = [program] + list(args)
        return [self.runner] + line if self.runner else line

    def harness_command(self, flac_path, *args):
        return self.command(self.harness, self.outside(self.module), self.outside(flac_path),
                            *args)

    def make_fixture(self, kind, path, *args):
        run = subprocess.run(self.command(self.fixture_maker, kind, self.outside(path), *args),
                             capture_output=True, text=True, timeout=PROCESS_LIMIT_SECONDS)
        if run.returncode != 0 or not os.path.exists(path):
            raise RuntimeError("make_fixture %s failed (%d): %s" %
                               (kind, run.returncode, run.stderr.strip()))

    def dump(self, flac_path):
        """The harness's --dump in a new process: (exit status, the lines it printed)."""
        run = subprocess.run(self.harness_command(flac_path, "--dump"), capture_output=True,
                             text=True, timeout=PROCESS_LIMIT_SECONDS)
        return run.returncode, run.stdout


class FlacLayout:
    """Where the metadata ends and what the comment block holds, read from the bytes as
    libFLAC reads them: an optional ID3v2 tag, "fLaC", blocks up to the one marked last."""

    def __init__(self, data):
        offset = 0
        if data[:3] == b"ID3" and len(data) >= 10:
            size = 0
            for byte in data[6:10]:
                size = (size << 7) | (byte & 0x7F)
            offset = 10 + size + (10 if data[5] & 0x10 else 0)
        if data[offset:offset + 4] != b"fLaC":
            raise ValueError("no fLaC marker at byte %d" % offset)
        offset += 4
        self.blocks = []
        self.comments = []
        while True:
            if offset + 4 > len(data):
                raise ValueError("metadata runs past the end of the file")
            header = data[offset]
            length = int.from_bytes(data[offset + 1:offset + 4], "big")
            block_type = header & 0x7F
            body = data[offset + 4:offset + 4 + length]
            if len(body) != length or block_type == 127:
                raise ValueError("broken block header at byte %d" % offset)
            if not self.blocks and block_type != 0:
                raise ValueError("the first block is not STREAMINFO")
            self.blocks.append((block_type, length))
            if block_type == 4 and not self.comments:
                self.comments = parse_comments(body)
            offset += 4 + length
            if header & 0x80:
                break
        self.audio_offset = offset

    def first(self, name):
        """The first value of a comment field, or None."""
        prefix = name.upper() + "="
        for entry in self.comments:
            if entry[:len(prefix)].upper() == prefix:
                return entry[len(prefix):]
        return None


def parse_comments(body):
    def take_length(at):
        if at + 4 > len(body):
            raise ValueError("comment block cut short")
        return struct.unpack("<I", body[at:at + 4])[0], at + 4

    vendor_length, at = take_length(0)
    at += vendor_length
    count, at = take_length(at)
    entries = []
    for _ in range(count):
        length, at = take_length(at)
        if at + length > len(body):
            raise ValueError("comment entry cut short")
        entries.append(body[at:at + length].decode("utf-8", "replace"))
        at += length
    return entries


def traced_environment():
    """LeakSanitizer cannot work in a process that is traced, and stops it with an error."""
    environment = dict(os.environ)
    options = environment.get("ASAN_OPTIONS", "")
    environment["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
    return environment


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read_bytes(path):
    with open(path, "rb") as stream:
        return stream.read()


def tool(name):
    """The path of a flac tool; the tests need it as a second opinion."""
    path = shutil.which(name)
    if not path:
        raise RuntimeError("%s is not installed (scripts/install-deps.sh installs it)" % name)
    return path


def flac_test_passes(path):
    run = subprocess.run([tool("flac"), "--test", "--silent", path], capture_output=True,
                         timeout=PROCESS_LIMIT_SECONDS)
    return run.returncode == 0


def metaflac_lists(path):
    run = subprocess.run([tool("metaflac"), "--list", path], capture_output=True,
                         timeout=PROCESS_LIMIT_SECONDS)
    return run.returncode == 0


def jobs(default_cap):
    """Parallel trials: TESSARY_ROBUSTNESS_JOBS, else the cores up to a cap."""
    value = os.environ.get("TESSARY_ROBUSTNESS_JOBS")
    if value:
        return max(1, int(value))
    return max(1, min(default_cap, (os.cpu_count() or 2) - 1))


def environment_count(name, default):
    value = os.environ.get(name)
    return int(value) if value else default


def main(doc, summaries, use_programs):
    """Parses --bin and --runner, hands the programs to `use_programs`, runs the calling
    script's tests and prints its summary lines after them."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="folder of the built programs")
    parser.add_argument("--runner", help="program that runs them, such as scripts/wine-run")
    options, rest = parser.parse_known_args()
    runner = None
    if options.runner:
        runner = (os.path.abspath(options.runner) if os.sep in options.runner
                  else shutil.which(options.runner) or options.runner)
    use_programs(Programs(options.bin, runner))
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False,
                           verbosity=2).result
    for line in summaries:
        print(line)
    sys.stdout.flush()
    sys.exit(0 if result.wasSuccessful() else 1)
