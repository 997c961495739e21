#!/usr/bin/env bash
# Opens the window when there is a display it can open; otherwise explains the command line.
build="${1:-build}"
if [ -x "$build/vorlix" ]; then
  if [ -n "${DISPLAY:-}" ] && "$build/display-probe"; then
    exec "$build/vorlix"
  fi
  # Wayland without X: the compositor's socket must be there.
  wayland="${WAYLAND_DISPLAY:-}"
  [ -n "$wayland" ] && [ "${wayland:0:1}" != / ] && wayland="${XDG_RUNTIME_DIR:-/nonexistent}/$wayland"
  if [ -z "${DISPLAY:-}" ] && [ -n "$wayland" ] && [ -S "$wayland" ]; then
    exec "$build/vorlix"
  fi
fi
if [ ! -x "$build/vorlix" ]; then
  echo "The window is not built on this machine; use the command line instead:"
elif [ -n "${DISPLAY:-}" ]; then
  echo "The display $DISPLAY cannot be opened; use the command line instead:"
else
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset); use the command line instead:"
fi
echo
"$build/vorlix-cli" --help
