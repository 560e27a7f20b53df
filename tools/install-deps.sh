#!/bin/sh
# Installs the build and test packages on Debian when they are missing (needs root or sudo).
set -e
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
install() {
  echo "installing: $*"
  $SUDO apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@"
}
need=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v g++ >/dev/null 2>&1 || need="$need g++"
command -v make >/dev/null 2>&1 || need="$need make"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
# The release build: clang, its linker (thin link-time optimisation) and llvm-profdata (the
# profile of the bench that the engine is optimised with).
command -v clang++ >/dev/null 2>&1 || need="$need clang"
command -v ld.lld >/dev/null 2>&1 || need="$need lld"
command -v llvm-profdata >/dev/null 2>&1 || need="$need llvm"
[ -z "$need" ] || install $need
# The counting runtime of the instrumented build comes in a package of clang's own version.
probe=$(mktemp)
if ! echo 'int main() {}' | clang++ -x c++ -fprofile-generate -fuse-ld=lld -o "$probe" - 2>/dev/null; then
  install "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
fi
rm -f "$probe"
