#!/usr/bin/env python3
"""End-to-end tests of tessary-tag: the program is run as a process against the built
plug-in module and the registration stand-in, on FLAC files made by the flac encoder.

    host_tests.py --bin DIR [--runner EMULATOR] [--jobs N] [unittest arguments]

DIR holds tessary-tag and the modules; EMULATOR (scripts/wine-run for the Windows build)
runs the program. Under wine, files are passed as paths relative to the working directory
and modules and the registry as Z: paths, which wine maps onto the Unix root. The tests run
N at a time (TESSARY_HOST_TEST_JOBS, else one per core), each in its own scratch folder.
"""

import argparse
import fcntl
import hashlib
import json
import os
import pty
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

# The sibling modules are imported from the source tree, which must stay as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tessary_testkit as testkit  # noqa: E402
from tessary_testkit import PROCESS_LIMIT_SECONDS, run_limited  # noqa: E402
from tessary_testkit import avif_bytes, gif_bytes, jpeg_bytes, png_bytes, webp_bytes  # noqa: E402

BIN = ""
RUNNER = None


def built_file(names, what):
    return testkit.built_file(BIN, names, what)


def program_path():
    return built_file(("tessary-tag.exe", "tessary-tag"), "tessary-tag")


def module_path():
    return built_file(("tessary.dll", "libtessary.so"), "the plug-in module")


def outside_path(path):
    return testkit.outside_path(path, RUNNER)


def tag_command(*args):
    """tessary-tag with `args`, through the runner when there is one."""
    return testkit.Runner(RUNNER).command(program_path(), *args)


# ---------------------------------------------------------------- fixtures


class Sample:
    """One FLAC file encoded by flac at class set-up, copied for every test."""
    path = None

    @classmethod
    def make(cls, folder):
        if cls.path:
            return cls.path
        cls.path = testkit.flac_of_frames(os.path.join(folder, "tone.flac"),
                                          testkit.tone_frames(2, 44100))
        return cls.path


# ---------------------------------------------------------------- base


class HostTestCase(unittest.TestCase):
    """A scratch folder per test, as the working directory of the program, with an empty
    registry of its own in which the plug-in is registered."""

    samples = None

    @classmethod
    def setUpClass(cls):
        if shutil.which("flac") is None:
            raise unittest.SkipTest("the flac encoder is not installed; no sample files")
        HostTestCase.samples = HostTestCase.samples or tempfile.mkdtemp(prefix="tessary-samples-")
        Sample.make(HostTestCase.samples)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tessary-host-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.registry = os.path.join(self.dir, "registry", "registry.txt")
        self.env = dict(os.environ)
        self.env["ZQINTRFU_REGISTRY"] = outside_path(self.registry)
        self.env.pop("ZQINTRFU_FORCE_RESULT", None)
        self.env.pop("TESSARY_TAG_PROGRESS_DELAY_MS", None)
        self.register()

    def register(self):
        result = self.run_tag("register", outside_path(module_path()))
        self.assertEqual(result.returncode, 0, result.stderr)

    def run_with_stderr_on_terminal(self, *args, columns=None):
        primary, secondary = pty.openpty()
        if columns is not None:
            fcntl.ioctl(secondary, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        env = dict(self.env, TESSARY_TAG_PROGRESS_DELAY_MS="0")
        try:
            result = subprocess.run([program_path()] + list(args), cwd=self.dir, env=env,
                                    stdout=subprocess.PIPE, stderr=secondary,
                                    timeout=PROCESS_LIMIT_SECONDS)
        finally:
            os.close(secondary)
        shown = testkit.read_to_end(primary)
        os.close(primary)
        return result, shown.decode("utf-8")

    def run_tag(self, *args, env=None, stderr=subprocess.PIPE, prefix=(), input=None):
        """`prefix` runs the program through another (setpriv, say); `input` is its standard
        input."""
        command = list(prefix) + tag_command(*args)
        return subprocess.run(command, cwd=self.dir, env=env or self.env, stdout=subprocess.PIPE,
                              stderr=stderr, timeout=PROCESS_LIMIT_SECONDS, input=input,
                              stdin=None if input is not None else subprocess.DEVNULL,
                              encoding="utf-8", errors="strict")

    def ok(self, *args):
        result = self.run_tag(*args)
        self.assertEqual(result.returncode, 0,
                         "tessary-tag %s failed:\n%s" % (" ".join(args), result.stderr))
        return result.stdout

    def quiet(self, *args):
        """Runs tessary-tag and checks that it succeeded without a word on standard error."""
        result = self.run_tag(*args)
        self.assertEqual(result.returncode, 0,
                         "tessary-tag %s failed:\n%s" % (" ".join(args), result.stderr))
        self.assertEqual(result.stderr, "")
        return result.stdout

    def sample(self, name):
        """A fresh copy of the sample, by a path relative to the scratch folder."""
        target = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(Sample.path, target)
        return name

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as out:
            out.write(data)
        return name

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as source:
            return source.read()

    def metadata_length(self, name):
        """Bytes from the start of the file to the end of its metadata."""
        return testkit.FlacLayout(self.read(name)).audio_offset

    def snapshot(self):
        """Every file of the scratch folder but the registry, with its bytes."""
        files = {}
        for root, _, names in os.walk(self.dir):
            for name in names:
                path = os.path.join(root, name)
                if path.startswith(os.path.dirname(self.registry)):
                    continue
                if os.path.islink(path) or not os.path.isfile(path):
                    # A link by where it leads, a pipe by its kind: neither is read.
                    files[os.path.relpath(path, self.dir)] = (
                        os.readlink(path) if os.path.islink(path) else os.stat(path).st_mode)
                    continue
                with open(path, "rb") as source:
                    files[os.path.relpath(path, self.dir)] = source.read()
        return files

    def show_json(self, *names):
        return [json.loads(line) for line in self.ok("show", "--json", *names).splitlines()]

    def assert_audio_intact(self, name):
        """flac decodes the file and checks the MD5 of its audio."""
        result = run_limited(["flac", "--test", "--silent", os.path.join(self.dir, name)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))

    def metaflac(self, *args):
        if shutil.which("metaflac") is None:
            return None
        return run_limited(["metaflac"] + list(args), stdout=subprocess.PIPE, check=True,
                           encoding="utf-8").stdout

    def comments(self, name):
        """The file's comments in order, as metaflac exports them; the test is skipped
        without metaflac."""
        tags = self.metaflac("--export-tags-to=-", os.path.join(self.dir, name))
        if tags is None:
            self.skipTest("metaflac is not installed; the file's comments cannot be listed")
        return tags.splitlines()

    def sample_with_comments(self, name, comments):
        """A copy of the sample whose comments are exactly `comments`, in order, written by
        metaflac; the test is skipped without metaflac."""
        if shutil.which("metaflac") is None:
            self.skipTest("metaflac is not installed; no file with repeated comments")
        name = self.sample(name)
        self.metaflac("--remove-all-tags", *["--set-tag=" + c for c in comments],
                      os.path.join(self.dir, name))
        self.assertEqual(self.comments(name), comments, "the fixture was not made as meant")
        return name

    def state(self, name):
        """What a write would change: the bytes (by digest, for a short message) and the
        modification time."""
        digest = hashlib.sha256(self.read(name)).hexdigest()
        return digest, os.stat(os.path.join(self.dir, name)).st_mtime_ns

    def assert_no_value(self, name, tag):
        result = self.run_tag("get", name, tag)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (3, "", "tessary-tag: %s: the tag has no value (%s)\n" % (name, tag)))


# ---------------------------------------------------------------- round trips

TEXT_CASES = [
    # tag, value given, value expected back, comment in the file
    ("TITLE", "Größte Hits — Ausgabe №2", "Größte Hits — Ausgabe №2"),
    ("ARTIST", "Zoë Ångström & Ďuro", "Zoë Ångström & Ďuro"),
    ("ALBUM", "日本語のアルバム", "日本語のアルバム"),
    ("GENRE", "Musique 🎻 de chambre", "Musique 🎻 de chambre"),
    ("DATE", "2024-05-01", "2024-05-01"),
    ("MOOD", "ruhig", "ruhig"),
    ("ZQ_CUSTOM", "eigener Wert", "eigener Wert"),
    ("title", "lower-case tag name", "lower-case tag name"),
    ("4", "numeric identifier of TITLE", "numeric identifier of TITLE"),
    ("000000000004", "identifier with leading zeros", "identifier with leading zeros"),
]

NUMBER_CASES = [
    # tag, value given, value read back
    ("TRACKNUMBER", "7", 7),
    ("TRACKNUMBER", "007", 7),
    ("TRACKNUMBER", "0", 0),
    ("TRACKNUMBER", "4294967294", 4294967294),  # the largest sent in 4 bytes
    ("TRACKNUMBER", "4294967295", 4294967295),  # the smallest sent in 8 bytes
    ("TRACKNUMBER", "9223372036854775807", 9223372036854775807),
    ("TRACKNUMBER", "0000000000000000000000042", 42),  # more digits than any number has
    ("RATING", "5", 5),
    ("TEMPO", "128", 128),
]

COVER_CASES = [
    # kind, bytes, MIME type, width, height
    ("png", png_bytes(40, 30), "image/png", 40, 30),
    ("jpeg", jpeg_bytes(640, 480), "image/jpeg", 640, 480),
    ("gif", gif_bytes(17, 9), "image/gif", 17, 9),
    ("webp", webp_bytes(33, 21), "image/webp", 33, 21),
    ("avif", avif_bytes(48, 27), "image/avif", 48, 27),
]


