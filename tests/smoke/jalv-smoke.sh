#!/usr/bin/env bash
# Runs the plug-in in jalv on a private JACK server (dummy driver), plays a drum
# loop through it, records what goes in and what comes out, and checks level,
# ceiling and latency. jalv starts from a saved state with the valve closed (made with the
# project's host tool), so the output is the input delayed and the lag can be measured;
# that also shows jalv restoring the plug-in's state.
# Usage: jalv-smoke.sh BUNDLE_PARENT_DIR PLUGIN_URI CAPTURE_CHECK_BINARY HOST_TOOL
set -euo pipefail

if [[ $# -ne 4 ]]; then
  echo "usage: $0 BUNDLE_PARENT_DIR PLUGIN_URI CAPTURE_CHECK_BINARY HOST_TOOL" >&2
  exit 2
fi
bundle_parent=$(realpath "$1")
uri=$2
capture_check=$3
host_tool=$4

readonly expected_latency=2464 # frames at 48 kHz
readonly ceiling=0.9661        # the limiter's -0.3 dBFS
readonly floor_db=-60
# The plug-in's filters spread its impulse response over a few frames around the delay.
readonly lag_tolerance=16
readonly capture_seconds=4
readonly loop=/usr/share/sonic-pi/samples/loop_amen.flac
readonly client=spjall_smoke
readonly player=jackplay # sndfile-jackplay's client name

for tool in jackd jalv sndfile-jackplay sndfile-resample jack_capture jack_lsp jack_connect \
  jack_disconnect timeout realpath; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 2; }
done
[[ -f $loop ]] || { echo "FAIL: $loop is missing (package sonic-pi-samples)" >&2; exit 2; }
[[ -x $capture_check ]] || { echo "FAIL: $capture_check is not executable" >&2; exit 2; }
[[ -f $bundle_parent/SPJALL.lv2/manifest.ttl ]] ||
  { echo "FAIL: no SPJALL.lv2 bundle in $bundle_parent" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/spjall-smoke.XXXXXX")
# The plug-in opens its link ring below HOME: keep the real one out of it.
export HOME="$work/home"
mkdir -p "$HOME"
# A private server name so nothing else on the machine can be reached or disturbed.
export JACK_DEFAULT_SERVER=spjall_smoke_$$
# Clients must never autostart a server with the user's settings.
export JACK_NO_START_SERVER=1
export LV2_PATH=$bundle_parent
pids=()
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

cleanup() {
  local status=$? dir
  exec 3>&- # end of file tells jalv to quit
  stop_started # clients first, the server last
  # jalv leaves its /tmp/jalv-XXXXXX folder behind when it fails: remove new empty ones.
  if [[ -v jalv_dirs_before ]]; then
    for dir in /tmp/jalv-*; do
      [[ -d $dir ]] || continue
      grep -qxF -- "$dir" <<<"$jalv_dirs_before" || rmdir -- "$dir" 2>/dev/null || true
    done
  fi
  if [[ $status -ne 0 ]]; then
    show_logs
    if [[ -n ${SPJALL_SMOKE_KEEP:-} && -f $work/capture.wav ]]; then
      cp "$work/capture.wav" "$SPJALL_SMOKE_KEEP" && echo "recording kept in $SPJALL_SMOKE_KEEP"
    fi
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP





# jalv adds the plug-in's latency to its output ports' playback range; with the
# outputs still unconnected nothing downstream adds to it.
playback_latency() {
  jack_lsp -l "$1" 2>/dev/null |
    awk -v port="$1" '$0 == port { on = 1; next } /^[^\t]/ { on = 0 }
                      on && /playback latency/ { print $6, $7 }'
}

latency_reported() {
  local range
  range=$(playback_latency "$client:audio_out_1")
  [[ -n $range && $range != "0 0" ]]
}

sndfile-resample -to 48000 -c 1 "$loop" "$work/loop48.flac" >"$work/resample.log" 2>&1 ||
  fail "could not resample $loop"

start jackd jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 256
server_up() { jack_lsp >/dev/null 2>&1; }
wait_until 15 "the JACK server" server_up

LV2_PATH="$bundle_parent" "$host_tool" --uri "$uri" --seconds 0.1 --set spjall=0 \
  --out "$work/state-render.wav" --save-state "$work/closed.ttl" >"$work/state.log" 2>&1 ||
  fail "could not save a state with the valve closed"

# jalv reads commands from stdin and quits at end of file: feed it a pipe held open by fd 3
# (read-write, so opening it does not wait for the other end).
mkfifo "$work/jalv.stdin"
jalv_dirs_before=$(compgen -G "/tmp/jalv-*" || true)
exec 3<>"$work/jalv.stdin"
timeout 100 jalv -x -n "$client" -l "$work/closed.ttl" "$uri" <"$work/jalv.stdin" >"$work/jalv.log" 2>&1 3>&- &
jalv_pid=$!
pids+=("$jalv_pid")
jalv_ports() {
  kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited while loading $uri from $bundle_parent"
  port_exists "$client:audio_out_2"
}
wait_until 30 "jalv to load the plug-in" jalv_ports
for port in audio_in_1 audio_in_2 audio_out_1 audio_out_2; do
  port_exists "$client:$port" || fail "jalv has no port $client:$port"
done

wait_until 15 "a latency on $client:audio_out_1" latency_reported
for port in audio_out_1 audio_out_2; do
  range=$(playback_latency "$client:$port")
  echo "reported latency of $client:$port: [ $range ] frames"
  [[ $range == "$expected_latency $expected_latency" ]] ||
    fail "$client:$port reports latency [ $range ], expected $expected_latency"
done

start player sndfile-jackplay --loop=0 "$work/loop48.flac"
wait_until 15 "sndfile-jackplay" port_exists "$player:out_2"
for ch in 1 2; do
  jack_connect "$player:out_$ch" "$client:audio_in_$ch" || fail "cannot connect $player:out_$ch"
  # Its automatic connection to the speakers is not part of the test.
  jack_disconnect "$player:out_$ch" "system:playback_$ch" 2>/dev/null || true
done

# One recorder for both sides keeps the input and output sample-aligned.
timeout 60 jack_capture --recording-time "$capture_seconds" \
  --disable-console --channels 4 --port "$player:out_1" --port "$player:out_2" \
  --port "$client:audio_out_1" --port "$client:audio_out_2" \
  "$work/capture.wav" >"$work/capture.log" 2>&1 || fail "jack_capture failed"

"$capture_check" "$work/capture.wav" 2 "$expected_latency" "$lag_tolerance" "$ceiling" "$floor_db" ||
  fail "the captured signal failed the checks above"
echo "PASS: level, ceiling and latency of $uri in jalv"
