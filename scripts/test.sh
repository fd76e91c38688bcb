#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the front end's (Node and headless Chromium), then the
# C++ ones through CTest. Exits non-zero when any test fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/web.sh" test
bash "$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --no-tests=error
