#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test and the
# README's multi-host batch, then makes the package and checks it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [ -z "${DRAXL_PNGSUITE:-}" ] && [ -d ../shared/pngsuite ]; then
  export DRAXL_PNGSUITE=$(cd ../shared/pngsuite && pwd)
fi
(cd "${DRAXL_BUILD_DIR:-build}" && ctest --output-on-failure -j "$(nproc)")
scripts/test-apng.sh
scripts/test-batch-ssh.sh
scripts/test-package.sh
