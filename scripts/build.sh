#!/usr/bin/env bash
# Builds into the build folder (see build-dir.sh). `build.sh` builds the program and its desktop module only;
# `build.sh --tests` builds everything: the program, the tests and the benchmarks. Assumes the packages of
# install-deps.sh (with --tests for the second form) are present.
#
# The folder is configured only when it has not been yet, when the build type asked for differs, or when tests
# are asked for and it was configured without them; otherwise the build's own rules re-run CMake when a CMake
# file changed. A build that is up to date therefore changes nothing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/node-env.sh"
source "$(dirname "${BASH_SOURCE[0]}")/build-dir.sh"
build="$qel_build"
type="${QEL_BUILD_TYPE:-RelWithDebInfo}"
tests=no
case "${1:-}" in
  --tests) tests=yes ;;
  "") ;;
  *) echo "usage: build.sh [--tests]" >&2; exit 2 ;;
esac

cache="$build/CMakeCache.txt"
configure=no
if [ ! -f "$cache" ] || ! grep -qx "CMAKE_BUILD_TYPE:STRING=$type" "$cache"; then
  configure=yes
elif [ "$tests" = yes ] && ! grep -qx "QEL_TESTS:BOOL=ON" "$cache"; then
  configure=yes
fi
if [ "$configure" = yes ]; then
  options=(-DCMAKE_BUILD_TYPE="$type")
  # Once a folder has tests, later configures keep them.
  [ "$tests" = yes ] && options+=(-DQEL_TESTS=ON)
  cmake -S "$qel_root" -B "$build" -G Ninja "${options[@]}" >/dev/null
fi
if [ "$tests" = yes ]; then
  cmake --build "$build" --parallel "$(nproc)"
else
  cmake --build "$build" --parallel "$(nproc)" --target qel
fi
