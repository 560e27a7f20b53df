#!/usr/bin/env bash
# Median time from starting the engine to its "readyok", over 20 runs.
# Usage: tools/startup-bench.sh [engine]   (default: build/vorn_x64)
set -euo pipefail
engine="${1:-$(dirname "$0")/../build/vorn_x64}"
runs=20
[ -x "$engine" ] || { echo "no engine at $engine (run make first)" >&2; exit 1; }

times=()
for ((i = 0; i < runs; i++)); do
  start=$(date +%s%N)
  # The engine answers isready once its start-up is done; the loop stops at the answer.
  while IFS= read -r line; do
    if [ "$line" = readyok ]; then
      end=$(date +%s%N)
      break
    fi
  done < <(echo isready | "$engine")
  times+=($(( (end - start) / 1000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2))p")
printf 'startup to readyok: median %d.%03d ms over %d runs\n' $((median / 1000)) $((median % 1000)) "$runs"
