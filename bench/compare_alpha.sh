#!/usr/bin/env bash
# Pictures with transparency, side by side in one run:
#  - quality: each picture to a PNG of 256 colours with alpha, by vorlix-cli (--to png
#    --png-colors 256) and by pngquant --nofs 256 (Debian's pngquant, no dithering either);
#    the mean difference of the premultiplied samples from the source (bench_alpha --error),
#    ours over pngquant's: the aim is at most 1.25. A picture the other program gives
#    exactly (fewer colours than entries) counts as its largest difference instead, which
#    must stay within 1 level.
#  - time: the same conversion of the picture and of the picture without its alpha (its
#    colours alone), the conversion time vorlix-cli reports (best of REPEAT, one thread):
#    with alpha over without, the aim at most 1.5 for the photographs. A picture that lives
#    in its alpha is one flat colour without it, which takes no time to reduce or pack: its
#    ratio is shown for what it is.
#  - with OLD_BUILD, the opaque photographs through six routes by both builds (the best of
#    REPEAT runs, one thread): the new build's time over the old one's, the aim at most 1.03,
#    and whether every output is the same file.
# The pictures (scripts/setup.sh --bench, in VORLIX_BENCH_CACHE/alpha): the PNGs of Debian's
# mate-backgrounds that have alpha, and photographs cropped to 1600x1200 under a soft round
# vignette of alpha (clear at the corners, opaque in the middle), their metadata stripped.
# Usage: compare_alpha.sh BUILD_DIR [OLD_BUILD_DIR]      environment: REPEAT=7
set -euo pipefail
build="$(cd "$1" && pwd)"
old="${2:+$(cd "$2" && pwd)}"
repeat=${REPEAT:-7}
cache="${VORLIX_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlix-bench}"
cli="$build/vorlix-cli"
measure="$build/bench_alpha"
[ -x "$measure" ] || measure="$(dirname "$build")/build-bench/bench_alpha"
for tool in "$cli" "$measure" /usr/bin/pngquant /usr/bin/convert; do
  [ -x "$tool" ] || { echo "compare_alpha: $tool is missing (scripts/setup.sh --bench; make bench)"; exit 1; }
done
[ -d "$cache/alpha" ] || { echo "compare_alpha: $cache/alpha is missing (scripts/setup.sh --bench)"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The milliseconds vorlix-cli took for its one file (its JSON report), best of REPEAT.
conversion_ms() {  # CLI OUTDIR ARGS... FILE
  local cli="$1" out="$2" best=""
  shift 2
  for _ in $(seq "$repeat"); do
    rm -rf "$out"
    local ms
    ms=$("$cli" --jobs 1 -q --report json --output-dir "$out" "$@" |
      sed -n 's/.*"result":"converted".*"ms":\([0-9.]*\).*/\1/p' | head -1)
    [ -n "$ms" ] || { echo "compare_alpha: vorlix-cli failed on ${*: -1}" >&2; exit 1; }
    best=$(awk -v a="$ms" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')
  done
  echo "$best"
}

echo "pictures with alpha to a PNG of 256 colours: vorlix-cli against pngquant --nofs 256"
printf '%-40s %11s %11s %7s %9s %9s %6s\n' picture "ours error" "pngquant" ratio "alpha ms" "opaque ms" ratio
worst_error=0
worst_time=0
for src in "$cache"/alpha/*.png; do
  name="$(basename "$src" .png)"
  ours_ms=$(conversion_ms "$cli" "$work/ours" --to png --png-colors 256 "$src")
  read -r ours_mean ours_max < <("$measure" --error "$src" "$work/ours/$name.png")
  pngquant --nofs --force --output "$work/pq.png" 256 "$src"
  read -r pq_mean pq_max < <("$measure" --error "$src" "$work/pq.png")
  # The same picture without alpha: its colours alone, stored as the source stores them
  # (gray stays gray), not as a palette.
  type=$(od -An -tu1 -j25 -N1 "$src" | tr -d ' ')
  /usr/bin/convert "$src" -alpha off -define png:color-type=$([ "$type" = 4 ] && echo 0 || echo 2) "$work/$name.png"
  opaque_ms=$(conversion_ms "$cli" "$work/opaque" --to png --png-colors 256 "$work/$name.png")
  read -r ratio time_ratio < <(awk -v o="$ours_mean" -v p="$pq_mean" -v om="$ours_max" -v a="$ours_ms" -v b="$opaque_ms" \
    'BEGIN { r = p > 0 ? o / p : (om <= 1 ? 0 : 99); printf "%.3f %.3f\n", r, a / b }')
  printf '%-40s %11.4f %11.4f %7s %9.1f %9.1f %6s\n' "$name" "$ours_mean" "$pq_mean" "$ratio" "$ours_ms" "$opaque_ms" "$time_ratio"
  worst_error=$(awk -v a="$ratio" -v b="$worst_error" 'BEGIN { print (a > b) ? a : b }')
  # A picture that lives in its alpha has one flat colour without it: its time is shown,
  # but only the photographs' count for the aim.
  case "$name" in vignette-*) worst_time=$(awk -v a="$time_ratio" -v b="$worst_time" 'BEGIN { print (a > b) ? a : b }') ;; esac
done
echo "largest error ratio ours / pngquant: $worst_error (aim <= 1.25); largest time ratio alpha / opaque of the photographs: $worst_time (aim <= 1.5)"

[ -n "$old" ] || exit 0
echo
echo "opaque photographs: this build against $old"
photos="$cache/photos"
# By item number, which an older build understands too: PNG 1 is 256 colours and 0 true
# colour, GIF 0 is 256 colours.
routes=("jpg --to png --png-colors 1" "jpg --to png --png-colors 0" "png --to keep --png-colors 0"
  "jpg --to gif --gif-colors 0" "gif --to png" "png --to jpg --quality 70")
printf '%-36s %10s %10s %6s %s\n' route "new ms" "old ms" ratio "outputs"
for r in "${routes[@]}"; do
  kind="${r%% *}"
  args="${r#* }"
  new_total=0 old_total=0 same=yes
  for f in "$photos/$kind"/*."$kind"; do
    # shellcheck disable=SC2086
    n=$(conversion_ms "$cli" "$work/new" $args "$f")
    # shellcheck disable=SC2086
    o=$(conversion_ms "$old/vorlix-cli" "$work/old" $args "$f")
    new_total=$(awk -v a="$new_total" -v b="$n" 'BEGIN { print a + b }')
    old_total=$(awk -v a="$old_total" -v b="$o" 'BEGIN { print a + b }')
    cmp -s <(cd "$work/new" && find . -type f -exec sha256sum {} + | sort) \
      <(cd "$work/old" && find . -type f -exec sha256sum {} + | sort) || same=no
  done
  printf '%-36s %10.1f %10.1f %6.3f %s\n' "$kind $args" "$new_total" "$old_total" \
    "$(awk -v a="$new_total" -v b="$old_total" 'BEGIN { print a / b }')" "$same"
done
