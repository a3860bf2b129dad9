"""What the Python tests and the benchmarks share: the limit on a process's run, the cores this
process may use, programs run directly or under an emulator such as scripts/wine-run (with
paths as the program sees them), the FLAC block chain read from the bytes, and fixtures (WAV
audio encoded by flac, small images of each format the plug-in knows).

Callers put this folder on sys.path: tests/support from a test, ../tests/support from bench/.
"""

import collections
import io
import os
import random
import shutil
import struct
import subprocess
import wave
import zlib

# A guard against a hung process, not a measure of speed.
PROCESS_LIMIT_SECONDS = 300


def run_limited(command, **options):
    """subprocess.run with the process limit unless the caller gives its own timeout."""
    options.setdefault("timeout", PROCESS_LIMIT_SECONDS)
    return subprocess.run(command, **options)


def proc_io(pid="self"):
    """The io counters of /proc/PID/io (rchar, wchar, read_bytes, write_bytes, ...); of a
    process that has ended, while it is a zombie. Empty where the kernel gives none."""
    counters = {}
    try:
        with open("/proc/%s/io" % pid) as stream:
            for line in stream:
                name, _, value = line.partition(":")
                counters[name.strip()] = int(value)
    except OSError:
        pass
    return counters


def usable_cores():
    """The cores this process may run on (its affinity mask), which under taskset are fewer
    than the machine has."""
    return len(os.sched_getaffinity(0))


# ---------------------------------------------------------------- programs and emulators


def found_program(name):
    """A program named on a command line, pinned to an absolute path: a name with a folder in
    it from the working directory, a bare name from PATH. Tests run programs from scratch
    folders, where a relative name would no longer lead to it."""
    if os.sep in name:
        return os.path.abspath(name)
    return shutil.which(name) or name


def outside_path(path, emulator):
    """A path as a program sees it: under wine (any emulator), Z: and backslashes, since wine
    maps Z: onto the Unix root."""
    path = os.path.abspath(path)
    return "Z:" + path.replace("/", "\\") if emulator else path


def relative_path(path, emulator):
    """A relative path as a program prints it: backslashes under wine."""
    return path.replace("/", "\\") if emulator else path


def built_file(folder, names, what):
    """The first of `names` (the Windows name and the native one) in a build folder."""
    for name in names:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return path
    raise RuntimeError("%s (%s) is not in %s" % (what, ", ".join(names), folder))


class Runner:
    """Runs programs of one build: directly, or through an emulator, which also decides how
    paths are written."""

    def __init__(self, emulator=None):
        self.emulator = emulator

    def outside(self, path):
        return outside_path(path, self.emulator)

    def command(self, program, *args):
        return ([self.emulator] if self.emulator else []) + [program] + list(args)

    def run(self, program, *args, **options):
        """The finished process, its output captured as text (undecodable bytes replaced)."""
        options.setdefault("stdout", subprocess.PIPE)
        options.setdefault("stderr", subprocess.PIPE)
        options.setdefault("encoding", "utf-8")
        options.setdefault("errors", "replace")
        return run_limited(self.command(program, *args), **options)


