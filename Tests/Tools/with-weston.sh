#!/bin/sh
# Usage: with-weston.sh COMMAND [ARG...]
# Runs COMMAND as a client of a headless weston of its own (pixman renderer, one 640x480 output), with
# WAYLAND_DISPLAY and XDG_RUNTIME_DIR set for it and DISPLAY unset, and ends weston afterwards. COMMAND's
# status is the script's.
set -u
me=with-weston.sh
[ $# -gt 0 ] || { echo "usage: $me COMMAND [ARG...]" >&2; exit 2; }
command -v weston >/dev/null || { echo "$me: weston not found (package weston)" >&2; exit 2; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/with-weston-XXXXXX") || { echo "$me: no temporary folder" >&2; exit 2; }
chmod 700 "$dir"
server=""
cleanup() {
  trap '' HUP INT TERM
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
XDG_RUNTIME_DIR=$dir weston --backend=headless-backend.so --socket=wayland-vm --width=640 --height=480 \
  --idle-time=0 </dev/null >"$dir/log" 2>&1 &
server=$!
n=0
until [ -S "$dir/wayland-vm" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$n" -ge 200 ]; then
    echo "$me: weston did not come up; it said:" >&2
    tail -n 20 "$dir/log" | sed 's/^/  /' >&2
    exit 1
  fi
  sleep 0.05
  n=$((n + 1))
done
env -u DISPLAY XDG_RUNTIME_DIR="$dir" WAYLAND_DISPLAY=wayland-vm "$@"
