#!/usr/bin/env bash
# The window at scale, beside vorlix-cli on the same pictures: a folder of FILES one-pixel
# BMPs (folders of a thousand) dropped on the window, listed, converted to PNG with JOBS
# jobs, the window's event loop watched all along; then vorlix-cli converts the same folder
# with the same jobs. Built in the window's own build folder (WINDOW_BUILD, default build),
# since the benchmarks' build has no Qt.
# Usage: measure_window_scale.sh [BENCH_BUILD]   environment: FILES=100000 JOBS=4 WINDOW_BUILD=build
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$here/.." && pwd)/${WINDOW_BUILD:-build}"
files=${FILES:-100000}
jobs=${JOBS:-4}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_window_scale vorlix-cli -j "$(nproc)" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/archive" "$files" <<'PY'
import os, struct, sys
root, n = sys.argv[1], int(sys.argv[2])
bmp = b"BM" + struct.pack("<IHHI", 58, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, 1, 1, 1, 24, 0, 4, 2835, 2835, 0, 0) + bytes([30, 60, 90, 0])
for i in range(n):
    sub = os.path.join(root, str(2000 + i // 1000))
    if i % 1000 == 0:
        os.makedirs(sub)
    with open(os.path.join(sub, "IMG_%d%s" % (100000 + i, ".bmp" if i % 2 else ".BMP")), "wb") as f:
        f.write(bmp)
PY
echo "-- the window ($files pictures, $jobs jobs)"
"$build/bench/window/bench_window_scale" --folder "$work/archive" --files "$files" --jobs "$jobs" 2>/dev/null
find "$work/archive" -name '*.png' -delete
echo "-- vorlix-cli on the same folder"
start=$(date +%s%N)
"$build/vorlix-cli" -q --to png --jobs "$jobs" "$work/archive" >/dev/null
ms=$((($(date +%s%N) - start) / 1000000))
printf 'run of %d files, %d jobs  %d.%02d s\n' "$files" "$jobs" $((ms / 1000)) $((ms % 1000 / 10))
