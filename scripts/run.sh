#!/usr/bin/env bash
# Sets up the machine, builds tarvic and starts it. Without a display it starts
# under a virtual X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh tarvic
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting tarvic under Xvfb (screenshots: scripts/screenshot.sh)."
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ./build/tarvic
fi
exec ./build/tarvic
