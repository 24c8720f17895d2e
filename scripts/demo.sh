#!/usr/bin/env bash
# Installs what is needed, builds, installs SPJALL.lv2 into ~/.lv2 and renders the demo
# loop through the installed bundle with the project's host tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DSPJALL_TESTS=OFF -DSPJALL_BENCH=OFF

mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/SPJALL.lv2"
cp -r build/SPJALL_artefacts/Release/LV2/SPJALL.lv2 "$HOME/.lv2/"
echo "installed: $HOME/.lv2/SPJALL.lv2"

mkdir -p out
LV2_PATH="$HOME/.lv2" build/tools/spjall-host --demo --out out/demo.wav
echo "rendered: out/demo.wav"
