#!/usr/bin/env bash
# Median time from starting an engine to its "readyok", over 20 runs of each engine given, the
# engines taking turns (so a change in the machine's load falls on all of them alike).
# Usage: tools/startup-bench.sh [engine...]   (default: build/vorn_x64)
# THREADS=N sends "setoption name Threads value N" before isready (a restart with N threads).
set -euo pipefail
engines=("$@")
[ ${#engines[@]} -gt 0 ] || engines=("$(dirname "$0")/../build/vorn_x64")
runs=${RUNS:-20}
for engine in "${engines[@]}"; do
  [ -x "$engine" ] || { echo "no engine at $engine (run make first)" >&2; exit 1; }
done
input="isready"
[ -z "${THREADS:-}" ] || input=$'setoption name Threads value '"$THREADS"$'\nisready'

declare -A times
for ((i = 0; i < runs; i++)); do
  for engine in "${engines[@]}"; do
    start=$(date +%s%N)
    # The engine answers isready once its start-up is done; the loop stops at the answer.
    while IFS= read -r line; do
      if [ "$line" = readyok ]; then
        end=$(date +%s%N)
        break
      fi
    done < <(echo "$input" | "$engine")
    times[$engine]+="$(( (end - start) / 1000 )) "
  done
done
for engine in "${engines[@]}"; do
  median=$(printf '%s\n' ${times[$engine]} | sort -n | sed -n "$((runs / 2))p")
  printf 'startup to readyok: median %d.%03d ms over %d runs: %s\n' $((median / 1000)) $((median % 1000)) "$runs" "$engine"
done
