#!/usr/bin/env bash
# The test command's stages share their budget of jobs as the shares say: the chain whose
# first stage ends first takes its share and no more while other chains have yet to come to
# theirs, and a stage that comes when the other chains have ended takes twice its share.
#   stages_test.sh SOURCE_DIR
set -euo pipefail
. "$1/scripts/lib/stages.sh"
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# A stage that notes how many jobs it was given, then takes its time.
hold() {
  printf '%s\n' "$stage_jobs" >"$work/$1.jobs"
  sleep "$2"
}

# chain NAME SHARE FIRST BUILD [TEST]: a one-job first stage of FIRST seconds, a build of BUILD
# seconds holding SHARE, and optionally a test of TEST seconds holding SHARE.
run() {
  stage "$1" configure sleep "$3" || return
  stage -j "$2" "$1" build hold "$1-build" "$4" || return
  [ $# -lt 5 ] || stage -j "$2" "$1" test hold "$1-test" "$5"
}

stages_begin "$work/logs" 10 >/dev/null
chain 0 run early 3 0.1 1.0
chain 0 run large 4 0.4 1.0
chain 0 run late 3 0.7 1.6 0.5
stages_end "early large late" "configure build test" >/dev/null

failed=0
expect() {
  local got
  got=$(cat "$work/$1.jobs")
  if [ "$got" = "$2" ]; then
    echo "ok: $1 held $got jobs ($3)"
  else
    echo "FAILED: $1 held $got jobs, not $2 ($3)"
    failed=1
  fi
}
expect early-build 3 "first to come, while the others configure"
expect large-build 4 "its share"
expect late-build 3 "its share, the others building"
expect late-test 6 "alone, the other chains ended"
exit "$failed"
