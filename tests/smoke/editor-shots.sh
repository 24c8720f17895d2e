#!/usr/bin/env bash
# Opens the plug-in's window in jalv.gtk3 under Xvfb on a private JACK server, plays a drum
# loop through it, drives a few controls with xdotool, checks that turning the UT knob in the
# window lowers the sound, and takes screenshots of the window in Swedish and in English.
# Usage: editor-shots.sh BUNDLE_PARENT_DIR PLUGIN_URI OUT_DIR
# Writes OUT_DIR/spjall-sv.png and OUT_DIR/spjall-en.png (the window at scale 1).
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 BUNDLE_PARENT_DIR PLUGIN_URI OUT_DIR" >&2
  exit 2
fi
bundle_parent=$(realpath "$1")
uri=$2
mkdir -p "$3"
out=$(realpath "$3")

readonly loop=/usr/share/sonic-pi/samples/loop_amen.flac
readonly client=spjall_shots
readonly player=jackplay
readonly width=900 height=680
readonly min_drop_db=6 # the UT knob dragged down must lower the output at least this much

for tool in Xvfb xdotool xwininfo import convert jackd jalv.gtk3 sndfile-jackplay sndfile-resample \
  jack_capture jack_lsp jack_connect jack_disconnect sox timeout realpath; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 2; }
done
[[ -f $loop ]] || { echo "FAIL: $loop is missing (package sonic-pi-samples)" >&2; exit 2; }
[[ -f $bundle_parent/SPJALL.lv2/manifest.ttl ]] ||
  { echo "FAIL: no SPJALL.lv2 bundle in $bundle_parent" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/spjall-shots.XXXXXX")
export HOME="$work/home"
mkdir -p "$HOME/.config/Grovsmedja"
# Start in Swedish whatever the machine's language; the window's own button switches.
cat >"$HOME/.config/Grovsmedja/VALSVERKSTAD.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="sprak" val="sv"/>
</PROPERTIES>
XML
export JACK_DEFAULT_SERVER=spjall_shots_$$
export JACK_NO_START_SERVER=1
export LV2_PATH=$bundle_parent
# No desktop session here: keep GTK from looking for accessibility and settings services.
export NO_AT_BRIDGE=1 GTK_A11Y=none
pids=()
start_limit=150
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

cleanup() {
  local status=$?
  stop_started
  if [[ $status -ne 0 ]]; then
    show_logs
    [[ -f $work/screen.png ]] && cp "$work/screen.png" "$out/last-screen.png" && echo "screen kept in $out/last-screen.png"
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP





# A display number nobody holds.
display=90
while [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]]; do display=$((display + 1)); done
export DISPLAY=:$display
start xvfb Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp
wait_until 15 "Xvfb" xwininfo -root

sndfile-resample -to 48000 -c 1 "$loop" "$work/loop48.flac" >"$work/resample.log" 2>&1 ||
  fail "could not resample $loop"
start jackd jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 256
server_up() { jack_lsp >/dev/null 2>&1; }
wait_until 15 "the JACK server" server_up

start jalv jalv.gtk3 -n "$client" "$uri"
jalv_pid=${pids[-1]}
wait_until 40 "jalv.gtk3 to load the plug-in" port_exists "$client:audio_out_2"

# The plug-in's own window: the only one of exactly its size. xwininfo prints the absolute
# position last on its line.
window_origin() {
  xwininfo -root -tree 2>/dev/null |
    awk -v size="${width}x${height}" '$0 ~ " " size "\\+" { print $NF; exit }'
}
have_window() { [[ -n $(window_origin) ]]; }
wait_until 40 "the plug-in's ${width}x${height} window" have_window
origin=$(window_origin)
ox=$(sed -E 's/^\+(-?[0-9]+)\+(-?[0-9]+)$/\1/' <<<"$origin")
oy=$(sed -E 's/^\+(-?[0-9]+)\+(-?[0-9]+)$/\2/' <<<"$origin")
echo "the window is at $ox,$oy"

# Panel coordinates to the screen.
click() { xdotool mousemove $((ox + $1)) $((oy + $2)) click 1; sleep 0.4; }
drag() { # x y dx dy
  local x=$((ox + $1)) y=$((oy + $2)) i
  xdotool mousemove "$x" "$y" mousedown 1
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((x + $3 * i / 10)) $((y + $4 * i / 10))
    sleep 0.05
  done
  xdotool mouseup 1
  sleep 0.4
}
shot() {
  xdotool mousemove 1270 1010 # no tooltip over the picture
  sleep 1.5 # the tooltip gone, timer ticks and a repaint
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${width}x${height}+${ox}+${oy}" +repage "$1"
}

start player sndfile-jackplay --loop=0 "$work/loop48.flac"
wait_until 15 "sndfile-jackplay" port_exists "$player:out_2"
for ch in 1 2; do
  jack_connect "$player:out_$ch" "$client:audio_in_$ch" || fail "cannot connect $player:out_$ch"
  jack_disconnect "$player:out_$ch" "system:playback_$ch" 2>/dev/null || true
done

rms_db() { sox "$1" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4; exit }'; }
capture() {
  timeout 30 jack_capture --recording-time 2 --disable-console --channels 2 \
    --port "$client:audio_out_1" --port "$client:audio_out_2" "$1" >>"$work/capture.log" 2>&1 ||
    fail "jack_capture failed"
}

sleep 1
capture "$work/before.wav"
before=$(rms_db "$work/before.wav")

# UT (828, 6, 52, 58): drag its slider down to turn the output level down.
drag 854 24 0 160
# A throw box (KLICK) on, and the valve dial a little further open.
click 638 197
drag 450 218 0 -40

capture "$work/after.wav"
after=$(rms_db "$work/after.wav")
echo "output RMS before the UT knob: $before dB, after: $after dB"
awk -v a="$before" -v b="$after" -v d="$min_drop_db" 'BEGIN { exit !(a - b >= d) }' ||
  fail "turning UT down in the window did not lower the sound by $min_drop_db dB"

shot "$out/spjall-sv.png"
# The language button over the logo: (164, 22, 38, 14).
click 183 29
shot "$out/spjall-en.png"
cmp -s "$out/spjall-sv.png" "$out/spjall-en.png" && fail "the language button changed nothing on screen"

# The host may close the window at any moment, also while a file dialog is open: open
# LOAD FOLDER's dialog, then have jalv quit; it must shut down cleanly.
click 80 524
shot "$out/spjall-dialog.png"
kill -INT "$jalv_pid"
for _ in {1..75}; do kill -0 "$jalv_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$jalv_pid" 2>/dev/null && fail "jalv did not quit with the dialog open"
status=0
wait "$jalv_pid" || status=$?
grep -Eiq 'segmentation|abort|assert' "$work/jalv.log" && fail "jalv crashed closing the window"
echo "jalv quit with status $status while the dialog was open"
echo "PASS: the window in jalv.gtk3, UT lowers the sound, screenshots in $out"
