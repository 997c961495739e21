#!/usr/bin/env bash
# The run's memory budget under many jobs: a folder of 16000x16000 PNGs (the pixel limit's
# size, about 2 GB each to convert) converted with --jobs 15, whose largest resident set
# must stay within --max-memory. Without the budget the fifteen files would take some 30 GB
# at once. Fails when the peak passes the budget or a file fails.
# Usage: measure_memory_budget.sh BUILD_DIR   environment: FILES=15 JOBS=15 BUDGET=6G TO=jpg
set -euo pipefail
build="$1"
cli="$(cd "$build" && pwd)/vorlix-cli"
files=${FILES:-15}
jobs=${JOBS:-15}
budget=${BUDGET:-6G}
to=${TO:-jpg}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -x "$cli" ] || { echo "measure_memory_budget: $cli is missing"; exit 1; }
[ -x /usr/bin/time ] || { echo "measure_memory_budget: /usr/bin/time is missing (setup.sh --bench)"; exit 1; }

# One picture made with Pillow, copied: lines over a flat colour compress to a few MB.
/usr/bin/python3 - "$work/0.png" <<'PY'
import sys
from PIL import Image, ImageDraw
im = Image.new("RGB", (16000, 16000), (40, 90, 160))
d = ImageDraw.Draw(im)
for i in range(0, 16000, 500):
    d.line([(i, 0), (16000 - i, 16000)], fill=(i % 255, 200, 30), width=40)
im.save(sys.argv[1], compress_level=1)
PY
for i in $(seq 1 $((files - 1))); do cp "$work/0.png" "$work/$i.png"; done

case "$budget" in
  *G|*g) limit=$(( ${budget%?} << 30 )) ;;
  *M|*m) limit=$(( ${budget%?} << 20 )) ;;
  *K|*k) limit=$(( ${budget%?} << 10 )) ;;
  *) limit=$budget ;;
esac
start=$(date +%s.%N)
status=0
/usr/bin/time -o "$work/time" -f "%M" "$cli" --jobs "$jobs" --max-memory "$budget" --to "$to" "$work" \
  >/dev/null 2>"$work/err" || status=$?
end=$(date +%s.%N)
peak_kb=$(tail -1 "$work/time")
peak=$((peak_kb * 1024))
seconds=$(awk "BEGIN { print $end - $start }")
printf 'memory budget: %d files of 16000x16000 PNG to %s, --jobs %d: peak %d MB within the budget of %d MB (%.1f s)\n' \
  "$files" "$to" "$jobs" $((peak >> 20)) $((limit >> 20)) "$seconds"
if [ "$status" -ne 0 ]; then echo "measure_memory_budget: vorlix-cli ended with status $status"; tail -3 "$work/err"; exit 1; fi
if [ "$peak" -gt "$limit" ]; then echo "measure_memory_budget: the peak passed the budget"; exit 1; fi
