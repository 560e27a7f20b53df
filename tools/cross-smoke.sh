#!/bin/bash
# tools/cross-smoke.sh [BUILD_DIR...]: drives each build's engine program over pipes and checks
# what an interface relies on: the banner, the whole uci reply (the 32-bit build with its own
# name and Hash limits), isready, a depth-limited search, stop during an infinite search, the
# restarts of Threads and Hash, quit, and the end of input. Windows programs run under Wine,
# through vorn-pipe-relay, which gives them a real Windows pipe as standard input.
# Default build dirs: build-win64 build-win32 build-linux32 (those that exist).
# Prints one line per check and a closing "N passed, N failed" line; exits 1 on a failure.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)

dirs=("$@")
if [ ${#dirs[@]} -eq 0 ]; then
  for d in build-win64 build-win32 build-linux32; do [ -d "$d" ] && dirs+=("$d"); done
fi
if [ ${#dirs[@]} -eq 0 ]; then
  echo "cross-smoke: no build directory (make cross first)" >&2
  exit 1
fi

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
TIMEOUT=${SMOKE_TIMEOUT:-60}
SEARCH_DEPTH=${SMOKE_FIGURE_DEPTH:-12}
passed=0
failed=0

check() {  # check NAME CONDITION-RESULT [DETAIL]
  if [ "$2" = 0 ]; then
    passed=$((passed + 1))
    echo "  ok   $1"
  else
    failed=$((failed + 1))
    echo "  FAIL $1${3:+: $3}"
  fi
}

# Wine keeps its set-up in a prefix that must be made once, with its output not on a pipe
# (otherwise later runs whose output is captured hang).
wine_ready() {
  local prefix=${WINEPREFIX:-$HOME/.wine}
  [ -f "$prefix/system.reg" ] && return 0
  echo "setting up the Wine prefix $prefix"
  wineboot -i >"${TMPDIR:-/tmp}/vorn-wineboot.log" 2>&1 </dev/null
  wineserver -w 2>/dev/null
  [ -f "$prefix/system.reg" ]
}

wine64_loader() {
  if [ -x /usr/lib/wine/wine64 ]; then echo /usr/lib/wine/wine64; else command -v wine64 || command -v wine; fi
}

# Sets ENGINE_CMD (an array) and WIDTH (x64 or w32) for a build directory.
engine_command() {
  local dir=$1 exe name
  ENGINE_CMD=()
  for name in vorn_x64 vorn_w32; do
    for exe in "$dir/$name" "$dir/$name.exe"; do
      [ -f "$exe" ] || continue
      WIDTH=${name#vorn_}
      case "$exe" in
        *.exe)
          wine_ready || return 1
          local loader relay="$dir/vorn-pipe-relay.exe"
          [ -f "$relay" ] || return 1
          if [ "$WIDTH" = x64 ]; then loader=$(wine64_loader); else loader=$(command -v wine); fi
          # Wine reaches the host's files through drive Z:.
          local windows="Z:$(readlink -f "$exe" | tr / '\\')"
          ENGINE_CMD=("$loader" "$relay" "$windows")
          ;;
        *) ENGINE_CMD=("$exe") ;;
      esac
      return 0
    done
  done
  return 1
}

# Bash forgets a coprocess's descriptors and id once it has ended, so both are copied.
start_engine() {
  coproc ENGINE { "${ENGINE_CMD[@]}" 2>/dev/null; }
  ENGINE_PROC=$ENGINE_PID
  exec {ENGINE_IN}>&"${ENGINE[1]}" {ENGINE_OUT}<&"${ENGINE[0]}"
}

send() { printf '%s\n' "$1" >&"$ENGINE_IN"; }

# Reads one line into LINE; false on a timeout or the end of the output.
next_line() {
  IFS= read -r -t "$TIMEOUT" LINE <&"$ENGINE_OUT" || return 1
  LINE=${LINE%$'\r'}
}

# Reads lines until one starts with $1; the lines read are in LINES, the last info line in INFO.
read_until() {
  LINES=()
  INFO=""
  while next_line; do
    LINES+=("$LINE")
    case "$LINE" in info*nodes*) INFO=$LINE ;; esac
    [[ "$LINE" == "$1"* ]] && return 0
  done
  return 1
}

# Closes the engine's input and waits for it; its exit status in STATUS (124: did not end).
finish_engine() {
  exec {ENGINE_IN}>&- 2>/dev/null
  [ -n "${ENGINE[1]:-}" ] && exec {ENGINE[1]}>&- 2>/dev/null
  local waited=0
  while kill -0 "$ENGINE_PROC" 2>/dev/null && [ $waited -lt $((TIMEOUT * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$ENGINE_PROC" 2>/dev/null; then
    kill "$ENGINE_PROC" 2>/dev/null
    STATUS=124
  fi
  wait "$ENGINE_PROC" 2>/dev/null
  local code=$?
  [ "${STATUS:-}" = 124 ] || STATUS=$code
  exec {ENGINE_OUT}<&- 2>/dev/null
}

field() {  # field LINE NAME: the value after " NAME " in an info line
  local rest=${1#* $2 }
  echo "${rest%% *}"
}

smoke_build() {
  local dir=$1
  if ! engine_command "$dir"; then
    echo "$dir: no runnable engine program"
    failed=$((failed + 1))
    return
  fi
  local name="Vorn 4 $WIDTH" hashLine
  if [ "$WIDTH" = w32 ]; then
    hashLine="option name Hash type spin min 1 max 1024 default 32"
  else
    hashLine="option name Hash type spin min 1 max 65536 default 128"
  fi
  echo "$dir: ${ENGINE_CMD[*]}"

  STATUS=""
  start_engine
  next_line
  check "banner" "$([ "${LINE:-}" = "$name" ]; echo $?)" "got '${LINE:-}'"

  send uci
  read_until uciok
  local expected=("id name $name" "id author Tavrelin" "$hashLine" THREADS
    "option name MultiPV type spin min 1 max 64 default 1"
    "option name Ponder type check default false"
    "option name TBPath type string default <empty>"
    "option name TBProbeDepth type spin min 0 max 64 default 16"
    "option name TBProbeLimit type spin min 0 max 6 default 6"
    "option name Move Overhead type spin min 0 max 5000 default 20"
    "option name UCI_Chess960 type check default false"
    "option name UCI_ShowWDL type check default false"
    "option name UCI_LimitStrength type check default false"
    "option name UCI_Elo type spin min 1400 max 2400 default 1900"
    "option name SyzygyPath type string default <empty>"
    "option name Clear Hash type button" "uciok")
  local bad="" i
  for i in "${!expected[@]}"; do
    local want=${expected[$i]} got=${LINES[$i]:-<none>}
    if [ "$want" = THREADS ]; then
      [[ "$got" =~ ^option\ name\ Threads\ type\ spin\ min\ 1\ max\ ([0-9]+)\ default\ ([0-9]+)$ ]] &&
        [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] || bad="$bad [$got]"
    elif [ "$want" != "$got" ]; then
      bad="$bad [$got != $want]"
    fi
  done
  [ ${#LINES[@]} -eq ${#expected[@]} ] || bad="$bad (${#LINES[@]} lines)"
  check "uci reply" "$([ -z "$bad" ]; echo $?)" "$bad"

  send isready
  read_until readyok
  check "isready" $?

  send "position startpos moves e2e4 e7e5"
  send "go depth 5"
  if read_until bestmove; then
    [[ "$LINE" =~ ^bestmove\ [a-h][1-8][a-h][1-8][qrbn]?( ponder [a-h][1-8][a-h][1-8][qrbn]?)?$ ]] &&
      [ "$(field "$INFO" depth)" = 5 ]
    check "go depth 5" $? "$LINE / $INFO"
  else
    check "go depth 5" 1 "no bestmove"
  fi

  # stop must reach a running search: on Windows through the pipe peek. A peek that fails
  # counts as input waiting, so the search would sit in a read until stop came and report
  # hardly more than its first ply: it must have gone past the depth searched above.
  send "go infinite"
  sleep 1
  send stop
  if read_until bestmove; then
    [ "$(field "$INFO" depth)" -gt 5 ] 2>/dev/null
    check "stop ends go infinite" $? "searched only to: $INFO"
  else
    check "stop ends go infinite" 1 "no bestmove"
  fi

  # Restarts: the engine must come back and search again.
  send "setoption name Threads value 2"
  send isready
  read_until readyok
  check "Threads 2 restarts" $?
  local bigHash=1024
  send "setoption name Hash value $bigHash"
  send isready
  read_until readyok
  local r=$? fit=""
  for i in "${LINES[@]}"; do [[ "$i" == "info string Hash"* ]] && fit=" ($i)"; done
  check "Hash $bigHash restarts$fit" $r
  send "go depth 5"
  read_until bestmove
  check "search after the restarts" $?

  # A figure: the node rate of a fixed-depth search from the start position, one thread.
  send "setoption name Threads value 1"
  send "setoption name Hash value 16"
  send "position startpos"
  send "go depth $SEARCH_DEPTH"
  if read_until bestmove; then
    echo "  figure depth $SEARCH_DEPTH: nodes $(field "$INFO" nodes) time $(field "$INFO" time) ms nps $(field "$INFO" nps)"
  fi

  send quit
  finish_engine
  check "quit ends with status 0" "$([ "$STATUS" = 0 ]; echo $?)" "status $STATUS"

  STATUS=""
  start_engine
  next_line
  send isready
  read_until readyok
  finish_engine
  check "end of input ends with status 0" "$([ "$STATUS" = 0 ]; echo $?)" "status $STATUS"
}

for dir in "${dirs[@]}"; do smoke_build "$dir"; done
echo "cross-smoke: $passed passed, $failed failed"
[ $failed -eq 0 ]
