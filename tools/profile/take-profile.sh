#!/bin/sh
# take-profile.sh ENGINE DIR LLVM_PROFDATA: runs the instrumented engine's bench and merges its
# counts into DIR/vorn.profdata. Where the engine cannot run (a build machine without shared
# memory, say) the profile is left empty, so the engine is still built, only without a profile.
set -u
engine=$1
dir=$2
profdata=$3
rm -rf "$dir/raw"
mkdir -p "$dir"
if "$engine" bench >"$dir/bench.txt" 2>&1 && "$profdata" merge -o "$dir/vorn.profdata" "$dir/raw"; then
  exit 0
fi
echo "warning: the profiling run of the engine failed (its output: $dir/bench.txt);" \
  "the engine is built without a profile" >&2
printf ':ir\n' >"$dir/empty.proftext"
exec "$profdata" merge -o "$dir/vorn.profdata" "$dir/empty.proftext"
