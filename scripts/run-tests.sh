#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, with the libFuzzer targets) and runs every test;
# then builds with GCC in release mode and runs the GoogleTest suites again, so that a
# test depending on one compiler or on the sanitizers' allocator cannot hide.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs="$(nproc)"

CC=clang CXX=clang++ cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVARARERAZ_SANITIZE=ON -DVARARERAZ_FUZZ=ON -DVARARERAZ_BENCH=OFF
cmake --build build/test
(cd build/test && ctest --output-on-failure -j "$jobs")

CC=gcc CXX=g++ cmake -S . -B build/gcc-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVARARERAZ_SANITIZE=OFF -DVARARERAZ_FUZZ=OFF -DVARARERAZ_BENCH=OFF
cmake --build build/gcc-release
(cd build/gcc-release && ctest --output-on-failure -j "$jobs")
