#!/usr/bin/env bash
# The front end: `web.sh build` installs the locked npm packages when needed and builds web/dist;
# `web.sh test` also runs the front end's tests.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/node-env.sh"
web="$(cd "$(dirname "${BASH_SOURCE[0]}")/../web" && pwd)"
cd "$web"
# Playwright drives Debian's Chromium; it must not try to download a browser of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run build
if [ "${1:-build}" = test ]; then
  npm test
fi
