#!/usr/bin/env python3
"""tessary-tag's commands for every comment and picture, through the plug-in's second
interface: run as a process against the built module, on FLAC files that flac, metaflac and
kid3-cli wrote, with metaflac as the second reader of what was written.

    metadata_commands_test.py --bin DIR [--runner EMULATOR] [--jobs N]
"""

import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The sibling module is imported from the source tree, which must stay as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)

import host_tests  # noqa: E402
import tessary_testkit as testkit  # noqa: E402
from host_tests import HostTestCase, outside_path  # noqa: E402
from tessary_testkit import jpeg_bytes, png_bytes, run_limited  # noqa: E402

# Comment layouts, each in one line: name, comments in file order.
LAYOUTS = [
    ("repeats in mixed case", ["ARTIST=First", "TITLE=t", "artist=Second", "Artist=Third"]),
    ("names outside the host's tags", ["COMPOSER=Bach", "REPLAYGAIN_TRACK_GAIN=-6.20 dB",
                                       "LYRICS=la la", "MUSICBRAINZ_ALBUMID=0f1e-22"]),
    ("empty values", ["TITLE=", "COMMENT=", "ARTIST=x", "COMMENT="]),
    ("numbers as other programs write them", ["TRACKNUMBER=1/15", "DISCNUMBER=A1",
                                              "RATING=-1", "TEMPO=007"]),
    ("text beyond ASCII and '=' in a value", ["TITLE=Größte Hits — №2", "ALBUM=日本語 🎻",
                                              "ZQ_CUSTOM=a=b=c"]),
    ("interleaved names", ["GENRE=a", "MOOD=b", "GENRE=c", "MOOD=d", "genre=e"]),
]


