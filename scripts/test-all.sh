#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: the native library
# (plain, with AddressSanitizer + UndefinedBehaviorSanitizer, with ThreadSanitizer for the
# threaded module test), short libFuzzer runs, and the Windows i686 DLL under wine.
# The five presets run side by side, each configured, built and tested in turn, all of them
# within one budget of jobs: the cores this process may run on (TESSARY_TEST_JOBS to set it).
# A build or a test run takes what is free of the budget up to its share of it, and the
# tests that run workers of their own get that number too. Each stage's output goes to
# build/logs/PRESET-STAGE.log, and a stage that fails has the end of its log printed under
# its name; the table of the stages' times and the test counts go to build/logs/summary.txt.
# The run fails when any stage fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/stages.sh
. scripts/lib/stages.sh

budget=${TESSARY_TEST_JOBS:-$(nproc 2>/dev/null || echo 2)}
step() { printf '\n=== %s ===\n' "$*"; }

# A share of the budget, in percent, at least one job: what one stage holds while others wait.
share() {
  local jobs=$((budget * $1 / 100))
  echo $((jobs > 0 ? jobs : 1))
}

step "Installing build and test dependencies"
bash scripts/install-deps.sh
step "Building the Windows libraries (cached)"
bash scripts/build-windows-deps.sh
bash scripts/build-fuzz-deps.sh

build_preset() {
  cmake --build --preset "$1" -j "$stage_jobs"
}

# The Python tests that run workers of their own (host tests, kill, power-cut and concurrency
# tests) run one at a time in their ctest, with as many workers as the stage holds jobs.
test_preset() {
  TESSARY_HOST_TEST_JOBS=$stage_jobs TESSARY_ROBUSTNESS_JOBS=$stage_jobs \
    ctest --preset "$1" -j "$stage_jobs"
}

# configure, build and test one preset, each with at most a share of the jobs (in percent).
run_preset() {
  local preset=$1 most
  most=$(share "$2")
  stage "$preset" configure cmake --preset "$preset" || return
  stage -j "$most" "$preset" build build_preset "$preset" || return
  stage -j "$most" "$preset" test test_preset "$preset"
}

# The Windows tests run under wine, whose prefix takes seconds to make: it is made in the
# build tree, where scripts/wine-run looks for it, while the build runs.
run_windows() {
  local most prefix=$PWD/build/windows/wineprefix wine built=0 booted=0
  most=$(share "$1")
  stage windows configure cmake --preset windows || return
  stage windows wine-prefix env TESSARY_WINEPREFIX="$prefix" scripts/wine-run cmd.exe /c exit &
  wine=$!
  stage -j "$most" windows build build_preset windows || built=$?
  wait "$wine" || booted=$?
  [ "$built" -eq 0 ] && [ "$booted" -eq 0 ] || return 1
  stage -j "$most" windows test test_preset windows
}

step "Presets native-asan, fuzz, windows, native and native-tsan side by side," \
  "$budget jobs in all (logs in build/logs)"
stages_begin build/logs "$budget"
# The shares add up to the budget, so that the five chains fit in it side by side. The
# AddressSanitizer tests are the longest (the kill test): their chain has the largest share
# and comes first. The fuzz runs last a fixed time, so they run at normal priority too, not
# to lose executions. The wine chain, which waits on wine more than it computes, comes next,
# then the native one, whose build is longer than the ThreadSanitizer chain: on few cores the
# chain served last should be the short one, or its build runs alone on one job at the end.
chain 0 run_preset native-asan 40
chain 0 run_preset fuzz 10
chain 5 run_windows 20
chain 10 run_preset native 20
chain 15 run_preset native-tsan 10
# ctest's closing line of each preset that ran its tests, and the counts added up.
test_counts() {
  local log
  for log in build/logs/*-test.log; do
    [ -f "$log" ] || continue
    printf '%-12s%s\n' "$(basename -- "$log" -test.log)" \
      "$(grep -m1 -E 'tests passed, [0-9]+ tests? failed out of' -- "$log" || echo "no count")"
  done
  cat build/logs/*-test.log 2>/dev/null |
    awk '/tests passed, [0-9]+ tests? failed out of/ { failed += $4; all += $NF }
         END { printf "ctest: %d passed, %d failed\n", all - failed, failed }'
}

presets="native native-asan native-tsan fuzz windows"
summary=build/logs/summary.txt
if ! stages_end "$presets" "configure build wine-prefix test"; then
  { printf '\n'; test_counts; echo "FAILED"; } | tee -a "$summary"
  step "FAILED: see the stages marked FAILED above and their logs in build/logs"
  exit 1
fi
{ printf '\n'; test_counts; echo "passed"; } | tee -a "$summary"

step "All builds and tests passed"
