#!/bin/sh
# Installs what the cross builds need on Debian 12 (needs root or sudo): the mingw-w64
# compilers with the posix thread model, the 32-bit multilib compiler, GoogleTest's sources,
# and Wine for both Windows widths (32-bit Wine needs the i386 architecture). Then makes the
# Wine prefix once, with Wine's output in a file: a first start whose output is on a pipe
# leaves later captured runs hanging.
set -e
# One run at a time: two package installs at once fail on the package lock, two Wine set-ups
# spoil the prefix. A run that waited finds everything in place and does nothing.
if [ -z "$VORN_CROSS_DEPS_LOCKED" ] && command -v flock >/dev/null 2>&1; then
  VORN_CROSS_DEPS_LOCKED=1 exec flock "${TMPDIR:-/tmp}/vorn-cross-deps.lock" sh "$0" "$@"
fi
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
need=""
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need="$need g++-mingw-w64-x86-64-posix"
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || need="$need g++-mingw-w64-i686-posix"
[ -d /usr/lib/gcc/x86_64-linux-gnu/12/32 ] || need="$need g++-multilib"
[ -x /usr/lib/wine/wine64 ] || need="$need wine64"
command -v wine >/dev/null 2>&1 || need="$need wine"
[ -f /usr/src/googletest/CMakeLists.txt ] || need="$need googletest"
dpkg -s wine32:i386 >/dev/null 2>&1 || need="$need wine32:i386"
if [ -n "$need" ]; then
  echo "installing:$need"
  case "$need" in
    *i386*)
      dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386 ;;
  esac
  $SUDO apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 $need
fi

prefix=${WINEPREFIX:-$HOME/.wine}
if [ ! -f "$prefix/system.reg" ]; then
  echo "setting up the Wine prefix $prefix"
  log=${TMPDIR:-/tmp}/vorn-wineboot.log
  # No Mono or Gecko: nothing here needs them, and there is no network to fetch them.
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >"$log" 2>&1 </dev/null
  wineserver -w >>"$log" 2>&1 </dev/null || true
  [ -f "$prefix/system.reg" ] || { echo "the Wine prefix was not made; see $log"; exit 1; }
fi
