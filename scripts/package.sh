#!/usr/bin/env bash
# Installs what is missing, builds DRAXL and makes its Debian package in the
# build folder; prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build_dir=${DRAXL_BUILD_DIR:-build}
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$build_dir"/draxl_*.deb
