#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on its seed corpus, with a lowered pixel limit.
# The seed is fixed (FUZZ_SEED=0 lets libFuzzer pick one) so a test run walks the same inputs
# each time; long exploratory runs belong outside `make test`.
set -euo pipefail
build="$1"; seconds="${2:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
status=0
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  work="$build/corpus-$name"
  mkdir -p "$work"
  seeds=()
  [ -d "$here/seeds/$name" ] && seeds+=("$here/seeds/$name")
  [ -f "$here/$name.seeds" ] && while read -r d; do [ -d "$here/$d" ] && seeds+=("$here/$d"); done < "$here/$name.seeds"
  # A target whose reader is a library's glue may ask for less time in NAME.seconds.
  time="$seconds"
  [ -f "$here/$name.seconds" ] && time="$(( $(cat "$here/$name.seconds") < seconds ? $(cat "$here/$name.seconds") : seconds ))"
  echo "fuzz: $name for ${time}s"
  if ! LSAN_OPTIONS="suppressions=$here/../scripts/lsan.supp" VORLIX_MAX_PIXELS=4000000 "$target" -seed="${FUZZ_SEED:-1}" -max_total_time="$time" -rss_limit_mb=2048 -timeout=10 \
       -print_final_stats=0 "$work" "${seeds[@]}" > "$build/$name.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -50 "$build/$name.log"; status=1
  fi
done
exit $status
