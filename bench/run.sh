#!/usr/bin/env bash
# Runs every benchmark program and every side-by-side script; each prints its ratios.
set -uo pipefail
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
status=0
for b in "$build"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 || status=1
done
for s in "$here"/compare_*.sh "$here"/measure_*.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  bash "$s" "$build" || status=1
done
exit $status
