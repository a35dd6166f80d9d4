#!/usr/bin/env bash
# Installs what is missing, builds the optimised converter and converts the sample movie
# that the project generates with its own SWF writer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARARERAZ_TESTS=OFF
cmake --build build/release
out=build/sample
mkdir -p "$out"
if [ -x build/release/make_sample_movie ]; then
  build/release/make_sample_movie "$out/sample.swf"
fi
if [ -x build/release/varareraz ] && [ -f "$out/sample.swf" ]; then
  build/release/varareraz "$out/sample.swf" -d "$out/export"
  ls -l "$out/export"
else
  # The converter is not built yet: show what exists.
  for b in build/release/bench/*Bench; do
    [ -x "$b" ] && "$b"
  done
fi
