#!/bin/sh
# Runs the fuzz targets one after the other, each for the given number of seconds, on the seed
# corpora of tests/fuzz. What they learn goes to a working corpus in the build folder, findings
# to its artifacts/ folder; the status is not zero when a target found a fault.
#
# usage: tools/run-fuzz.sh BUILD_DIR SECONDS [TARGET...]   (targets: uci fen; default both)
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=${*:-uci fen}
status=0
for name in $targets; do
  case $name in
    uci) max_len=16384 ;;
    *) max_len=4096 ;;
  esac
  work="$build/fuzz-work/$name"
  mkdir -p "$work/corpus" "$build/artifacts"
  echo "fuzzing $name for $seconds s"
  # The engine writes its benchmark files into the working folder.
  (cd "$work" && "$build/tests/fuzz/vorn-fuzz-$name" -max_total_time="$seconds" -timeout=60 \
    -rss_limit_mb=4096 -max_len=$max_len -dict="$repo/tests/fuzz/$name.dict" \
    -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 \
    corpus "$repo/tests/fuzz/corpus-$name") || status=1
done
exit $status
