#!/usr/bin/env bash
# Shows the plug-in at work from a clean clone: installs what the build needs, builds the
# native tree, registers the plug-in in a registry inside the build tree (never the user's
# own), makes a sample FLAC file and a cover picture, tags the sample through tessary-tag
# and shows the result, as tessary-tag and as metaflac see it.
set -euo pipefail

root=$(cd "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bin=build/native/bin
demo=build/native/demo
tag=$bin/tessary-tag
sample=$demo/sample.flac
cover=$demo/cover.png

heading() {
  printf '\n== %s\n' "$*"
}

# Prints the command, then runs it.
show_and_run() {
  printf '$'
  printf ' %q' "$@"
  printf '\n'
  "$@"
}

heading "Installing the build dependencies (Debian packages)"
bash scripts/install-deps.sh

heading "Building the native tree"
cmake --preset native
# What the install takes (the plug-in, the registration stand-in, tessary-tag, its man page
# and completion); the tests are not needed here.
cmake --build --preset native --target tessary-release

heading "Registering the plug-in"
rm -rf -- "$demo"
mkdir -p -- "$demo"
export ZQINTRFU_REGISTRY=$root/$demo/registry.txt
show_and_run "$tag" register "$bin/libtessary.so"
show_and_run "$tag" plugins

heading "Making a sample: three seconds of a chord, and a cover picture"
python3 - "$demo/tone.wav" "$cover" <<'PYTHON'
import math, struct, sys, wave, zlib

wav_path, png_path = sys.argv[1], sys.argv[2]
rate, seconds = 44100, 3
with wave.open(wav_path, "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(rate)
    frames = bytearray()
    for i in range(rate * seconds):
        t = i / rate
        fade = min(1.0, t * 4, (seconds - t) * 4)
        left = math.sin(2 * math.pi * 220 * t) + 0.5 * math.sin(2 * math.pi * 277.18 * t)
        right = math.sin(2 * math.pi * 220 * t) + 0.5 * math.sin(2 * math.pi * 329.63 * t)
        frames += struct.pack("<hh", int(12000 * fade * left), int(12000 * fade * right))
    out.writeframes(bytes(frames))

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

size = 64
rows = b"".join(b"\x00" + b"".join(bytes((4 * x, 4 * y, 255 - 2 * (x + y))) for x in range(size))
                for y in range(size))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
with open(png_path, "wb") as out:
    out.write(png)
PYTHON
flac --silent --force -o "$sample" "$demo/tone.wav"
rm -f -- "$demo/tone.wav"
echo "made $sample and $cover"

heading "Tagging the sample"
show_and_run "$tag" set "$sample" "TITLE=Kleine Nachtmusik für Sinustöne" \
  "ARTIST=Zoë Ångström" "ALBUM=Démonstration — 演示" "GENRE=Electronic" "DATE=2024" \
  TRACKNUMBER=3 RATING=5
show_and_run "$tag" cover "$sample" --import "$cover"

heading "What tessary-tag reads back"
show_and_run "$tag" show "$sample"
show_and_run "$tag" show --json "$sample"
show_and_run "$tag" get "$sample" TITLE

heading "The same blocks as metaflac lists them"
printf '$ metaflac --list %q | grep ...\n' "$sample"
metaflac --list "$sample" |
  grep -E '^METADATA block|^  type:|vendor string|comment\[|MIME type|^  (width|height|data length):'

heading "Your own files"
cat <<EOF
tessary-tag works on single files and on folders (every *.flac beneath them):

  export ZQINTRFU_REGISTRY=$root/$demo/registry.txt
  $root/$tag show ~/Music/SomeAlbum
  $root/$tag set ~/Music/SomeAlbum "ALBUM=Some Album" "ARTIST=Someone"
  $root/$tag cover ~/Music/SomeAlbum --import folder.jpg

Without a registry, name the plug-in module directly:

  $root/$tag --plugin $root/$bin/libtessary.so show FILE.flac

Or register it for good in your own registry (~/.local/share/ZQIntrfu/registry.txt):

  unset ZQINTRFU_REGISTRY
  $root/$tag register $root/$bin/libtessary.so

'$root/$tag --help' lists every command.
EOF
