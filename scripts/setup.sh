#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, once.
# Quiet when everything is already there; usage: setup.sh [--bench]
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev
  libjpeg62-turbo-dev zlib1g-dev liblcms2-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-translations-l10n libqt6svg6
  fonts-wqy-zenhei
  libpng-dev libgif-dev pngcheck libjpeg-turbo-progs
  python3-pil imagemagick libimage-exiftool-perl
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(libbenchmark-dev graphicsmagick libvips-tools time)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
