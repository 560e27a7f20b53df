#!/usr/bin/env bash
# The processor time an idle engine takes: after isready, the cores it used over SECONDS
# seconds (from /proc/PID/stat), at each thread count given.
# Usage: tools/idle-cpu.sh ENGINE [THREADS...]   (default threads: 4 15; SECONDS=4)
set -euo pipefail
engine=$1
shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(4 15)
seconds=${SECONDS_IDLE:-4}
ticks=$(getconf CLK_TCK)
for threads in "${counts[@]}"; do
  coproc ENGINE { exec "$engine"; }
  echo "setoption name Threads value $threads" >&"${ENGINE[1]}"
  echo "isready" >&"${ENGINE[1]}"
  while IFS= read -r line <&"${ENGINE[0]}"; do [ "$line" = readyok ] && break; done
  pid=$ENGINE_PID
  sleep 0.5
  before=$(awk '{print $14 + $15}' /proc/$pid/stat)
  sleep "$seconds"
  after=$(awk '{print $14 + $15}' /proc/$pid/stat)
  echo "quit" >&"${ENGINE[1]}"
  wait "$pid" || true
  awk -v t="$threads" -v d=$((after - before)) -v hz="$ticks" -v s="$seconds" \
    'BEGIN { printf "Threads %d: %.3f of a core idle over %d s\n", t, d / hz / s, s }'
done
