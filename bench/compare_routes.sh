#!/usr/bin/env bash
# Whole conversions side by side, one thread each, in one run: vorlix-cli against
# ImageMagick (/usr/bin/convert), libvips (vips), Pillow (under /usr/bin/python3) and, where
# it is quick, GraphicsMagick (gm convert), each with its closest equivalent options.
#
# Two sets of pictures: the photographs first (eight of Debian's wallpapers, 2560x1600 to
# 5640x3172, as JPEG, 24-bit PNG and 256-colour GIF, fetched by `scripts/setup.sh --bench`
# into VORLIX_BENCH_CACHE), then photo-like plasma fractals made here (3000x2000).
#
#   route                  vorlix                       ImageMagick             libvips                        Pillow
#   JPEG -> PNG 256        --to png --png-colors 1      +dither -colors 256     pngsave --palette --dither 0   quantize(256, no dither)
#   JPEG -> PNG true col.  --to png --png-colors 0      plain                   copy                           save
#   PNG -> PNG             --to keep --png-colors 0     plain                   copy                           save
#   JPEG -> GIF            --to gif --gif-colors 0      +dither -colors 256     gifsave --dither 0             quantize(256, no dither)
#   GIF -> PNG             --to png                     plain                   copy                           save
#   PNG -> JPG q70         --to jpg --quality 70        -quality 70             copy [Q=70]                    save(quality=70)
#
# Every program on one thread (MAGICK_THREAD_LIMIT=1, OMP_NUM_THREADS=1, VIPS_CONCURRENCY=1,
# vorlix --jobs 1), one after the other on the same files, REPEAT times in turn; a time is
# the median of the runs, per file. A time ratio is the peer's time over vorlix's (above 1:
# vorlix is faster); a size ratio the peer's bytes over vorlix's (above 1: vorlix's files
# are smaller). Peak memory is the largest resident set while the largest picture of the
# set converts (/usr/bin/time -v), against 3 x width x height x 4 bytes.
# GraphicsMagick's colour reduction takes about a minute a photograph, so it is left out
# of the two colour-reducing routes.
# Usage: compare_routes.sh BUILD_DIR      environment: REPEAT=3 SETS="photos synthetic"
set -euo pipefail
build="$1"
cli="$(cd "$build" && pwd)/vorlix-cli"
repeat=${REPEAT:-3}
sets=${SETS:-photos synthetic}
cache="${VORLIX_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlix-bench}"
py=/usr/bin/python3
procs=$(nproc)  # before OMP_NUM_THREADS=1, which nproc obeys
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -x "$cli" ] || { echo "compare_routes: $cli is missing"; exit 1; }
for tool in /usr/bin/convert gm vips /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare_routes: $tool is missing (scripts/setup.sh --bench)"; exit 1; }
done
"$py" -c "import PIL" 2>/dev/null || { echo "compare_routes: Pillow is missing (scripts/setup.sh)"; exit 1; }
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 VIPS_CONCURRENCY=1

# ---------------------------------------------------------------- the routes
names=("JPEG -> PNG 256" "JPEG -> PNG true colour" "PNG -> PNG" "JPEG -> GIF" "GIF -> PNG" "PNG -> JPG q70")
sources=(jpg jpg png jpg gif png)
targets=(png png png gif png jpg)
vorlix_args=("--to png --png-colors 1" "--to png --png-colors 0" "--to keep --png-colors 0"
  "--to gif --gif-colors 0" "--to png" "--to jpg --quality 70")
peers=(im gm vips pil)
peer_names=(ImageMagick GraphicsMagick libvips Pillow)

# peer_R_TOOL IN OUT converts one file for route R ("skip": not measured).
peer_0_im() { /usr/bin/convert "$1" +dither -colors 256 "$2"; }
peer_0_gm() { return 2; }
peer_0_vips() { vips pngsave "$1" "$2" --palette --dither 0; }
peer_1_im() { /usr/bin/convert "$1" "$2"; }
peer_1_gm() { gm convert "$1" "$2"; }
peer_1_vips() { vips copy "$1" "$2"; }
peer_2_im() { peer_1_im "$@"; }
peer_2_gm() { peer_1_gm "$@"; }
peer_2_vips() { peer_1_vips "$@"; }
peer_3_im() { /usr/bin/convert "$1" +dither -colors 256 "$2"; }
peer_3_gm() { return 2; }
peer_3_vips() { vips gifsave "$1" "$2" --dither 0; }
peer_4_im() { peer_1_im "$@"; }
peer_4_gm() { peer_1_gm "$@"; }
peer_4_vips() { peer_1_vips "$@"; }
peer_5_im() { /usr/bin/convert "$1" -quality 70 "$2"; }
peer_5_gm() { gm convert "$1" -quality 70 "$2"; }
peer_5_vips() { vips copy "$1" "$2[Q=70]"; }

