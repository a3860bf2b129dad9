# Runs the stages of a test run side by side: chains of stages in the background, each stage's
# output in a log of its own, a line when a stage starts and ends, the tail of its log when it
# fails, and a table of the stages' times at the end. The stages share one budget of jobs, so
# the chains together never run more jobs than it holds. Sourced by scripts/test-all.sh, not run.
# shellcheck shell=bash

stages_dir=""   # the folder of the logs and the results
stages_t0=0     # microseconds since the epoch at stages_begin
stages_pids=()  # the chains running in the background
stages_jobs=0   # the budget: how many jobs the stages may run at once, together
stage_jobs=1    # the jobs the running stage holds, for its command to pass on
stages_priority=0  # the niceness of the chain that runs the stage: the lower, the sooner served
stages_chain=""    # the chain that runs the stage, by the process ID of its shell

# Microseconds since the epoch. EPOCHREALTIME's separator is the locale's decimal point (a
# comma in many), so every non-digit goes; the fraction always has six digits.
stages_now() {
  local now=$EPOCHREALTIME
  printf '%s\n' "${now//[!0-9]/}"
}

# The budget is a count of free jobs in a file, changed under its lock. A stage takes what is
# free up to its share, at least one (waiting for it), and gives it back when it ends; a stage
# that runs several jobs takes up to twice its share when no other stage waits.
# Waiting stages are served in turn: by their chain's niceness, then by arrival, so that the
# chain on the longest path gets the jobs its last stage gave back.
stages_budget_file() { printf '%s\n' "$stages_dir/.budget"; }

# stages_take SHARE MOST: prints how many jobs were taken, 1 to SHARE, or to MOST when no other
# stage waits.
stages_take() {
  local share=$1 most=$2 free taken ticket waiting first
  ticket=$(printf '%03d-%s-%s' "$stages_priority" "$(stages_now)" "$BASHPID")
  : >"$stages_dir/.queue/$ticket"
  while :; do
    taken=$(
      {
        flock 7
        # shellcheck disable=SC2012 # the names are the tickets above, in the C order
        waiting=$(LC_ALL=C ls -- "$stages_dir/.queue")
        first=${waiting%%$'\n'*}
        read -r free <"$(stages_budget_file)"
        if [ "$first" = "$ticket" ] && [ "$free" -gt 0 ] && ! stages_in_grace; then
          [ "$waiting" = "$ticket" ] || most=$share
          taken=$((free < most ? free : most))
          printf '%s\n' $((free - taken)) >"$(stages_budget_file)"
          rm -f -- "$stages_dir/.queue/$ticket"
          printf '%s\n' "$taken"
        fi
      } 7>>"$(stages_budget_file).lock"
    )
    [ -z "$taken" ] || break
    sleep 0.1
  done
  printf '%s\n' "$taken"
}

# stages_give JOBS: puts the jobs back. For half a second only stages of the giver's
# niceness or less may take them: its chain's next stage is on its way to the queue.
stages_give() {
  local free
  {
    flock 7
    read -r free <"$(stages_budget_file)"
    printf '%s\n' $((free + $1)) >"$(stages_budget_file)"
    printf '%s %s\n' "$stages_priority" $(($(stages_now) + 500000)) >"$stages_dir/.grace"
  } 7>>"$(stages_budget_file).lock"
}

# True when the jobs given back last are still kept for stages more urgent than this one's.
stages_in_grace() {
  local priority until
  read -r priority until <"$stages_dir/.grace" || return 1
  [ "$stages_priority" -gt "$priority" ] && [ "$(stages_now)" -lt "$until" ]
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

# stages_begin DIR JOBS: logs and results go to DIR, emptied of an earlier run's; the budget
# holds JOBS; the clock starts. Job control gives each chain a process group of its own, so
# that an interrupted run stops each whole, its builds and tests with it.
stages_begin() {
  stages_dir=$1
  mkdir -p -- "$stages_dir"
  rm -f -- "$stages_dir"/*.log "$stages_dir"/*.result "$stages_dir/summary.txt"
  stages_jobs=$2
  printf '%s\n' "$stages_jobs" >"$(stages_budget_file)"
  rm -rf -- "$stages_dir/.queue" "$stages_dir/.chains" "$stages_dir/.sharing"
  mkdir -- "$stages_dir/.queue" "$stages_dir/.chains" "$stages_dir/.sharing"
  printf '0 0\n' >"$stages_dir/.grace"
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

# stage [-j SHARE] GROUP STEP COMMAND...: runs the command with its output in
# DIR/GROUP-STEP.log, holding up to SHARE jobs of the budget, or twice that when no other
# stage waited (1 without -j; the command reads the number in $stage_jobs). On failure
# the log's tail is printed under the stage's name. Status and time go to
# DIR/GROUP-STEP.result; the status is returned.
stage() {
  local share=1 most=1
  if [ "$1" = "-j" ]; then
    share=$2 most=$2
    # Alone in the queue a stage may take twice its share, so that the jobs of chains that
    # ended are used; but only once every chain has come to a stage that holds its share, or
    # the chain whose configure ends first takes what the others' shares are for.
    : >"$stages_dir/.sharing/$stages_chain"
    if [ "$(stages_count "$stages_dir/.sharing")" -ge "$(stages_count "$stages_dir/.chains")" ]; then
      most=$((2 * share < stages_jobs ? 2 * share : stages_jobs))
    fi
    shift 2
  fi
  local group=$1 step=$2
  shift 2
  local name="$group $step" log="$stages_dir/$group-$step.log" start status=0 seconds
  stage_jobs=$(stages_take "$share" "$most")
  start=$(stages_now)
  stages_say "$name: started ($stage_jobs of the jobs)"
  "$@" </dev/null >"$log" 2>&1 || status=$?
  stages_give "$stage_jobs"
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
    stages_priority=$niceness
    stages_chain=$BASHPID
    if [ "$niceness" -gt 0 ]; then
      renice -n $(($(nice) + niceness)) -p "$BASHPID" >/dev/null
    fi
    "$@"
  } &
  stages_pids+=($!)
  : >"$stages_dir/.chains/$!"
}

# The number of entries in a folder.
stages_count() {
  local entries=("$1"/*)
  [ -e "${entries[0]}" ] || { echo 0; return; }
  echo "${#entries[@]}"
}

# stages_end GROUPS STEPS: waits for every chain, prints the time of each stage of each group
# (a table, GROUPS and STEPS being space-separated lists, kept in DIR/summary.txt with the
# run's date and budget) and fails when a stage failed or a chain ended without its stages
# having run.
stages_end() {
  local groups=$1 steps=$2 pid failed=0
  for pid in "${stages_pids[@]}"; do
    wait "$pid" || failed=1
  done
  stages_pids=()
  set +m
  trap - INT TERM
  stages_table "$groups" "$steps" >"$stages_dir/summary.txt" || failed=1
  cat -- "$stages_dir/summary.txt"
  return "$failed"
}

stages_table() {
  local groups=$1 steps=$2 failed=0 group step result status seconds row
  printf 'Run of %s, %s jobs in all\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" "$stages_jobs"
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
