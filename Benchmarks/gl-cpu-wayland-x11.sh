#!/bin/sh
# What the live desktop with the OpenGL back end costs the CPU on Wayland (headless sway, our frames on a
# subsurface through EGL's Wayland platform) against X11 (Xvfb and openbox), under Mesa's no-op driver
# (what remains is what a machine with a GPU pays), the same scene (sea by day) at 1280x800 and
# 2560x1440, alternating Wayland and X11 twice. Prints our process's and the display server's share of a
# core (sway; Xvfb plus openbox). Run inside a sway session of Tests/Wayland/session.sh, as root:
#   sh Tests/Wayland/session.sh sway --bin build/release/Sources/main/vistamere --out /tmp/gl-cpu \
#     sh Benchmarks/gl-cpu-wayland-x11.sh
set -u
. "$VM_BIN/compositors.sh"
export GALLIUM_NOOP=1
hz=$(getconf CLK_TCK)
xd=$(( $$ % 200 + 300 ))  # a display number of our own
warm=${VM_WARM:-10}
span=${VM_SPAN:-20}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
share() { echo $(( ($2 - $1) * 1000 / hz / span )); }  # tenths of a percent of a core
pct() { printf '%d.%d' $(($1 / 10)) $(($1 % 10)); }

# Starts the program with the environment given, waits until it shows the scene with GL on the no-op driver.
start_vm() {
  log=$VM_OUT/vm-$1.log
  shift
  env "$@" "$VM_BIN/vistamere" >"$log" 2>&1 &
  vm=$!
  n=0
  until grep -q 'showing .* on monitor 0' "$log"; do
    n=$((n + 1))
    [ $n -lt 600 ] || { echo "no scene in $log"; tail -n 5 "$log"; return 1; }
    sleep 0.1
  done
  grep -q 'composited with OpenGL on NOOP' "$log" || { echo "not GL on the no-op driver:"; grep 'composited' "$log"; }
}
stop_vm() {
  kill -TERM "$vm" 2>/dev/null
  wait "$vm" 2>/dev/null
}

wayland() {
  swaymsg output HEADLESS-1 mode "$1" >/dev/null
  sleep 1
  start_vm "wayland-$1" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" || return
  sleep "$warm"
  s=$(pid_of sway)
  v0=$(ticks "$vm") s0=$(ticks "$s")
  sleep "$span"
  v1=$(ticks "$vm") s1=$(ticks "$s")
  echo "wayland $1: vistamere $(pct "$(share "$v0" "$v1")") %, sway $(pct "$(share "$s0" "$s1")") %"
  stop_vm
}

x11() {
  Xvfb :$xd -screen 0 "${1}x24" -nolisten tcp >"$VM_OUT/xvfb-$1.log" 2>&1 &
  x=$!
  n=0
  until DISPLAY=:$xd xdpyinfo >/dev/null 2>&1; do
    n=$((n + 1))
    [ $n -lt 100 ] || { echo "Xvfb :$xd did not start"; return; }
    sleep 0.1
  done
  DISPLAY=:$xd openbox >"$VM_OUT/openbox-$1.log" 2>&1 &
  o=$!
  sleep 1
  start_vm "x11-$1" DISPLAY=:$xd WAYLAND_DISPLAY= GDK_BACKEND=x11 || { kill "$o" "$x"; return; }
  sleep "$warm"
  v0=$(ticks "$vm") x0=$(ticks "$x") o0=$(ticks "$o")
  sleep "$span"
  v1=$(ticks "$vm") x1=$(ticks "$x") o1=$(ticks "$o")
  echo "x11 $1: vistamere $(pct "$(share "$v0" "$v1")") %, Xvfb $(pct "$(share "$x0" "$x1")") %, openbox $(pct "$(share "$o0" "$o1")") %"
  stop_vm
  kill "$o" "$x"
  wait "$o" "$x" 2>/dev/null
}

echo "load before: $(cat /proc/loadavg)"
for round in 1 2; do
  for size in 1280x800 2560x1440; do
    wayland "$size"
    x11 "$size"
  done
done
echo "load after: $(cat /proc/loadavg)"
