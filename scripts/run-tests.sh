#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, with the libFuzzer targets) and runs every test and
# each fuzz target's bounded run; then builds with GCC in release mode and runs the
# GoogleTest suites again, so that a test depending on one compiler or on the sanitizers'
# allocator cannot hide. Each phase prints its time when it ends, and all of them again
# at the end.
#
# The sanitizer build compiles the SDK at -O1 (its checks all stay; its tests and fuzz runs
# go faster) and the code that only tests at -O0, with line tables only for debug
# information: a sanitizer's report still names each frame's file and line, and the
# compiler writes far less; the GCC release build optimises the SDK
# and compiles the tests' own code at -O0, which halves their compile time and changes
# nothing they check. The GCC build leaves the benchmarks and fuzz targets out;
# scripts/run-sample.sh builds the benchmarks. The fuzz runs share about four minutes of
# the machine: each target runs between 15 and 60 seconds after its seeds, so that the
# whole command stays well inside CI's time on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
fuzz_targets=$(find fuzz -maxdepth 1 -name '*Fuzz.cpp' | wc -l)
fuzz_seconds=$(( 240 * jobs / (fuzz_targets > 0 ? fuzz_targets : 1) ))
fuzz_seconds=$(( fuzz_seconds < 15 ? 15 : (fuzz_seconds > 60 ? 60 : fuzz_seconds) ))

times=()
started=$SECONDS
print_times() {
  [ ${#times[@]} -eq 0 ] && return
  echo "== Phase times (on $jobs cores)"
  printf '%s\n' "${times[@]}"
  read_cpu
  printf '   %-32s %s  (processor %s)\n' "total" "$(minutes $((SECONDS - started)))" "$(minutes "$cpu")"
}
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# The processor time the commands run so far have used, in whole seconds (user and
# system): with the wall time it tells what a phase would take on fewer cores.
times_file=$(mktemp)
trap 'print_times; rm -f "$times_file"' EXIT
# Sets `cpu`; `times` must run in this shell, not in a command substitution's.
read_cpu() {
  times > "$times_file"
  cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$times_file")
}

# phase NAME COMMAND...: runs the command and prints the phase's time, also when it fails.
phase() {
  local name=$1 start=$SECONDS status=0 cpu_start
  read_cpu
  cpu_start=$cpu
  shift
  echo "== $name"
  "$@" || status=$?
  local line
  read_cpu
  line=$(printf '   %-32s %s  (processor %s)' "$name" "$(minutes $((SECONDS - start)))" \
    "$(minutes $((cpu - cpu_start)))")
  [ $status -eq 0 ] || line="$line  (failed)"
  times+=("$line")
  echo "== $name: $(minutes $((SECONDS - start)))"
  return $status
}

phase "install packages" scripts/install-deps.sh test

phase "clang sanitizers: configure" env CC=clang CXX=clang++ cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only -O1" -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" \
  -DVARARERAZ_TEST_OPTIMIZE=-O0 -DVARARERAZ_SANITIZE=ON -DVARARERAZ_FUZZ=ON -DVARARERAZ_BENCH=OFF \
  -DVARARERAZ_FUZZ_SECONDS="$fuzz_seconds"
phase "clang sanitizers: build" cmake --build build/test
phase "clang sanitizers: tests" ctest --test-dir build/test --output-on-failure --no-tests=error -j "$jobs" -LE fuzz
phase "clang sanitizers: fuzz runs" ctest --test-dir build/test --output-on-failure --no-tests=error -j "$jobs" -L fuzz

phase "gcc release: configure" env CC=gcc CXX=g++ cmake -S . -B build/gcc-release -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DVARARERAZ_TEST_OPTIMIZE=-O0 -DVARARERAZ_SANITIZE=OFF -DVARARERAZ_FUZZ=OFF \
  -DVARARERAZ_BENCH=OFF
phase "gcc release: build" cmake --build build/gcc-release
phase "gcc release: tests" ctest --test-dir build/gcc-release --output-on-failure --no-tests=error -j "$jobs"
