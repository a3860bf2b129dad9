#!/usr/bin/env bash
# Makes the release packages: builds the native and the Windows preset and packs each tree.
#   bash scripts/package.sh [OUT_DIR]        (default build/packages)
# Writes tessary-VERSION-win32.zip and tessary-VERSION-linux-ARCH.tar.gz (program, plug-in,
# registration stand-in, headers, README, licence; on Linux the man page and the bash
# completion too), and beside each the debug information of its binaries
# (...-debug.zip, ...-debug.tar.gz). TESSARY_NATIVE_BUILD and TESSARY_WINDOWS_BUILD choose
# other build folders (the presets' own by default).
set -euo pipefail

root=$(cd "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
out=$(realpath -m -- "${1:-build/packages}")
native=${TESSARY_NATIVE_BUILD:-build/native}
windows=${TESSARY_WINDOWS_BUILD:-build/windows}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

step() { printf '\n=== %s ===\n' "$*"; }

bash scripts/install-deps.sh
bash scripts/build-windows-deps.sh
mkdir -p -- "$out"

# pack PRESET BUILD_DIR TAR_FLAGS ARCHIVE_FORMAT EXTENSION
pack() {
  local preset=$1 build=$2 flags=$3 format=$4 extension=$5
  step "Building $preset in $build"
  cmake --preset "$preset" -B "$build" >/dev/null
  cmake --build "$build" -j "$jobs"
  step "Packing $build"
  (cd "$build" && cpack -B "$out" >/dev/null)
  rm -rf -- "$out/_CPack_Packages"
  # The debug information: the Debug component, in a folder named like the package.
  local name stage
  name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  stage=$(mktemp -d)
  cmake --install "$build" --component Debug --prefix "$stage/$name-debug" >/dev/null
  (cd "$stage" && cmake -E tar "$flags" "$out/$name-debug.$extension" --format="$format" \
     "$name-debug")
  rm -rf -- "$stage"
}

pack native "$native" czf gnutar tar.gz
pack windows "$windows" cf zip zip

step "Packages in $out"
ls -l -- "$out"
