#!/usr/bin/env bash
# Opens the window when there is a display; otherwise explains the command line.
build="${1:-build}"
if [ -x "$build/vorlix" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$build/vorlix"
fi
if [ ! -x "$build/vorlix" ]; then
  echo "The window is not built on this machine; use the command line instead:"
else
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset); use the command line instead:"
fi
echo
"$build/vorlix-cli" --help
