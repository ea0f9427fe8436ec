#!/bin/sh
# Inside a desktop session of Tests/RealDesktops/session.sh (lift-latency.sh runs it): LiftLatency with the
# icon manager alone, then with the program lifting its icons onto the scene.
# Usage: lift-latency-inner.sh RUNS
set -u
. "$VM_BIN/kinds.sh"
runs=${1:-7}
W=${VM_SIZE%x*}
H=${VM_SIZE#*x}
await_icons alone || { echo "latency: no icons"; exit 1; }
# The top-left icon (smallest x, then y), its label taken in, widened a little: some managers mark only the label.
box=$(find_icons "$VM_OUT/alone.png" |
  sed -n 's/^icon at \([0-9]*\)\.[0-9]*,\([0-9]*\)\.[0-9]* size \([0-9]*\)x\([0-9]*\), with label \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\)$/\1 \2 \3 \4 \5 \6 \7 \8/p' |
  sort -n -k1,1 -k2,2 | head -n 1)
[ -n "$box" ] || { echo "latency: find-icons found no icon"; exit 1; }
set -- $box
x0=$(($1 - $3 / 2)); [ "$5" -ge "$x0" ] || x0=$5
x1=$(($1 + $3 / 2)); [ $(($5 + $7)) -le "$x1" ] || x1=$(($5 + $7))
y0=$(($2 - $4 / 2)); y1=$(($6 + $8))
icon="$((x0 - 6)),$((y0 - 6)),$((x1 - x0 + 12)),$((y1 - y0 + 12))"
bare="$((W / 2)),$((H / 2))"
echo "latency: icon box $icon, bare desktop at $bare"
"$VM_BIN/LiftLatency" --icon "$icon" --bare "$bare" --runs "$runs" --label "$VM_KIND alone"

mkdir -p "$HOME/.config/vistamere"
printf '{"welcomed": true}\n' >"$HOME/.config/vistamere/defaults.json"
plog="$VM_OUT/vistamere.log"
"$VM_BIN/vistamere" >>"$plog" 2>&1 &
vm=$!
n=0
until grep -q 'its icons are drawn over the live scene' "$plog"; do
  sleep 0.5
  n=$((n + 1))
  [ $n -lt 240 ] && kill -0 "$vm" 2>/dev/null || { echo "latency: the icons were not lifted"; sed 's/^/latency: /' "$plog"; kill -TERM "$vm"; exit 1; }
done
sleep 4  # the fade-in over
"$VM_BIN/LiftLatency" --icon "$icon" --bare "$bare" --runs "$runs" --label "$VM_KIND with the program"
grep 'composited with' "$plog" | head -n 1
kill -TERM "$vm"
wait "$vm"
echo "latency: done"
