"""The host and the plug-in judge cover images alike: each crafted image below goes through
`tessary-tag cover --import` into one copy of a FLAC file and straight through the plug-in's
exports (the commit harness) into another. The host takes an image exactly when the plug-in
writes it, refusing the others itself before the plug-in is asked, and a taken image leaves
the two copies byte for byte the same.

    cover_agreement_test.py --bin DIR [--runner EMULATOR]
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The sibling modules are imported from the source tree, which must stay as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "robustness"))

import robustness_support  # noqa: E402
from tessary_testkit import (PROCESS_LIMIT_SECONDS, avif_bytes, gif_bytes,  # noqa: E402
                             jpeg_bytes, png_bytes, webp_bytes)

PROGRAMS = None


def ftyp_only():
    return struct.pack(">I", 20) + b"ftypavif\x00\x00\x00\x00avif"


PNG = png_bytes(3, 2)
JPEG = jpeg_bytes(40, 30)
GIF = gif_bytes(5, 4)

# name, image bytes, taken: whether the host and the plug-in both take it
IMAGE_CASES = [
    ("PNG", PNG, True),
    ("PNG cut inside its IHDR", PNG[:20], False),
    ("PNG cut after its size", PNG[:24], False),
    ("PNG with a bad chunk checksum", PNG[:29] + b"\0\0\0\0" + PNG[33:], True),
    ("PNG whose first chunk is not IHDR", PNG[:12] + b"IDAT" + PNG[16:], False),
    ("PNG signature alone", PNG[:8], False),
    ("JPEG with a baseline frame header", JPEG, True),
    ("JPEG cut inside its frame header", JPEG[:24], False),
    ("JPEG that ends before any frame header", JPEG[:20] + b"\xFF\xD9", False),
    ("GIF89a", GIF, True),
    ("GIF87a", b"GIF87a" + GIF[6:], True),
    ("GIF cut inside its screen descriptor", GIF[:8], False),
    ("GIF cut after its screen size", GIF[:10], False),
    ("WebP with a VP8X header", webp_bytes(33, 21), True),
    ("WebP with no chunk", b"RIFF\x04\x00\x00\x00WEBP", False),
    ("WebP cut inside its VP8X header", webp_bytes(3, 3)[:20], False),
    ("WebP whose VP8 frame has no start code", b"RIFF\x10\x00\x00\x00WEBPVP8 \x04\x00\x00\x00abcd",
     False),
    ("AVIF with its size property", avif_bytes(48, 27), True),
    ("AVIF brand without a meta box", ftyp_only(), False),
    ("AVIF as a compatible brand, no meta box", struct.pack(">I", 20) + b"ftypmif1\0\0\0\0avif",
     False),
]

# Data of no image type at all: the plug-in stores it without a MIME type; the host refuses
# it, since importing such a file as a cover is a user's mistake.
NOT_IMAGE_CASES = [
    ("text", b"not an image at all"),
    ("RIFF that is no WebP", b"RIFF\x04\x00\x00\x00WAVE"),
    ("GIF of an unknown version", b"GIF88a" + GIF[6:]),
]


class CoverAgreementTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tessary-cover-agreement-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.base = os.path.join(self.dir, "base.flac")
        PROGRAMS.make_fixture("in-place", self.base)
        self.env = dict(os.environ)
        # No registry: the host takes the plug-in built beside it.
        self.env["ZQINTRFU_REGISTRY"] = PROGRAMS.outside(os.path.join(self.dir, "none.txt"))

    def copy(self, name):
        path = os.path.join(self.dir, name)
        shutil.copyfile(self.base, path)
        return path

    def host_takes(self, image, target):
        host = os.path.join(PROGRAMS.bin_dir, "tessary-tag.exe" if PROGRAMS.runner
                            else "tessary-tag")
        run = subprocess.run(PROGRAMS.command(host, "cover", PROGRAMS.outside(target),
                                              "--import", PROGRAMS.outside(image)),
                             env=self.env, capture_output=True, text=True,
                             timeout=PROCESS_LIMIT_SECONDS)
        self.assertIn(run.returncode, (0, 1), run.stderr)
        return run.returncode == 0, run.stderr

    def plugin_takes(self, image, target):
        run = subprocess.run(PROGRAMS.harness_command(target, "--cover", PROGRAMS.outside(image),
                                                      "--commit"),
                             env=self.env, capture_output=True, text=True,
                             timeout=PROCESS_LIMIT_SECONDS)
        results = dict(item.split("=") for item in run.stdout.split())
        self.assertEqual(results.get("open"), "0", run.stdout + run.stderr)
        return results.get("set") == "0", run.stdout

    def judge(self, name, data):
        image = os.path.join(self.dir, "image.bin")
        with open(image, "wb") as f:
            f.write(data)
        by_host, by_plugin = self.copy("host.flac"), self.copy("plugin.flac")
        host, host_said = self.host_takes(image, by_host)
        plugin, plugin_said = self.plugin_takes(image, by_plugin)
        with open(by_host, "rb") as f:
            host_bytes = f.read()
        with open(by_plugin, "rb") as f:
            plugin_bytes = f.read()
        return host, plugin, host_said + plugin_said, host_bytes, plugin_bytes

    def test_the_host_takes_exactly_the_images_the_plugin_writes(self):
        with open(self.base, "rb") as f:
            untouched = f.read()
        for name, data, taken in IMAGE_CASES:
            with self.subTest(image=name):
                host, plugin, said, host_bytes, plugin_bytes = self.judge(name, data)
                self.assertEqual(plugin, taken, "plug-in: " + said)
                self.assertEqual(host, taken, "host: " + said)
                self.assertEqual(host_bytes, plugin_bytes)
                self.assertEqual(host_bytes != untouched, taken)
                if not taken:
                    # Refused by the host's own reading, before the plug-in was asked.
                    self.assertIn("image.bin: the image's header cannot be read", said)

    def test_data_of_no_image_type_is_refused_by_the_host_alone(self):
        with open(self.base, "rb") as f:
            untouched = f.read()
        for name, data in NOT_IMAGE_CASES:
            with self.subTest(data=name):
                host, plugin, said, host_bytes, _ = self.judge(name, data)
                self.assertFalse(host, said)
                self.assertIn("not a PNG, JPEG, GIF, WebP or AVIF image", said)
                self.assertTrue(plugin, said)
                self.assertEqual(host_bytes, untouched)


if __name__ == "__main__":
    robustness_support.main(__doc__, [], globals())
