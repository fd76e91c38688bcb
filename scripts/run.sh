#!/usr/bin/env bash
# Installs what is missing, builds, and starts Qel. Without a display it says so and runs the smoke check.
set -euo pipefail
scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$scripts/install-deps.sh"
bash "$scripts/build.sh"
source "$scripts/build-dir.sh" 2>/dev/null
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is available: running the smoke check instead of the desktop app." >&2
  exec "$qel_build/qel" --smoke-check
fi
exec "$qel_build/qel"
