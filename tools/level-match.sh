#!/bin/sh
# Measures Vorn's strength levels: Vorn at UCI_Elo X against Debian's stockfish at
# UCI_LimitStrength true and the same UCI_Elo, one thread each, for every X given.
#
#   tools/level-match.sh [ELO...]        (default 1400 1800 2200 2600)
#
# Environment: ENGINE (build/vorn_x64), GAMES (100), TC (10+0.1), CONCURRENCY (3), CORES (a
# taskset list, none by default), MATCH (../shared/tools/match/match), OPENINGS
# (../shared/books/openings.epd), PEER (/usr/games/stockfish), OUT (the folder for the PGN and
# the summaries, level-match/). Each match ends with its score line; with --fail-on-forfeit a
# loss on time or an illegal move fails the run.
set -eu
ENGINE=${ENGINE:-build/vorn_x64}
GAMES=${GAMES:-100}
TC=${TC:-10+0.1}
CONCURRENCY=${CONCURRENCY:-3}
MATCH=${MATCH:-../shared/tools/match/match}
OPENINGS=${OPENINGS:-../shared/books/openings.epd}
PEER=${PEER:-/usr/games/stockfish}
OUT=${OUT:-level-match}
[ $# -gt 0 ] || set -- 1400 1800 2200 2600
mkdir -p "$OUT"
for elo in "$@"; do
  set -- "$MATCH" --engine "cmd=$ENGINE" name=Vorn$elo option.Threads=1 option.Hash=16 \
    option.UCI_LimitStrength=true "option.UCI_Elo=$elo" \
    --engine "cmd=$PEER" name=Peer$elo option.Threads=1 option.Hash=16 \
    option.UCI_LimitStrength=true "option.UCI_Elo=$elo" \
    --tc "$TC" --games "$GAMES" --concurrency "$CONCURRENCY" --openings "$OPENINGS" --shuffle --seed "$elo" \
    --fail-on-forfeit --pgn "$OUT/elo$elo.pgn"
  if [ -n "${CORES:-}" ]; then set -- taskset -c "$CORES" "$@"; fi
  status=0
  "$@" > "$OUT/elo$elo.txt" 2>&1 || status=$?
  grep ' score ' "$OUT/elo$elo.txt" | tail -1
  [ "$status" -eq 0 ] || { echo "match at $elo failed (status $status), see $OUT/elo$elo.txt"; exit 1; }
done
