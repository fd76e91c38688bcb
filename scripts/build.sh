#!/usr/bin/env bash
# Configures and builds into build/ (or $QEL_BUILD_DIR). Assumes the packages of install-deps.sh are present.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/node-env.sh"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QEL_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QEL_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
