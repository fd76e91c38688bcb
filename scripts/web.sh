#!/usr/bin/env bash
# The front end: `web.sh build` installs the locked npm packages when needed and builds the front end;
# `web.sh test` builds it and runs the front end's tests; `web.sh test --built` runs the tests against the
# front end already built (test.sh, after the C++ build made it). The build goes to $QEL_WEB_OUT (dist/ and
# dist-meta/ below it) when set, else into web/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/node-env.sh"
web="$(cd "$(dirname "${BASH_SOURCE[0]}")/../web" && pwd)"
cd "$web"
# Playwright drives Debian's Chromium; it must not try to download a browser of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
if [ "${2:-}" != --built ]; then
  npm run build
fi
if [ "${1:-build}" = test ]; then
  npm test
fi
