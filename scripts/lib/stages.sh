# Runs the stages of a test run side by side: chains of stages in the background, each stage's
# output in a log of its own, a line when a stage starts and ends, the tail of its log when it
# fails, and a table of the stages' times at the end. Sourced by scripts/test-all.sh, not run.
# shellcheck shell=bash

stages_dir=""   # the folder of the logs and the results
stages_t0=0     # microseconds since the epoch at stages_begin
stages_pids=()  # the chains running in the background

# Microseconds since the epoch.
stages_now() {
  local now=$EPOCHREALTIME
  printf '%s\n' "${now/./}"
}

# Tenths of a second since $1 (microseconds), as "12.3".
stages_seconds_since() {
  local tenths=$((($(stages_now) - $1) / 100000))
  printf '%d.%d\n' $((tenths / 10)) $((tenths % 10))
}

# Prints lines whole, with the time since the start: chains print at the same time.
stages_say() {
  local when
  when=$(stages_seconds_since "$stages_t0")
  {
    flock 8
    printf '[%6s s] %s\n' "$when" "$1"
    shift
    [ $# -eq 0 ] || printf '%s\n' "$@"
  } 8>"$stages_dir/.print.lock"
}

# stages_begin DIR: logs and results go to DIR, emptied of an earlier run's; the clock starts.
# Job control gives each chain a process group of its own, so that an interrupted run stops
# each whole, its builds and tests with it.
stages_begin() {
  stages_dir=$1
  mkdir -p -- "$stages_dir"
  rm -f -- "$stages_dir"/*.log "$stages_dir"/*.result
  stages_t0=$(stages_now)
  set -m
  trap stages_interrupted INT TERM
}

stages_interrupted() {
  local pid
  for pid in "${stages_pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  echo "Interrupted; stopped the stages still running." >&2
  exit 130
}

# stage GROUP STEP COMMAND...: runs the command with its output in DIR/GROUP-STEP.log. On
# failure the log's tail is printed under the stage's name. Status and time go to
# DIR/GROUP-STEP.result; the status is returned.
stage() {
  local group=$1 step=$2
  shift 2
  local name="$group $step" log="$stages_dir/$group-$step.log" start status=0 seconds
  start=$(stages_now)
  stages_say "$name: started"
  "$@" </dev/null >"$log" 2>&1 || status=$?
  seconds=$(stages_seconds_since "$start")
  printf '%s %s\n' "$status" "$seconds" >"$stages_dir/$group-$step.result"
  if [ "$status" -eq 0 ]; then
    stages_say "$name: passed ($seconds s)"
  else
    stages_say "$name: FAILED with status $status ($seconds s); the last lines of $log:" \
      "$(tail -n 60 -- "$log" | sed 's/^/  | /')" "$name: FAILED (the whole log: $log)"
  fi
  return "$status"
}

# chain NICENESS COMMAND...: runs a function of stages in the background, its niceness raised
# by NICENESS (which what it starts inherits), so that a chain on the longest path can come
# first.
chain() {
  local niceness=$1
  shift
  {
    if [ "$niceness" -gt 0 ]; then
      renice -n $(($(nice) + niceness)) -p "$BASHPID" >/dev/null
    fi
    "$@"
  } &
  stages_pids+=($!)
}

# stages_end GROUPS STEPS: waits for every chain, prints the time of each stage of each group
# (a table, GROUPS and STEPS being space-separated lists) and fails when a stage failed or a
# chain ended without its stages having run.
stages_end() {
  local groups=$1 steps=$2 pid failed=0 group step result status seconds row
  for pid in "${stages_pids[@]}"; do
    wait "$pid" || failed=1
  done
  stages_pids=()
  set +m
  trap - INT TERM
  printf '\n%-12s' "seconds"
  for step in $steps; do printf '%12s' "$step"; done
  printf '\n'
  for group in $groups; do
    row=$(printf '%-12s' "$group")
    for step in $steps; do
      result="$stages_dir/$group-$step.result"
      if [ -f "$result" ]; then
        read -r status seconds <"$result"
        [ "$status" -eq 0 ] || { seconds="FAILED"; failed=1; }
      else
        seconds="-"
      fi
      row+=$(printf '%12s' "$seconds")
    done
    printf '%s\n' "$row"
  done
  printf '%-12s%12s\n' "wall clock" "$(stages_seconds_since "$stages_t0")"
  return "$failed"
}
