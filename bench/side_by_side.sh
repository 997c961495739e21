# shellcheck shell=bash
# What the scripts that set the library kinds beside libvips share; sourced, not run:
#   source "$(dirname "$0")/side_by_side.sh" NAME BUILD_DIR [TOOL...]
# It sets cli (the build's vorlix-cli), repeat (REPEAT, or 3), cache (the photographs that
# `scripts/setup.sh --bench` fetches) and work (a folder removed on exit), stops with NAME's
# word where vorlix-cli or a TOOL is missing, and runs libvips on one thread.
# shellcheck disable=SC2034  # cli, repeat, cache and work are the sourcing script's
side_name="$1"
cli="$(cd "$2" && pwd)/vorlix-cli"
shift 2
repeat=${REPEAT:-3}
cache="${VORLIX_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlix-bench}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -x "$cli" ] || { echo "$side_name: $cli is missing"; exit 1; }
for tool in "$@"; do
  command -v "$tool" >/dev/null || { echo "$side_name: $tool is missing (scripts/setup.sh --bench)"; exit 1; }
done
export VIPS_CONCURRENCY=1

# The middle of the numbers on standard input, one a line.
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# The bytes of the files below folder $1 whose extension is $2.
bytes_of() { find "$1" -type f -name "*.$2" -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }
