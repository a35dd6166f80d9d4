#!/usr/bin/env bash
# Runs one fuzz target over every corpus file (libFuzzer executes every seed before it
# starts mutating), then fuzzes for a bounded time from them.
# Usage: run-fuzz.sh TARGET WORKDIR CORPUSDIR SECONDS
set -euo pipefail
target=$1 work=$2 corpus=$3 seconds=$4
if [ ! -d "$corpus" ]; then echo "corpus folder missing: $corpus"; exit 1; fi
rm -rf "$work" && mkdir -p "$work"
find "$corpus" -name '*.swf' -exec cp {} "$work"/ \;
"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 "$work"