class RoundTripTests(HostTestCase):

    def test_text_values_come_back_as_set(self):
        for tag, given, expected in TEXT_CASES:
            with self.subTest(tag=tag, value=given):
                name = self.sample("text.flac")
                self.ok("set", name, "%s=%s" % (tag, given))
                self.assertEqual(self.ok("get", name, tag), expected + "\n")
                canonical = "TITLE" if tag.lstrip("0") in ("title", "4") else tag
                self.assertEqual(self.show_json(name)[0][canonical], expected)
                self.assertIn("  %-13s%s\n" % (canonical, expected), self.ok("show", name))
                tags = self.metaflac("--export-tags-to=-", os.path.join(self.dir, name))
                if tags is not None:
                    self.assertIn("%s=%s\n" % (canonical, expected), tags)
                self.assert_audio_intact(name)

    def test_numbers_come_back_as_set(self):
        for tag, given, expected in NUMBER_CASES:
            with self.subTest(tag=tag, value=given):
                name = self.sample("number.flac")
                self.ok("set", name, "%s=%s" % (tag, given))
                self.assertEqual(self.ok("get", name, tag), "%d\n" % expected)
                self.assertEqual(self.show_json(name)[0][tag], expected)
                tags = self.metaflac("--export-tags-to=-", os.path.join(self.dir, name))
                if tags is not None:
                    self.assertIn("%s=%d\n" % (tag, expected), tags)

    def test_several_tags_in_one_run(self):
        name = self.sample("many.flac")
        self.ok("set", name, "TITLE=Ünïcödé", "ARTIST=Søren", "TRACKNUMBER=12", "RATING=3")
        shown = self.show_json(name)[0]
        self.assertEqual((shown["TITLE"], shown["ARTIST"], shown["TRACKNUMBER"], shown["RATING"]),
                         ("Ünïcödé", "Søren", 12, 3))
        self.assertIsNone(shown["ALBUM"])
        self.assert_audio_intact(name)

    def test_cover_comes_back_byte_for_byte(self):
        for kind, data, mime, width, height in COVER_CASES:
            with self.subTest(kind=kind):
                name = self.sample("cover.flac")
                image = self.write("image." + kind, data)
                self.ok("cover", name, "--import", image)
                self.ok("cover", name, "--export", "out." + kind)
                self.assertEqual(self.read("out." + kind), data)
                described = "%d bytes, %s, %dx%d" % (len(data), mime, width, height)
                self.assertEqual(self.ok("get", name, "COVER"), described + "\n")
                self.assertIn("  COVER        " + described + "\n", self.ok("show", name))
                self.assertEqual(self.show_json(name)[0]["COVER"],
                                 {"size": len(data), "type": mime, "width": width,
                                  "height": height})
                listing = self.metaflac("--list", "--block-type=PICTURE",
                                        os.path.join(self.dir, name))
                if listing is not None:
                    self.assertIn("MIME type: %s\n" % mime, listing)
                    self.assertIn("width: %d\n" % width, listing)
                    self.assertIn("height: %d\n" % height, listing)
                self.assert_audio_intact(name)

    def test_cover_cleared(self):
        name = self.sample("clear.flac")
        self.ok("cover", name, "--import", self.write("c.png", png_bytes(8, 8)))
        self.ok("cover", name, "--clear")
        self.assertIsNone(self.show_json(name)[0]["COVER"])
        result = self.run_tag("cover", name, "--export", "none.png")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("tessary-tag: %s: the file has no cover\n" % name, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "none.png")))

    def test_cover_is_never_exported_over_the_flac_file(self):
        name = self.sample("self.flac")
        self.ok("cover", name, "--import", self.write("c.png", png_bytes(5, 5)))
        before = self.read(name)
        for out in (name, "./" + name, "sub/../" + name):
            with self.subTest(out=out):
                os.makedirs(os.path.join(self.dir, "sub"), exist_ok=True)
                result = self.run_tag("cover", name, "--export", out)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, "tessary-tag: %s: the cover would be written over "
                                 "the FLAC file itself\n" % out)
                self.assertEqual(self.read(name), before)
        self.assert_audio_intact(name)

    def test_file_with_an_id3v2_tag_before_the_marker(self):
        tag = b"ID3\x04\x00\x00\x00\x00\x00\x0a" + b"\x00" * 10
        name = self.write("id3.flac", tag + sample_bytes())
        self.ok("set", name, "TITLE=Nach ID3")
        self.assertEqual(self.ok("get", name, "TITLE"), "Nach ID3\n")

    def test_duration_shown_from_the_audio(self):
        name = self.sample("duration.flac")
        self.assertEqual(self.ok("get", name, "DURATION"), "0:02.000\n")
        shown = self.show_json(name)[0]
        self.assertEqual((shown["DURATION"], shown["DURATION_MS"]), ("0:02.000", 2000))

    def test_setting_the_same_value_again_leaves_the_file_unchanged(self):
        name = self.sample("same.flac")
        self.ok("set", name, "TITLE=Einmal")
        before = self.state(name)
        self.ok("set", name, "TITLE=Einmal")
        self.assertEqual(self.state(name), before)

    def test_removal_deletes_the_comment(self):
        name = self.sample("remove.flac")
        self.ok("set", name, "TITLE=Weg damit", "ARTIST=Bleibt")
        self.quiet("remove", name, "TITLE")
        self.assert_no_value(name, "TITLE")
        self.assertEqual(self.ok("get", name, "ARTIST"), "Bleibt\n")
        self.assert_audio_intact(name)
        self.assertEqual(self.comments(name), ["ARTIST=Bleibt"])

    def test_removal_deletes_every_comment_of_the_name(self):
        for case, before, tags, after in REMOVE_CASES:
            with self.subTest(case=case):
                name = self.sample_with_comments("repeats.flac", before)
                self.quiet("remove", name, *tags)
                self.assertEqual(self.comments(name), after)
                for tag in tags:
                    self.assert_no_value(name, tag.upper())
                self.assert_audio_intact(name)

    def test_set_replaces_every_value_of_the_name_and_nothing_else(self):
        for case, before, argument, after in SET_CASES:
            with self.subTest(case=case):
                name = self.sample_with_comments("repeats.flac", before)
                self.ok("set", name, argument)
                self.assertEqual(self.comments(name), after)
                tag, value = argument.split("=", 1)
                if value:
                    self.assertEqual(self.ok("get", name, tag), value + "\n")
                else:
                    self.assert_no_value(name, tag)
                self.assert_audio_intact(name)

    def test_setting_the_value_read_back_leaves_repeats_alone(self):
        comments = ["ARTIST=X", "TITLE=t", "artist=Y"]
        name = self.sample_with_comments("same.flac", comments)
        # The host's reading of the tag (get gives every value of the name).
        value = self.show_json(name)[0]["ARTIST"]
        before = self.state(name)
        self.ok("set", name, "ARTIST=" + value)
        self.assertEqual(self.state(name), before)
        self.assertEqual(self.comments(name), comments)

    def test_several_values_given_for_a_tag_are_all_kept(self):
        name = self.sample("twice.flac")
        self.quiet("set", name, "TITLE=erst", "title=dann")
        self.assertEqual(self.ok("get", name, "TITLE"), "erst\ndann\n")
        self.assertEqual(self.comments(name), ["TITLE=erst", "TITLE=dann"])

    def test_cover_and_tag_removed_in_one_run(self):
        name = self.sample("both.flac")
        self.ok("set", name, "TITLE=Geht auch", "ALBUM=Bleibt")
        self.ok("cover", name, "--import", self.write("c.png", png_bytes(6, 6)))
        self.quiet("remove", name, "COVER", "TITLE")
        shown = self.show_json(name)[0]
        self.assertEqual((shown["COVER"], shown["TITLE"], shown["ALBUM"]), (None, None, "Bleibt"))
        self.assert_audio_intact(name)

    def test_removing_an_absent_tag_changes_nothing(self):
        name = self.sample("absent.flac")
        before = self.state(name)
        self.ok("remove", name, "MOOD")
        self.assertEqual(self.state(name), before)


REPEATS = ["TITLE=t", "COMPOSER=A", "COMPOSER=B", "ARTIST=X", "ARTIST=Y"]

REMOVE_CASES = [
    # case, comments before, tags removed, comments after
    ("a name twice in two letter cases", ["ARTIST=X", "TITLE=t", "artist=Y", "COMPOSER=A"],
     ["ARTIST"], ["TITLE=t", "COMPOSER=A"]),
    ("a name given in lower case", REPEATS, ["artist"], ["TITLE=t", "COMPOSER=A", "COMPOSER=B"]),
    ("two names in one run", REPEATS + ["GENRE=g", "TITLE=u"], ["TITLE", "ARTIST"],
     ["COMPOSER=A", "COMPOSER=B", "GENRE=g"]),
    ("a comment with an empty value", ["TITLE=", "ARTIST=X"], ["TITLE"], ["ARTIST=X"]),
]

SET_CASES = [
    # case, comments before, argument, comments after
    ("a name held once", REPEATS, "TITLE=new",
     ["TITLE=new", "COMPOSER=A", "COMPOSER=B", "ARTIST=X", "ARTIST=Y"]),
    ("a repeated name", REPEATS, "ARTIST=Z", ["TITLE=t", "COMPOSER=A", "COMPOSER=B", "ARTIST=Z"]),
    ("repeats in two letter cases keep the first spelling", ["artist=X", "TITLE=t", "ARTIST=Y"],
     "ARTIST=Z", ["artist=Z", "TITLE=t"]),
    ("a name the file lacks", ["TITLE=t", "COMPOSER=A"], "ALBUM=neu",
     ["TITLE=t", "COMPOSER=A", "ALBUM=neu"]),
    ("an empty value", ["ARTIST=X", "TITLE=t", "ARTIST=Y"], "ARTIST=", ["ARTIST=", "TITLE=t"]),
]


class JsonTests(HostTestCase):

    def test_every_line_parses_and_keeps_awkward_text(self):
        awkward = 'quote " backslash \\ tab \t newline \n bell \x07 end'
        names = [self.sample("one.flac"), self.sample("two.flac")]
        self.ok("set", names[0], "TITLE=" + awkward)
        lines = self.ok("show", "--json", *names).splitlines()
        self.assertEqual(len(lines), 2)
        objects = [json.loads(line) for line in lines]
        self.assertEqual([o["file"] for o in objects], names)
        self.assertEqual(objects[0]["TITLE"], awkward)
        self.assertIsNone(objects[1]["TITLE"])
        # Every tag the help names, which is every tag of the host's table.
        shown = " ".join(self.ok("get", "--help").split())
        tags = set(re.findall(r"\b[A-Z][A-Z0-9_]+\b",
                              re.search(r"TAG is (.+?), in any letter case", shown).group(1)))
        self.assertTrue({"TITLE", "DURATION", "COVER"} <= tags, tags)
        expected_keys = tags | {"file", "outcome", "DURATION_MS", "vendor", "comments", "pictures"}
        self.assertEqual(set(objects[1]), expected_keys)

    def test_text_listing_keeps_a_value_on_one_line(self):
        name = self.sample("lines.flac")
        self.ok("set", name, "TITLE=first\nsecond")
        self.assertIn("  TITLE        first\\nsecond\n", self.ok("show", name))
        self.assertEqual(self.ok("get", name, "TITLE"), "first\nsecond\n")


# ---------------------------------------------------------------- many files


class FolderTests(HostTestCase):

    def make_library(self):
        names = ["lib/b.flac", "lib/a.flac", "lib/disc 2/c.FLAC", "lib/disc 2/d.flac"]
        for name in names:
            self.sample(name)
        self.write("lib/notes.txt", b"not music\n")
        return sorted(names)

    def test_a_folder_is_tagged_in_one_run(self):
        names = self.make_library()
        result = self.run_tag("set", "lib", "ALBUM=Sammlung für alle", "TRACKNUMBER=1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "4 changed, 0 unchanged, 0 failed, 0 skipped\n")
        self.assertEqual(result.stderr, "")
        for shown in self.show_json(*names):
            self.assertEqual((shown["ALBUM"], shown["TRACKNUMBER"]), ("Sammlung für alle", 1))
        self.assertEqual(self.read("lib/notes.txt"), b"not music\n")

    def test_the_files_of_a_folder_come_in_sorted_order(self):
        names = self.make_library()
        shown = self.show_json("lib")
        self.assertEqual([os.path.normpath(o["file"].replace("\\", "/")) for o in shown],
                         [os.path.normpath(n) for n in names])

    def test_names_beyond_ascii_reach_the_plugin_intact(self):
        names = [self.sample("Künstler/Träumerei ✓.flac"), self.sample("Künstler/曲 2.flac")]
        self.assertEqual(self.ok("set", "Künstler", "ARTIST=Schumann"),
                         "2 changed, 0 unchanged, 0 failed, 0 skipped\n")
        for name in names:
            self.assertEqual(self.ok("get", name, "ARTIST"), "Schumann\n")

    def test_a_file_named_twice_is_edited_once(self):
        names = self.make_library()
        self.assertEqual(self.ok("set", "lib", names[0], "MOOD=einmal"),
                         "4 changed, 0 unchanged, 0 failed, 0 skipped\n")

    def test_a_second_run_counts_the_files_unchanged(self):
        self.make_library()
        self.ok("set", "lib", "GENRE=Kammermusik")
        self.assertEqual(self.ok("set", "lib", "GENRE=Kammermusik"),
                         "0 changed, 4 unchanged, 0 failed, 0 skipped\n")

    def test_failed_files_are_counted_and_the_others_done(self):
        good = self.sample("good.flac")
        bad = self.write("bad.flac", b"this is text\n")
        result = self.run_tag("set", good, bad, "TITLE=Teilweise")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "1 changed, 0 unchanged, 1 failed, 0 skipped\n")
        self.assertEqual(result.stderr, "tessary-tag: bad.flac: not a FLAC file\n")
        self.assertEqual(self.ok("get", good, "TITLE"), "Teilweise\n")

    def test_links_in_a_folder_lead_to_each_file_once(self):
        # A link back up to the folder (a loop for a walk that follows links) and a second
        # name for one of its files.
        self.sample("loop/x.flac")
        self.sample("loop/sub/y.flac")
        os.symlink("..", os.path.join(self.dir, "loop", "sub", "up"))
        os.symlink("../x.flac", os.path.join(self.dir, "loop", "sub", "link.flac"))
        result = self.run_tag("set", "loop", "TITLE=Einmal rund")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(result.stdout, "2 changed, 0 unchanged, 0 failed, 0 skipped\n")
        self.assertEqual(len(self.show_json("loop")), 2)

    def test_a_hard_link_and_its_file_are_edited_once(self):
        name = self.sample("original.flac")
        os.link(os.path.join(self.dir, name), os.path.join(self.dir, "second.flac"))
        self.assertEqual(self.ok("set", name, "second.flac", "./" + name, "ALBUM=Eins"),
                         "1 changed, 0 unchanged, 0 failed, 0 skipped\n")
        self.assertEqual(self.ok("get", "second.flac", "ALBUM"), "Eins\n")

    def test_a_folder_without_flac_files_is_reported(self):
        os.makedirs(os.path.join(self.dir, "empty"))
        result = self.run_tag("set", "empty", "TITLE=x")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("tessary-tag: empty: no FLAC files in this folder\n", result.stderr)

    def test_a_latin1_file_name_is_tagged_and_metaflac_sees_the_tag(self):
        if RUNNER:
            self.skipTest("Windows names are UTF-16; a name of bytes that are not UTF-8 has "
                          "no form there")
        if shutil.which("metaflac") is None:
            self.skipTest("metaflac is not installed; no second reader of the tag")
        raw = b"caf\xe9.flac"  # "caf\u00e9" in Latin-1, which is not UTF-8
        if os.fsencode(os.fsdecode(raw)) != raw:
            self.skipTest("this system's file name encoding does not carry undecodable bytes")
        name = self.sample(os.path.join("latin", os.fsdecode(raw)))
        folder_bytes = os.path.join(os.fsencode(self.dir), b"latin")
        self.assertEqual(os.listdir(folder_bytes), [raw], "the fixture was not made as meant")
        path = os.path.join(self.dir, name)
        self.quiet("set", name, "TITLE=Caf\u00e9 au lait")
        self.assertEqual(self.metaflac("--show-tag=TITLE", path), "TITLE=Caf\u00e9 au lait\n")
        self.assertEqual(self.ok("get", name, "TITLE"), "Caf\u00e9 au lait\n")
        # A folder walk hands the same bytes on.
        result = self.run_tag("set", "latin", "ALBUM=Octets")
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "1 changed, 0 unchanged, 0 failed, 0 skipped\n", ""))
        self.assertEqual(sorted(self.comments(name)), ["ALBUM=Octets", "TITLE=Caf\u00e9 au lait"])
        self.assertEqual(os.listdir(folder_bytes), [raw], "a file was written under another name")
        self.assert_audio_intact(name)


