#!/usr/bin/env bash
# Installs what is missing, builds the optimised converter and converts the sample movie
# the project ships (samples/sample.swf, written by the project's own SWF writer; see
# tests/tool/SampleMovieTest.cpp), then shows what was written.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARARERAZ_TESTS=OFF
cmake --build build/release
out=build/sample
rm -rf "$out"
mkdir -p "$out"
cp samples/sample.swf "$out/sample.swf"
build/release/varareraz "$out/sample.swf" -d "$out/export" -list
ls -l "$out/export"
