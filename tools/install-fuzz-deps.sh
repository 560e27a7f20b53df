#!/bin/sh
# Installs what the fuzz targets need on Debian when it is missing (needs root or sudo): clang
# and the runtime of its sanitizers and of libFuzzer, of the version that matches clang.
set -e
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
updated=""
install() {
  echo "installing: $*"
  [ -n "$updated" ] || $SUDO apt-get update -q
  updated=yes
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}
command -v clang++ >/dev/null 2>&1 || install clang
runtime="$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a"
if [ ! -f "$runtime" ]; then
  major=$(clang++ -dumpversion | cut -d. -f1)
  install "libclang-rt-$major-dev"
fi
