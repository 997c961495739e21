#!/usr/bin/env bash
# Octree reduction to 256 colours without dithering, side by side with ImageMagick, both
# on one thread, on the same 6000x4000 photo-like picture. Prints the ratio.
# usage: compare_reduce.sh BUILD_DIR [WIDTH HEIGHT]
set -euo pipefail
build="$1"
w="${2:-6000}"
h="${3:-4000}"
bench="$build/bench_reduce"
convert=/usr/bin/convert
[ -x "$bench" ] || { echo "compare_reduce: $bench not built"; exit 1; }
[ -x "$convert" ] || { echo "compare_reduce: $convert missing"; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$bench" --write-bmp "$tmp/in.bmp" "$w" "$h"
timed() {  # prints "elapsed-seconds max-rss-kb" of the command, its own output to a file
  /usr/bin/time -f "%e %M" -o "$tmp/time" "$@" >"$tmp/out" 2>&1
  cat "$tmp/time"
}

export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1
read -r ours_total ours_kb < <(timed "$bench" --once "$w" "$h")
ours=$(cat "$tmp/out")
read -r io _ < <(timed "$convert" "$tmp/in.bmp" "$tmp/copy.bmp")
read -r theirs theirs_kb < <(timed "$convert" "$tmp/in.bmp" +dither -colors 256 "$tmp/out.bmp")

src_mb=$(( (w * 3 + 3) / 4 * 4 * h / 1000000 ))
dst_mb=$(( (w + 3) / 4 * 4 * h / 1000000 ))
awk -v o="$ours" -v t="$theirs" -v io="$io" -v ok="$ours_kb" -v tk="$theirs_kb" \
    -v ot="$ours_total" -v s="$src_mb" -v d="$dst_mb" -v w="$w" -v h="$h" 'BEGIN {
  printf "picture %dx%d, octree 256 colours, nearest colour, one thread\n", w, h
  printf "ours ReduceBitmapColors: %.3f s (process %.2f s incl. making the picture, peak %d MB; source %d MB + result %d MB)\n", o, ot, ok / 1000, s, d
  printf "convert +dither -colors 256: %.2f s (peak %d MB; BMP read+write alone %.2f s)\n", t, tk / 1000, io
  printf "ratio convert / ours: %.1fx (without convert'\''s BMP input and output: %.1fx)\n", t / o, (t - io) / o
}'
