#!/usr/bin/env bash
# Builds the static libraries that the fuzz build links: libogg and libFLAC/libFLAC++ from
# Debian's source packages, compiled with clang and the fuzz preset's sanitizers plus
# libFuzzer's coverage instrumentation, so that the fuzzer sees its way through libFLAC's
# metadata parser as well as through our code. Installed into one prefix:
#   ${TESSARY_FUZZDEPS:-$HOME/.cache/tessary/fuzzdeps-x86_64}
# A stamp in the prefix records what was built; when it matches, nothing is done. Build
# logs stay in a scratch directory, which is kept and named only when a step fails.
set -euo pipefail
# shellcheck source=lib/preamble.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/lib/preamble.sh"

OGG_VERSION=1.3.5
FLAC_VERSION=1.4.2
# The fuzz preset's sanitizers, with coverage for libFuzzer but without its main().
SANITIZE="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g"

prefix=${TESSARY_FUZZDEPS:-$HOME/.cache/tessary/fuzzdeps-x86_64}
stamp="$prefix/tessary-fuzzdeps.stamp"

marker=.tessary-fuzzdeps
prefix_variable=TESSARY_FUZZDEPS
# shellcheck source=lib/source-deps.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/lib/source-deps.sh"

for tool in clang clang++ cmake ninja; do
  command -v "$tool" >/dev/null || die "$tool is missing; run scripts/install-deps.sh"
done

compiler_version=$(clang++ --version | head -n 1)
# These scripts decide the flags, so a change to either rebuilds.
recipe=$(cat -- "${BASH_SOURCE[0]}" "$(dirname -- "${BASH_SOURCE[0]}")/lib/source-deps.sh" |
  sha256sum | cut -d' ' -f1)
wanted=$(printf '%s\n' "libogg $OGG_VERSION" "flac $FLAC_VERSION" \
  "compiler $compiler_version" "recipe $recipe")

deps_prepare
echo "build-fuzz-deps: building libogg $OGG_VERSION and FLAC $FLAC_VERSION" \
  "(instrumented) into $prefix"

# Position-independent, because the plug-in module links them into a shared library. The
# linker flags let the configure checks link their test programs against the sanitizers.
cmake_common=(
  -G Ninja
  -DCMAKE_C_COMPILER=clang
  -DCMAKE_CXX_COMPILER=clang++
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_FLAGS="$SANITIZE"
  -DCMAKE_CXX_FLAGS="$SANITIZE"
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_PREFIX_PATH="$prefix"
  -DBUILD_SHARED_LIBS=OFF
)

build_ogg_and_flac

deps_finish
