#!/usr/bin/env bash
# JPEG -> JPEG at quality 70, side by side with ImageMagick, on the benchmark photographs
# (whose chroma sampling is 4:4:4, 4:2:2 or 4:2:0 as their makers chose) and on 4:4:4 copies
# of plasma fractals made here: the mean error of every output against its source's
# pixels (mean absolute difference of the red, green and blue samples, 0..255) and the mean
# size. Vorlix keeps the source's sampling; "vorlix 420" is every output sampled at 4:2:0,
# as Vorlix wrote them before (--subsampling 420).
set -euo pipefail
build="$1"
cli="$(cd "$build" && pwd)/vorlix-cli"
photos="${VORLIX_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlix-bench}/photos/jpg"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -d "$photos" ] || { echo "compare_jpeg_sampling: no photographs in $photos (scripts/setup.sh --bench)"; exit 1; }

mkdir -p "$work/photos" "$work/plasma"
cp "$photos"/*.jpg "$work/photos/"
for i in 1 2 3 4; do
  /usr/bin/convert -size 1500x1000 -seed "$i" plasma:fractal -blur 0x1 -sampling-factor 1x1 -quality 92 \
    "$work/plasma/plasma$i.jpg"
done

/usr/bin/python3 - "$cli" "$work" <<'PY'
import os, subprocess, sys
from PIL import Image, ImageChops, ImageStat

cli, work = sys.argv[1], sys.argv[2]
env = dict(os.environ, MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1")

def error(a, b):
    x = Image.open(a).convert("RGB")
    y = Image.open(b).convert("RGB")
    return sum(ImageStat.Stat(ImageChops.difference(x, y)).mean) / 3

def sampling(path):
    return subprocess.run(["identify", "-format", "%[jpeg:sampling-factor]", path], capture_output=True,
                          text=True).stdout.split(",")[0]

for group in ("photos", "plasma"):
    src = os.path.join(work, group)
    files = sorted(f for f in os.listdir(src) if f.endswith(".jpg"))
    rows = {"vorlix": [], "vorlix 420": [], "ImageMagick": []}
    for f in files:
        path = os.path.join(src, f)
        for name, make in (
            ("vorlix", lambda o: [cli, "-q", "--jobs", "1", "--output-dir", o, path]),
            ("vorlix 420", lambda o: [cli, "-q", "--jobs", "1", "--subsampling", "420", "--output-dir", o, path]),
            ("ImageMagick", lambda o: ["/usr/bin/convert", path, "-quality", "70", os.path.join(o, f)]),
        ):
            out = os.path.join(work, "out", name.replace(" ", "_"), group)
            os.makedirs(out, exist_ok=True)
            subprocess.run(make(out), check=True, stdout=subprocess.DEVNULL, env=env)
            written = os.path.join(out, f)
            rows[name].append((error(path, written), os.path.getsize(written), sampling(written)))
    print(f"{group} ({len(files)} files, sampled {', '.join(sampling(os.path.join(src, f)) for f in files)}):")
    for name, r in rows.items():
        mean_error = sum(e for e, _, _ in r) / len(r)
        mean_size = sum(s for _, s, _ in r) / len(r) / 1e6
        print(f"  {name:12s} mean error {mean_error:5.2f}  mean size {mean_size:6.3f} MB  sampled {', '.join(s for _, _, s in r)}")
PY
