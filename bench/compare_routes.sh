#!/usr/bin/env bash
# Whole conversions side by side: vorlix-cli against ImageMagick (/usr/bin/convert),
# GraphicsMagick (gm convert) and libvips (vips) on a folder of photo-like 3000x2000 JPEGs
# made here, each peer file by file with the closest equivalent options:
#   JPEG -> PNG 256 colours  --to png --png-colors 1            +dither -colors 256       pngsave --palette --dither 0
#   JPEG -> GIF              --to gif --gif-colors 0            +dither -colors 256       gifsave --dither 0
#   JPEG -> JPEG q70, 50 %   --to jpg --quality 70 --zoom 50    -sample 50% -quality 70   resize 0.5 --kernel nearest, Q=70
#   PNG -> PNG               --png-colors 0 (true colour)       plain rewrite             copy
# One-thread rows: every program on one thread (MAGICK_THREAD_LIMIT=1, OMP_NUM_THREADS=1,
# VIPS_CONCURRENCY=1, vorlix --jobs 1), the peers one file after the other. All-processor
# rows: vorlix --jobs N, the peers N files at once (xargs -P N, each process on one thread,
# so nobody gets more processors than the machine has). A time is the median of REPEAT runs,
# per file; a ratio is the peer's time over vorlix's. Peak memory is the largest resident
# set of one file's conversion (/usr/bin/time -v), against 3 x width x height x 4 bytes.
# GraphicsMagick's colour reduction takes about a minute a file on these pictures, so its
# two colour rows convert one file (one thread) or one wave of files (all processors), once.
# Usage: compare_routes.sh BUILD_DIR      environment: FILES=8 REPEAT=3 SLOW_PEERS=1
set -euo pipefail
build="$1"
cli="$(cd "$build" && pwd)/vorlix-cli"
files=${FILES:-8}
repeat=${REPEAT:-3}
slow_peers=${SLOW_PEERS:-1}
width=3000
height=2000
procs=$(nproc)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -x "$cli" ] || { echo "compare_routes: $cli is missing"; exit 1; }
for tool in /usr/bin/convert gm vips /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare_routes: $tool is missing (scripts/setup.sh --bench)"; exit 1; }
done
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 VIPS_CONCURRENCY=1

# ---------------------------------------------------------------- the pictures
# Plasma fractals, softened and given a little sensor noise: smooth areas, edges and
# texture as in a photograph, different in every file.
mkdir -p "$work/jpg" "$work/png"
seq 1 "$files" | xargs -P "$procs" -I{} /usr/bin/convert -seed {} -size ${width}x${height} \
  plasma:fractal -blur 0x1 -attenuate 0.15 +noise Gaussian -quality 92 "$work/jpg/photo{}.jpg"
seq 1 "$files" | xargs -P "$procs" -I{} vips copy "$work/jpg/photo{}.jpg" "$work/png/photo{}.png"

# ---------------------------------------------------------------- the programs
# peer_S_TOOL IN OUT converts one file for scenario S.
peer_0_im() { /usr/bin/convert "$1" +dither -colors 256 "$2.png"; }
peer_0_gm() { gm convert "$1" +dither -colors 256 "$2.png"; }
peer_0_vips() { vips pngsave "$1" "$2.png" --palette --dither 0; }
peer_1_im() { /usr/bin/convert "$1" +dither -colors 256 "$2.gif"; }
peer_1_gm() { gm convert "$1" +dither -colors 256 "$2.gif"; }
peer_1_vips() { vips gifsave "$1" "$2.gif" --dither 0; }
peer_2_im() { /usr/bin/convert "$1" -sample 50% -quality 70 "$2.jpg"; }
peer_2_gm() { gm convert "$1" -sample 50% -quality 70 "$2.jpg"; }
peer_2_vips() { vips resize "$1" "$2.jpg[Q=70]" 0.5 --kernel nearest; }
peer_3_im() { /usr/bin/convert "$1" "$2.png"; }
peer_3_gm() { gm convert "$1" "$2.png"; }
peer_3_vips() { vips copy "$1" "$2.png"; }
export -f peer_0_im peer_0_gm peer_0_vips peer_1_im peer_1_gm peer_1_vips \
  peer_2_im peer_2_gm peer_2_vips peer_3_im peer_3_gm peer_3_vips

names=("JPEG -> PNG 256 colours" "JPEG -> GIF" "JPEG -> JPEG q70, 50 %" "PNG -> PNG")
sources=(jpg jpg jpg png)
vorlix_args=("--to png --png-colors 1" "--to gif --gif-colors 0" "--to jpg --quality 70 --zoom 50"
  "--to keep --png-colors 0")

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# Milliseconds per file for vorlix on a fresh copy of the folder (same-kind pictures are
# rewritten in place), or "fail".
vorlix_ms() {  # scenario jobs
  local s=$1 jobs=$2 runs=() t0 _
  read -r -a args <<<"${vorlix_args[$s]}"
  for _ in $(seq 1 "$repeat"); do
    rm -rf "$work/run" && cp -r "$work/${sources[$s]}" "$work/run"
    t0=$(now_ms)
    "$cli" --jobs "$jobs" "${args[@]}" "$work/run" >/dev/null 2>"$work/vorlix.err" || { echo fail; return; }
    runs+=($(( ($(now_ms) - t0) / files )))
  done
  printf '%s\n' "${runs[@]}" | median
}

