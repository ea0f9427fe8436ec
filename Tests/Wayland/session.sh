#!/bin/sh
# Usage: session.sh KIND [--bin VISTAMERE] [--tool FILE]... [--out DIR] [--keep] COMMAND [ARG...]
# Runs COMMAND in a headless Wayland session of the kind KIND (sway, gnome, weston, plasma), each with
# Xwayland, as a throwaway user (sway will not run as root) with a fresh home, under a session bus of its
# own. The compositor is started and awaited before COMMAND runs, with WAYLAND_DISPLAY and DISPLAY set for
# it; COMMAND may use the functions of compositors.sh. The binary and the --tool files are copied where
# that user can run them; what COMMAND writes to $VM_OUT lands in --out. Everything is removed afterwards
# (the home is kept with --keep). COMMAND's status is the script's.
set -u
# The session runs with a network and a /tmp of its own (the folders of the real /tmp bound into it), so
# that no other X server's socket or lock file is in its way: Xwayland then gets one of the first displays
# whatever else runs on the machine. wlroots 0.18 looks for a free one only in :0-:32, mutter 48 in the
# first 50.
if [ "${VM_WAYLAND_OWN_TMP:-}" != yes ]; then
  command -v ip >/dev/null || { echo "session.sh: ip not found (package iproute2)" >&2; exit 2; }
  # shellcheck disable=SC2016  # expanded by the inner shell
  exec env VM_WAYLAND_OWN_TMP=yes unshare -m -n sh -c '
    ip link set lo up && mount --rbind /tmp /mnt && mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 2
    for d in /mnt/* /mnt/.[!.]*; do
      name=${d#/mnt/}
      [ -d "$d" ] && ! [ -L "$d" ] || continue
      case $name in .X11-unix | .ICE-unix | .XIM-unix | .font-unix) continue ;; esac
      mkdir "/tmp/$name" && mount --rbind "$d" "/tmp/$name" || exit 2
    done
    mkdir -m 1777 /tmp/.X11-unix /tmp/.ICE-unix && exec sh "$0" "$@"' "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
session_lib=$(cd "$here/../Tools" && pwd)/throwaway-session.sh
. "$session_lib"
session_options "sway gnome weston plasma" "$@"
shift $session_shift
session_user vmwl vm-wl

mkdir -p "$base/home/.config/vistamere"
printf '{"scene": "sea", "welcomed": true}\n' >"$base/home/.config/vistamere/defaults.json"
cp "$here/compositors.sh" "$here/inner.sh" "$base/bin/"
session_install "$@"

# A check whose compositor died under it runs once more in a fresh session (inner.sh exits 75 then).
for try in 1 2; do
  # The compositor choice and Mesa's driver pass through (checks run with GL forced, measurements
  # under the no-op driver).
  session_run GTK_A11Y=none ${VM_COMPOSITOR:+VM_COMPOSITOR=$VM_COMPOSITOR} ${GALLIUM_NOOP:+GALLIUM_NOOP=$GALLIUM_NOOP} \
    dbus-run-session -- sh -c "exec sh '$base/bin/inner.sh' $cmd"
  status=$?
  [ $status -eq 75 ] && [ $try -eq 1 ] || break
  echo "session: running the check again in a fresh session"
  for p in $(pgrep -u "$user" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
  find "$base/run" -mindepth 1 -delete 2>/dev/null
  # The first try's logs and pictures are kept apart, so no check of the second reads them.
  mkdir -p "$base/out/first-try"
  find "$base/out" -maxdepth 1 -type f -exec mv {} "$base/out/first-try/" \;
  chown -R "$user" "$base/out"
done
exit $status