def traced_environment(environment=None):
    """The environment for a program run under strace or ptrace: LeakSanitizer cannot work in
    a traced process and stops it with an error."""
    environment = dict(os.environ if environment is None else environment)
    options = environment.get("ASAN_OPTIONS", "")
    environment["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
    return environment


def read_to_end(fd):
    """Everything a pseudo-terminal's primary side gives until the other side is closed
    (Linux then reports EIO rather than an end of file)."""
    shown = b""
    while True:
        try:
            chunk = os.read(fd, 1 << 16)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    return shown


# ---------------------------------------------------------------- the FLAC block chain

STREAMINFO, PADDING, VORBIS_COMMENT, PICTURE = 0, 1, 4, 6
INVALID_BLOCK = 127

# `offset` is where the block's four-byte header starts in the file.
Block = collections.namedtuple("Block", "type length offset body")


def id3v2_size(head):
    """Bytes of an ID3v2 tag at the start of a file (its footer included), or 0."""
    if head[:3] != b"ID3" or len(head) < 10:
        return 0
    size = 0
    for byte in head[6:10]:
        size = (size << 7) | (byte & 0x7F)
    return 10 + size + (10 if head[5] & 0x10 else 0)


def _exactly(stream, count, what):
    data = stream.read(count)
    if len(data) != count:
        raise ValueError(what)
    return data


class FlacLayout:
    """The metadata of a FLAC file read as libFLAC reads it: an optional ID3v2 tag, "fLaC",
    blocks up to the one marked last; where the audio starts and what the first comment block
    holds. A broken chain raises ValueError. Give the file's bytes, or a stream with
    `from_stream` (which reads the metadata alone)."""

    def __init__(self, data):
        self._read(io.BytesIO(data))

    @classmethod
    def from_stream(cls, stream):
        layout = cls.__new__(cls)
        layout._read(stream)
        return layout

    @classmethod
    def of_file(cls, path):
        with open(path, "rb") as stream:
            return cls.from_stream(stream)

    def _read(self, stream):
        offset = id3v2_size(stream.read(10))
        stream.seek(offset)
        if stream.read(4) != b"fLaC":
            raise ValueError("no fLaC marker at byte %d" % offset)
        offset += 4
        self.blocks = []
        while True:
            header = _exactly(stream, 4, "metadata runs past the end of the file")
            block_type, length = header[0] & 0x7F, int.from_bytes(header[1:4], "big")
            body = stream.read(length)
            if len(body) != length or block_type == INVALID_BLOCK:
                raise ValueError("broken block header at byte %d" % offset)
            if not self.blocks and block_type != STREAMINFO:
                raise ValueError("the first block is not STREAMINFO")
            self.blocks.append(Block(block_type, length, offset, body))
            offset += 4 + length
            if header[0] & 0x80:
                break
        self.audio_offset = offset
        comments = self.of_type(VORBIS_COMMENT)
        self.vendor, self.comments = parse_comments(comments[0].body) if comments else ("", [])

    def of_type(self, block_type):
        return [block for block in self.blocks if block.type == block_type]

    def padding(self):
        """The bytes of every PADDING block's body."""
        return sum(block.length for block in self.of_type(PADDING))

    def first(self, name):
        """The first value of a comment field, or None."""
        prefix = name.upper() + "="
        for entry in self.comments:
            if entry[:len(prefix)].upper() == prefix:
                return entry[len(prefix):]
        return None


def parse_comments(body):
    """(vendor, entries) of a VORBIS_COMMENT block's body; entries as "NAME=value" text."""
    def take_length(at):
        if at + 4 > len(body):
            raise ValueError("comment block cut short")
        return struct.unpack("<I", body[at:at + 4])[0], at + 4

    vendor_length, at = take_length(0)
    vendor = body[at:at + vendor_length].decode("utf-8", "replace")
    at += vendor_length
    count, at = take_length(at)
    entries = []
    for _ in range(count):
        length, at = take_length(at)
        if at + length > len(body):
            raise ValueError("comment entry cut short")
        entries.append(body[at:at + length].decode("utf-8", "replace"))
        at += length
    return vendor, entries


# ---------------------------------------------------------------- audio fixtures


def tone_frames(seconds, rate):
    """Stereo 16-bit frames of a tone made of two sine-like integer waves."""
    frames = bytearray()
    for i in range(seconds * rate):
        left = ((i * 440 * 64) // rate) % 512 - 256
        right = ((i * 660 * 64) // rate) % 512 - 256
        frames += struct.pack("<hh", left * 40, right * 40)
    return bytes(frames)


def write_wav(path, frames, rate=44100):
    """A stereo 16-bit WAV file of the given frames."""
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(frames)


def write_tone_wav(path, seconds=2, rate=44100):
    write_wav(path, tone_frames(seconds, rate), rate)


def encode_flac(wav, target, *flac_options):
    """`wav` encoded by the flac encoder into `target`."""
    subprocess.run(["flac", "--silent", "--force", "-o", target] + list(flac_options) + [wav],
                   check=True, timeout=PROCESS_LIMIT_SECONDS)
    return target


def flac_of_frames(target, frames, rate=44100, flac_options=()):
    """A FLAC file of the given stereo 16-bit frames, by way of a WAV file beside it."""
    wav = target + ".wav"
    write_wav(wav, frames, rate)
    try:
        return encode_flac(wav, target, *flac_options)
    finally:
        os.remove(wav)


# ---------------------------------------------------------------- image fixtures


def png_bytes(width, height, noise_seed=None):
    """A real PNG in 8-bit RGB: a gradient compressed with zlib, or with `noise_seed` random
    pixels stored uncompressed (no compression shrinks them: a cover of a known size)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    if noise_seed is None:
        raw = b"".join(b"\x00" + b"".join(bytes((x * 7 % 256, y * 11 % 256, 90))
                                          for x in range(width)) for y in range(height))
        pixels = zlib.compress(raw)
    else:
        rng = random.Random(noise_seed)
        pixels = zlib.compress(b"".join(b"\0" + rng.randbytes(width * 3) for _ in range(height)),
                               0)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) +
            chunk(b"IEND", b""))


def jpeg_bytes(width, height):
    """Start of image, a JFIF segment and a baseline frame header: enough for any sniffer."""
    app0 = b"\xFF\xE0" + struct.pack(">H", 16) + b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    sof0 = (b"\xFF\xC0" + struct.pack(">HBHHB", 17, 8, height, width, 3) +
            b"\x01\x22\x00\x02\x11\x01\x03\x11\x01")
    return b"\xFF\xD8" + app0 + sof0 + b"\xFF\xD9"


def gif_bytes(width, height):
    """A GIF89a header with a two-colour global table and an empty image."""
    screen = struct.pack("<HHBBB", width, height, 0x80, 0, 0)
    table = b"\x00\x00\x00\xFF\xFF\xFF"
    image = b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02\x02\x44\x01\x00"
    return b"GIF89a" + screen + table + image + b"\x3B"


def webp_bytes(width, height):
    """A WebP of one VP8X chunk: the extended header with the canvas size and nothing after."""
    vp8x = b"\x00" * 4 + (width - 1).to_bytes(3, "little") + (height - 1).to_bytes(3, "little")
    body = b"WEBP" + b"VP8X" + struct.pack("<I", len(vp8x)) + vp8x
    return b"RIFF" + struct.pack("<I", len(body)) + body


def avif_bytes(width, height):
    """ftyp with the avif brand, then a meta box whose primary item 1 has an ispe (the size)
    and a pixi (three 8-bit channels) property; no image data."""
    def box(kind, body):
        return struct.pack(">I", 8 + len(body)) + kind + body

    def full_box(kind, body):
        return box(kind, b"\x00\x00\x00\x00" + body)
    ftyp = box(b"ftyp", b"avif" + b"\x00" * 4 + b"avifmif1miaf")
    hdlr = full_box(b"hdlr", b"\x00" * 4 + b"pict" + b"\x00" * 12 + b"\x00")
    pitm = full_box(b"pitm", struct.pack(">H", 1))
    ispe = full_box(b"ispe", struct.pack(">II", width, height))
    pixi = full_box(b"pixi", b"\x03\x08\x08\x08")
    ipma = full_box(b"ipma", struct.pack(">IHB", 1, 1, 2) + b"\x81\x02")
    iprp = box(b"iprp", box(b"ipco", ispe + pixi) + ipma)
    return ftyp + full_box(b"meta", hdlr + pitm + iprp)
