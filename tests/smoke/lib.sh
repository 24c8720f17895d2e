# Shared by the real-host scripts: sourced after they set `work` (a scratch folder) and
# `pids` (an empty array).

# Stops the clients started with `start`, last first. timeout(1) leads its own process group,
# so signalling the group reaches the program under it too.
stop_started() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in {1..25}; do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # A killed server leaves its semaphores behind; the name is ours alone.
  rm -f /dev/shm/jack_sem.*_"${JACK_DEFAULT_SERVER}"_*
}

# The last lines of every log, for a failed run.
show_logs() {
  local log
  for log in "$work"/*.log; do
    [[ -f $log ]] || continue
    echo "--- $(basename "$log") (last lines)"
    tr '\r' '\n' <"$log" | tail -n 15
  done
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Starts "$@" in the background under a hard time limit, logging to $work/$1.log.
start() {
  local name=$1
  shift
  timeout "${start_limit:-100}" "$@" </dev/null >"$work/$name.log" 2>&1 3>&- &
  pids+=($!)
}

# wait_until SECONDS DESCRIPTION COMMAND...: polls, so a slow machine only takes longer.
wait_until() {
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@" >/dev/null; do
    ((SECONDS < deadline)) || fail "gave up waiting for $what"
    sleep 0.2
  done
}

port_exists() {
  jack_lsp 2>/dev/null | grep -Fx -- "$1" >/dev/null
}
