#!/bin/sh
# Inside a throwaway session (Tests/Wayland/session.sh or Tests/RealDesktops/session.sh, run by
# wayland-vs-x11.sh): the program on the sea scene, composited with Cairo, and what it and the display
# server take of a core over 20 s, 10 s after the scene first shows.
# Usage: cpu-in-session.sh SERVER [WxH]   SERVER: the display server's process name (sway, Xvfb); WxH: the
# headless sway output's mode (the X screen's size is session.sh's --size).
set -u
server=$1
size=${2:-}
[ -z "$size" ] || swaymsg output HEADLESS-1 mode "$size" >/dev/null
mkdir -p "$HOME/.config/vistamere"
printf '{"scene": "sea", "welcomed": true}\n' >"$HOME/.config/vistamere/defaults.json"
plog="$VM_OUT/vistamere.log"
VM_COMPOSITOR=cairo VISTAMERE_TRACE=1 "$VM_BIN/vistamere" >>"$plog" 2>&1 &
vm=$!
n=0
until grep -q 'showing .* on monitor 0' "$plog"; do
  sleep 0.5
  n=$((n + 1))
  [ $n -lt 180 ] && kill -0 "$vm" 2>/dev/null || { echo "cpu: no scene"; kill -TERM "$vm"; exit 1; }
done
sleep 10
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
spid=$(pgrep -u "$(id -u)" -x "$server" | head -n 1)
[ -n "$spid" ] || { echo "cpu: no $server"; kill -TERM "$vm"; exit 1; }
v0=$(ticks "$vm"); s0=$(ticks "$spid")
sleep 20
v1=$(ticks "$vm"); s1=$(ticks "$spid")
awk -v v=$((v1 - v0)) -v s=$((s1 - s0)) -v hz="$hz" 'BEGIN { printf "cpu: ours %.1f server %.1f\n", v * 100 / hz / 20, s * 100 / hz / 20 }'
grep 'composited with' "$plog" | head -n 1
kill -TERM "$vm"
wait "$vm"
