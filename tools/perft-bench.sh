#!/bin/bash
# Perft benchmark: runs the deepest count of every line of an EPD file with vorn-perft and
# prints nodes, seconds and nodes per second per position and in total. When a reference
# engine is installed at /usr/games/stockfish (Debian package "stockfish"), the same counts
# run through its "go perft" side by side, and the ratio of the total times is printed.
#
# usage: tools/perft-bench.sh [BUILD_DIR] [EPD_FILE]
#   BUILD_DIR defaults to build/ of the repository, EPD_FILE to ../shared/perft/perft-deep.epd.
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
epd=${2:-$repo/../shared/perft/perft-deep.epd}
perft=$build/vorn-perft
reference=/usr/games/stockfish

if [ ! -x "$perft" ]; then
  echo "no $perft: build it first (cmake --build $build --target vorn-perft)" >&2
  exit 1
fi
if [ ! -f "$epd" ]; then
  echo "no $epd" >&2
  exit 1
fi
haveReference=0
[ -x "$reference" ] && haveReference=1

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.0f", n / s; else print 0 }'; }

totalNodes=0
totalTime=0
totalReference=0
failures=0
if [ $haveReference = 1 ]; then
  printf '%-4s %6s %12s %9s %12s %9s %7s\n' line depth nodes seconds nodes/s ref-secs ratio
else
  printf '%-4s %6s %12s %9s %12s\n' line depth nodes seconds nodes/s
fi
number=0
while IFS= read -r row; do
  [ -z "$row" ] && continue
  number=$((number + 1))
  fen=${row%% ;*}
  last=${row##*;}
  last=${last# }
  depth=${last%% *}
  depth=${depth#D}
  want=${last#* }
  want=${want%% *}

  start=$(now)
  got=$("$perft" "$depth" "$fen" 2>/dev/null | tail -n 1)
  finish=$(now)
  seconds=$(elapsed "$start" "$finish")
  if [ "$got" != "$want" ]; then
    echo "line $number: expected $want nodes, got $got" >&2
    failures=$((failures + 1))
  fi
  totalNodes=$((totalNodes + ${got:-0}))
  totalTime=$(awk -v a="$totalTime" -v b="$seconds" 'BEGIN { printf "%.3f", a + b }')

  if [ $haveReference = 1 ]; then
    start=$(now)
    refNodes=$(printf 'position fen %s\ngo perft %s\nquit\n' "$fen" "$depth" | "$reference" 2>/dev/null |
      awk '/^Nodes searched/ { print $3 }')
    finish=$(now)
    refSeconds=$(elapsed "$start" "$finish")
    [ "$refNodes" != "$want" ] && echo "line $number: reference counted $refNodes" >&2
    totalReference=$(awk -v a="$totalReference" -v b="$refSeconds" 'BEGIN { printf "%.3f", a + b }')
    printf '%-4s %6s %12s %9s %12s %9s %7s\n' "$number" "$depth" "$got" "$seconds" \
      "$(rate "$got" "$seconds")" "$refSeconds" \
      "$(awk -v a="$seconds" -v b="$refSeconds" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
  else
    printf '%-4s %6s %12s %9s %12s\n' "$number" "$depth" "$got" "$seconds" "$(rate "$got" "$seconds")"
  fi
done < "$epd"

echo
echo "total: $totalNodes nodes, $totalTime s, $(rate "$totalNodes" "$totalTime") nodes/s"
if [ $haveReference = 1 ]; then
  echo "reference total: $totalReference s; time ratio $(awk -v a="$totalTime" -v b="$totalReference" \
    'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }') (vorn / reference)"
  # Each run above includes the start-up of its process; measure one of each and take it away.
  start=$(now)
  "$perft" 1 >/dev/null 2>&1
  ownStart=$(elapsed "$start" "$(now)")
  start=$(now)
  printf 'position startpos\ngo perft 1\nquit\n' | "$reference" >/dev/null 2>&1
  refStart=$(elapsed "$start" "$(now)")
  awk -v a="$totalTime" -v b="$totalReference" -v n="$number" -v sa="$ownStart" -v sb="$refStart" \
    'BEGIN { a -= n * sa; b -= n * sb;
             printf "without start-up (%.3f s and %.3f s a run): %.3f s against %.3f s, ratio %.2f\n",
                    sa, sb, a, b, (b > 0 ? a / b : 0) }'
else
  echo "no reference engine at $reference (apt-get install stockfish) : no ratio"
fi
[ $failures = 0 ]