# Pillow runs as one process over all files (its start costs more than a file's work
# would tell): pil.py ROUTE OUTDIR FILES...
cat >"$work/pil.py" <<'EOF'
import os, sys
from PIL import Image
route, out, files = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
ext = ["png", "png", "png", "gif", "png", "jpg"][route]
for f in files:
    target = os.path.join(out, os.path.splitext(os.path.basename(f))[0] + "." + ext)
    im = Image.open(f)
    if route in (0, 3):
        im.convert("RGB").quantize(256, dither=Image.Dither.NONE).save(target)
    elif route == 5:
        im.convert("RGB").save(target, quality=70)
    else:
        im.save(target)
EOF

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
bytes_of() { find "$1" -name "*.$2" -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }

# One run of one tool over a set's files for route r; prints "milliseconds bytes" or "fail".
run_tool() {  # set route tool [jobs]
  local dir="$work/$1/${sources[$2]}" r=$2 tool=$3 jobs=${4:-1} t0 out="$work/out"
  rm -rf "$out" && mkdir -p "$out"
  if [ "$tool" = vorlix ]; then
    cp -r "$dir/." "$out/"
    read -r -a args <<<"${vorlix_args[$r]}"
    t0=$(now_ms)
    "$cli" --jobs "$jobs" "${args[@]}" "$out" >/dev/null 2>"$work/vorlix.err" || { echo fail; return; }
  elif [ "$tool" = pil ]; then
    t0=$(now_ms)
    "$py" "$work/pil.py" "$r" "$out" "$dir"/* >/dev/null 2>&1 || { echo fail; return; }
  else
    t0=$(now_ms)
    for f in "$dir"/*; do
      local b
      b="$(basename "$f")"
      "peer_${r}_${tool}" "$f" "$out/${b%.*}.${targets[$r]}" >/dev/null 2>&1 || { echo fail; return; }
    done
  fi
  echo "$(( $(now_ms) - t0 )) $(bytes_of "$out" "${targets[$r]}")"
}

# Largest resident set (MB of 10^6 bytes) while one file converts.
peak_mb() {  # set route tool
  local f="$work/$1/${sources[$2]}/$(ls "$work/$1/${sources[$2]}" | head -n 1)" r=$2 tool=$3 out="$work/one"
  rm -rf "$out" && mkdir -p "$out"
  local cmd
  case "$tool" in
    vorlix) cp "$f" "$out/"; read -r -a args <<<"${vorlix_args[$r]}"; cmd=("$cli" --jobs 1 "${args[@]}" "$out") ;;
    pil) cmd=("$py" "$work/pil.py" "$r" "$out" "$f") ;;
    *) cmd=(bash -c "$(declare -f "peer_${r}_${tool}" peer_1_im peer_1_gm peer_1_vips); peer_${r}_${tool} \"\$1\" \"\$2\"" _ "$f" "$out/x.${targets[$r]}") ;;
  esac
  { /usr/bin/time -v "${cmd[@]}" 2>&1 >/dev/null || true; } |
    awk -F: '/Maximum resident set size/ {printf "%d", $2 * 1024 / 1000000}'
}

secs() { awk -v m="$1" -v n="$2" 'BEGIN {printf "%.2f s", m / n / 1000}'; }
ratio() { awk -v p="$1" -v v="$2" 'BEGIN {printf "%.2fx", p / v}'; }
mb() { awk -v b="$1" -v n="$2" 'BEGIN {printf "%.1f MB", b / n / 1000000}'; }

# ---------------------------------------------------------------- the sets
mkdir -p "$work/photos" "$work/synthetic/jpg" "$work/synthetic/png" "$work/synthetic/gif"
if [[ " $sets " == *" photos "* ]]; then
  [ -f "$cache/photos/.complete" ] || { echo "compare_routes: no photographs in $cache (scripts/setup.sh --bench)"; exit 1; }
  cp -r "$cache/photos/." "$work/photos/"
fi
if [[ " $sets " == *" synthetic "* ]]; then
  # Plasma fractals, softened and given a little sensor noise: smooth areas, edges and
  # texture as in a photograph, different in every file.
  seq 1 8 | xargs -P "$procs" -I{} /usr/bin/convert -seed {} -size 3000x2000 \
    plasma:fractal -blur 0x1 -attenuate 0.15 +noise Gaussian -quality 92 "$work/synthetic/jpg/photo{}.jpg"
  for i in $(seq 1 8); do
    vips copy "$work/synthetic/jpg/photo$i.jpg" "$work/synthetic/png/photo$i.png" &
    /usr/bin/convert "$work/synthetic/jpg/photo$i.jpg" -colors 256 "$work/synthetic/gif/photo$i.gif" &
  done
  wait
fi

row() { printf '| %-23s | %-8s | %-26s | %-26s | %-26s | %-26s |\n' "$@"; }
for set in $sets; do
  files=$(ls "$work/$set/jpg" | wc -l)
  largest=$(ls "$work/$set/jpg" | head -n 1)
  size=$(identify -format '%w %h' "$work/$set/jpg/$largest")
  limit=$(echo "$size" | awk '{printf "%d", 3 * $1 * $2 * 4 / 1000000}')
  echo
  echo "== $set: $files pictures, median of $repeat runs, one thread, $procs processors (load average $(cut -d" " -f1 /proc/loadavg));" \
    "vorlix-cli against $(/usr/bin/convert -version | awk 'NR == 1 {print $2, $3}')," \
    "$(gm version | awk 'NR == 1 {print $1, $2}'), $(vips --version), Pillow $("$py" -c 'import PIL; print(PIL.__version__)')"
  echo "time per file (time ratio, size ratio: the peer's over vorlix's); bytes: mean output file"
  row "route" "vorlix" "${peer_names[@]}"
  row "-----------------------" "--------" "--------------------------" "--------------------------" \
    "--------------------------" "--------------------------"
  declare -A ms bytes
  declare -a one_thread
  for r in "${!names[@]}"; do
    for tool in vorlix "${peers[@]}"; do
      runs=()
      for _ in $(seq 1 "$repeat"); do
        if ! declare -F "peer_${r}_${tool}" >/dev/null && [ "$tool" != vorlix ] && [ "$tool" != pil ]; then break; fi
        if [ "$tool" = gm ] && { [ "$r" = 0 ] || [ "$r" = 3 ]; }; then break; fi
        res=$(run_tool "$set" "$r" "$tool")
        [ "$res" = fail ] && { runs=(); break; }
        runs+=("${res%% *}")
        bytes[$tool]=${res##* }
      done
      ms[$tool]=$([ ${#runs[@]} -gt 0 ] && printf '%s\n' "${runs[@]}" | median || echo fail)
    done
    one_thread[$r]=${ms[vorlix]}
    cells=()
    for tool in "${peers[@]}"; do
      if [ "${ms[$tool]}" = fail ] || [ "${ms[vorlix]}" = fail ]; then cells+=("-"); continue; fi
      cells+=("$(secs "${ms[$tool]}" "$files") ($(ratio "${ms[$tool]}" "${ms[vorlix]}"), $(ratio "${bytes[$tool]}" "${bytes[vorlix]}"))")
    done
    row "${names[$r]}" "$([ "${ms[vorlix]}" = fail ] && echo fail || secs "${ms[vorlix]}" "$files")" "${cells[@]}"
    cells=()
    for tool in "${peers[@]}"; do
      [ "${ms[$tool]}" = fail ] && cells+=("-") || cells+=("$(mb "${bytes[$tool]}" "$files")")
    done
    row "  bytes" "$([ "${ms[vorlix]}" = fail ] && echo - || mb "${bytes[vorlix]}" "$files")" "${cells[@]}"
  done
  echo
  echo "vorlix --jobs $procs against --jobs 1 on these $files files (so at most $(( files < procs ? files : procs ))x):"
  for r in "${!names[@]}"; do
    all=$(run_tool "$set" "$r" vorlix "$procs")
    [ "$all" = fail ] || [ "${one_thread[$r]}" = fail ] && continue
    echo "  ${names[$r]}: $(ratio "${one_thread[$r]}" "${all%% *}")"
  done
  echo
  echo "peak memory (MB) converting $largest ($size); the limit 3 x width x height x 4 bytes is $limit MB"
  row "route" "vorlix" "${peer_names[@]}"
  row "-----------------------" "--------" "--------------------------" "--------------------------" \
    "--------------------------" "--------------------------"
  for r in "${!names[@]}"; do
    cells=()
    for tool in "${peers[@]}"; do
      if [ "$tool" = gm ] && { [ "$r" = 0 ] || [ "$r" = 3 ]; }; then cells+=("-"); else cells+=("$(peak_mb "$set" "$r" "$tool")"); fi
    done
    row "${names[$r]}" "$(peak_mb "$set" "$r" vorlix)" "${cells[@]}"
  done
done
