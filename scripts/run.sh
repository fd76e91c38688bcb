#!/usr/bin/env bash
# Installs what is missing, builds, and starts Qel. Without a display it says so and runs the smoke check.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is available: running the smoke check instead of the desktop app." >&2
  exec "$build/qel" --smoke-check
fi
exec "$build/qel"
