#!/usr/bin/env bash
# Runs one fuzz target over every movie of a corpus folder and its sub-folders (libFuzzer
# executes every seed before it starts mutating), then fuzzes for a bounded time from
# them. The movies are linked, not copied, into the work folder, each under a name made
# of its path in the corpus folder, so that movies of one name in different sub-folders
# ("conformance/*/test.swf") are all seeds.
# Usage: run-fuzz.sh TARGET WORKDIR CORPUSDIR SECONDS
set -euo pipefail
target=$1 work=$2 corpus=$3 seconds=$4
if [ ! -d "$corpus" ]; then echo "corpus folder missing: $corpus"; exit 1; fi
corpus=$(cd "$corpus" && pwd)
rm -rf "$work" && mkdir -p "$work"
while IFS= read -r -d '' movie; do
  relative=${movie#"$corpus"/}
  ln -s "$movie" "$work/${relative//\//_}"
done < <(find "$corpus" -name '*.swf' -type f -print0)
"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 "$work"
