#!/usr/bin/env bash
# Installs what is missing, builds DRAXL as Debian builds its packages (the
# distribution's flags from dpkg-buildflags, all hardening included) into
# build-package/ (or $DRAXL_PACKAGE_DIR) and makes its Debian package there;
# prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir=${DRAXL_PACKAGE_DIR:-build-package}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
DRAXL_BUILD_DIR=$dir scripts/build.sh -DDRAXL_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/draxl_*.deb
