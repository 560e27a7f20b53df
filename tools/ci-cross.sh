#!/bin/bash
# tools/ci-cross.sh: the cross builds as CI runs them. Installs the toolchains and Wine
# (tools/install-cross-deps.sh), builds Windows x64, Windows 32-bit and Linux 32-bit, runs on each
# the tests that do not look into /proc or /dev/shm (the Windows tests through Wine), drives each
# engine program over pipes (tools/cross-smoke.sh), and checks that the search signature is the
# same on those three builds and on the native one. Prints the time of every step.
#
#   tools/ci-cross.sh [--reduced]
#
# --reduced runs only the transcript tests, perft, the evaluation symmetry check, the go command
# (a short search, stop through the pipe peek) and the platform layer's tests, instead of every
# portable test.
# Environment: JOBS (default: the number of processors), NATIVE_BUILD (default: build; configured
# if absent), WIN64_BUILD, WIN32_BUILD, LINUX32_BUILD (default build-win64, build-win32,
# build-linux32), WINEPREFIX (default ~/.wine).
set -u
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
NATIVE_BUILD=${NATIVE_BUILD:-build}
WIN64_BUILD=${WIN64_BUILD:-build-win64}
WIN32_BUILD=${WIN32_BUILD:-build-win32}
LINUX32_BUILD=${LINUX32_BUILD:-build-linux32}
reduced=0
[ "${1:-}" = --reduced ] && reduced=1

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
failures=()
start=$SECONDS

step() {  # step NAME COMMAND...: runs it, prints its time, remembers a failure
  local name=$1 began=$SECONDS
  shift
  echo "=== $name"
  if "$@"; then
    echo "=== $name: ok ($((SECONDS - began)) s)"
  else
    echo "=== $name: FAILED ($((SECONDS - began)) s)"
    failures+=("$name")
  fi
}

configure() {  # configure DIR TOOLCHAIN
  [ -f "$1/CMakeCache.txt" ] && return 0
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release -DVORN_WERROR=ON ${2:+-DCMAKE_TOOLCHAIN_FILE=$2} >/dev/null
}

build() {  # build DIR TOOLCHAIN [TARGET...]
  local dir=$1 toolchain=$2
  shift 2
  configure "$dir" "$toolchain" || return 1
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$dir" -j "$JOBS" "${targets[@]}" >"$dir/ci-build.log" 2>&1 || {
    grep -E "error|Error" "$dir/ci-build.log" | head -40
    return 1
  }
}

# Tests that read the engine's threads and blocks from /proc and /dev/shm, or need a cap on the
# memory a process may take that Wine does not enforce, do not apply to Windows. The recorded
# signature is the native suite's business; here the builds are compared with each other.
windowsSkips="^(Platform\.(SharedMappingReplacesALeftover|StaleBlocks)|Threads\.OneThreadOffersNoSplitPoint|Uci\.(QuitAndEndOfInput|ThreadsLeavesExactly|HashSizes|HashOfTheSize|HashThatDoesNotFit|HashAndThreadsSent|SharedBlockThatCannot|LongLines|SetoptionMatches)|Hostile\.SetoptionValues|Signature\.)"
linuxSkips="^(Signature\.)"
reducedSet="^(Uci\.(BannerIdentificationAndReady|LinesThatAreNoCommandAreIgnored|RestartReturnsToTheStartPosition)|Perft\.|EvalSymmetry\.|GoCommand\.|Platform\.(LineReaderAndInputPoll|ThreadsRunAndAreWaitedFor|TickCounterIsMonotonicAndSleepWaits))"

# Under Wine a test program now and then fails to start when many start at once (no output at
# all, ended within milliseconds); a failed test runs again, up to three times in all, so a real
# fault still fails.
run_tests() {  # run_tests DIR SKIPS
  (cd "$1" && if [ $reduced = 1 ]; then
    ctest -j "$JOBS" --output-on-failure --repeat until-pass:3 -R "$reducedSet" -E "$2"
  else
    ctest -j "$JOBS" --output-on-failure --repeat until-pass:3 -E "$2"
  fi) >"$1/ci-test.log" 2>&1
  local status=$?
  grep -E "tests passed|\*\*\*|Failed|Timeout" "$1/ci-test.log" | grep -v "^ *Start" | head -40
  return $status
}

signatures() {
  local sig dir
  declare -A got
  got[linux-x64]=$("$NATIVE_BUILD/vorn-signature") || return 1
  got[linux-w32]=$("$LINUX32_BUILD/vorn-signature") || return 1
  got[windows-x64]=$(cd "$WIN64_BUILD" && "$WINE64" ./vorn-signature.exe | tr -d '\r') || return 1
  got[windows-w32]=$(cd "$WIN32_BUILD" && wine ./vorn-signature.exe | tr -d '\r') || return 1
  for dir in linux-x64 linux-w32 windows-x64 windows-w32; do echo "signature $dir: ${got[$dir]}"; done
  for dir in linux-w32 windows-x64 windows-w32; do
    [ "${got[$dir]}" = "${got[linux-x64]}" ] || { echo "signatures differ"; return 1; }
  done
}

step "install the toolchains and Wine" sh tools/install-cross-deps.sh
WINE64=/usr/lib/wine/wine64
[ -x $WINE64 ] || WINE64=$(command -v wine64 || command -v wine)
# Wine's server keeps the output of the program that started it open for as long as it runs, so
# a test (or the listing of a test program) that starts it would seem to run until the server
# ends. Once a server that is already there has ended, one is started on its own, kept until
# the end of this script.
wine_server() {
  timeout 60 wineserver -w </dev/null >/dev/null 2>&1
  wineserver -p </dev/null >/dev/null 2>&1
  trap 'wineserver -k </dev/null >/dev/null 2>&1' EXIT
  # The first Windows program also starts Wine's own services, which keep that program's output
  # open just as a server would: start them here, on no pipe, for the server's lifetime.
  timeout 120 "$WINE64" wineboot </dev/null >/dev/null 2>&1
  timeout 120 wine wineboot </dev/null >/dev/null 2>&1
}

step "build $NATIVE_BUILD (signature)" build "$NATIVE_BUILD" "" vorn_x64 vorn-signature
step "build $WIN64_BUILD" build "$WIN64_BUILD" tools/toolchain-mingw64.cmake
step "build $WIN32_BUILD" build "$WIN32_BUILD" tools/toolchain-mingw32.cmake
step "build $LINUX32_BUILD" build "$LINUX32_BUILD" tools/toolchain-linux32.cmake
step "tests on $LINUX32_BUILD" run_tests "$LINUX32_BUILD" "$linuxSkips"
wine_server
step "tests on $WIN64_BUILD (Wine)" run_tests "$WIN64_BUILD" "$windowsSkips"
step "tests on $WIN32_BUILD (Wine)" run_tests "$WIN32_BUILD" "$windowsSkips"
step "engine programs over pipes" bash tools/cross-smoke.sh "$WIN64_BUILD" "$WIN32_BUILD" "$LINUX32_BUILD"
step "the same signature on all four builds" signatures

echo "ci-cross: $((SECONDS - start)) s in all"
if [ ${#failures[@]} -gt 0 ]; then
  printf 'ci-cross: failed: %s\n' "${failures[@]}"
  exit 1
fi
echo "ci-cross: all passed"
