#!/usr/bin/env bash
# Installs what is missing, builds, and runs the test suite; then the same
# suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (./build-asan, without the benchmark programs, which no test runs), and a
# fuzz run of the receive path, the OTDR reader and the plan readers
# (scripts/fuzz.sh). Fails
# if any of the three fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
failed=()
# The names of the tests that failed in a build folder, for the last line.
failed_in() {
  local log="$1/Testing/Temporary/LastTestsFailed.log"
  if [ -f "$log" ]; then paste -sd ' ' "$log"; fi
}
bash scripts/build.sh build
ctest --test-dir build --output-on-failure || failed+=("tests ($(failed_in build))")
bash scripts/build.sh build-asan -DSPLICER_SANITIZE=ON -DSPLICER_BENCH=OFF
ctest --test-dir build-asan --output-on-failure || failed+=("sanitizer tests ($(failed_in build-asan))")
bash scripts/fuzz.sh 60 || failed+=("fuzzing")
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
