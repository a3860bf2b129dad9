#!/usr/bin/env bash
# Runs one libFuzzer target of the fuzz preset for longer than the test command does:
#   scripts/fuzz.sh TARGET [SECONDS]        (default 600 s)
# The target is built first (the instrumented libFLAC too, when missing) in the build folder
# ${TESSARY_FUZZ_BUILD:-build/fuzz}. As in the tests, new inputs go to the scratch corpus
# BUILD/fuzz/corpus-TARGET, never into the committed seeds in fuzz/corpus/TARGET, and crash
# reproducers to BUILD/fuzz/artifacts-TARGET/. Further arguments after SECONDS go to libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]" >&2
  echo "targets: $(cd fuzz && ls -- *_fuzz.cpp | sed 's/\.cpp$//' | tr '\n' ' ')" >&2
  exit 2
}
[ $# -ge 1 ] || usage
target=$1
seconds=${2:-600}
shift $(($# >= 2 ? 2 : 1))
[ -f "fuzz/$target.cpp" ] || usage
case "$seconds" in '' | *[!0-9]*) usage ;; esac

build=${TESSARY_FUZZ_BUILD:-build/fuzz}
bash scripts/build-fuzz-deps.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset fuzz -B "$build" >/dev/null
fi
cmake --build "$build" --target "$target" -j "$(nproc 2>/dev/null || echo 2)"

scratch="$build/fuzz/corpus-$target"
artifacts="$build/fuzz/artifacts-$target"
mkdir -p -- "$scratch" "$artifacts"
options=(-max_total_time="$seconds" -rss_limit_mb=1024 -print_final_stats=1
         -artifact_prefix="$artifacts/")
[ "$target" = sniff_image_fuzz ] || options+=(-dict=fuzz/flac.dict)
echo "fuzz: $target for $seconds s; new inputs in $scratch, reproducers in $artifacts/" >&2
exec "$build/bin/$target" "${options[@]}" "$@" "$scratch" "fuzz/corpus/$target"
