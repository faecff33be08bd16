#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (leak
# checking on) into build-asan/ (or $DRAXL_ASAN_DIR) and runs every test there.
# Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir=${DRAXL_ASAN_DIR:-build-asan}
DRAXL_BUILD_DIR=$dir scripts/build.sh -DDRAXL_SANITIZE=ON
if [ -z "${DRAXL_PNGSUITE:-}" ] && [ -d ../shared/pngsuite ]; then
  export DRAXL_PNGSUITE=$(cd ../shared/pngsuite && pwd)
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$dir"
ctest --output-on-failure -j "$(nproc)"
