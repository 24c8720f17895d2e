#!/usr/bin/env bash
# Cost per frame of SPJALL with every section busy, against Calf Reverb, x42's look-ahead
# limiter (dpl, stereo) and a plain stereo copy, all measured in the same run.
#
# Builds nothing: expects the Release build in build/ (plug-in, host tool, engine benchmark).
# The demo loop is resampled to 48 kHz once; then each round renders it through the three
# plug-ins in turn with the project's own host tool (block 512), so the three share whatever
# else the machine is doing. Reported: the median and the lowest ns/frame over the rounds.
#
#   scripts/speed.sh [rounds] [passes of the loop per render]     (defaults 5 and 16)
# SPEED_BUILD (default build) names another build folder, SPEED_BENCH another benchmark
# binary, to measure an older build the same way.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-5}
passes=${2:-16}
dir=${SPEED_BUILD:-build}
host=$dir/tools/spjall-host
bench=${SPEED_BENCH:-$dir/bench/spjall_engine_bench}
bundle=$dir/SPJALL_artefacts/Release/LV2
loop=/usr/share/sonic-pi/samples/loop_amen.flac

spjall_uri=https://grovsmedja.audio/lv2/spjall
calf_uri=http://calf.sourceforge.net/plugins/Reverb
dpl_uri='http://gareus.org/oss/lv2/dpl#stereo'

for f in "$host" "$bench" "$bundle/SPJALL.lv2/manifest.ttl" "$loop"; do
  [ -e "$f" ] || { echo "speed.sh: missing $f (run scripts/build.sh, scripts/setup.sh)" >&2; exit 1; }
done
command -v sndfile-resample >/dev/null || { echo "speed.sh: sndfile-resample missing (sndfile-tools)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# SPJALL maps its link ring under the configuration folder: keep it out of the real home.
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config"
mkdir -p "$HOME"
export LV2_PATH="$(cd "$bundle" && pwd):/usr/lib/lv2"

# libsndfile keeps the input's format (FLAC), whatever the name says.
sndfile-resample -to 48000 "$loop" "$tmp/loop48.flac" >/dev/null

# Valve wide open; throws of the loop's KLICK and TICK hits, a loud room, ghost notes and
# weak-hit removals, automatic freezes and the full ring send. Breathing, tape and echo
# feedback are on at their defaults. bench/BusyEngine.h holds the same settings.
spjall_sets=(--set spjall=1 --set kast=0.9 --set kast_klick=1 --set kast_tick=1 --set rum=0.8
             --set stoka=0.9 --set isbildning=1 --set slinga=1)

render() { # uri, extra arguments...
  local uri=$1
  shift
  "$host" --uri "$uri" --in "$tmp/loop48.flac" --beats 4 --repeat "$passes" --block 512 \
    --out "$tmp/out.wav" "$@" | awk '/^cpu_ns_per_frame:/ { print $2 }'
}

: >"$tmp/spjall"; : >"$tmp/calf"; : >"$tmp/dpl"
for ((r = 1; r <= rounds; r++)); do
  render "$spjall_uri" "${spjall_sets[@]}" >>"$tmp/spjall"
  render "$calf_uri" >>"$tmp/calf"
  render "$dpl_uri" >>"$tmp/dpl"
  printf 'round %d: SPJALL %s  Calf Reverb %s  dpl %s ns/frame\n' "$r" \
    "$(tail -1 "$tmp/spjall")" "$(tail -1 "$tmp/calf")" "$(tail -1 "$tmp/dpl")"
done

# The plain stereo copy: the engine benchmark's memcpy of the same 512-frame blocks, with the
# engine alone under the same settings beside it (median of 5 repetitions each).
"$bench" --benchmark_filter='BM_PlainStereoCopy|BM_EngineEverySectionBusy' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_out="$tmp/bench.json" --benchmark_out_format=json \
  >/dev/null 2>&1
bench_median() { # name -> real ns per frame
  awk -v want="\"$1_median\"" '
    $1 == "\"name\":" { name = $2; sub(/,$/, "", name) }
    $1 == "\"real_time\":" && name == want { v = $2; sub(/,$/, "", v); printf "%.3f\n", v / 512 }
  ' "$tmp/bench.json"
}
copy=$(bench_median BM_PlainStereoCopy)
engine=$(bench_median BM_EngineEverySectionBusy)

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
lowest() { sort -g "$1" | head -1; }
s=$(median "$tmp/spjall"); c=$(median "$tmp/calf"); d=$(median "$tmp/dpl")

echo
echo "48 kHz, block 512, $passes passes of the demo loop per render, $rounds rounds (median, lowest)"
printf '  %-34s %9.1f %9.1f ns/frame\n' "SPJALL (every section busy)" "$s" "$(lowest "$tmp/spjall")"
printf '  %-34s %9.1f %9.1f ns/frame\n' "Calf Reverb" "$c" "$(lowest "$tmp/calf")"
printf '  %-34s %9.1f %9.1f ns/frame\n' "x42 dpl#stereo" "$d" "$(lowest "$tmp/dpl")"
printf '  %-34s %9.3f           ns/frame\n' "plain stereo copy (benchmark)" "$copy"
printf '  %-34s %9.1f           ns/frame\n' "SPJALL engine alone (benchmark)" "$engine"
echo
awk -v s="$s" -v c="$c" -v d="$d" -v p="$copy" -v e="$engine" 'BEGIN {
  printf "  SPJALL / Calf Reverb      %8.2f\n", s / c
  printf "  SPJALL / dpl#stereo       %8.2f\n", s / d
  printf "  SPJALL / plain copy       %8.0f\n", s / p
  printf "  engine alone / plain copy %8.0f\n", e / p
  printf "  goal (SPJALL <= Calf Reverb): %s\n", (s <= c) ? "holds" : "not met"
}'