# Milliseconds per file for a peer over the first `count` files, or "fail".
peer_ms() {  # scenario tool jobs count reps
  local s=$1 tool=$2 jobs=$3 count=$4 reps=$5 runs=() t0 _
  for _ in $(seq 1 "$reps"); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    t0=$(now_ms)
    ls "$work/${sources[$s]}" | head -n "$count" |
      xargs -P "$jobs" -I{} bash -c "peer_${s}_${tool} \"\$1\" \"\$2\"" _ "$work/${sources[$s]}/{}" "$work/out/{}" \
      >/dev/null 2>&1 || { echo fail; return; }
    runs+=($(( ($(now_ms) - t0) / count )))
  done
  printf '%s\n' "${runs[@]}" | median
}

# Largest resident set (MB of 10^6 bytes) while one file converts.
peak_mb() {  # command...
  { /usr/bin/time -v "$@" 2>&1 >/dev/null || true; } |
    awk -F: '/Maximum resident set size/ {printf "%d", $2 * 1024 / 1000000}'
}

secs() { [ "$1" = fail ] && echo "n/a" || awk -v m="$1" 'BEGIN {printf "%.2f s", m / 1000}'; }
times_of() { { [ "$1" = fail ] || [ "$2" = fail ] || [ "$2" -le 0 ]; } && echo "-" ||
  awk -v p="$1" -v v="$2" 'BEGIN {printf "%.1fx", p / v}'; }
row() { printf '| %-23s | %-7s | %-8s | %-17s | %-17s | %-17s |\n' "$@"; }

echo "vorlix-cli against $(/usr/bin/convert -version | awk 'NR == 1 {print $2, $3}'), $(gm version | awk 'NR == 1 {print $1, $2}')," \
  "$(vips --version); $files photo-like ${width}x${height} JPEGs, median of $repeat runs, time per file, $procs processors"
echo "(ratio: the peer's time over vorlix's)"
row "conversion" "threads" "vorlix" "ImageMagick" "GraphicsMagick" "libvips"
row "-----------------------" "-------" "--------" "-----------------" "-----------------" "-----------------"
declare -A vorlix_time
for s in 0 1 2 3; do
  for jobs in 1 "$procs"; do
    v=$(vorlix_ms "$s" "$jobs")
    vorlix_time[$s,$jobs]=$v
    im=$(peer_ms "$s" im "$jobs" "$files" "$repeat")
    if [ "$s" -le 1 ]; then
      if [ "$slow_peers" = 1 ]; then
        gm=$(peer_ms "$s" gm "$jobs" "$([ "$jobs" = 1 ] && echo 1 || echo "$files")" 1)
      else
        gm=fail
      fi
    else
      gm=$(peer_ms "$s" gm "$jobs" "$files" "$repeat")
    fi
    vp=$(peer_ms "$s" vips "$jobs" "$files" "$repeat")
    row "${names[$s]}" "$jobs" "$(secs "$v")" "$(secs "$im") ($(times_of "$im" "$v"))" \
      "$(secs "$gm") ($(times_of "$gm" "$v"))" "$(secs "$vp") ($(times_of "$vp" "$v"))"
  done
done

echo
echo "vorlix --jobs $procs against --jobs 1 on the folder above ($files files, so at most $(( files < procs ? files : procs ))x):"
for s in 0 1 2 3; do
  echo "  ${names[$s]}: $(times_of "${vorlix_time[$s,1]}" "${vorlix_time[$s,$procs]}")"
done
# The same with enough files to keep every processor busy to the end.
many=$(( 2 * procs ))
for kind in jpg png; do
  mkdir -p "$work/many-$kind"
  for i in $(seq 1 "$many"); do cp "$work/$kind/photo$(( (i - 1) % files + 1 )).$kind" "$work/many-$kind/copy$i.$kind"; done
done
echo "and on $many files (at most ${procs}x):"
for s in 0 1 2 3; do
  saved_files=$files saved_source=${sources[$s]}
  files=$many sources[$s]="many-$saved_source"
  one=$(vorlix_ms "$s" 1) all=$(vorlix_ms "$s" "$procs")
  files=$saved_files sources[$s]=$saved_source
  echo "  ${names[$s]}: $(times_of "$one" "$all")"
done

echo
limit=$(( 3 * width * height * 4 / 1000000 ))
echo "peak memory of one file's conversion (MB; the limit is 3 x ${width} x ${height} x 4 bytes = $limit MB):"
row "conversion" "" "vorlix" "ImageMagick" "GraphicsMagick" "libvips"
row "-----------------------" "-------" "--------" "-----------------" "-----------------" "-----------------"
for s in 0 1 2 3; do
  src=${sources[$s]}
  rm -rf "$work/one" "$work/out" && mkdir -p "$work/one" "$work/out"
  cp "$work/$src/photo1.$src" "$work/one/"
  read -r -a args <<<"${vorlix_args[$s]}"
  vm=$(peak_mb "$cli" --jobs 1 "${args[@]}" "$work/one")
  imm=$(peak_mb bash -c "peer_${s}_im '$work/$src/photo1.$src' '$work/out/a'")
  if [ "$s" -le 1 ] && [ "$slow_peers" != 1 ]; then gmm="-"; else
    gmm=$(peak_mb bash -c "peer_${s}_gm '$work/$src/photo1.$src' '$work/out/b'"); fi
  vpm=$(peak_mb bash -c "peer_${s}_vips '$work/$src/photo1.$src' '$work/out/c'")
  row "${names[$s]}" "" "$vm" "$imm" "$gmm" "$vpm"
done
