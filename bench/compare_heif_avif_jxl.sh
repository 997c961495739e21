#!/usr/bin/env bash
# HEIC, AVIF and JPEG XL side by side with libvips, one thread each, in one run, on the
# benchmark photographs (scripts/setup.sh --bench) and on photographs from
# plasma-workspace-wallpapers that nothing here was tuned on:
#
#   route                  vorlix                          libvips
#   JPEG -> HEIC q70       --to heic --quality 70          heifsave --Q 70 --compression hevc
#   HEIC -> JPEG q70       --to jpg --quality 70           copy [Q=70]      (HEICs by heif-enc -q 70)
#   JPEG -> AVIF q70       --to avif --quality 70          heifsave --Q 70 --compression av1
#   JPEG -> JPEG XL        --to jxl (recompressed)         -                (size against the JPEG;
#                                                                            every file rebuilt by djxl)
#
# vorlix runs with --jobs 1, libvips with VIPS_CONCURRENCY=1; the HEVC and AV1 coders keep
# their own threads in both (libheif and libavif start them as they do for any caller), so
# the time is given as wall time and as the processor time of the whole process. A time is
# the median of REPEAT runs over all files of a set; a ratio is libvips's over vorlix's
# (above 1: vorlix is faster, its files smaller). PSNR is against the decoded source.
# Usage: compare_heif_avif_jxl.sh BUILD_DIR      environment: REPEAT=3
set -euo pipefail
# shellcheck source=bench/side_by_side.sh
source "$(dirname "$0")/side_by_side.sh" compare_heif_avif_jxl "$1" vips heif-enc heif-convert avifdec djxl \
  /usr/bin/compare /usr/bin/time
[ -d "$cache/photos/jpg" ] || { echo "compare_heif_avif_jxl: no photographs (scripts/setup.sh --bench)"; exit 1; }