class ProgressTests(HostTestCase):

    def test_the_bar_shows_count_and_file_on_a_terminal_only(self):
        if RUNNER:
            self.skipTest("a pseudo-terminal is no console for a program under wine")
        for name in ("set/a.flac", "set/b.flac", "set/c.flac"):
            self.sample(name)
        result, shown = self.run_with_stderr_on_terminal("set", "set", "TITLE=Fortschritt")
        self.assertEqual(result.returncode, 0, shown)
        self.assertIn("] 1/3 set/a.flac", shown)
        # The bar is erased at the end: the last thing on the line is blank.
        self.assertTrue(shown.endswith("\r"), repr(shown[-40:]))
        piped = self.run_tag("set", "set", "TITLE=Ohne Balken",
                             env=dict(self.env, TESSARY_TAG_PROGRESS_DELAY_MS="0"))
        self.assertEqual(piped.stderr, "")


# ---------------------------------------------------------------- errors

# The plug-in's words for metadata it cannot read, with where the damage lies when it knows.
DAMAGED = re.compile(r"the FLAC metadata is damaged( \((block \d+(, byte \d+)?|byte \d+)\))?")


def message_pattern(named, reason):
    """The line that names the file and the reason: a reason given as text stands for itself,
    one given as a pattern (the plug-in's own words, with details it fills in) as a pattern."""
    text = reason.pattern if isinstance(reason, re.Pattern) else re.escape(reason)
    return "tessary-tag: %s: %s\n" % (re.escape(named), text)


# Reasons from the plug-in are in its words; the host words only what it refuses before
# asking the plug-in (the command line, a name no plug-in takes, an image it reads itself).
ERROR_CASES = [
    # name, files to make (name -> "sample" or bytes), arguments, file named, reason
    ("missing file", {}, ["show", "missing.flac"], "missing.flac", "no such file"),
    ("missing file set", {}, ["set", "missing.flac", "TITLE=t"], "missing.flac",
     "no such file"),
    ("text named .flac", {"text.flac": b"plain text, no marker\n"}, ["show", "text.flac"],
     "text.flac", "not a FLAC file"),
    ("ID3 tag before text", {"id3.flac": b"ID3\x04\x00\x00\x00\x00\x00\x02ab" + b"RIFF" * 4},
     ["set", "id3.flac", "TITLE=t"], "id3.flac", "not a FLAC file"),
    ("empty file", {"empty.flac": b""}, ["set", "empty.flac", "TITLE=t"], "empty.flac",
     "not a FLAC file"),
    ("FLAC under another name", {"song.mp3": "sample"}, ["set", "song.mp3", "TITLE=t"],
     "song.mp3", "no plug-in for this file"),
    # Any Vorbis comment name is a tag; '~' is past the bytes a name may hold.
    ("unknown tag in set", {"a.flac": "sample"}, ["set", "a.flac", "FO~O=1"], "a.flac",
     "unknown tag (FO~O)"),
    ("unknown tag after a good one", {"a.flac": "sample", "b.flac": "sample"},
     ["set", "a.flac", "b.flac", "TITLE=t", "NO~SUCH=1"], "b.flac", "unknown tag (NO~SUCH)"),
    ("unknown tag in get", {"a.flac": "sample"}, ["get", "a.flac", "FO~O"], "a.flac",
     "unknown tag (FO~O)"),
    ("unknown tag in remove", {"a.flac": "sample"}, ["remove", "a.flac", "FO~O"], "a.flac",
     "unknown tag (FO~O)"),
    ("identifier without a name", {"a.flac": "sample"}, ["set", "a.flac", "2=x"], "a.flac",
     "unknown tag (2)"),
    ("track number not a number", {"a.flac": "sample"}, ["set", "a.flac", "TRACKNUMBER=abc"],
     "a.flac", "value not allowed for this tag (TRACKNUMBER=abc)"),
    ("track number negative", {"a.flac": "sample"}, ["set", "a.flac", "TRACKNUMBER=-3"],
     "a.flac", "value not allowed for this tag (TRACKNUMBER=-3)"),
    ("rating with a fraction", {"a.flac": "sample"}, ["set", "a.flac", "RATING=1.5"], "a.flac",
     "value not allowed for this tag (RATING=1.5)"),
    ("tempo empty", {"a.flac": "sample"}, ["set", "a.flac", "TEMPO="], "a.flac",
     "value not allowed for this tag (TEMPO=)"),
    ("track number beyond 64 bits", {"a.flac": "sample"},
     ["set", "a.flac", "TRACKNUMBER=9223372036854775808"], "a.flac",
     "value not allowed for this tag (TRACKNUMBER=9223372036854775808)"),
    ("track number of 2^64", {"a.flac": "sample"},
     ["set", "a.flac", "TRACKNUMBER=18446744073709551616"], "a.flac",
     "value not allowed for this tag (TRACKNUMBER=18446744073709551616)"),
    ("track number of twenty nines", {"a.flac": "sample"},
     ["set", "a.flac", "TRACKNUMBER=99999999999999999999"], "a.flac",
     "value not allowed for this tag (TRACKNUMBER=99999999999999999999)"),
    ("identifier beyond 32 bits", {"a.flac": "sample"}, ["set", "a.flac", "4294967300=x"],
     "a.flac", "unknown tag (4294967300)"),
    ("duration is read only", {"a.flac": "sample"}, ["set", "a.flac", "TITLE=t", "DURATION=5"],
     "a.flac", "the tag cannot be set (DURATION comes from the audio)"),
    ("artist alias takes no value", {"a.flac": "sample"}, ["set", "a.flac", "21=x"], "a.flac",
     "value not allowed for this tag (21=x)"),
    ("cut in its metadata", {"cut.flac": "cut"}, ["set", "cut.flac", "TITLE=t"], "cut.flac",
     DAMAGED),
    ("cover import of text", {"a.flac": "sample", "c.png": b"not an image"},
     ["cover", "a.flac", "--import", "c.png"], "c.png", "not a PNG, JPEG, GIF, WebP or AVIF image"),
    ("cover import of a RIFF that is no WebP",
     {"a.flac": "sample", "c.webp": b"RIFF\x04\x00\x00\x00WAVE"},
     ["cover", "a.flac", "--import", "c.webp"], "c.webp",
     "not a PNG, JPEG, GIF, WebP or AVIF image"),
    ("cover import of a WebP without a header",
     {"a.flac": "sample", "c.webp": b"RIFF\x04\x00\x00\x00WEBP"},
     ["cover", "a.flac", "--import", "c.webp"], "c.webp", "the image's header cannot be read"),
    ("cover import of an AVIF without a header",
     {"a.flac": "sample", "c.avif": struct.pack(">I", 20) + b"ftypavif\x00\x00\x00\x00avif"},
     ["cover", "a.flac", "--import", "c.avif"], "c.avif", "the image's header cannot be read"),
    ("cover import of nothing", {"a.flac": "sample", "c.png": b""},
     ["cover", "a.flac", "--import", "c.png"], "c.png", "the image file is empty"),
    ("cover import missing", {"a.flac": "sample"}, ["cover", "a.flac", "--import", "no.png"],
     "no.png", "no such file"),
]


