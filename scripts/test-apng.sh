#!/usr/bin/env bash
# Runs the built draxl on small animations and reads every frame of each
# result with an independent APNG reader (Pillow).
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 scripts/test-apng.py "${DRAXL_BUILD_DIR:-build}/app/draxl"
