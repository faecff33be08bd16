#!/usr/bin/env bash
# Checks the package as Debian would (lintian, pedantic, without an error or a
# warning; the distribution's hardening in both programs) and what it
# installs: the desktop entry and the AppStream metainfo pass their
# validators, the bash completion matches the help, and the program unpacked
# from the package runs on its own (version, a threshold, and its window).
set -euo pipefail
cd "$(dirname "$0")/.."
package=$(scripts/package.sh | tail -n 1)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$package" "$scratch"
root=$scratch/usr

lintian --pedantic --fail-on error,warning "$package"
changelog=$(dpkg-parsechangelog -l debian/changelog -S Version)
[ "$changelog" = "$(dpkg-deb -f "$package" Version)" ] ||
  { echo "debian/changelog names version $changelog, the package another"; exit 1; }
# Control-flow protection is left out: Debian 12's C start files carry no CET
# marking, so no program linked there has it (/usr/bin/ls fails it too).
hardening-check --nocfprotection "$root"/bin/draxl "$root"/libexec/draxl/draxl-window
scripts/check-completion.sh "$root"/share/bash-completion/completions/draxl "$root"/bin/draxl

desktop-file-validate "$root"/share/applications/*.desktop
appstreamcli validate --no-net "$root"/share/metainfo/*.metainfo.xml
for path in bin/draxl libexec/draxl/draxl-window share/man/man1/draxl.1.gz share/bash-completion/completions/draxl \
            share/icons/hicolor/48x48/apps/draxl.png share/icons/hicolor/256x256/apps/draxl.png; do
  [ -s "$root/$path" ] || { echo "package lacks $path"; exit 1; }
done
dpkg-deb -f "$package" Depends | grep -q libqt6widgets6 ||
  { echo "package dependencies were not computed"; exit 1; }

"$root"/bin/draxl --version
"$root"/bin/draxl --threshold 128 samples/draxl-sample.png "$scratch/out.png"
[ -s "$scratch/out.png" ]
# draxl finds the window's program where the package put it: the window is
# still open when the timeout ends it.
status=0
timeout 5 "$root"/bin/draxl -platform offscreen >/dev/null 2>&1 || status=$?
[ "$status" -eq 124 ] || { echo "the installed draxl did not start its window ($status)"; exit 1; }
echo "Package $(basename "$package") checked."
