#!/usr/bin/env bash
# Decode and encode of one 6000x4000 picture by vorlix and by libjpeg-turbo's djpeg and
# cjpeg with the same settings (float DCT, quality 90, baseline, optimised tables); the tools' times
# are the best of 3 runs, vorlix's the mean of 3 iterations.
set -euo pipefail
build="$1"
bench="$build/bench_jpeg"
dir="$(mktemp -d)"
shm="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$dir" "$shm"' EXIT

"$bench" --make-fixture="$dir"
cjpeg -baseline -dct float -quality 90 -outfile "$dir/in.jpg" "$dir/in.ppm"

best_ms() {
  local best=""
  for _ in 1 2 3; do
    local t0 t1 ms
    t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

djpeg_ms=$(best_ms djpeg -dct float -outfile /dev/null "$dir/in.jpg")
# djpeg keeping the whole decoded picture in memory, as a Bitmap does.
djpeg_mem_ms=$(best_ms djpeg -dct float -outfile "$shm/out.ppm" "$dir/in.jpg")
cjpeg_ms=$(best_ms cjpeg -baseline -optimize -dct float -quality 90 -outfile /dev/null "$dir/in.ppm")

ours=$("$bench" --fixture="$dir" --benchmark_format=csv 2>/dev/null)
field() { echo "$ours" | awk -F, -v n="\"$1/iterations:3\"" '$1 == n {printf "%d", $3}'; }
decode_ms=$(field BM_JpegDecode)
alloc_ms=$(field BM_BitmapAllocation)
encode_ms=$(field BM_JpegEncode)
route_ms=$(field BM_JpegCopyEncodeSave)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "jpeg decode 6000x4000: vorlix $decode_ms ms (of which $alloc_ms ms making the Bitmap)," \
     "djpeg $djpeg_ms ms to /dev/null, ratio $(ratio "$decode_ms" "$djpeg_ms");" \
     "djpeg $djpeg_mem_ms ms into memory, ratio $(ratio "$decode_ms" "$djpeg_mem_ms")"
echo "jpeg encode 6000x4000: vorlix $encode_ms ms, cjpeg $cjpeg_ms ms, ratio $(ratio "$encode_ms" "$cjpeg_ms");" \
     "with the route's Bitmap copy and atomic save $route_ms ms, ratio $(ratio "$route_ms" "$cjpeg_ms")"
