#!/usr/bin/env bash
# Sets up the machine, builds everything (programs, tests, benchmarks) and runs every test.
#
#   scripts/test.sh [CTEST_ARGS...]              the normal build in ./build
#   scripts/test.sh --sanitize [CTEST_ARGS...]   everything built with AddressSanitizer and
#                                                UndefinedBehaviorSanitizer in ./build-asan
#                                                (or $BUILD_DIR), the whole suite run on it
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--sanitize" ]; then
  shift
  ./scripts/setup.sh --sanitize
  BUILD_DIR=${BUILD_DIR:-build-asan}
  . scripts/sanitizers.sh
  command -v "$SANITIZE_CXX" >/dev/null \
    || { echo "test.sh: $SANITIZE_CXX not found (apt-get install clang-14 libclang-rt-14-dev)" >&2; exit 2; }
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER="$SANITIZE_CXX" -DCMAKE_CXX_FLAGS="$SANITIZE_FLAGS"
  fi
  BUILD_DIR=$BUILD_DIR ./scripts/build.sh
  root=$PWD
  cd "$BUILD_DIR"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 900 "$@"
  exit
fi
./scripts/setup.sh
./scripts/build.sh
cd "${BUILD_DIR:-build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 600 "$@"