class ErrorTests(HostTestCase):

    def make_files(self, files):
        for name, content in files.items():
            if content == "sample":
                self.sample(name)
            elif content == "cut":
                # The marker and STREAMINFO, then a block header that promises more.
                self.write(name, sample_bytes()[:42] + b"\x04\x00\x01\x00abc")
            else:
                self.write(name, content)

    def test_each_error_names_file_and_reason_and_changes_nothing(self):
        for case, files, args, named, reason in ERROR_CASES:
            with self.subTest(case=case):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                self.register()
                self.make_files(files)
                before = self.snapshot()
                result = self.run_tag(*args)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertRegex(result.stderr, message_pattern(named, reason))
                self.assertEqual(self.snapshot(), before)

    def test_a_file_that_cannot_be_written_is_left_intact_and_readable(self):
        self.write("cut.flac", sample_bytes()[:42] + b"\x04\x00\x01\x00abc")
        before = self.read("cut.flac")
        result = self.run_tag("cover", "cut.flac", "--import", self.write("c.png", png_bytes(4, 4)))
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, message_pattern("cut.flac", DAMAGED))
        self.assertEqual(self.read("cut.flac"), before)

    def test_a_huge_image_is_refused_without_being_read_whole(self):
        if RUNNER:
            self.skipTest("the address-space limit that tells the two apart is Linux's")
        if sanitized():
            self.skipTest("a sanitizer's shadow memory does not fit the address-space limit")
        name = self.sample("a.flac")
        with open(os.path.join(self.dir, "huge.png"), "wb") as out:
            out.write(png_bytes(4, 4))
            out.truncate(4 << 30)  # sparse: no disk space taken
        limit = 1 << 30  # far more than tessary-tag needs, far less than the image
        before = self.read(name)
        # prlimit, not a preexec_fn: the tests run on threads, and a fork that runs Python
        # code in the child can deadlock on a lock another thread held.
        result = subprocess.run(["prlimit", "--as=%d" % limit, "--", program_path(), "cover",
                                 name, "--import", "huge.png"],
                                cwd=self.dir, env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=PROCESS_LIMIT_SECONDS,
                                encoding="utf-8")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr,
                         "tessary-tag: huge.png: the image is too large for a FLAC file\n")
        self.assertEqual(self.read(name), before)

    def test_usage_mistakes_give_status_2_and_point_at_help(self):
        for args in (["set", "a.flac"], ["frobnicate"], ["show"], ["get", "a.flac"],
                     ["cover", "a.flac"], ["cover", "a.flac", "--clear", "--import", "x.png"],
                     ["show", "--bogus", "a.flac"], ["--plugin"]):
            with self.subTest(args=args):
                result = self.run_tag(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("--help", result.stderr)

    def test_output_that_cannot_be_written_is_a_failure(self):
        if RUNNER:
            self.skipTest("under wine, wine-run's filter writes the output, not the program")
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full, the device on which every write fails")
        name = self.sample("a.flac")
        self.ok("set", name, "TITLE=Ins Leere")
        for args in (["show", name], ["show", "--json", name], ["get", name, "TITLE"],
                     ["set", name, "./" + name, "ARTIST=Niemand"], ["plugins"],
                     ["get", "--help"]):
            with self.subTest(args=args):
                with open("/dev/full", "w") as full:
                    command = [program_path()] + args
                    result = subprocess.run(command, cwd=self.dir, env=self.env, stdout=full,
                                            stderr=subprocess.PIPE, encoding="utf-8",
                                            timeout=PROCESS_LIMIT_SECONDS)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr, "tessary-tag: the output could not be written\n")

    def test_every_command_has_help(self):
        for command in ("show", "get", "set", "remove", "cover", "register", "unregister",
                        "plugins"):
            with self.subTest(command=command):
                shown = self.ok(command, "--help")
                self.assertTrue(shown.startswith("usage: tessary-tag " + command), shown)
        self.assertIn("commands:", self.ok("--help"))

    def test_help_says_what_set_and_remove_do(self):
        for args, phrases in HELP_PHRASES:
            with self.subTest(args=args):
                shown = " ".join(self.ok(*args).split())
                for phrase in phrases:
                    self.assertIn(phrase, shown)
                self.assertNotIn("plug-in keeps", shown)


HELP_PHRASES = [
    # command line, phrases its help holds (with lines joined)
    (["--help"], ["set gives a tag the one value given in place of every value it had",
                  "remove deletes every comment of a tag's name",
                  "(PNG, JPEG, GIF, WebP, AVIF)"]),
    (["set", "--help"], ["replacing every value the tag has",
                         "Setting the value a tag already reads as changes nothing",
                         "'TAG=' stores an empty value"]),
    (["remove", "--help"], ["every comment of its name, in any letter case, is deleted"]),
    (["cover", "--help"], ["PNG, JPEG, GIF, WebP or AVIF image"]),
]


def sanitized():
    """Whether the program was built with a sanitizer, as the native-asan tree is."""
    linked = run_limited(["ldd", program_path()], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, encoding="utf-8").stdout
    return any(name in linked for name in ("libasan", "libtsan", "libubsan"))


def sample_bytes():
    with open(Sample.path, "rb") as source:
        return source.read()


# ---------------------------------------------------------------- plug-ins


class PluginTests(HostTestCase):

    def test_registered_plugin_is_listed(self):
        listing = self.ok("plugins").splitlines()
        self.assertEqual(listing[0].split(), ["NAME", "FILTER", "MODULE"])
        self.assertEqual(len(listing), 2)
        self.assertTrue(listing[1].startswith("Tessary Plugin  *.flac  "), listing[1])
        self.assertTrue(listing[1].endswith(os.path.basename(module_path())), listing[1])

    def test_unregistered_plugin_leaves_the_bundled_one_and_plugin_option_still_works(self):
        name = self.sample("a.flac")
        self.ok("unregister", outside_path(module_path()))
        # A registry without a row counts as none: the module beside the program serves.
        self.assertTrue(self.ok("plugins").splitlines()[1].startswith("Tessary Plugin  *.flac"))
        self.ok("show", name)
        self.ok("--plugin", outside_path(module_path()), "set", name, "TITLE=direkt")
        self.assertEqual(self.ok("--plugin", outside_path(module_path()), "get", name, "TITLE"),
                         "direkt\n")

    def test_plugin_option_ignores_the_file_name(self):
        name = self.sample("song.ogg")
        self.ok("set", "--plugin", outside_path(module_path()), name, "ARTIST=Jemand")
        self.assertEqual(self.ok("get", "--plugin", outside_path(module_path()), name, "ARTIST"),
                         "Jemand\n")

    def test_refused_registration_is_reported(self):
        for forced, meaning in (("14", "access denied"), ("6", "invalid argument"),
                                ("1", "failure")):
            with self.subTest(result=forced):
                env = dict(self.env, ZQINTRFU_FORCE_RESULT=forced)
                path = outside_path(module_path())
                result = self.run_tag("register", path, env=env)
                self.assertEqual(result.returncode, 1)
                self.assertIn("register failed (", result.stderr)
                self.assertIn(meaning + ")\n", result.stderr)

    def test_module_that_is_not_a_plugin(self):
        fake = self.write("fake" + os.path.splitext(module_path())[1], b"not a module")
        for args in (["register", fake], ["--plugin", fake, "show", self.sample("a.flac")]):
            with self.subTest(args=args[0]):
                result = self.run_tag(*args)
                self.assertEqual(result.returncode, 1)
                self.assertIn("tessary-tag: %s: the plug-in module could not be loaded" % fake,
                              result.stderr)


    def test_a_module_without_the_registration_library_beside_it_names_it(self):
        if not RUNNER:
            self.skipTest("natively the loader's own message names a missing library, and the "
                          "build tree's module finds its registration library by its run path")
        lonely = os.path.join(self.dir, "lonely")
        os.makedirs(lonely)
        module = os.path.join(lonely, os.path.basename(module_path()))
        shutil.copyfile(module_path(), module)
        name = self.sample("a.flac")
        before = self.read(name)
        result = self.run_tag("--plugin", outside_path(module), "show", name)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("tessary-tag: %s: the plug-in module could not be loaded: ZQIntrfu.dll, "
                      "which it needs, was not found beside it\n" % outside_path(module),
                      result.stderr)
        self.assertEqual(self.read(name), before)
        # With the library beside it, the same copy loads.
        shutil.copyfile(os.path.join(os.path.dirname(module_path()), "ZQIntrfu.dll"),
                        os.path.join(lonely, "ZQIntrfu.dll"))
        self.ok("--plugin", outside_path(module), "show", name)


# ---------------------------------------------------------------- reasons for failures

# Root passes over permission bits by these two capabilities; without them the bits bind.
WITHOUT_OVERRIDE = ["setpriv", "--inh-caps=-dac_override,-dac_read_search",
                    "--bounding-set=-dac_override,-dac_read_search", "--"]


def running_as_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


def command_works(command):
    try:
        return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=60).returncode == 0
    except OSError:
        return False


class Restrictions:
    """Ways to keep the program from writing (or reading) a file or folder as it runs here:
    permission bits, which bind root only without its override capabilities; under wine as
    root, whose server opens files with root's powers, the immutable attribute."""

    def __init__(self, test):
        self.test = test
        self.prefix = []
        self.undo_steps = []
        test.addCleanup(self.undo)

    def undo(self):
        """Gives back every file and folder its mode and attributes, so that it can go."""
        while self.undo_steps:
            step = self.undo_steps.pop()
            try:
                step()
            except OSError:
                pass

    def _needs_bits(self):
        """None when permission bits will bind, else why not."""
        if not running_as_root():
            return None
        if RUNNER:
            return "as root, wine's server opens files whatever their mode"
        if not shutil.which("setpriv") or not command_works(WITHOUT_OVERRIDE + ["true"]):
            return "setpriv cannot drop root's override of permission bits here"
        self.prefix = WITHOUT_OVERRIDE
        return None

    def read_only(self, path):
        """Makes a file or folder read-only; None, or the reason it cannot be done."""
        why = self._needs_bits()
        if why is None:
            mode = 0o555 if os.path.isdir(path) else 0o444
            os.chmod(path, mode)
            self.undo_steps.append(lambda: os.chmod(path, 0o755))
            return None
        if RUNNER and shutil.which("chattr") and command_works(["chattr", "+i", path]):
            self.undo_steps.append(lambda: run_limited(["chattr", "-i", path]))
            return None
        return why + ", and the immutable attribute cannot be set"

    def unreadable(self, path):
        why = self._needs_bits()
        if why is not None:
            return why + "; nothing makes a file unreadable for it"
        os.chmod(path, 0)
        self.undo_steps.append(lambda: os.chmod(path, 0o644))
        return None


# One call each: what to make, the command, the file the message names, the reason (text, or
# a pattern of the plug-in's words), the exit status.
ERROR_REASON_CASES = [
    ("read-only file", "read-only file", ["set", "ro.flac", "TITLE=t"], "ro.flac",
     "the file could not be written: the file is read only", 1),
    ("read-only folder", "read-only folder", ["set", "ro/a.flac", "TITLE=t"], "ro/a.flac",
     "the file could not be written: permission denied", 1),
    ("read-only folder, dry run", "read-only folder", ["set", "--dry-run", "ro/a.flac", "TITLE=t"],
     None, None, 0),
    ("unreadable file", "unreadable file", ["show", "secret.flac"], "secret.flac",
     "permission denied", 1),
    ("missing file", None, ["show", "missing.flac"], "missing.flac", "no such file", 1),
    ("missing file in get", None, ["get", "missing.flac", "TITLE"], "missing.flac",
     "no such file", 1),
    ("missing file in set", None, ["set", "missing.flac", "TITLE=t"], "missing.flac",
     "no such file", 1),
    ("broken link given", "broken link", ["show", "broken.flac"], "broken.flac",
     "no such file", 1),
    ("folder given to get", "folder", ["get", "dir", "TITLE"], "dir", "is a folder", 1),
    ("folder given to export a cover from", "folder", ["cover", "dir", "--export", "out.png"],
     "dir", "is a folder", 1),
    ("folder given as the image", "folder", ["cover", "a.flac", "--import", "dir"], "dir",
     "is a folder", 1),
    ("cover exported onto a folder", "cover and folder", ["cover", "a.flac", "--export", "dir"],
     "dir", "the image could not be written: is a folder", 1),
    ("truncated file shown", "truncated", ["show", "cut.flac"], "cut.flac", DAMAGED, 1),
    ("truncated file set", "truncated", ["set", "cut.flac", "TITLE=t"], "cut.flac", DAMAGED, 1),
    ("truncated file read for a tag", "truncated", ["get", "cut.flac", "DURATION"], "cut.flac",
     DAMAGED, 1),
    ("not FLAC", "text", ["set", "text.flac", "TITLE=t"], "text.flac", "not a FLAC file", 1),
    ("unknown tag", None, ["set", "a.flac", "NO~SUCH=1"], "a.flac", "unknown tag (NO~SUCH)", 2),
]


