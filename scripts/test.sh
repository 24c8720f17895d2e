#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/fuzz.sh build
bash scripts/build.sh -DSPJALL_TESTS=ON -DSPJALL_BENCH=ON \
  -DSPJALL_FUZZ_BINARY="$PWD/build-fuzz/tests/fuzz/spjall_state_fuzz" \
  -DSPJALL_LIFECYCLE_BINARY="$PWD/build-fuzz/tests/fuzz/spjall_lifecycle_check"
ctest --test-dir build --output-on-failure --timeout 300
