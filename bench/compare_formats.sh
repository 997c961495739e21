#!/usr/bin/env bash
# The kinds read and written through libraries, side by side with libvips doing the same job,
# one thread each, in one run, on the photographs (eight of Debian's wallpapers, fetched by
# `scripts/setup.sh --bench` into VORLIX_BENCH_CACHE) and on photo-like plasma fractals made
# here (3000x2000), which nothing was tuned on.
#
#   route              vorlix                     libvips
#   JPEG -> WebP q70   --to webp --quality 70     copy in.jpg out.webp[Q=70]           (effort 4, as ours)
#   JPEG -> TIFF       --to tiff                  tiffsave --compression deflate --predictor horizontal
#
# A time is the median of REPEAT runs of the whole set, one file after another; a time
# ratio is libvips's over vorlix's (above 1: vorlix is faster), a size ratio libvips's bytes
# over vorlix's (above 1: vorlix's files are smaller).
# A route is one row of the tables below: another kind adds its own row.
# Usage: compare_formats.sh BUILD_DIR      environment: REPEAT=3 SETS="photos synthetic"
set -euo pipefail
# shellcheck source=bench/side_by_side.sh
source "$(dirname "$0")/side_by_side.sh" compare_formats "$1" vips
sets=${SETS:-photos synthetic}
export OMP_NUM_THREADS=1

names=("JPEG -> WebP q70" "JPEG -> TIFF")
targets=(webp tiff)
vorlix_args=("--to webp --quality 70" "--to tiff")
vips_0() { vips copy "$1" "$2.webp[Q=70]"; }
vips_1() { vips tiffsave "$1" "$2.tiff" --compression deflate --predictor horizontal; }

set_files() {
  case "$1" in
    photos)
      ls "$cache"/photos/jpg/*.jpg 2>/dev/null || true ;;
    synthetic)
      mkdir -p "$work/synthetic"
      for i in 1 2 3; do
        [ -f "$work/synthetic/plasma$i.jpg" ] ||
          /usr/bin/convert -seed "$i" -size 3000x2000 plasma:fractal -blur 0x2 -quality 92 "$work/synthetic/plasma$i.jpg"
      done
      ls "$work"/synthetic/*.jpg ;;
  esac
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

for set in $sets; do
  mapfile -t files < <(set_files "$set")
  [ ${#files[@]} -gt 0 ] || { echo "compare_formats: no $set (scripts/setup.sh --bench)"; continue; }
  for r in "${!names[@]}"; do
    ours=() theirs=()
    for _ in $(seq "$repeat"); do
      rm -rf "$work/v" "$work/p"; mkdir -p "$work/v" "$work/p"
      t0=$(now_ms)
      # shellcheck disable=SC2086
      "$cli" --jobs 1 -q ${vorlix_args[$r]} --output-dir "$work/v" "${files[@]}" >/dev/null
      t1=$(now_ms)
      for f in "${files[@]}"; do "vips_$r" "$f" "$work/p/$(basename "$f" .jpg)"; done
      t2=$(now_ms)
      ours+=($((t1 - t0))) theirs+=($((t2 - t1)))
    done
    ms=$(printf '%s\n' "${ours[@]}" | median)
    peer_ms=$(printf '%s\n' "${theirs[@]}" | median)
    size=$(bytes_of "$work/v" "${targets[$r]}")
    peer_size=$(bytes_of "$work/p" "${targets[$r]}")
    echo "$set, ${names[$r]} (${#files[@]} files): vorlix $ms ms, $size bytes; libvips $peer_ms ms," \
         "$peer_size bytes; time ratio $(ratio "$peer_ms" "$ms"), size ratio $(ratio "$peer_size" "$size")"
  done
done
