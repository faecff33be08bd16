#!/usr/bin/env bash
# Installs what is missing, builds DRAXL and starts the desktop tool with the
# arguments given. Without a display and without arguments it runs the
# command-line form on the sample image instead, so the main job runs anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build_dir=${DRAXL_BUILD_DIR:-build}
tool=$build_dir/app/draxl
if [ ! -x "$tool" ]; then
  echo "The DRAXL executable was not built; see the build output above."
  exit 1
fi
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the command line on samples/draxl-sample.png at threshold 128."
  result=$build_dir/draxl-sample-threshold-128.png
  "$tool" --threshold 128 samples/draxl-sample.png "$result"
  echo "Result written to $(realpath "$result")"
  exit 0
fi
exec "$tool" "$@"