class ErrorReasonTests(HostTestCase):

    def make(self, what, restrictions):
        """Makes the files of a case; None, or why the case cannot be made here."""
        self.sample("a.flac")
        if what == "read-only file":
            return restrictions.read_only(os.path.join(self.dir, self.sample("ro.flac")))
        if what == "read-only folder":
            self.sample("ro/a.flac")
            return restrictions.read_only(os.path.join(self.dir, "ro"))
        if what == "unreadable file":
            return restrictions.unreadable(os.path.join(self.dir, self.sample("secret.flac")))
        if what == "broken link":
            os.symlink("nowhere.flac", os.path.join(self.dir, "broken.flac"))
        if what in ("folder", "cover and folder"):
            os.makedirs(os.path.join(self.dir, "dir"))
        if what == "cover and folder":
            self.ok("cover", "a.flac", "--import", self.write("c.png", png_bytes(4, 4)))
        if what == "truncated":
            self.write("cut.flac", sample_bytes()[:200])
        if what == "text":
            self.write("text.flac", b"plain text, no marker\n")
        return None

    def test_each_failure_gives_its_reason_and_exit_status(self):
        for case, what, args, named, reason, status in ERROR_REASON_CASES:
            with self.subTest(case=case):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                self.register()
                restrictions = Restrictions(self)
                try:
                    why_not = self.make(what, restrictions)
                    if why_not:
                        self.skipTest(why_not)
                    before = self.snapshot()
                    result = self.run_tag(*args, prefix=restrictions.prefix)
                    self.assertEqual(result.returncode, status, result.stderr)
                    if named is None:
                        self.assertEqual(result.stderr, "")
                    else:
                        self.assertRegex(result.stderr, "^%s$" % message_pattern(named, reason))
                    self.assertEqual(self.snapshot(), before)
                finally:
                    restrictions.undo()

    def run_on_small_disk(self, how, args):
        """Runs the program in a private mount namespace on a tmpfs that holds a copy of the
        sample as disk/a.flac and is then filled up ("full") or made read-only ("read-only").
        Gives the result and whether the copy kept its bytes."""
        if RUNNER:
            self.skipTest("wine's server opens files in its own mount namespace, outside the "
                          "test's private tmpfs")
        if not running_as_root() or not shutil.which("unshare"):
            self.skipTest("a private mount namespace for a small disk needs root and unshare")
        if not command_works(["unshare", "-m", "--propagation", "private", "true"]):
            self.skipTest("this system refuses a private mount namespace")
        disk = os.path.join(self.dir, "disk")
        os.makedirs(disk, exist_ok=True)
        size_kib = len(sample_bytes()) // 1024 + 64
        step = {"full": 'dd if=/dev/zero of="$disk/fill" bs=4096 2>/dev/null || true',
                "read-only": 'mount -o remount,ro "$disk"'}[how]
        script = """
            set -e
            disk=$1 sample=$2 out=$3; shift 3
            mount -t tmpfs -o size=%dk tmpfs "$disk"
            cp "$sample" "$disk/a.flac"
            %s
            set +e
            "$@" >"$out.stdout" 2>"$out.stderr"
            echo $?
            cmp -s "$sample" "$disk/a.flac" && echo same || echo different
        """ % (size_kib, step)
        out = os.path.join(self.dir, "result")
        done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                               "sh", disk, Sample.path, out, program_path()] + list(args),
                              cwd=self.dir, env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, encoding="utf-8",
                              timeout=PROCESS_LIMIT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)
        status, kept = done.stdout.split()
        with open(out + ".stderr", encoding="utf-8") as source:
            stderr = source.read()
        return int(status), stderr, kept == "same"

    def test_a_full_disk_is_named(self):
        for title in ("short", "long " * 4000):  # in place, and a rewrite of the whole file
            with self.subTest(title=title[:5]):
                status, stderr, kept = self.run_on_small_disk(
                    "full", ["set", "disk/a.flac", "TITLE=" + title])
                self.assertEqual((status, stderr), (1, "tessary-tag: disk/a.flac: the file could "
                                                       "not be written: no space left on device\n"))
                self.assertTrue(kept, "the file on the full disk was changed")

    def test_a_read_only_file_system_is_named(self):
        status, stderr, kept = self.run_on_small_disk("read-only",
                                                      ["set", "disk/a.flac", "TITLE=t"])
        self.assertEqual((status, stderr), (1, "tessary-tag: disk/a.flac: the file could not be "
                                               "written: the file is read only\n"))
        self.assertTrue(kept)


# ---------------------------------------------------------------- folders, every entry counted


def summary_counts(line):
    """{"changed": N, ...} from a closing line."""
    counts = {}
    for part in line.split(", "):
        number, word = part.split(" ", 1)
        counts[word] = int(number)
    return counts


def plain(path):
    return os.path.normpath(path.replace("\\", "/"))


class FolderEntryTests(HostTestCase):

    def make_awkward_library(self, restrictions):
        """lib/ with two files, a second name of one, a link back up (a loop), a link to a
        folder outside it, a broken link to a file and one to a folder, a text file, and
        where it can be made a named pipe and an unreadable file. Gives the entries that must
        be changed, those that must fail (the plug-in cannot read them) and those that must be
        skipped (the walk can tell they are no files to hand on)."""
        used = [self.sample("lib/a.flac"), self.sample("lib/sub/b.flac"),
                self.sample("other/c.flac")]
        link = lambda target, name: os.symlink(target, os.path.join(self.dir, name))
        link("../a.flac", "lib/sub/again.flac")
        link("..", "lib/sub/up")
        link("../other", "lib/elsewhere")
        link("nowhere.flac", "lib/broken.flac")
        link("no-such-folder", "lib/gone")
        self.write("lib/notes.txt", b"not music\n")
        skipped = []
        if not RUNNER:
            # Wine shows a Windows program neither dangling links nor pipes.
            skipped += ["lib/broken.flac", "lib/gone"]
            os.mkfifo(os.path.join(self.dir, "lib/pipe.flac"))
            skipped.append("lib/pipe.flac")
        secret = os.path.join(self.dir, self.sample("lib/secret.flac"))
        failed = []
        if restrictions.unreadable(secret) is None:
            failed.append("lib/secret.flac")
        else:
            used.append("lib/secret.flac")
        return ["lib/a.flac", "lib/sub/b.flac", "lib/elsewhere/c.flac"] + used[3:], failed, skipped

    def test_every_entry_is_changed_failed_or_skipped_with_its_reason(self):
        restrictions = Restrictions(self)
        used, failed, skipped = self.make_awkward_library(restrictions)
        result = self.run_tag("set", "lib", "TITLE=Alle", prefix=restrictions.prefix)
        self.assertEqual(result.returncode, 1 if skipped or failed else 0, result.stderr)
        counts = summary_counts(result.stdout.strip())
        self.assertEqual(counts, {"changed": len(used), "unchanged": 0, "failed": len(failed),
                                  "skipped": len(skipped)})
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), len(skipped) + len(failed), result.stderr)
        for entry in failed:
            self.assertIn("tessary-tag: %s: permission denied" % entry, lines)
        for entry in skipped:
            self.assertTrue(any(plain(line.split(": ")[1]) == entry and line.endswith("; skipped")
                                for line in lines), "%s is not reported in\n%s" % (entry,
                                                                                  result.stderr))
        if not RUNNER:
            self.assertIn("tessary-tag: lib/broken.flac: a broken symbolic link; skipped", lines)
            self.assertIn("tessary-tag: lib/gone: a broken symbolic link; skipped", lines)
            self.assertIn("tessary-tag: lib/pipe.flac: not a regular file (a named pipe); skipped",
                          lines)
        for name in ("lib/a.flac", "lib/sub/b.flac", "other/c.flac"):
            self.assertEqual(self.ok("get", name, "TITLE"), "Alle\n")

    def test_json_gives_one_object_per_entry(self):
        restrictions = Restrictions(self)
        used, failed, skipped = self.make_awkward_library(restrictions)
        result = self.run_tag("set", "--json", "lib", "TITLE=Jede", prefix=restrictions.prefix)
        objects = [json.loads(line) for line in result.stdout.splitlines()]
        outcomes = {plain(o["file"]): o["outcome"] for o in objects}
        self.assertEqual(len(objects), len(used) + len(failed) + len(skipped), result.stdout)
        self.assertEqual(outcomes, dict([(plain(n), "changed") for n in used] +
                                        [(plain(n), "failed") for n in failed] +
                                        [(plain(n), "skipped") for n in skipped]))
        for o in objects:
            if o["outcome"] in ("failed", "skipped"):
                self.assertTrue(o["error"], o)

    def test_names_another_system_cannot_hold_are_counted(self):
        # Fine on Linux; under wine, Windows cannot open a file by these names.
        names = ["plain.flac", "co:lon.flac", "q?.flac", "st*r.flac", "lt<gt>.flac",
                 "back\\slash.flac", 'quo"te.flac']
        os.makedirs(os.path.join(self.dir, "odd"))
        for name in names:
            shutil.copyfile(Sample.path, os.path.join(self.dir, "odd", name))
        result = self.run_tag("set", "odd", "TITLE=Gezählt")
        counts = summary_counts(result.stdout.strip())
        self.assertEqual(sum(counts.values()), len(names), result.stdout)
        self.assertEqual(counts["skipped"], len(result.stderr.splitlines()), result.stderr)
        self.assertEqual(result.returncode, 1 if counts["skipped"] else 0, result.stderr)
        if not RUNNER:
            self.assertEqual(counts["changed"], len(names))


# ---------------------------------------------------------------- scripting


