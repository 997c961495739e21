#!/usr/bin/env bash
# Checks the C and C++ files changed since BASE: their changed lines against .clang-format, the files
# against .clang-tidy.
# usage: check-style.sh BUILD_DIR [BASE]   (BASE defaults to HEAD~1; BUILD_DIR holds compile_commands.json)
# With no BASE commit to compare with (a history of one commit), every file is checked.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: check-style.sh BUILD_DIR [BASE]}"
base="${2:-HEAD~1}"
db="$build/compile_commands.json"
[ -f "$db" ] || { echo "check-style: $db is missing; build first"; exit 2; }

sources=':(glob)**/*.cpp :(glob)**/*.h :(glob)**/*.c'
if git rev-parse --verify -q "$base^{commit}" >/dev/null; then
    mapfile -t files < <(git diff --name-only --diff-filter=d "$base" -- $sources)
else
    mapfile -t files < <(git ls-files -- $sources)
fi
[ ${#files[@]} -eq 0 ] && { echo "check-style: no C or C++ file changed since $base"; exit 0; }

status=0
# Formatting is checked on the changed lines only, so old code is never blamed on whoever touches its file.
if git rev-parse --verify -q "$base^{commit}" >/dev/null; then
    fmt=$(git clang-format --quiet --diff --extensions c,cpp,h "$base" -- "${files[@]}" || true)
else
    fmt=$(clang-format --dry-run "${files[@]}" 2>&1 || true)
fi
if [ -n "$fmt" ] && [ "$fmt" != "no modified files to format" ] && [ "$fmt" != "clang-format did not modify any files" ]; then
    printf '%s\n' "$fmt"
    echo "check-style: the changed lines above are not formatted; run: git clang-format $base"
    status=1
fi

# Only whitespace changed (a file formatted anew): nothing for clang-tidy to find.
only_layout() {
    git rev-parse --verify -q "$base:$1" >/dev/null &&
        cmp -s <(git show "$base:$1" | tr -d ' \t\n') <(tr -d ' \t\n' <"$1")
}

# clang-tidy needs a translation unit: a changed header is checked through its own .cpp (and through
# every changed file that includes it).
units=()
for f in "${files[@]}"; do
    only_layout "$f" && continue
    # The probe of the floors is a file that must not compile.
    case "$f" in tests/layers/*) continue ;; esac
    case "$f" in
        *.h) f="${f%.h}.cpp" ;;
    esac
    [ -f "$f" ] && grep -q "\"file\": \"$PWD/$f\"" "$db" && units+=("$f")
done
if [ ${#units[@]} -gt 0 ]; then
    mapfile -t units < <(printf '%s\n' "${units[@]}" | sort -u)
    tidy=0
    out=$(printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet 2>&1) || tidy=1
    printf '%s\n' "$out" | grep -v 'warnings\? generated\.$' || true
    if [ $tidy -ne 0 ]; then
        echo "check-style: clang-tidy found problems (above)"
        status=1
    fi
fi
[ $status -eq 0 ] && echo "check-style: ${#files[@]} changed files are formatted, ${#units[@]} pass clang-tidy"
exit $status
