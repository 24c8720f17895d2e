#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DSPJALL_TESTS=ON -DSPJALL_BENCH=ON
ctest --test-dir build --output-on-failure --timeout 300
