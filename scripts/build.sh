#!/usr/bin/env bash
# Configures and builds into ./build (or $BUILD_DIR). Extra arguments are build targets.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if (($#)); then
  for t in "$@"; do cmake --build "$BUILD_DIR" --target "$t" -j"$JOBS"; done
else
  cmake --build "$BUILD_DIR" -j"$JOBS"
fi
