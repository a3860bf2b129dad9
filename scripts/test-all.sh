#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: the native library
# (plain, with AddressSanitizer + UndefinedBehaviorSanitizer, with ThreadSanitizer for the
# threaded module test), short libFuzzer runs, and the Windows i686 DLL under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
step() { printf '\n=== %s ===\n' "$*"; }

step "Installing build and test dependencies"
bash scripts/install-deps.sh
step "Building the Windows libraries (cached)"
bash scripts/build-windows-deps.sh
bash scripts/build-fuzz-deps.sh

run_preset() {
  local preset=$1
  step "Preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

run_preset native
run_preset native-asan
run_preset native-tsan
run_preset fuzz
run_preset windows

step "All builds and tests passed"
