#!/usr/bin/env bash
# Resizing side by side, every program on one thread, on the photographs of setup.sh --bench
# and on a second set nothing was tuned on (the others):
# 1. Quality: each photograph reduced 4 and 8 times, in PSNR over its samples against the
#    exact mean of each block of its full decode (djpeg, float DCT: Vorlix's own decode).
#    Vorlix's filters on that decode (resize_quality, in the process), vorlix-cli's Lanczos
#    from the JPEG (decoded smaller on the way), ImageMagick's -resize and vipsthumbnail on
#    the JPEG (which shrinks on load too) and on the full decode.
# 2. Speed and memory: vorlix-cli --fit 800x600 --to jpg against vipsthumbnail -s 800x600
#    -o %s.jpg[Q=70]: the medians of five wall-clock and CPU times, taken in turns, and the
#    largest resident set; a ratio is vipsthumbnail's figure over Vorlix's (above 1: Vorlix
#    is faster or smaller).
set -euo pipefail
build="$1"
cache="${VORLIX_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlix-bench}"
cli="$(cd "$build" && pwd)/vorlix-cli"
quality="$(cd "$build" && pwd)/resize_quality"
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 VIPS_CONCURRENCY=1
runs="${RESIZE_RUNS:-5}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

sets=()
for s in photos/jpg others; do
  compgen -G "$cache/$s/*.jpg" >/dev/null && sets+=("$cache/$s")
done
if [ ${#sets[@]} -eq 0 ]; then
  echo "compare_resize: no photographs in $cache (run scripts/setup.sh --bench)" >&2
  exit 1
fi

# ---------------------------------------------------------------- quality
echo "PSNR (dB) against the exact block means, reduced 4x | 8x:"
printf '  %-34s %-15s %-15s %-15s %-15s %-15s %-15s\n' picture vorlix-lanczos vorlix-cli \
  vorlix-triangle imagemagick vips-jpeg vips-full
for set in "${sets[@]}"; do
  for f in "$set"/*.jpg; do
    base="$(basename "$f" .jpg)"
    read -r w h < <(identify -format '%w %h\n' "$f[0]")
    # Cut losslessly to whole blocks of 16, so that both factors divide the sides.
    cw=$((w / 16 * 16)) ch=$((h / 16 * 16))
    jpegtran -copy all -crop "${cw}x${ch}+0+0" -outfile "$dir/$base.jpg" "$f"
    djpeg -dct float -outfile "$dir/$base.ppm" "$dir/$base.jpg"
    line="$base"
    declare -A got=()
    for k in 4 8; do
      tw=$((cw / k)) th=$((ch / k))
      mkdir -p "$dir/v$k"
      "$cli" -q --jobs 1 --size "${tw}x${th}" --filter lanczos --to png --png-colors true \
        --output-dir "$dir/v$k" "$dir/$base.jpg" >/dev/null
      /usr/bin/convert "$dir/$base.jpg" -resize "${tw}x${th}!" "$dir/$base-im$k.png"
      vipsthumbnail "$dir/$base.jpg" -s "${tw}x${th}!" -o "$dir/$base-vj$k.png" 2>/dev/null
      vipsthumbnail "$dir/$base.ppm" -s "${tw}x${th}!" -o "$dir/$base-vf$k.png" 2>/dev/null
      while read -r name psnr _; do
        got[$name]="${got[$name]:+${got[$name]} | }$psnr"
        echo "$name $k $psnr" >>"$dir/psnr.txt"
      done < <("$quality" "$dir/$base.ppm" "$k" cli="$dir/v$k/$base.png" im="$dir/$base-im$k.png" \
                 vipsjpeg="$dir/$base-vj$k.png" vipsfull="$dir/$base-vf$k.png")
    done
    printf '  %-34s %-15s %-15s %-15s %-15s %-15s %-15s\n' "$base" "${got[vorlix-lanczos]}" "${got[cli]}" \
      "${got[vorlix-triangle]}" "${got[im]}" "${got[vipsjpeg]}" "${got[vipsfull]}"
    unset got
    rm -f "$dir/$base.ppm" "$dir"/*.png
  done
done
echo "  mean of the pictures:"
awk '{ s[$1 " " $2] += $3; n[$1 " " $2]++ }
     END { for (k in s) printf "    %-18s %sx %.2f\n", substr(k, 1, index(k, " ") - 1), substr(k, index(k, " ") + 1), s[k] / n[k] }' \
  "$dir/psnr.txt" | sort

# ---------------------------------------------------------------- speed and memory
# One run: its wall-clock ms, the CPU ms it took (user and system, which other work on the
# machine disturbs less) and its largest resident set in KB.
measure() {
  /usr/bin/python3 -c '
import resource, subprocess, sys, time
t = time.perf_counter()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
wall = (time.perf_counter() - t) * 1000
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%d %d %d" % (wall, (r.ru_utime + r.ru_stime) * 1000, r.ru_maxrss))' "$@"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo
echo "--fit 800x600 --to jpg against vipsthumbnail -s 800x600 -o %s.jpg[Q=70], one thread ($runs runs each):"
printf '  %-34s %-10s %15s %15s %13s %17s\n' picture size "vorlix ms" "vips ms" "ratio" "MB vorlix, vips"
printf '  %-34s %-10s %15s %15s %13s\n' "" "" "wall, cpu" "wall, cpu" "wall, cpu"
sum=(0 0 0 0)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for set in "${sets[@]}"; do
  for f in "$set"/*.jpg; do
    base="$(basename "$f" .jpg)"
    mkdir -p "$dir/fit"
    : >"$dir/wv" && : >"$dir/cv" && : >"$dir/wp" && : >"$dir/cp"
    mem_v=0 mem_p=0
    for _ in $(seq "$runs"); do
      read -r wall cpu kb < <(measure "$cli" -q --jobs 1 --fit 800x600 --to jpg --output-dir "$dir/fit" "$f")
      echo "$wall" >>"$dir/wv" && echo "$cpu" >>"$dir/cv"
      [ "$kb" -gt "$mem_v" ] && mem_v=$kb
      read -r wall cpu kb < <(measure vipsthumbnail -s 800x600 -o "$dir/fit/%s-vips.jpg[Q=70]" "$f")
      echo "$wall" >>"$dir/wp" && echo "$cpu" >>"$dir/cp"
      [ "$kb" -gt "$mem_p" ] && mem_p=$kb
    done
    wv=$(median <"$dir/wv") cv=$(median <"$dir/cv") wp=$(median <"$dir/wp") cp=$(median <"$dir/cp")
    sum=($((sum[0] + wv)) $((sum[1] + cv)) $((sum[2] + wp)) $((sum[3] + cp)))
    printf '  %-34s %-10s %7d, %5d %7d, %5d %6s, %5s %7d, %3d (%sx)\n' "$base" "$(identify -format '%wx%h' "$f[0]")" \
      "$wv" "$cv" "$wp" "$cp" "$(ratio "$wp" "$wv")" "$(ratio "$cp" "$cv")" $((mem_v / 1024)) $((mem_p / 1024)) \
      "$(ratio "$mem_p" "$mem_v")"
  done
done
printf '  %-34s %-10s %7d, %5d %7d, %5d %6s, %5s\n' "all together" "" "${sum[0]}" "${sum[1]}" "${sum[2]}" "${sum[3]}" \
  "$(ratio "${sum[2]}" "${sum[0]}")" "$(ratio "${sum[3]}" "${sum[1]}")"