# The second set: wallpapers of the same package the first set comes from, not among them.
mkdir -p "$work/photos" "$work/other"
cp "$cache"/photos/jpg/*.jpg "$work/photos/"
if [ -d "$cache/debs" ]; then
  dpkg-deb -x "$cache"/debs/plasma-workspace-wallpapers*.deb "$work/unpacked" 2>/dev/null || true
  for name in FallenLeaf BytheWater Shell ColdRipple; do
    f="$work/unpacked/usr/share/wallpapers/$name/contents/images/2560x1600.jpg"
    [ -f "$f" ] || f="$(ls "$work"/unpacked/usr/share/wallpapers/$name/contents/images/*.jpg 2>/dev/null | sort | tail -n 1)"
    [ -n "$f" ] && cp "$f" "$work/other/$name.jpg"
  done
  rm -rf "$work/unpacked"
fi
sets=(photos)
[ -n "$(ls "$work/other" 2>/dev/null)" ] && sets+=(other)

# One timed run: "wall_ms cpu_ms" of the command.
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { echo fail; return; }
  awk '{printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000}' "$work/time"
}

# vorlix over a copy of dir's files: "wall cpu bytes" of the target extension.
run_vorlix() {  # dir ext args...
  local dir=$1 ext=$2; shift 2
  rm -rf "$work/out" && mkdir -p "$work/out" && cp "$dir"/* "$work/out/"
  local t; t=$(timed "$cli" --jobs 1 "$@" "$work/out")
  echo "$t $(bytes_of "$work/out" "$ext")"
}
# libvips, one process a file as a user would run it: "wall cpu bytes".
run_vips() {  # dir ext kind
  local dir=$1 ext=$2 kind=$3
  rm -rf "$work/out" && mkdir -p "$work/out"
  cat >"$work/vips.sh" <<EOF
set -e
for f in "$dir"/*; do
  b="\$(basename "\$f")"; o="$work/out/\${b%.*}.$ext"
  case $kind in
    heic) vips heifsave "\$f" "\$o" --Q 70 --compression hevc ;;
    avif) vips heifsave "\$f" "\$o" --Q 70 --compression av1 ;;
    jpg) vips copy "\$f" "\$o[Q=70]" ;;
  esac
done
EOF
  local t; t=$(timed bash "$work/vips.sh")
  echo "$t $(bytes_of "$work/out" "$ext")"
}
# Mean PSNR of the outputs in $work/out against the sources in dir (decoded by decoder).
psnr_of() {  # dir ext decoder
  local dir=$1 ext=$2 decoder=$3 sum=0 n=0
  for o in "$work/out"/*."$ext"; do
    local b; b="$(basename "$o" ."$ext")"
    local src; src="$(ls "$dir/$b".* | head -n 1)"
    case $decoder in
      heif) heif-convert -q 100 "$o" "$work/dec.png" >/dev/null 2>&1 ;;
      avif) avifdec "$o" "$work/dec.png" >/dev/null 2>&1 ;;
      jpg) cp "$o" "$work/dec.png" ;;
    esac
    local p; p=$(/usr/bin/compare -metric PSNR "$src" "$work/dec.png" null: 2>&1 || true)
    sum=$(awk -v s="$sum" -v p="$p" 'BEGIN {print s + p}'); n=$((n + 1))
  done
  awk -v s="$sum" -v n="$n" 'BEGIN {printf "%.2f", s / n}'
}

# Median of REPEAT runs of "runner args": sets med_wall med_cpu bytes.
measure() {
  local walls=() cpus=() line
  for _ in $(seq "$repeat"); do
    line=$("$@")
    [ "$line" = fail ] || [[ "$line" == fail* ]] && { med_wall=fail; return; }
    read -r w c b <<<"$line"
    walls+=("$w"); cpus+=("$c"); bytes=$b
  done
  med_wall=$(printf '%s\n' "${walls[@]}" | median)
  med_cpu=$(printf '%s\n' "${cpus[@]}" | median)
}

row() {  # name vorlix-wall cpu bytes psnr vips-wall cpu bytes psnr
  awk -v n="$1" -v vw="$2" -v vc="$3" -v vb="$4" -v vp="$5" -v pw="$6" -v pc="$7" -v pb="$8" -v pp="$9" 'BEGIN {
    printf "| %-16s | %6.2f s | %6.2f s | %7.2f MB | %5s dB | %6.2f s (%.2fx) | %6.2f s (%.2fx) | %7.2f MB (%.3f) | %5s dB |\n",
      n, vw / 1000, vc / 1000, vb / 1e6, vp, pw / 1000, pw / vw, pc / 1000, pc / vc, pb / 1e6, pb / vb, pp }'
}

status=0
for set in "${sets[@]}"; do
  dir="$work/$set"
  echo
  echo "$set: $(ls "$dir" | wc -l) JPEG files, $(du -sb "$dir" | cut -f1) bytes; median of $repeat runs"
  echo "| route            | vorlix wall | cpu | bytes | PSNR | libvips wall (ratio) | cpu (ratio) | bytes (ratio) | PSNR |"
  echo "| ---------------- | ----------- | --- | ----- | ---- | -------------------- | ----------- | ------------- | ---- |"
  # The HEIC sources of the second route, made by libheif's own encoder.
  mkdir -p "$work/heic-$set"
  for f in "$dir"/*.jpg; do heif-enc -q 70 -o "$work/heic-$set/$(basename "$f" .jpg).heic" "$f" >/dev/null; done
  mkdir -p "$work/ref-$set"
  for f in "$work/heic-$set"/*.heic; do heif-convert -q 100 "$f" "$work/ref-$set/$(basename "$f" .heic).png" >/dev/null 2>&1; done

  measure run_vorlix "$dir" heic --to heic --quality 70; vw=$med_wall vc=$med_cpu vb=$bytes; vp=$(psnr_of "$dir" heic heif)
  measure run_vips "$dir" heic heic; pw=$med_wall pc=$med_cpu pb=$bytes; pp=$(psnr_of "$dir" heic heif)
  row "JPEG -> HEIC q70" "$vw" "$vc" "$vb" "$vp" "$pw" "$pc" "$pb" "$pp"

  measure run_vorlix "$work/heic-$set" jpg --to jpg --quality 70; vw=$med_wall vc=$med_cpu vb=$bytes
  vp=$(psnr_of "$work/ref-$set" jpg jpg)
  measure run_vips "$work/heic-$set" jpg jpg; pw=$med_wall pc=$med_cpu pb=$bytes; pp=$(psnr_of "$work/ref-$set" jpg jpg)
  row "HEIC -> JPEG q70" "$vw" "$vc" "$vb" "$vp" "$pw" "$pc" "$pb" "$pp"

  measure run_vorlix "$dir" avif --to avif --quality 70; vw=$med_wall vc=$med_cpu vb=$bytes; vp=$(psnr_of "$dir" avif avif)
  measure run_vips "$dir" avif avif; pw=$med_wall pc=$med_cpu pb=$bytes; pp=$(psnr_of "$dir" avif avif)
  row "JPEG -> AVIF q70" "$vw" "$vc" "$vb" "$vp" "$pw" "$pc" "$pb" "$pp"

  measure run_vorlix "$dir" jxl --to jxl; vw=$med_wall vb=$bytes
  jpeg_bytes=$(bytes_of "$dir" jpg)
  rebuilt=0 saved=0
  for f in "$work/out"/*.jxl; do
    src="$dir/$(basename "$f" .jxl).jpg"
    djxl "$f" "$work/back.jpg" >/dev/null 2>&1 && cmp -s "$work/back.jpg" "$src" && rebuilt=$((rebuilt + 1))
    saved=$(awk -v s="$saved" -v a="$(stat -c %s "$f")" -v b="$(stat -c %s "$src")" 'BEGIN {print s + 1 - a / b}')
  done
  total=$(ls "$work/out"/*.jxl | wc -l)
  awk -v w="$vw" -v b="$vb" -v j="$jpeg_bytes" -v r="$rebuilt" -v t="$total" -v m="$saved" 'BEGIN {
    printf "JPEG -> JPEG XL (recompressed): %.2f s, %.2f MB from %.2f MB of JPEG: %.1f %% smaller in all, %.1f %% a file on average; %d of %d rebuilt bit for bit by djxl\n",
      w / 1000, b / 1e6, j / 1e6, 100 * (1 - b / j), 100 * m / t, r, t }'
  [ "$rebuilt" = "$total" ] || status=1
done
exit $status
