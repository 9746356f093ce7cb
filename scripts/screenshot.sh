#!/usr/bin/env bash
# Starts the main window (or the waveform window) under Xvfb and saves a picture of it.
#   scripts/screenshot.sh [main|wave] [out.png]
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-main}
out=${2:-docs/screenshot-$what.png}
./scripts/setup.sh
./scripts/build.sh tarvic-screenshot
mkdir -p "$(dirname "$out")"
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build="./$build" ;; esac
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tarvic-screenshot" "$what" "$out"
echo "saved $out"
