#!/usr/bin/env bash
# The state fuzzer and the lifecycle leak check: a Clang build with AddressSanitizer in build-fuzz/.
#   scripts/fuzz.sh build             configure and build it
#   scripts/fuzz.sh run SECONDS       replay the kept cases, then fuzz from the seeds
# A crash leaves its input in build-fuzz/crashes/: keep it in tests/fuzz/regressions/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build-fuzz"
case "${1:-}" in
  build)
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DSPJALL_FUZZ=ON -DSPJALL_TESTS=OFF -DSPJALL_BENCH=OFF -DSPJALL_TOOLS=OFF \
      "-DSPJALL_SANITIZE=address;fuzzer-no-link"
    cmake --build "$dir" --target spjall_state_fuzz spjall_lifecycle_check
    ;;
  run)
    seconds="${2:-30}"
    fuzzer="${SPJALL_FUZZER:-$dir/tests/fuzz/spjall_state_fuzz}"
    [[ -x $fuzzer ]] || { echo "no fuzzer at $fuzzer: run scripts/fuzz.sh build" >&2; exit 1; }
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/corpus" "$work/home" "$dir/crashes"
    export HOME="$work/home"
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    cd "$work"
    shopt -s nullglob
    kept=("$root"/tests/fuzz/regressions/*)
    if (( ${#kept[@]} )); then
      "$fuzzer" -runs=1 "${kept[@]}"
    fi
    "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=65536 \
      -artifact_prefix="$dir/crashes/" "$work/corpus" "$root/tests/fuzz/seeds"
    ;;
  *)
    echo "usage: $0 build | run SECONDS" >&2
    exit 2
    ;;
esac