class MetadataTestCase(HostTestCase):

    def setUp(self):
        super().setUp()
        if shutil.which("metaflac") is None:
            self.skipTest("metaflac is not installed; no second reader of the comments")

    def path(self, name):
        return os.path.join(self.dir, name)

    def vendor(self, name):
        return self.metaflac("--show-vendor-tag", self.path(name))

    def pictures(self, name):
        """(type, MIME type, description, data length) of each picture, as metaflac lists
        them."""
        listing = self.metaflac("--list", "--block-type=PICTURE", self.path(name))
        found = []
        for block in listing.split("METADATA block #")[1:]:
            fields = {}
            for line in block.splitlines():
                key, colon, value = line.strip().partition(":")
                # The picture's own "type" follows the block's.
                if colon:
                    fields[key] = value.strip()
            found.append((int(fields["type"].split()[0]), fields["MIME type"],
                          fields["description"], int(fields["data length"])))
        return found

    def with_picture(self, name, kind, description, data, image):
        self.write(image, data)
        self.metaflac("--import-picture-from=%d|image/png|%s||%s" % (kind, description,
                                                                  self.path(image)),
                      self.path(name))

    def peer_files(self):
        """Files whose comments other programs wrote, each as (maker, name)."""
        files = []
        for case, comments in LAYOUTS:
            files.append(("metaflac: " + case,
                          self.sample_with_comments("peer-%d.flac" % len(files), comments)))
        encoded = "peer-flac.flac"
        testkit.flac_of_frames(self.path(encoded), testkit.tone_frames(1, 44100),
                               flac_options=("--tag=ARTIST=Encoder", "--tag=artist=Second",
                                             "--tag=COMMENT=from flac"))
        files.append(("flac's --tag", encoded))
        if shutil.which("kid3-cli"):
            made = self.sample_with_comments("peer-kid3.flac", ["TITLE=before"])
            run_limited(["kid3-cli", "-c", "set title 'Kid Title'", "-c",
                         "set composer 'Kid Composer'", "-c", "set artist 'Kid Artist'",
                         self.path(made)], check=True, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
            files.append(("kid3-cli", made))
        return files

    def bare(self, name):
        """A copy of the sample without any comment."""
        return self.sample_with_comments(name, [])


class CommentRoundTripTests(MetadataTestCase):

    def test_our_export_is_what_metaflac_imports_and_exports(self):
        for maker, peer in self.peer_files():
            with self.subTest(peer=maker):
                expected = self.comments(peer)
                self.quiet("export", peer, "--to", "ours.txt")
                self.assertEqual(self.read("ours.txt").decode("utf-8").splitlines(), expected)
                target = self.bare("target.flac")
                self.metaflac("--import-tags-from=" + self.path("ours.txt"), self.path(target))
                self.assertEqual(self.comments(target), expected)

    def test_metaflacs_export_is_imported_whole(self):
        for maker, peer in self.peer_files():
            for clear in (True, False):
                with self.subTest(peer=maker, clear=clear):
                    expected = self.comments(peer)
                    self.metaflac("--export-tags-to=" + self.path("theirs.txt"), self.path(peer))
                    # With --clear onto a file with other comments, else onto one without.
                    if clear:
                        target = self.sample_with_comments("target.flac", ["OTHER=x", "TITLE=y"])
                    else:
                        target = self.bare("target.flac")
                    vendor = self.vendor(target)
                    args = ["import"] + (["--clear"] if clear else []) + [target, "--from",
                                                                          "theirs.txt"]
                    self.quiet(*args)
                    self.assertEqual(self.comments(target), expected)
                    self.assertEqual(self.vendor(target), vendor)
                    self.assert_audio_intact(target)

    def test_import_without_clear_sets_the_names_it_gives_and_keeps_the_rest(self):
        name = self.sample_with_comments("a.flac", ["ARTIST=old", "KEEP=k", "artist=old2"])
        self.write("t.txt", b"ARTIST=new1\nARTIST=new2\nCOMPOSER=c\nartist=new3\n")
        self.quiet("import", name, "--from", "t.txt")
        self.assertEqual(self.comments(name), ["ARTIST=new1", "ARTIST=new2", "KEEP=k",
                                               "COMPOSER=c", "artist=new3"])


# The set, add and remove commands on comment layouts: case, comments before, arguments after
# the file, comments after.
EDIT_CASES = [
    ("a name outside the host's tags", ["TITLE=t"], ["set", "COMPOSER=Bach"],
     ["TITLE=t", "COMPOSER=Bach"]),
    ("several values of one name", ["ARTIST=x", "TITLE=t", "artist=y"],
     ["set", "ARTIST=a", "artist=b", "ARTIST=c"], ["ARTIST=a", "ARTIST=b", "ARTIST=c", "TITLE=t"]),
    ("several values of a name outside the tags", ["LYRICIST=x", "TITLE=t"],
     ["set", "LYRICIST=a", "LYRICIST=b"], ["LYRICIST=a", "LYRICIST=b", "TITLE=t"]),
    ("an added value", ["ARTIST=x", "TITLE=t"], ["set", "--add", "ARTIST=y"],
     ["ARTIST=x", "TITLE=t", "ARTIST=y"]),
    ("a set and an add of other names", ["TITLE=t"], ["set", "TITLE=u", "--add", "COMMENT=c"],
     ["TITLE=u", "COMMENT=c"]),
    ("a name outside the tags removed", ["COMPOSER=a", "TITLE=t", "composer=b"],
     ["remove", "COMPOSER"], ["TITLE=t"]),
    ("every comment removed", ["COMPOSER=a", "TITLE=t", "X=y"], ["remove", "--all"], []),
    ("an empty value outside the tags", ["TITLE=t"], ["set", "NOTE="], ["TITLE=t", "NOTE="]),
]


class CommentCommandTests(MetadataTestCase):

    def test_each_edit_leaves_the_comments_metaflac_reads(self):
        for case, before, args, after in EDIT_CASES:
            with self.subTest(case=case):
                name = self.sample_with_comments("edit.flac", before)
                vendor = self.vendor(name)
                self.quiet(args[0], name, *args[1:])
                self.assertEqual(self.comments(name), after)
                self.assertEqual(self.vendor(name), vendor)
                self.assert_audio_intact(name)

    def test_get_gives_every_value_of_any_name(self):
        name = self.sample_with_comments("get.flac", ["ARTIST=First", "COMPOSER=Bach",
                                                      "artist=Second", "composer=Händel"])
        self.assertEqual(self.ok("get", name, "composer"), "Bach\nHändel\n")
        self.assertEqual(self.ok("get", name, "ARTIST"), "First\nSecond\n")
        got = json.loads(self.ok("get", "--json", name, "COMPOSER"))
        self.assertEqual(got["values"], ["Bach", "Händel"])
        result = self.run_tag("get", name, "LYRICS")
        self.assertEqual((result.returncode, result.stderr),
                         (3, "tessary-tag: %s: the tag has no value (LYRICS)\n" % name))

    def test_show_lists_every_comment_and_picture(self):
        comments = ["ARTIST=First", "COMPOSER=Bach", "artist=Second", "TRACKNUMBER=1/15"]
        name = self.sample_with_comments("show.flac", comments)
        self.with_picture(name, 4, "Rückseite", png_bytes(3, 2), "back.png")
        shown = self.ok("show", name)
        for comment in comments:
            self.assertIn("  comment      %s\n" % comment, shown)
        self.assertIn("  vendor       %s" % self.vendor(name).strip(), shown)
        self.assertIn("  picture      back-cover (4), image/png, 3x2", shown)
        self.assertIn('"Rückseite"', shown)
        listed = self.show_json(name)[0]
        self.assertEqual([c["name"] + "=" + c["value"] for c in listed["comments"]], comments)
        self.assertEqual([(p["type"], p["description"], p["width"]) for p in listed["pictures"]],
                         [(4, "Rückseite", 3)])

    def test_numbers_are_shown_as_stored_beside_the_reading(self):
        for stored, reading in (("1/15", "1"), ("A1", "0"), ("007", "7")):
            with self.subTest(stored=stored):
                name = self.sample_with_comments("n.flac", ["TRACKNUMBER=" + stored])
                self.assertIn('  TRACKNUMBER  %s (stored as "%s")\n' % (reading, stored),
                              self.ok("show", name))
        name = self.sample_with_comments("plain.flac", ["TRACKNUMBER=3"])
        self.assertIn("  TRACKNUMBER  3\n", self.ok("show", name))

    def test_a_refused_name_or_value_changes_no_file(self):
        name = self.sample_with_comments("bad.flac", ["TITLE=t"])
        for args, reason in (
                (["set", name, "BAD~NAME=x"], "unknown tag (BAD~NAME)"),
                (["set", name, "--add", "DURATION=5"],
                 "the tag cannot be set (DURATION comes from the audio)"),
                (["set", name, "--add", "NOEQUALS"], "unknown tag (NOEQUALS)")):
            with self.subTest(args=args):
                before = self.state(name)
                result = self.run_tag(*args)
                self.assertEqual((result.returncode, result.stderr),
                                 (2, "tessary-tag: %s: %s\n" % (name, reason)))
                self.assertEqual(self.state(name), before)

    def test_a_dry_run_shows_every_value_and_writes_nothing(self):
        name = self.sample_with_comments("dry.flac", ["ARTIST=x", "artist=y"])
        before = self.state(name)
        result = self.run_tag("set", "--dry-run", "--json", name, "ARTIST=a", "ARTIST=b")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(json.loads(result.stdout)["tags"]["ARTIST"],
                         {"old": ["x", "y"], "new": ["a", "b"]})
        self.assertEqual(self.state(name), before)


PNG = png_bytes(6, 4)
JPEG = jpeg_bytes(32, 24)


class PictureCommandTests(MetadataTestCase):

    def test_pictures_of_several_types_are_set_replaced_exported_and_removed(self):
        name = self.sample_with_comments("p.flac", ["TITLE=t"])
        self.write("a.png", PNG)
        self.write("b.jpg", JPEG)
        self.quiet("picture", "import", "4", name, "--from", "a.png", "--description", "hinten")
        self.quiet("picture", "import", "artist", name, "--from", "b.jpg", "--description", "Zoë")
        self.assertEqual(self.pictures(name), [(4, "image/png", "hinten", len(PNG)),
                                               (8, "image/jpeg", "Zoë", len(JPEG))])
        listed = json.loads(self.ok("picture", "list", "--json", name))["pictures"]
        self.assertEqual([(p["type_name"], p["mime"], p["description"], p["width"], p["height"])
                          for p in listed],
                         [("back-cover", "image/png", "hinten", 6, 4),
                          ("artist", "image/jpeg", "Zoë", 32, 24)])
        self.assertIn("back-cover (4), image/png, 6x4", self.ok("picture", "list", name))
        # Replaced in its place, with the new description.
        self.quiet("picture", "import", "back-cover", name, "--from", "b.jpg")
        self.assertEqual(self.pictures(name), [(4, "image/jpeg", "", len(JPEG)),
                                               (8, "image/jpeg", "Zoë", len(JPEG))])
        self.quiet("picture", "export", "8", name, "--to", "out.jpg")
        self.assertEqual(self.read("out.jpg"), JPEG)
        self.quiet("picture", "remove", "4", name)
        self.assertEqual(self.pictures(name), [(8, "image/jpeg", "Zoë", len(JPEG))])
        self.assertEqual(self.comments(name), ["TITLE=t"])
        self.assert_audio_intact(name)

    def test_two_front_covers_are_cleared_in_one_run(self):
        name = self.sample_with_comments("two.flac", ["TITLE=t"])
        self.with_picture(name, 3, "eins", PNG, "one.png")
        self.with_picture(name, 4, "back", PNG, "back.png")
        self.with_picture(name, 3, "zwei", png_bytes(2, 2), "two.png")
        result = self.run_tag("cover", "--json", name, "--clear")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        outcome = json.loads(result.stdout)
        self.assertEqual((outcome["outcome"], outcome["tags"]["COVER"]["new"]), ("changed", None))
        self.assertEqual(self.pictures(name), [(4, "image/png", "back", len(PNG))])
        self.assertIsNone(self.show_json(name)[0]["COVER"])
        self.assert_audio_intact(name)

    def test_a_new_front_cover_takes_no_old_description(self):
        name = self.sample_with_comments("desc.flac", [])
        self.with_picture(name, 3, "alte Beschreibung", PNG, "old.png")
        self.write("new.jpg", JPEG)
        self.quiet("cover", name, "--import", "new.jpg")
        self.assertEqual(self.pictures(name), [(3, "image/jpeg", "", len(JPEG))])
        self.quiet("cover", name, "--import", "new.jpg", "--description", "neu")
        self.assertEqual(self.pictures(name), [(3, "image/jpeg", "neu", len(JPEG))])

    def test_a_missing_picture_is_no_value(self):
        name = self.sample_with_comments("none.flac", [])
        for args, reason in (
                (["picture", "export", "5", name, "--to", "x.png"],
                 "the file has no picture of type leaflet (5)"),
                (["cover", name, "--export", "x.png"], "the file has no cover")):
            with self.subTest(args=args[:2]):
                result = self.run_tag(*args)
                self.assertEqual((result.returncode, result.stderr),
                                 (3, "tessary-tag: %s: %s\n" % (name, reason)))
                self.assertFalse(os.path.exists(self.path("x.png")))
        result = self.run_tag("picture", "import", "21", name, "--from", "x.png")
        self.assertEqual(result.returncode, 2, result.stderr)


class SmallerThingsTests(MetadataTestCase):

    def test_exit_statuses_follow_the_help(self):
        name = self.sample_with_comments("s.flac", ["TITLE=t"])
        for args, status in (
                (["get", name, "99"], 2),  # an identifier that names no tag
                (["set", name, "DURATION=5"], 2),  # read only
                (["remove", name, "DURATION"], 2),
                (["set", name, "COVER=x"], 2),
                (["get", name, "MOOD"], 3),
                (["get", "--json", name, "COMPOSER"], 3),
                (["cover", name, "--export", "c.png"], 3)):
            with self.subTest(args=args):
                before = self.state(name)
                result = self.run_tag(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(self.state(name), before)

    def test_an_empty_registry_counts_as_none(self):
        name = self.sample_with_comments("r.flac", ["TITLE=beside"])
        for content in (b"", b"\n\n", b"not a row\n"):
            with self.subTest(content=content):
                self.write(self.registry, content)
                self.assertEqual(self.ok("get", name, "TITLE"), "beside\n")
                self.assertIn("Tessary Plugin", self.ok("plugins"))

    def test_the_last_unregister_leaves_the_module_beside_the_program_in_use(self):
        name = self.sample_with_comments("u.flac", ["TITLE=beside"])
        self.ok("unregister", outside_path(host_tests.module_path()))
        self.assertEqual(self.ok("get", name, "TITLE"), "beside\n")

    def test_a_module_that_is_gone_can_be_unregistered(self):
        gone = os.path.join(self.dir, "gone", os.path.basename(host_tests.module_path()))
        os.makedirs(os.path.dirname(gone))
        shutil.copyfile(host_tests.module_path(), gone)
        # The registration library must be beside a copy for it to load under wine.
        for neighbour in os.listdir(os.path.dirname(host_tests.module_path())):
            if neighbour.lower().startswith("zqintrfu"):
                shutil.copyfile(os.path.join(os.path.dirname(host_tests.module_path()), neighbour),
                                os.path.join(os.path.dirname(gone), neighbour))
        self.ok("unregister", outside_path(host_tests.module_path()))
        self.ok("register", outside_path(gone))
        self.assertIn(os.path.basename(gone), self.ok("plugins"))
        shutil.rmtree(os.path.dirname(gone))
        self.ok("unregister", outside_path(gone))
        self.assertNotIn(outside_path(gone), self.ok("plugins"))
        result = self.run_tag("unregister", outside_path(gone))
        self.assertEqual(result.returncode, 1)
        self.assertIn("no plug-in is registered with it", result.stderr)

    def test_json_names_a_file_of_other_bytes_so_that_they_come_back(self):
        if host_tests.RUNNER:
            self.skipTest("Windows names are UTF-16; a name of bytes that are not UTF-8 has "
                          "no form there")
        raw = b"caf\xe9.flac"
        if os.fsencode(os.fsdecode(raw)) != raw:
            self.skipTest("this system's file name encoding does not carry undecodable bytes")
        name = self.sample(os.fsdecode(raw))
        for args in (["show", "--json", name], ["set", "--json", name, "TITLE=x"]):
            with self.subTest(command=args[0]):
                result = run_limited([host_tests.program_path()] + args, cwd=self.dir,
                                     env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, 0, result.stderr)
                shown = json.loads(result.stdout.decode("utf-8"))
                self.assertEqual(os.fsencode(shown["file"]), raw)
                self.assertTrue(os.path.exists(os.path.join(os.fsencode(self.dir),
                                                            os.fsencode(shown["file"]))))


if __name__ == "__main__":
    host_tests.main()