class ScriptingTests(HostTestCase):

    def test_exit_status_tells_outcomes_apart(self):
        name = self.sample("a.flac")
        self.ok("set", name, "TITLE=da")
        os.makedirs(os.path.join(self.dir, "lib"))
        self.sample("lib/ok.flac")
        # An entry to skip: a broken link on Linux; under wine, which hides those, a name
        # Windows cannot open.
        if RUNNER:
            self.sample("lib/q?.flac")
        else:
            os.symlink("nowhere.flac", os.path.join(self.dir, "lib", "broken.flac"))
        for args, status in (
                (["get", name, "TITLE"], 0),
                (["get", name, "MOOD"], 3),
                (["get", "--json", name, "MOOD"], 3),
                (["get", "missing.flac", "TITLE"], 1),
                (["get", name, "NO~SUCH"], 2),
                (["get", name, "99"], 2),
                (["set", name, "TRACKNUMBER=x"], 2),
                (["set", name, "NO~SUCH=x"], 2),
                (["set", name, "DURATION=5"], 2),
                (["set", name, "TITLE=neu"], 0),
                (["set", "lib", "TITLE=neu"], 1),  # one entry skipped
                (["show", "missing.flac"], 1),
                (["frobnicate"], 2),
                (["export", name, "--to"], 2)):
            with self.subTest(args=args):
                before = self.state(name)
                result = self.run_tag(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                if status in (2, 3):
                    self.assertEqual(self.state(name), before)

    def tagged(self, name):
        name = self.sample(name)
        self.ok("set", name, "TITLE=Alt", "GENRE=Jazz", "TRACKNUMBER=2")
        self.ok("cover", name, "--import", self.write("c.png", png_bytes(4, 3)))
        return name

    def test_a_dry_run_prints_old_and_new_and_writes_nothing(self):
        png = png_bytes(8, 8)
        self.write("new.png", png)
        old_cover = "%d bytes, image/png, 4x3" % len(png_bytes(4, 3))
        new_cover = "%d bytes, image/png, 8x8" % len(png)
        for args, shown in (
                (["set", "--dry-run", "{f}", "TITLE=Neu", "ARTIST=Søren", "GENRE=Jazz"],
                 ["  TITLE        Alt → Neu", "  ARTIST       (no value) → Søren",
                  "  GENRE        Jazz (unchanged)"]),
                (["remove", "--dry-run", "{f}", "GENRE", "MOOD", "COVER"],
                 ["  GENRE        Jazz → (no value)", "  MOOD         (no value) (unchanged)",
                  "  COVER        %s → (no value)" % old_cover]),
                (["cover", "--dry-run", "{f}", "--import", "new.png"],
                 ["  COVER        %s → %s" % (old_cover, new_cover)]),
                (["cover", "--dry-run", "{f}", "--clear"],
                 ["  COVER        %s → (no value)" % old_cover]),
                (["import", "--dry-run", "{f}", "--from", self.write("t.tags", b"TITLE=Import\n")],
                 ["  TITLE        Alt → Import"])):
            with self.subTest(command=args[0]):
                name = self.tagged("dry.flac")
                before, files = self.state(name), self.snapshot()
                result = self.run_tag(*[a.format(f=name) for a in args])
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(result.stdout, "\n".join([name] + shown) + "\n")
                self.assertEqual(self.state(name), before, "the dry run changed the file")
                self.assertEqual(self.snapshot(), files, "the dry run left a file behind")

    def test_a_dry_run_in_json_over_a_folder(self):
        names = [self.tagged("lib/one.flac"), self.sample("lib/two.flac")]
        self.ok("set", names[1], "TITLE=Neu")
        before = [self.state(n) for n in names]
        result = self.run_tag("set", "--dry-run", "--json", "lib", "TITLE=Neu")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        objects = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual(objects, [
            {"file": os.path.join("lib", "one.flac") if not RUNNER else "lib\\one.flac",
             "outcome": "changed", "dry_run": True,
             "tags": {"TITLE": {"old": "Alt", "new": "Neu"}}},
            {"file": os.path.join("lib", "two.flac") if not RUNNER else "lib\\two.flac",
             "outcome": "unchanged", "dry_run": True,
             "tags": {"TITLE": {"old": "Neu", "new": "Neu"}}}])
        self.assertEqual([self.state(n) for n in names], before)

    def test_json_of_edits_gives_old_and_new_values_and_failures(self):
        name = self.tagged("a.flac")
        png = png_bytes(2, 2)
        result = self.run_tag("set", "--json", name, "missing.flac", "TITLE=Neu", "TRACKNUMBER=9",
                              "MOOD=")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "tessary-tag: missing.flac: no such file\n")
        self.assertEqual([json.loads(line) for line in result.stdout.splitlines()], [
            {"file": name, "outcome": "changed",
             "tags": {"TITLE": {"old": "Alt", "new": "Neu"}, "TRACKNUMBER": {"old": 2, "new": 9},
                      "MOOD": {"old": None, "new": None}}},
            {"file": "missing.flac", "outcome": "failed", "error": "no such file"}])
        lines = self.ok("cover", "--json", name, "--import", self.write("d.png", png)).splitlines()
        self.assertEqual(json.loads(lines[0])["tags"]["COVER"]["new"],
                         {"size": len(png), "type": "image/png", "width": 2, "height": 2})
        again = json.loads(self.ok("remove", "--json", name, "GENRE"))
        self.assertEqual(again, {"file": name, "outcome": "changed",
                                 "tags": {"GENRE": {"old": "Jazz", "new": None}}})
        self.assertEqual(json.loads(self.ok("remove", "--json", name, "GENRE"))["outcome"],
                         "unchanged")

    def test_every_command_speaks_json(self):
        name = self.tagged("a.flac")
        module = outside_path(module_path())
        checks = [
            (["get", "--json", name, "TITLE"], 0,
             [{"file": name, "outcome": "read", "tag": "TITLE", "value": "Alt",
               "values": ["Alt"]}]),
            (["get", "--json", name, "TRACKNUMBER"], 0,
             [{"file": name, "outcome": "read", "tag": "TRACKNUMBER", "value": 2,
               "values": ["2"]}]),
            (["get", "--json", name, "ARTIST"], 3,
             [{"file": name, "outcome": "no_value", "tag": "ARTIST", "value": None,
               "values": []}]),
            (["show", "--json", "missing.flac"], 1,
             [{"file": "missing.flac", "outcome": "failed", "error": "no such file"}]),
            (["cover", "--json", name, "--export", "out.png"], 0,
             [{"file": name, "outcome": "exported", "to": "out.png",
               "tags": {"COVER": {"size": len(png_bytes(4, 3)), "type": "image/png", "width": 4,
                                  "height": 3}}}]),
            (["export", "--json", name], 0,
             [{"file": name, "outcome": "exported", "to": name + ".tags",
               "tags": {"GENRE": "Jazz", "TITLE": "Alt", "TRACKNUMBER": 2},
               "comments": [dict(zip(("name", "value"), line.split("=", 1)))
                            for line in self.comments(name)]}]),
            (["register", "--json", module], 0,
             [{"file": module, "outcome": "registered", "registry": outside_path(self.registry)}]),
        ]
        for args, status, objects in checks:
            with self.subTest(args=args[:2]):
                result = self.run_tag(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual([json.loads(line) for line in result.stdout.splitlines()],
                                 objects)
        listing = [json.loads(line) for line in self.ok("plugins", "--json").splitlines()]
        self.assertEqual([(p["name"], p["filter"]) for p in listing],
                         [("Tessary Plugin", "*.flac")])
        shown = json.loads(self.ok("show", "--json", name))
        self.assertEqual((shown["outcome"], shown["TITLE"]), ("read", "Alt"))


# ---------------------------------------------------------------- export and import


OUTCOME_CASES = [
    # case, comments before, command and arguments after the file, outcome
    ("a new value", ["TITLE=t"], ["set", "TITLE=u"], "changed"),
    ("the value the file holds", ["TITLE=t", "GENRE=g"], ["set", "TITLE=t", "GENRE=g"],
     "unchanged"),
    ("a number as it reads, spelt otherwise in the file", ["TRACKNUMBER=007"],
     ["set", "TRACKNUMBER=7"], "unchanged"),
    ("a negative number, which reads as its 32-bit form", ["TRACKNUMBER=-1"],
     ["set", "TRACKNUMBER=4294967295"], "changed"),
    ("a number held twice", ["TRACKNUMBER=3", "tracknumber=3"], ["set", "TRACKNUMBER=3"],
     "unchanged"),
    ("a held value and a new one", ["TITLE=t"], ["set", "TITLE=t", "GENRE=g"], "changed"),
    ("two values for a tag, where one was", ["TITLE=b"], ["set", "TITLE=a", "title=b"],
     "changed"),
    ("two values for a tag, the ones held", ["TITLE=a", "TITLE=b"],
     ["set", "TITLE=a", "title=b"], "unchanged"),
    # No comment is added for an empty value: it would read as none all the same.
    ("an empty value where there is none", ["TITLE=t"], ["set", "MOOD="], "unchanged"),
    ("an empty value where the empty one is", ["MOOD=", "TITLE=t"], ["set", "MOOD="],
     "unchanged"),
    # The plug-in leaves repeats alone when the value reads the same; the host commits to learn.
    ("an empty value where two empty ones are", ["MOOD=", "mood="], ["set", "MOOD="],
     "unchanged"),
    ("a removal of a name held twice", ["MOOD=a", "TITLE=t", "mood="], ["remove", "MOOD"],
     "changed"),
    ("a removal of an absent tag", ["TITLE=t"], ["remove", "MOOD"], "unchanged"),
    ("a removal of an empty comment, which reads as no value", ["MOOD=", "TITLE=t"],
     ["remove", "MOOD"], "changed"),
    ("a removal of a comment spelt in lower case", ["mood=m", "TITLE=t"], ["remove", "MOOD"],
     "changed"),
]


class EditOutcomeTests(HostTestCase):
    """Whether an edit is counted changed or unchanged, and the file left as it was when
    unchanged, however the host comes to know it."""

    def check_outcome(self, name, args, outcome):
        command, rest = args[0], args[1:]
        before = self.state(name)
        result = self.run_tag(command, "--json", name, *rest)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(json.loads(result.stdout)["outcome"], outcome)
        if outcome == "unchanged":
            self.assertEqual(self.state(name), before, "the file was written")
        else:
            self.assertNotEqual(self.state(name)[0], before[0], "the bytes are the same")
            self.assert_audio_intact(name)

    def test_comments_are_counted_as_the_commit_left_them(self):
        for case, comments, args, outcome in OUTCOME_CASES:
            with self.subTest(case=case):
                name = self.sample_with_comments("outcome.flac", comments)
                self.check_outcome(name, args, outcome)

    def test_covers_are_counted_as_the_commit_left_them(self):
        first, second = self.write("first.png", png_bytes(5, 5)), self.write("b.png",
                                                                            png_bytes(6, 5))
        for case, start, args, outcome in (
                ("a cover where there is none", None, ["cover", "--import", first], "changed"),
                ("the same cover again", first, ["cover", "--import", first], "unchanged"),
                ("another cover", first, ["cover", "--import", second], "changed"),
                ("clearing the cover", first, ["cover", "--clear"], "changed"),
                ("clearing a cover that is not there", None, ["cover", "--clear"], "unchanged"),
                ("a cover and a title", first, ["set", "TITLE=neu"], "changed")):
            with self.subTest(case=case):
                name = self.sample("cover.flac")
                if start:
                    self.ok("cover", name, "--import", start)
                self.check_outcome(name, args, outcome)


def read_counters(command, **options):
    """Runs a process to its end and gives its /proc io counters, read while it is a zombie."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, **options)
    os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
    counters = testkit.proc_io(process.pid)
    process.wait()
    return counters


def status_stub_path():
    return built_file(("tessary_status_stub.dll", "libtessary_status_stub.so"),
                      "the status stub module")


# A module that fails as its environment tells it and gives its reasons through ITagStatus in
# the plug-in's words, and never touches a file. One call each: what the stub is told, the
# command, the exit status, the reason shown for the file.
STATUS_REASON_CASES = [
    ("open: held open by another program", {"TESSARY_STUB_OPEN_REASON": "4"}, ["show", "{f}"], 1,
     "another program has the file open and shares it with no one"),
    ("open: not FLAC", {"TESSARY_STUB_OPEN_REASON": "7"}, ["get", "{f}", "TITLE"], 1,
     "not a FLAC file"),
    ("open: damaged, and where", {"TESSARY_STUB_OPEN_REASON": "8", "TESSARY_STUB_BLOCK": "2",
                                  "TESSARY_STUB_OFFSET": "77"}, ["set", "{f}", "TITLE=x"], 1,
     "the FLAC metadata is damaged (block 2, byte 77)"),
    ("open: held by another writer", {"TESSARY_STUB_OPEN_REASON": "5"},
     ["cover", "{f}", "--export", "out.png"], 1, "another writer held the file for too long"),
    ("open: a reason the host has no words for", {"TESSARY_STUB_OPEN_REASON": "99"},
     ["export", "{f}"], 1, "the plug-in failed (reason 99)"),
    ("commit: no space", {"TESSARY_STUB_COMMIT_REASON": "6"}, ["set", "{f}", "TITLE=x"], 1,
     "the file could not be written: no space left on device"),
    ("commit: a failed write, said once", {"TESSARY_STUB_COMMIT_REASON": "17"},
     ["set", "{f}", "TITLE=x"], 1, "the file could not be written"),
    ("commit: something at the journal's name", {"TESSARY_STUB_COMMIT_REASON": "10"},
     ["remove", "{f}", "TITLE"], 1, "the file could not be written: something the plug-in did "
     "not write stands at the name of the file's journal"),
    ("commit: the file replaced", {"TESSARY_STUB_COMMIT_REASON": "11"},
     ["cover", "{f}", "--clear"], 1,
     "the file could not be written: the file was replaced or moved since it was opened"),
]

# What the stub's commit says it did, and how the host counts the file.
STATUS_OUTCOME_CASES = [
    ("nothing to write, though the value read otherwise before", "0", "unchanged"),
    ("in place", "1", "changed"),
    ("rewritten", "2", "changed"),
]


class PluginStatusTests(HostTestCase):
    """The host shows the plug-in's reasons as the plug-in words them, and counts a file
    changed or unchanged as the plug-in's commit says, through ITagStatus."""

    def stub(self, env, *args):
        return self.run_tag("--plugin", outside_path(status_stub_path()), *args,
                            env=dict(self.env, **env))

    def test_each_reason_is_shown_in_the_plugins_words(self):
        name = self.sample("a.flac")
        for case, env, args, status, reason in STATUS_REASON_CASES:
            with self.subTest(case=case):
                result = self.stub(env, *[a.format(f=name) for a in args])
                self.assertEqual((result.returncode, result.stderr),
                                 (status, "tessary-tag: %s: %s\n" % (name, reason)))

    def test_changed_or_unchanged_is_what_the_commit_says(self):
        name = self.sample("a.flac")
        for case, outcome, counted in STATUS_OUTCOME_CASES:
            with self.subTest(case=case):
                result = self.stub({"TESSARY_STUB_OUTCOME": outcome}, "set", "--json", name,
                                   "TITLE=neu")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(json.loads(result.stdout)["outcome"], counted)
                summary = self.stub({"TESSARY_STUB_OUTCOME": outcome}, "set", name, "./" + name,
                                    "TITLE=neu")
                self.assertEqual(summary.stdout, "%d changed, %d unchanged, 0 failed, 0 skipped\n"
                                 % ((1, 0) if counted == "changed" else (0, 1)))


def harness_path():
    return built_file(("commit_harness.exe", "commit_harness"), "the commit harness")


STRACE_LINE = re.compile(r"^\d+\s+(?P<call>\w+)\((?P<args>.*)\)\s+= (?P<result>-?\d+)"
                         r"(<(?P<path>[^>]*)>)?")
READ_CALLS = ("read", "pread64", "readv", "preadv", "preadv2")
OPEN_CALLS = ("open", "openat", "openat2", "creat")


def file_activity(log, path):
    """From an strace -f -y log: how often the file at `path` was opened (successfully, as the
    descriptor's path shows), with which flags, and how many bytes were read from it."""
    opens, read = [], 0
    with open(log, encoding="utf-8", errors="replace") as source:
        for line in source:
            match = STRACE_LINE.match(line)
            if not match:
                continue
            call, args = match.group("call"), match.group("args")
            if call in OPEN_CALLS and match.group("path") == path:
                flags = [part.strip() for part in args.split(",") if "O_" in part]
                opens.append(flags[0] if flags else "")
            elif call in READ_CALLS and args.startswith(tuple("0123456789")):
                descriptor = re.match(r"\d+<([^>]*)>", args)
                if descriptor and descriptor.group(1) == path and int(match.group("result")) > 0:
                    read += int(match.group("result"))
    return opens, read


class PluginReadsTests(HostTestCase):
    """tessary-tag reads each file once, through the plug-in: under strace, the FLAC file is
    opened and read exactly as often as a host in miniature (the commit harness) that only
    makes the plug-in's calls opens and reads it."""

    def setUp(self):
        super().setUp()
        if RUNNER:
            self.skipTest("under wine, wine's server opens files for the program; strace of the "
                          "program does not show them")
        if not shutil.which("strace"):
            self.skipTest("strace is not installed (scripts/install-deps.sh installs it)")
        if not command_works(["strace", "-f", "-o", os.devnull, "true"]):
            self.skipTest("strace cannot trace here (ptrace is not allowed)")

    def traced(self, name, command):
        """Runs `command` under strace in the scratch folder; the file's opens and bytes read."""
        log = os.path.join(self.dir, "strace.log")
        trace = ["strace", "-f", "-y", "-qq", "-o", log,
                 "-e", "trace=" + ",".join(OPEN_CALLS + READ_CALLS)]
        result = subprocess.run(trace + command, cwd=self.dir,
                                env=testkit.traced_environment(self.env), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, encoding="utf-8",
                                timeout=PROCESS_LIMIT_SECONDS)
        self.assertEqual(result.returncode, 0, result.stderr)
        activity = file_activity(log, os.path.realpath(os.path.join(self.dir, name)))
        os.remove(log)
        return activity

    def host(self, name, *args):
        return self.traced(name, [program_path()] + list(args))

    def plugin_alone(self, name, *args):
        return self.traced(name, [harness_path(), module_path(), name] + list(args))

    def test_show_opens_the_file_once_through_the_plugin(self):
        name = self.sample("a.flac")
        self.ok("set", name, "TITLE=Einmal", "ARTIST=gelesen")
        opens, read = self.host(name, "show", name)
        self.assertEqual(len(opens), 1, opens)
        self.assertEqual((opens, read), self.plugin_alone(name, "--dump"))

    def test_set_opens_the_file_as_the_plugins_open_and_commit_do(self):
        name = self.sample("a.flac")
        opens, read = self.host(name, "set", name, "TITLE=Neu")
        # The plug-in's open and its commit; nothing of the host's own.
        self.assertGreaterEqual(len(opens), 2, opens)
        other = self.sample("b.flac")
        self.assertEqual((opens, read), self.plugin_alone(other, "--set", "4=Neu"))
        self.assertEqual(self.ok("get", name, "TITLE"), "Neu\n")

    def test_a_dry_run_opens_the_file_once_for_reading(self):
        name = self.sample("a.flac")
        opens, _ = self.host(name, "set", "--dry-run", name, "TITLE=Trocken")
        self.assertEqual(len(opens), 1, opens)
        self.assertTrue(opens[0].startswith("O_RDONLY"), opens)


class RecoveryTests(HostTestCase):
    """A file that a killed commit left with its journal beside it is the plug-in's to
    recover: tessary-tag opens it through the plug-in, whose open finishes (or discards) the
    commit, and shows it whole; the host never refuses it by a look at the bytes of its own."""

    def setUp(self):
        super().setUp()
        if RUNNER:
            self.skipTest("strace cannot follow a kill into the Windows program through wine")
        if not shutil.which("strace") or not command_works(["strace", "-f", "-o", os.devnull,
                                                            "true"]):
            self.skipTest("strace is missing or cannot trace here (ptrace is not allowed)")

    def ran_to_its_end(self, name, call, k, value):
        """`set` killed as it enters the k-th `call`: False when it was, True when it made
        fewer such calls and ended (successfully)."""
        run = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull,
                              "-e", "inject=%s:signal=KILL:when=%d" % (call, k),
                              program_path(), "set", name, "TITLE=" + value],
                             cwd=self.dir, env=testkit.traced_environment(self.env),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=PROCESS_LIMIT_SECONDS,
                             encoding="utf-8", errors="replace")
        # strace ends with the signal its program ended by, as a shell gives it.
        if run.returncode in (-9, 128 + 9):
            return False
        self.assertEqual(run.returncode, 0, run.stderr)
        return True

    def noise_source(self):
        """2.5 MiB of random samples, which FLAC cannot compress: a rewrite copies it back in
        more than one write, so that a kill between them leaves the file torn."""
        return testkit.flac_of_frames(os.path.join(self.dir, "noise.source"),
                                      random.Random(7).randbytes(5 << 19))

    def test_a_commit_cut_short_at_any_write_is_shown_whole_afterwards(self):
        source = self.noise_source()
        for case, value in (("in place", "Neu"), ("rewrite", "lang-" * 8000 + "ende")):
            with self.subTest(case=case):
                cut_short = 0
                for call in ("write", "pwrite64", "pwritev"):
                    for k in range(1, 1000):
                        name = "torn.flac"
                        shutil.copyfile(source, os.path.join(self.dir, name))
                        self.ok("set", name, "TITLE=Alt")
                        journal = os.path.join(self.dir, name + ".metadata_edit")
                        if self.ran_to_its_end(name, call, k, value):
                            break
                        cut_short += os.path.exists(journal)
                        title = self.show_json(name)[0]["TITLE"]
                        self.assertTrue(title in ("Alt", value), "%s, killed at %s #%d: %r" % (
                            case, call, k, title[:40]))
                        self.assertFalse(os.path.exists(journal), "the journal was left")
                        self.assert_audio_intact(name)
                self.assertGreater(cut_short, 0, "no kill left a journal to recover from")


