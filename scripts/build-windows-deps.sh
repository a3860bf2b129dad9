#!/usr/bin/env bash
# Builds the static Windows (i686, mingw-w64 posix) libraries that the cross build links:
# libogg and libFLAC/libFLAC++ from Debian's source packages, and GoogleTest/GoogleMock from
# the sources of Debian's googletest package, all installed into one prefix:
#   ${TESSARY_WINDEPS:-$HOME/.cache/tessary/windeps-i686}
# A stamp in the prefix records what was built; when it matches, nothing is done. Build
# logs stay in a scratch directory, which is kept and named only when a step fails.
set -euo pipefail
# shellcheck source=lib/preamble.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/lib/preamble.sh"

OGG_VERSION=1.3.5
FLAC_VERSION=1.4.2
GTEST_SOURCE=/usr/src/googletest

root=$(cd "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
toolchain="$root/cmake/mingw-i686.cmake"
prefix=${TESSARY_WINDEPS:-$HOME/.cache/tessary/windeps-i686}
stamp="$prefix/tessary-windeps.stamp"

marker=.tessary-windeps
prefix_variable=TESSARY_WINDEPS
# shellcheck source=lib/source-deps.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/lib/source-deps.sh"

for tool in i686-w64-mingw32-gcc-posix i686-w64-mingw32-g++-posix cmake ninja; do
  command -v "$tool" >/dev/null || die "$tool is missing; run scripts/install-deps.sh"
done
[ -f "$GTEST_SOURCE/CMakeLists.txt" ] || die "$GTEST_SOURCE is missing; install googletest"

gtest_version=$(dpkg-query -W -f='${Version}' googletest)
compiler_version=$(i686-w64-mingw32-g++-posix --version | head -n 1)
# These scripts and the toolchain file decide the flags, so a change to any rebuilds.
recipe=$(cat -- "${BASH_SOURCE[0]}" "$root/scripts/lib/source-deps.sh" "$toolchain" |
  sha256sum | cut -d' ' -f1)
wanted=$(printf '%s\n' "libogg $OGG_VERSION" "flac $FLAC_VERSION" \
  "googletest $gtest_version" "compiler $compiler_version" "recipe $recipe")

deps_prepare
echo "build-windows-deps: building libogg $OGG_VERSION, FLAC $FLAC_VERSION," \
  "googletest $gtest_version into $prefix"

cmake_common=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DTESSARY_WINDEPS="$prefix"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF
)

build_ogg_and_flac

step gtest-configure cmake -S "$GTEST_SOURCE" -B "$scratch/build-gtest" "${cmake_common[@]}" \
  -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
step gtest-build cmake --build "$scratch/build-gtest" --parallel "$jobs"
step gtest-install cmake --install "$scratch/build-gtest"

deps_finish
