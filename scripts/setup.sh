#!/usr/bin/env bash
# Installs the Debian packages DRAXL needs to build and test, when missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  zlib1g-dev            # compressed text chunks
  libisal-dev           # inflates the image data (ISA-L)
  libdeflate-dev        # compresses the image data
  libzopfli-dev         # the strongest compression of the image data (--optimize=max)
  libgtest-dev          # tests
  libpng-dev            # test oracle only, never linked into the product
  pngcheck              # test tool: checks what the tool writes from damaged files
  python3-pil           # test tool: reads every frame of the animations the tool writes
  qt6-base-dev          # the desktop window
  qt6-l10n-tools qt6-tools-dev  # the window's translations (lrelease, Qt6LinguistTools)
  qt6-translations-l10n # Qt's own dialog texts in the desktop's language
  dpkg-dev file         # the Debian package: dependencies from the linked libraries
  desktop-file-utils appstream  # validators of the desktop entry and the metainfo
  lintian devscripts    # the package checked as Debian does (hardening-check)
  bash-completion       # the completion's test runs it
  openssh-server openssh-client parallel rsync  # the multi-host batch's test
)
[ "${DRAXL_WITH_BENCH:-0}" = 1 ] && packages+=(libspng-dev libbenchmark-dev libstb-dev liblodepng-dev
  imagemagick libvips-tools zopfli optipng pngcrush advancecomp)  # peers of the optimised save

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
