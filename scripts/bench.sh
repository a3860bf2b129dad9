#!/usr/bin/env bash
# Builds what the benchmarks need and runs them all once (see BENCHMARKS.md): the plug-in
# against TagLib, mutagen, metaflac and cp, the host over libraries of 1,000 and 10,000 files
# against metaflac and kid3-cli, the Windows DLL under wine against the native library, and a
# callgrind profile of the plug-in's read and commit. The report goes to standard output and
# into BENCHMARKS.md (its results section); the corpora and results.md stay in the work folder.
#
#   bash scripts/bench.sh [--no-record] [--no-wine] [--rounds N] [-- RUN_BENCH_ARGS...]
#
# --rounds: rounds of the read benchmarks (7); the edits take 5 (run_bench.py --edit-rounds),
# the host's runs 3 (run_bench.py --library-rounds).
# TESSARY_BENCH_NATIVE_DIR, TESSARY_BENCH_WINDOWS_DIR: build folders (build/bench-native,
# build/bench-windows); TESSARY_BENCH_WORK: the work folder (the native build's bench-work),
# emptied at the start; TESSARY_BENCH_JOBS: parallel build jobs (8).
set -euo pipefail
# shellcheck source=lib/preamble.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/lib/preamble.sh"
cd "$(dirname "$0")/.."
root=$PWD

record=1
wine=1
rounds=7
passed=()
while [ $# -gt 0 ]; do
  case $1 in
    --)
      shift
      passed=("$@")
      break
      ;;
    --no-record) record=0 ;;
    --no-wine) wine=0 ;;
    --rounds)
      [ $# -ge 2 ] || { echo "bench.sh: --rounds needs a number" >&2; exit 2; }
      rounds=$2
      shift
      ;;
    -h | --help)
      awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"
      exit 0
      ;;
    *)
      echo "bench.sh: unknown option $1 (--no-record, --no-wine, --rounds N, -- ARGS)" >&2
      exit 2
      ;;
  esac
  shift
done

native_dir=${TESSARY_BENCH_NATIVE_DIR:-build/bench-native}
windows_dir=${TESSARY_BENCH_WINDOWS_DIR:-build/bench-windows}
native_dir=$(realpath -m -- "$native_dir")
windows_dir=$(realpath -m -- "$windows_dir")
work=$(realpath -m -- "${TESSARY_BENCH_WORK:-$native_dir/bench-work}")
jobs=${TESSARY_BENCH_JOBS:-8}
step() { printf '\n=== %s ===\n' "$*" >&2; }

step "Installing what is missing"
bash scripts/install-deps.sh >&2
# Only the benchmarks use these: the tools the plug-in and the host are measured against, and
# what counts system calls, instructions and peak memory.
bench_packages=(libtag1-dev python3-mutagen kid3-cli strace valgrind time)
missing=()
for p in "${bench_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

step "Building the native library and the benchmarks ($native_dir)"
cmake --preset native -B "$native_dir" -DTESSARY_BENCH=ON >/dev/null
cmake --build "$native_dir" -j "$jobs" --target tessary tessary-tag plugin_bench taglib_bench \
  bench_corpus read_micro_bench tessary_no_flush >&2

windows_bin=()
if [ "$wine" = 1 ]; then
  step "Building the Windows DLL and its bench reader ($windows_dir)"
  bash scripts/build-windows-deps.sh >&2
  # Tests off: only the module and plugin_bench are needed.
  cmake --preset windows -B "$windows_dir" -DTESSARY_BENCH=ON -DTESSARY_TESTS=OFF >/dev/null
  cmake --build "$windows_dir" -j "$jobs" --target tessary plugin_bench >&2
  windows_bin=(--windows-bin "$windows_dir/bin")
fi

step "Running the benchmarks"
record_args=()
[ "$record" = 1 ] && record_args=(--record "$root/BENCHMARKS.md")
/usr/bin/python3 bench/run_bench.py --bin "$native_dir/bin" "${windows_bin[@]}" \
  --work "$work" --rounds "$rounds" "${record_args[@]}" "${passed[@]}"
