#!/usr/bin/env bash
# Installs what is missing, builds everything once, and runs every test: the front end's (Node and headless
# Chromium, against the front end the build made), then the C++ ones through CTest. Exits non-zero when any test
# fails.
set -euo pipefail
scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$scripts/install-deps.sh" --tests
bash "$scripts/build.sh" --tests
source "$scripts/build-dir.sh" 2>/dev/null
QEL_WEB_OUT="$qel_build/web" bash "$scripts/web.sh" test --built
ctest --test-dir "$qel_build" --output-on-failure --parallel "$(nproc)" --no-tests=error