class DryRunJournalTests(HostTestCase):
    """A dry run never opens a file beside which the journal of an earlier commit stands: the
    plug-in's open would settle it, finishing that commit into the file. It says so, and the
    file and the journal keep their bytes."""

    JOURNAL = b"stands at the journal's name; the dry run must neither read nor remove it\n"

    def test_each_dry_run_leaves_the_file_and_its_journal(self):
        self.write("t.tags", b"TITLE=Import\n")
        self.write("c.png", png_bytes(3, 3))
        for args in (["set", "--dry-run", "{f}", "TITLE=Neu"], ["remove", "--dry-run", "{f}", "TITLE"],
                     ["cover", "--dry-run", "{f}", "--import", "c.png"],
                     ["cover", "--dry-run", "{f}", "--clear"],
                     ["import", "--dry-run", "{f}", "--from", "t.tags"]):
            with self.subTest(command=args[0]):
                name = self.sample("torn.flac")
                self.ok("set", name, "TITLE=Alt")
                journal = self.write(name + ".metadata_edit", self.JOURNAL)
                before = self.snapshot()
                states = (self.state(name), self.state(journal))
                result = self.run_tag(*[a.format(f=name) for a in args])
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", "tessary-tag: %s: %s\n" % (name, JOURNAL_STANDS)))
                self.assertEqual((self.state(name), self.state(journal)), states)
                self.assertEqual(self.snapshot(), before)
                os.remove(os.path.join(self.dir, journal))

    def test_json_names_the_journal_and_other_files_are_still_shown(self):
        torn, whole = self.sample("torn.flac"), self.sample("whole.flac")
        self.write(torn + ".metadata_edit", self.JOURNAL)
        before = self.snapshot()
        result = self.run_tag("set", "--dry-run", "--json", torn, whole, "TITLE=Neu")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual([json.loads(line) for line in result.stdout.splitlines()], [
            {"file": torn, "outcome": "failed", "error": JOURNAL_STANDS},
            {"file": whole, "outcome": "changed", "dry_run": True,
             "tags": {"TITLE": {"old": None, "new": "Neu"}}}])
        self.assertEqual(self.snapshot(), before)

    def test_the_journal_is_found_by_the_file_not_by_the_name_given(self):
        if RUNNER:
            self.skipTest("a symbolic link is no name Windows gives a file")
        name = self.sample("music/torn.flac")
        os.symlink(os.path.join("music", "torn.flac"), os.path.join(self.dir, "link.flac"))
        self.write(name + ".metadata_edit", self.JOURNAL)
        before = self.snapshot()
        result = self.run_tag("set", "--dry-run", "link.flac", "TITLE=Neu")
        self.assertEqual((result.returncode, result.stderr),
                         (1, "tessary-tag: link.flac: %s\n" % JOURNAL_STANDS))
        self.assertEqual(self.snapshot(), before)


JOURNAL_STANDS = ("the journal of an earlier commit stands beside the file (the commit was cut "
                  "short, or its journal could not be removed); the next command that opens the "
                  "file without --dry-run settles it")


class AudioReadTests(HostTestCase):
    """An edit reads the metadata, never the audio: the bytes the process reads stay within
    the metadata and 64 KiB more, on a file with 5 MiB of audio."""

    AUDIO = 5 * 1024 * 1024

    def noise_flac(self, name):
        """Random samples, which FLAC cannot compress: a file of more than AUDIO bytes."""
        rate = 44100
        frames = self.AUDIO // 4 + rate
        testkit.flac_of_frames(os.path.join(self.dir, name),
                               random.Random(5).randbytes(frames * 4), rate)
        return name

    def read_by(self, *args):
        command = [program_path()] + list(args)
        return read_counters(command, cwd=self.dir, env=self.env)["rchar"]

    def test_an_edit_reads_the_metadata_and_not_the_audio(self):
        if RUNNER:
            self.skipTest("under wine the counters count wine reading the program and its "
                          "libraries as files, not the program's own reads")
        if not os.path.exists("/proc/self/io"):
            self.skipTest("this system has no /proc/PID/io to count the bytes a process reads")
        name = self.noise_flac("noise.flac")
        image = self.write("c.png", png_bytes(24, 24))
        audio = os.path.getsize(os.path.join(self.dir, name)) - self.metadata_length(name)
        self.assertGreater(audio, self.AUDIO, "the fixture holds less audio than meant")
        # What the process reads without touching a FLAC file: its libraries, the registry
        # and the plug-in module with its own libraries.
        start = self.read_by("set", "missing.flac", "TITLE=x")
        for case, args, extra in (
                ("a new title", ["set", name, "TITLE=Neu"], 0),
                ("the same title again", ["set", name, "TITLE=Neu"], 0),
                ("two tags, one of them held", ["set", name, "TITLE=Neu", "GENRE=Jazz"], 0),
                ("a removal", ["remove", name, "GENRE"], 0),
                ("a new cover", ["cover", name, "--import", image], len(self.read(image))),
                ("a cleared cover", ["cover", name, "--clear"], 0)):
            with self.subTest(case=case):
                metadata = self.metadata_length(name)
                read = self.read_by(*args) - start
                # Checked after the run too: a cover makes the metadata grow.
                limit = max(metadata, self.metadata_length(name)) + 64 * 1024 + extra
                self.assertLessEqual(read, limit, "%d bytes read for %d of metadata and %d of "
                                     "audio" % (read, metadata, audio))
        self.assert_audio_intact(name)


