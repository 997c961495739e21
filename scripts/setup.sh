#!/usr/bin/env bash
# Installs the Debian packages Vorlix needs, once; quiet when everything is already there.
# usage: setup.sh [--deb | --test | --bench]
#   (none)   what building and running the two programs need (`make run`)
#   --deb    also Debian's packaging tools (`make deb`)
#   --test   also the test tools: the second compiler, the style checkers, GoogleTest, the
#            independent decoders, Slurm and munge for the cluster test, the checkers of
#            the package, and an X server with a window manager and the accessibility bus
#            for the window's test
#   --bench  the test tools, the benchmark's peers, and the photograph cache (outside the
#            tree, VORLIX_BENCH_CACHE, default ~/.cache/vorlix-bench) filled from Debian's
#            wallpaper packages
set -euo pipefail
level=run
case "${1:-}" in
  "") ;;
  --deb) level=deb ;;
  --test) level=test ;;
  --bench) level=bench ;;
  *) echo "usage: setup.sh [--deb | --test | --bench]" >&2; exit 2 ;;
esac

packages=(
  build-essential cmake pkg-config
  libjpeg62-turbo-dev zlib1g-dev libdeflate-dev liblcms2-dev
  libwebp-dev libtiff-dev libheif-dev libavif-dev libjxl-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-translations-l10n libqt6svg6
  fonts-wqy-zenhei
)
if [ "$level" != run ]; then
  packages+=(debhelper dpkg-dev)
fi
if [ "$level" = test ] || [ "$level" = bench ]; then
  packages+=(
    clang libclang-rt-14-dev clang-format clang-tidy
    libgtest-dev libgmock-dev
    libpng-dev libgif-dev pngcheck libjpeg-turbo-progs
    python3-pil imagemagick libimage-exiftool-perl
    slurm-wlm munge python3 man-db libacl1-dev lgeneral-data
    webp libtiff-tools libheif-examples libavif-bin libjxl-tools libjxl-testdata
    lintian appstream desktop-file-utils shared-mime-info
    xvfb x11-utils openbox wmctrl dbus at-spi2-core python3-pyatspi
  )
fi
if [ "$level" = bench ]; then
  packages+=(libbenchmark-dev graphicsmagick libvips-tools time pngquant)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[ "$level" = bench ] || exit 0

# ---------------------------------------------------------------- benchmark photographs
# Eight photographs of different kinds (a large one, foliage, night, saturated colours,
# sky, macro, wood, a path), as JPEG from the packages, as 24-bit PNG and as a 256-colour
# GIF made from them. Nothing of this goes into the tree.
cache="${VORLIX_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlix-bench}"
photos="$cache/photos"

# A second set for the resize comparison, pictures nothing was tuned on: a bird on a bark,
# a night sky over the sea, and two drawn ones (from lomiri-wallpapers-20.04).
others="$cache/others"
if [ ! -f "$others/.complete" ]; then
  mkdir -p "$cache/debs-others" "$others"
  ( cd "$cache/debs-others" &&
    { apt-get download lomiri-wallpapers-20.04 >/dev/null 2>&1 ||
      { $sudo apt-get update -qq && apt-get download lomiri-wallpapers-20.04 >/dev/null; }; } )
  rm -rf "$cache/unpacked-others"
  dpkg-deb -x "$cache"/debs-others/lomiri-wallpapers-20.04_*.deb "$cache/unpacked-others"
  for name in Kleiber_by_Lukas_Baubkus Infinite-Sea_by_Aury88 Fossa_by_Jasper_Roks Painting-Colors_by__herobrine7gamer; do
    cp "$cache/unpacked-others/usr/share/backgrounds/$name.jpg" "$others/"
  done
  rm -rf "$cache/unpacked-others"
  touch "$others/.complete"
fi
if [ ! -f "$photos/.complete" ]; then  # the photographs, once
picks=(
  usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg
  usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg
  usr/share/wallpapers/DarkestHour/contents/images/2560x1600.jpg
  usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg
  usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg
  usr/share/backgrounds/mate/nature/TwoWings.jpg
  usr/share/backgrounds/mate/nature/Wood.jpg
  usr/share/wallpapers/Path/contents/images/2560x1600.jpg
)
echo "setup: fetching the benchmark photographs into $cache"
mkdir -p "$cache/debs"
( cd "$cache/debs" &&
  { apt-get download plasma-workspace-wallpapers mate-backgrounds >/dev/null 2>&1 ||
    { $sudo apt-get update -qq && apt-get download plasma-workspace-wallpapers mate-backgrounds >/dev/null; }; } )
rm -rf "$cache/unpacked" "$photos"
for deb in "$cache"/debs/*.deb; do dpkg-deb -x "$deb" "$cache/unpacked"; done
mkdir -p "$photos/jpg" "$photos/png" "$photos/gif"
i=0
for pick in "${picks[@]}"; do
  i=$((i + 1))
  name="photo$i-$(basename "$(dirname "$(dirname "$(dirname "$pick")")")")"
  case "$pick" in usr/share/backgrounds/*) name="photo$i-$(basename "$pick" .jpg)" ;; esac
  cp "$cache/unpacked/$pick" "$photos/jpg/$name.jpg"
done
rm -rf "$cache/unpacked"
for f in "$photos"/jpg/*.jpg; do
  base="$(basename "$f" .jpg)"
  /usr/bin/convert "$f" -define png:color-type=2 "$photos/png/$base.png" &
  /usr/bin/convert "$f" -colors 256 "$photos/gif/$base.gif" &
done
wait
touch "$photos/.complete"
fi

# Pictures with alpha for the transparency comparison: the PNGs of mate-backgrounds that
# have it, and the photographs cropped to 1600x1200 under a soft round vignette of alpha
# (opaque in the middle, clear at the corners), their metadata stripped so that no gamma
# or profile comes between the samples compared.
alpha="$cache/alpha"
if [ ! -f "$alpha/.complete" ]; then
  echo "setup: making the pictures with alpha in $alpha"
  rm -rf "$alpha" "$cache/unpacked-alpha"
  mkdir -p "$alpha"
  dpkg-deb -x "$cache"/debs/mate-backgrounds_*.deb "$cache/unpacked-alpha"
  for f in Arc-Colors-Transparent-Wallpaper Flow Gulp Silk Spring Waves MATE-Stripes-Dark MATE-Stripes-Light Stripes; do
    find "$cache/unpacked-alpha" -name "$f.png" -exec cp {} "$alpha/" \;
  done
  rm -rf "$cache/unpacked-alpha"
  for f in "$photos"/jpg/*.jpg; do
    /usr/bin/convert "$f" -resize 1600x1200^ -gravity center -extent 1600x1200 \
      \( -size 1600x1200 radial-gradient:white-black -level 35%,75% \) -alpha off -compose CopyOpacity \
      -composite -strip "$alpha/vignette-$(basename "$f" .jpg).png" &
  done
  wait
  touch "$alpha/.complete"
fi
