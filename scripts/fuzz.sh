#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# into ./build-fuzz (or $FUZZ_BUILD_DIR) and runs each for the given seconds, one after the
# other, one job each.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 s, every target)
#
# Each target starts from its committed seeds (fuzz/corpus/<target>/, only read) and grows
# a working corpus in build-fuzz/corpus/<target>/. An input that crashes a target, hangs it
# (10 s), exhausts memory or breaks one of its properties is shrunk and saved as
# fuzz/corpus/<target>/crash-<hash>: commit it with the fix, and the normal test run
# replays it from then on. Exit status 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --sanitize

seconds=${1:-60}
shift || true
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc)}
. scripts/sanitizers.sh

command -v "$SANITIZE_CXX" >/dev/null \
  || { echo "fuzz.sh: $SANITIZE_CXX not found (apt-get install clang-14 libclang-rt-14-dev)" >&2; exit 2; }
# Configured every time: a target added since the last run must be known before it is
# asked for by name.
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIC_FUZZ=ON \
  -DCMAKE_CXX_COMPILER="$SANITIZE_CXX" -DCMAKE_CXX_FLAGS="$SANITIZE_FLAGS" >/dev/null
if (($#)); then
  targets=("$@")
else
  # Every target the build knows.
  mapfile -t targets < <(cmake --build "$BUILD" --target help | sed -n 's/^\.\.\. fuzz_\([a-z0-9]*\)$/\1/p' | grep -v '^all$')
fi
for t in "${targets[@]}"; do
  cmake --build "$BUILD" --target "fuzz_$t" -j"$JOBS"
done

# Widgets draw offscreen; Qt's chatter stays out of the report.
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0

found=0
summary=()
for t in "${targets[@]}"; do
  work="$BUILD/corpus/$t"
  crashes="$BUILD/crashes/$t"
  mkdir -p "$work" "$crashes"
  log="$BUILD/fuzz-$t.log"
  echo "== fuzz_$t for $seconds s"
  set +e
  "$BUILD/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' | tail -1)
  if [ -z "$runs" ]; then
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  fi
  result=clean
  if [ $rc != 0 ]; then
    found=1
    result="FOUND (exit $rc)"
    artifact=$(grep -oE "Test unit written to [^ ]+" "$log" | tail -1 | awk '{print $NF}')
    grep -E 'ERROR: |SUMMARY: |property does not hold|runtime error' "$log" | head -5
    if [ -n "$artifact" ] && [ -f "$artifact" ]; then
      name="crash-$(sha1sum "$artifact" | cut -c1-16)"
      # Shrink it for the regression corpus; keep the original when shrinking fails.
      if ! "$BUILD/fuzz/fuzz_$t" -minimize_crash=1 -max_total_time=60 -timeout=10 \
          -exact_artifact_path="fuzz/corpus/$t/$name" "$artifact" >"$log.min" 2>&1 \
          || [ ! -s "fuzz/corpus/$t/$name" ]; then
        cp "$artifact" "fuzz/corpus/$t/$name"
      fi
      result="$result: fuzz/corpus/$t/$name"
    fi
    echo "   log: $log"
  fi
  summary+=("$(printf '%-12s %8s s %12s runs  %s' "$t" "$seconds" "${runs:-?}" "$result")")
done

echo
echo "target       time        executions  result"
printf '%s\n' "${summary[@]}"
exit $found
