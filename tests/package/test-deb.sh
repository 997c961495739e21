#!/usr/bin/env bash
# make test-deb: the Debian package as a user gets it. lintian reports no error, the desktop
# entry and the AppStream metadata validate, the package holds what it should, and, as root,
# apt-get installs it, the installed vorlix-cli converts a picture, and the package is
# removed again (an ordinary user gets the same checks on the unpacked files instead).
# usage: test-deb.sh BUILD_DEB_DIR
set -euo pipefail
dir=$(cd "${1:-build-deb}" && pwd)
debs=("$dir"/vorlix_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "test-deb: no vorlix_*.deb in $dir (make deb first)" >&2; exit 2; }
work=$(mktemp -d /tmp/vorlix-deb.XXXXXX)
installed=0
finish() {
  local status=$?
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vorlix >/dev/null 2>&1 || status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
fail() { echo "test-deb: FAILED: $*" >&2; exit 1; }

# --- lintian, with its warnings shown but only errors failing
lintian --fail-on error "$deb" 2>/dev/null || fail "lintian reports errors on $(basename "$deb")"

# --- what the package holds
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for f in usr/bin/vorlix usr/bin/vorlix-cli usr/share/man/man1/vorlix.1.gz usr/share/man/man1/vorlix-cli.1.gz \
         usr/share/bash-completion/completions/vorlix-cli usr/share/applications/vorlix.desktop \
         usr/share/metainfo/org.vorlix.Vorlix.metainfo.xml usr/share/icons/hicolor/scalable/apps/vorlix.svg \
         usr/share/icons/hicolor/16x16/apps/vorlix.png usr/share/icons/hicolor/256x256/apps/vorlix.png \
         usr/libexec/vorlix/merge-reports usr/libexec/vorlix/slurm-convert.sh; do
  grep -qx "./$f" "$work/contents" || fail "the package holds no $f"
done
dpkg-deb -x "$deb" "$work/root"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.vorlix.Vorlix.metainfo.xml" >"$work/as.txt" 2>&1 ||
  fail "appstreamcli: $(cat "$work/as.txt")"
desktop-file-validate "$work/root/usr/share/applications/vorlix.desktop" >"$work/desktop.txt" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/desktop.txt")"
[ ! -s "$work/desktop.txt" ] || fail "desktop-file-validate: $(cat "$work/desktop.txt")"

# --- a 4x2 BMP of 24 bits, written byte by byte
bmp() {
  printf 'BM\x56\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x04\x00\x00\x00\x02\x00\x00\x00'
  printf '\x01\x00\x18\x00\x00\x00\x00\x00\x20\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00'
  printf '\x00\x00\x00\x00'
  for row in 1 2; do printf '\x00\x00\xff\x00\xff\x00\xff\x00\x00\xff\xff\xff'; done
}
mkdir -p "$work/pictures"
bmp >"$work/pictures/a.bmp"

if [ "$(id -u)" -eq 0 ]; then
  # --- installed as a user installs it; one run at a time on a shared machine
  exec 9>/tmp/vorlix-deb-test.lock
  flock 9
  if dpkg-query -W -f='${Status}' vorlix 2>/dev/null | grep -q 'install ok installed'; then
    fail "vorlix is installed already; this test installs and removes it itself"
  fi
  cp "$deb" "$work/"
  installed=1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$work/$(basename "$deb")" \
    >"$work/apt.txt" 2>&1 || fail "apt-get install: $(tail -5 "$work/apt.txt")"
  cli=/usr/bin/vorlix-cli
  [ "$(command -v vorlix-cli)" = /usr/bin/vorlix-cli ] || fail "vorlix-cli is not /usr/bin/vorlix-cli on PATH"
  man -w vorlix-cli >/dev/null 2>&1 || fail "man finds no vorlix-cli page"
  man -w vorlix >/dev/null 2>&1 || fail "man finds no vorlix page"
  merge=/usr/libexec/vorlix/merge-reports
else
  echo "test-deb: not root, so the package's files are checked unpacked rather than installed"
  cli="$work/root/usr/bin/vorlix-cli"
  merge="$work/root/usr/libexec/vorlix/merge-reports"
fi

# --- the installed command line converts a picture, and tells its libraries
"$cli" --version >"$work/version.txt" || fail "vorlix-cli --version"
grep -q '^Little CMS 2\.' "$work/version.txt" || fail "--version names no Little CMS: $(cat "$work/version.txt")"
[ "$(head -1 "$work/version.txt")" = "vorlix-cli $(dpkg-deb -f "$deb" Version)" ] ||
  fail "the package's version $(dpkg-deb -f "$deb" Version) is not the program's: $(head -1 "$work/version.txt")"
# In vorlix-cli's own language, whatever this machine's is.
export LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES
(cd "$work" && "$cli" --to png --png-colors true --report json pictures >report.json 2>status.txt) ||
  fail "vorlix-cli: $(cat "$work/status.txt")"
[ "$(head -c 8 "$work/pictures/a.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "vorlix-cli wrote no PNG"
VORLIX_CLI="$cli" "$merge" "$work/report.json" >"$work/merged.txt" || fail "merge-reports"
grep -q '需要转换 1个图片,实际转换1个图片' "$work/merged.txt" || fail "merge-reports: $(cat "$work/merged.txt")"
if [ "$installed" = 1 ]; then
  echo "test-deb: $(basename "$deb") passes lintian, installs, converts a picture and is removed"
else
  echo "test-deb: $(basename "$deb") passes lintian and its unpacked vorlix-cli converts a picture"
fi
