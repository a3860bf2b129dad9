#!/usr/bin/python3
"""mutagen's side of the benchmarks: the work of the plug-in's host loop (every field behind
the plug-in's value tags, the duration, the front cover into buffers kept across files) as an
in-process loop, timed inside the process. Prints one JSON line in the form plugin_bench
prints.

  mutagen_bench.py read DIR COUNT
  mutagen_bench.py set DIR COUNT FIELD VALUE   one field per file, saved
  mutagen_bench.py peak-read FILE
  mutagen_bench.py peak-cover FILE IMAGE       replaces the front cover with IMAGE, saved
"""
import json
import sys
import time

import mutagen
from mutagen.flac import FLAC, Picture

from bench_process import corpus_file
from tessary_testkit import proc_io

# The fields behind the plug-in's value tags, in the same order; True for whole numbers.
FIELDS = [("ALBUM", False), ("ARTIST", False), ("GENRE", False), ("TITLE", False),
          ("DATE", False), ("TRACKNUMBER", True), ("MOOD", False), ("ZQ_CUSTOM", False),
          ("RATING", True), ("TEMPO", True)]
FRONT_COVER = 3


def status_bytes(name):
    with open("/proc/self/status") as stream:
        for line in stream:
            if line.startswith(name + ":"):
                return int(line.split()[1]) * 1024
    return 0


def reset_peak():
    with open("/proc/self/clear_refs", "w") as stream:
        stream.write("5")


class Totals:
    def __init__(self):
        self.files = self.values = self.value_bytes = 0
        self.duration_ms = self.covers = self.cover_bytes = 0


class Buffers:
    def __init__(self):
        self.text = bytearray(64 * 1024)
        self.cover = bytearray()


def read_one(path, buffers, totals):
    audio = FLAC(path)
    tags = audio.tags
    if tags is not None:
        for name, integer in FIELDS:
            values = tags.get(name)
            if not values or not values[0]:
                continue
            if integer:
                try:
                    number = int(values[0])
                except ValueError:
                    continue
                buffers.text[0:4] = (number & 0xFFFFFFFF).to_bytes(4, "little")
                totals.value_bytes += 4
            else:
                units = values[0].encode("utf-16-le")
                if len(units) > len(buffers.text):
                    buffers.text.extend(bytes(len(units) - len(buffers.text)))
                buffers.text[0:len(units)] = units
                totals.value_bytes += len(units)
            totals.values += 1
    totals.duration_ms += int(round(audio.info.length * 1000))
    for picture in audio.pictures:
        if picture.type != FRONT_COVER:
            continue
        data = picture.data
        if len(data) > len(buffers.cover):
            buffers.cover.extend(bytes(len(data) - len(buffers.cover)))
        buffers.cover[0:len(data)] = data
        totals.covers += 1
        totals.cover_bytes += len(data)
        break
    totals.files += 1


def set_one(path, field, value):
    audio = FLAC(path)
    if audio.tags is None:
        audio.add_tags()
    audio.tags[field] = [value]
    audio.save()


def print_loop(mode, seconds, totals, failures, before, after):
    delta = {name: after.get(name, 0) - before.get(name, 0)
             for name in ("rchar", "wchar", "read_bytes", "write_bytes")}
    print(json.dumps(dict(tool="mutagen", mode=mode, seconds=seconds, files=totals.files,
                          failures=failures, values=totals.values,
                          value_bytes=totals.value_bytes, duration_ms=totals.duration_ms,
                          covers=totals.covers, cover_bytes=totals.cover_bytes, **delta)))


def loop(mode, paths, work):
    totals = Totals()
    failures = 0
    before = proc_io()
    start = time.perf_counter()
    for path in paths:
        try:
            work(path, totals)
        except (mutagen.MutagenError, OSError, ValueError):
            failures += 1
    seconds = time.perf_counter() - start
    print_loop(mode, seconds, totals, failures, before, proc_io())
    return 0 if failures == 0 else 1


def main(args):
    if len(args) == 3 and args[0] == "read":
        buffers = Buffers()
        paths = [corpus_file(args[1], i) for i in range(int(args[2]))]
        return loop("read", paths, lambda path, totals: read_one(path, buffers, totals))
    if len(args) == 5 and args[0] == "set":
        def work(path, totals):
            totals.files += 1
            set_one(path, args[3], args[4])
        paths = [corpus_file(args[1], i) for i in range(int(args[2]))]
        return loop("set", paths, work)
    if len(args) == 2 and args[0] == "peak-read":
        buffers = Buffers()
        buffers.cover = bytearray(b"\x01" * (32 << 20))
        totals = Totals()
        reset_peak()
        base = status_bytes("VmRSS")
        read_one(args[1], buffers, totals)
        print(json.dumps(dict(tool="mutagen", mode="peak-read", ok=totals.covers == 1, base=base,
                              peak=status_bytes("VmHWM"), cover=totals.cover_bytes)))
        return 0
    if len(args) == 3 and args[0] == "peak-cover":
        with open(args[2], "rb") as stream:
            image = stream.read()
        reset_peak()
        base = status_bytes("VmRSS")
        audio = FLAC(args[1])
        audio.clear_pictures()
        picture = Picture()
        picture.type = FRONT_COVER
        picture.mime = "image/png"
        picture.data = image
        audio.add_picture(picture)
        audio.save()
        print(json.dumps(dict(tool="mutagen", mode="peak-cover", ok=True, base=base,
                              peak=status_bytes("VmHWM"), cover=len(image))))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