class ExportImportTests(HostTestCase):

    VALUES = ["TITLE=Kleine Nachtmusik für Sinustöne", "ARTIST=Zoë Ångström",
              "ALBUM=日本語のアルバム 🎻", "DATE=2024", "TRACKNUMBER=3", "RATING=5",
              "ZQ_CUSTOM=a=b"]

    def known_tags(self, name):
        """The tags the host knows, as show --json gives them, without the file and duration."""
        shown = self.show_json(name)[0]
        return {k: v for k, v in shown.items() if k not in ("file", "DURATION", "DURATION_MS")}

    def test_export_then_import_gives_another_file_the_same_tags(self):
        source = self.sample("source.flac")
        self.ok("set", source, *self.VALUES)
        target = self.sample("target.flac")
        self.ok("set", target, "TITLE=wird ersetzt", "GENRE=fällt weg", "TEMPO=120")
        self.quiet("export", source, "--to", "tags.txt")
        exported = self.read("tags.txt").decode("utf-8")
        # Every comment in file order, as metaflac exports them.
        self.assertEqual(exported, "".join(line + "\n" for line in self.comments(source)))
        self.assertEqual(sorted(exported.splitlines()), sorted(self.VALUES))
        self.quiet("import", "--clear", target, "--from", "tags.txt")
        self.assertEqual(self.known_tags(target), self.known_tags(source))
        ours = self.metaflac("--export-tags-to=-", os.path.join(self.dir, target))
        if ours is None:
            self.skipTest("metaflac is not installed; no second reader of the imported tags")
        self.assertEqual(sorted(ours.splitlines()), sorted(exported.splitlines()))
        self.assertEqual(sorted(exported.splitlines()), sorted(self.comments(source)))
        self.assert_audio_intact(target)

    def test_import_keeps_the_tags_it_is_not_given_unless_cleared(self):
        name = self.sample("a.flac")
        self.ok("set", name, "TITLE=alt", "GENRE=bleibt")
        self.quiet("import", name, "--from", self.write("t.tags", b"TITLE=neu\n"))
        self.assertEqual((self.ok("get", name, "TITLE"), self.ok("get", name, "GENRE")),
                         ("neu\n", "bleibt\n"))
        self.quiet("import", "--clear", name, "--from", "t.tags")
        self.assert_no_value(name, "GENRE")

    def test_metaflacs_export_is_imported(self):
        name = self.sample_with_comments("m.flac", ["TITLE=von metaflac", "ARTIST=Zoë",
                                                     "TRACKNUMBER=07"])
        self.metaflac("--export-tags-to=" + os.path.join(self.dir, "m.txt"),
                      os.path.join(self.dir, name))
        target = self.sample("t.flac")
        self.quiet("import", target, "--from", "m.txt")
        shown = self.show_json(target)[0]
        self.assertEqual((shown["TITLE"], shown["ARTIST"], shown["TRACKNUMBER"]),
                         ("von metaflac", "Zoë", 7))

    def test_a_folder_exports_beside_each_file_and_imports_from_there(self):
        names = [self.sample("lib/a.flac"), self.sample("lib/cd 2/b.flac")]
        for i, name in enumerate(names):
            self.ok("set", name, "TITLE=Stück %d" % i, "TRACKNUMBER=%d" % (i + 1))
        self.assertEqual(self.ok("export", "lib"), "2 exported, 0 failed, 0 skipped\n")
        self.assertEqual(self.read("lib/cd 2/b.flac.tags"),
                         "TITLE=Stück 1\nTRACKNUMBER=2\n".encode())
        self.write("lib/cd 2/b.flac.tags", "TITLE=Geändert\nTRACKNUMBER=2\n".encode())
        self.assertEqual(self.ok("import", "lib"), "1 changed, 1 unchanged, 0 failed, 0 skipped\n")
        self.assertEqual(self.ok("get", names[1], "TITLE"), "Geändert\n")
        os.remove(os.path.join(self.dir, "lib/a.flac.tags"))
        result = self.run_tag("import", "lib")
        self.assertEqual(result.returncode, 1)
        self.assertIn("tessary-tag: %s: %s.tags: no such file\n" % (
            os.path.join("lib", "a.flac") if not RUNNER else "lib\\a.flac",
            os.path.join("lib", "a.flac") if not RUNNER else "lib\\a.flac"), result.stderr)

    def test_import_from_standard_input(self):
        name = self.sample("a.flac")
        result = self.run_tag("import", name, "--from", "-", input="ARTIST=Über stdin\r\n")
        self.assertEqual((result.returncode, result.stderr), (0, ""), result.stderr)
        self.assertEqual(self.ok("get", name, "ARTIST"), "Über stdin\n")
        self.assertEqual(self.ok("export", name, "--to", "-"), "ARTIST=Über stdin\n")

    def test_a_bad_tags_file_changes_nothing(self):
        for content, reason in (
                (b"TITLE=a\nNO~NAME=b\n", "line 2: not a comment name (NO~NAME)"),
                (b"TITLE=a\nno equals sign\n", "line 2: not a NAME=VALUE line"),
                (b"ARTIST=a\n=b\n", "line 2: not a comment name ()"),
                (b"DURATION=1\n",
                 "line 1: value not allowed for this tag (DURATION=1: it comes from the audio)")):
            with self.subTest(reason=reason):
                names = [self.sample("a.flac"), self.sample("b.flac")]
                self.write("bad.tags", content)
                before = self.snapshot()
                result = self.run_tag("import", *names, "--from", "bad.tags")
                self.assertEqual((result.returncode, result.stderr),
                                 (1, "tessary-tag: bad.tags: %s\n" % reason))
                self.assertEqual(self.snapshot(), before)

    def test_a_value_with_a_line_break_is_not_exported(self):
        name = self.sample("a.flac")
        self.ok("set", name, "TITLE=erste\nzweite")
        result = self.run_tag("export", name)
        self.assertEqual((result.returncode, result.stderr), (1, "tessary-tag: a.flac: TITLE holds "
                         "a line break, which a NAME=VALUE line cannot carry\n"))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "a.flac.tags")))


# ---------------------------------------------------------------- the progress bar's width


def terminal_width(text):
    """Columns as a terminal draws them: East Asian wide and fullwidth take two, combining
    marks none."""
    import unicodedata
    return sum(0 if unicodedata.combining(c) else
               2 if unicodedata.east_asian_width(c) in ("W", "F") else 1 for c in text)


class ProgressWidthTests(HostTestCase):

    def test_the_bar_never_outgrows_a_narrow_terminal(self):
        if RUNNER:
            self.skipTest("a pseudo-terminal is no console for a program under wine")
        names = ["音楽/日本語のアルバム・第二集/%02d 曲名がとても長いトラック.flac" % i
                 for i in range(4)]
        names += ["音楽/한국어 앨범/%02d 노래.flac" % i for i in range(2)]
        for name in names:
            self.sample(name)
        for columns in (40, 60, 80):
            with self.subTest(columns=columns):
                result, shown = self.run_with_stderr_on_terminal("set", "音楽", "TITLE=%d" % columns,
                                                                 columns=columns)
                self.assertEqual(result.returncode, 0)
                drawn = [part for part in shown.split("\r") if part.strip()]
                self.assertTrue(drawn, "no bar was drawn")
                if columns >= 60:
                    self.assertTrue(any(terminal_width(part) > len(part) for part in drawn),
                                    "no wide character was drawn: %r" % drawn)
                for part in drawn:
                    self.assertNotIn("\n", part)
                    self.assertLessEqual(terminal_width(part), columns - 1, part)


# ---------------------------------------------------------------- running side by side


class ParallelRunner:
    """Runs the tests on a pool of threads. Each test has its own scratch folder and
    registry and starts processes of its own, so tests share nothing but the sample; a
    test's line and its failures are written once it has ended, so that lines never mix."""

    def __init__(self, jobs, stream=sys.stderr):
        self.jobs = jobs
        self.stream = stream
        self.lock = threading.Lock()

    def run(self, suite):
        tests = list(flattened(suite))
        total = unittest.TestResult()
        start = time.perf_counter()
        ready = self.set_up_classes(tests, total)
        with ThreadPoolExecutor(max_workers=self.jobs) as pool:
            for future in [pool.submit(self.run_one, test, total) for test in ready]:
                future.result()
        for cls in unique_classes(ready):
            cls.tearDownClass()
        self.report(total, time.perf_counter() - start)
        return total

    def set_up_classes(self, tests, total):
        """The tests whose class set up; the others are reported skipped."""
        ready = []
        for cls in unique_classes(tests):
            of_class = [test for test in tests if type(test) is cls]
            try:
                cls.setUpClass()
            except unittest.SkipTest as skip:
                for test in of_class:
                    total.testsRun += 1
                    total.skipped.append((test, str(skip)))
                    self.stream.write("%s ... skipped %r\n" % (test, str(skip)))
                continue
            ready.extend(of_class)
        return ready

    def run_one(self, test, total):
        result = unittest.TestResult()
        test(result)
        with self.lock:
            self.stream.write("%s ... %s\n" % (test, verdict(result)))
            self.stream.flush()
            total.testsRun += result.testsRun
            for name in ("failures", "errors", "skipped", "expectedFailures",
                         "unexpectedSuccesses"):
                getattr(total, name).extend(getattr(result, name))

    def report(self, total, seconds):
        line = "-" * 70
        for kind, problems in (("ERROR", total.errors), ("FAIL", total.failures)):
            for test, text in problems:
                self.stream.write("%s\n%s: %s\n%s\n%s\n" % ("=" * 70, kind, test, line, text))
        self.stream.write("%s\nRan %d tests in %.3fs\n\n" % (line, total.testsRun, seconds))
        counts = [(name, len(items)) for name, items in (
            ("failures", total.failures), ("errors", total.errors), ("skipped", total.skipped))
            if items]
        details = " (%s)" % ", ".join("%s=%d" % count for count in counts) if counts else ""
        self.stream.write("%s%s\n" % ("OK" if total.wasSuccessful() else "FAILED", details))


def flattened(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from flattened(item)
        else:
            yield item


def unique_classes(tests):
    return list(dict.fromkeys(type(test) for test in tests))


def verdict(result):
    if result.errors:
        return "ERROR"
    if result.failures or result.unexpectedSuccesses:
        return "FAIL"
    if result.skipped:
        return "skipped %r" % result.skipped[-1][1]
    return "ok"


def main():
    global BIN, RUNNER
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="folder of tessary-tag and the modules")
    parser.add_argument("--runner", help="program that runs tessary-tag, such as wine-run")
    parser.add_argument("--jobs", type=int,
                        default=int(os.environ.get("TESSARY_HOST_TEST_JOBS") or 0) or
                        testkit.usable_cores(), help="tests run at a time")
    options, rest = parser.parse_known_args()
    BIN = os.path.abspath(options.bin)
    # The program runs in scratch folders, so a runner named by a relative path is pinned.
    if options.runner:
        RUNNER = testkit.found_program(options.runner)
    try:
        unittest.main(argv=[sys.argv[0]] + rest, testRunner=ParallelRunner(max(1, options.jobs)))
    finally:
        if HostTestCase.samples:
            shutil.rmtree(HostTestCase.samples, True)


if __name__ == "__main__":
    main()
