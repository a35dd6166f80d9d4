#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, with the libFuzzer targets) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
CC=clang CXX=clang++ cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVARARERAZ_SANITIZE=ON -DVARARERAZ_FUZZ=ON -DVARARERAZ_BENCH=OFF
cmake --build build/test
cd build/test
ctest --output-on-failure -j "$(nproc)"
