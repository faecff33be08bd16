#!/usr/bin/env bash
# Installs what is missing, builds DRAXL and starts the desktop tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
tool=${DRAXL_BUILD_DIR:-build}/app/draxl
if [ ! -x "$tool" ]; then
  echo "The DRAXL window is not built yet: this version holds the PNG library and its tests only."
  exit 1
fi
exec "$tool" "$@"
