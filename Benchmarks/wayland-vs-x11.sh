#!/bin/sh
# The live sea scene composited with Cairo: what the program (A and B, two builds) and the display server
# take of a core on headless sway (pixman renderer) and on Xvfb with openbox, at 1280x800 and 2560x1440.
# Runs alternate A and B within each round (the order flips every round), so a loaded machine weighs on
# both alike; then the mean of each cell, and Wayland's total over X11's.
# Usage (as root, from the source tree): sh Benchmarks/wayland-vs-x11.sh A-BINARY B-BINARY [ROUNDS] [BUILD]
#   BUILD: the build tree with the session tools (default build/release).
set -u
a=$1
b=$2
rounds=${3:-1}
build=${4:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
results=$(mktemp)
run() {  # run LABEL BINARY PLATFORM SIZE
  case $3 in
    wayland)
      line=$(sh "$src/Tests/Wayland/session.sh" sway --bin "$2" sh "$here/cpu-in-session.sh" sway "$4" 2>&1 | grep '^cpu:') ;;
    x11)
      line=$(sh "$src/Tests/RealDesktops/session.sh" openbox --size "$4" --bin "$2" \
        --tool "$build/Tests/RealDesktops/find-icons" --tool "$build/Tests/RealDesktops/plain-root" \
        --tool "$build/Tests/RealDesktops/grab-root" sh "$here/cpu-in-session.sh" Xvfb 2>&1 | grep '^cpu:') ;;
  esac
  echo "$1 $3 $4: ${line:-cpu: failed} (load $(cut -d' ' -f1 /proc/loadavg))"
  echo "$1 $3 $4 $line" >>"$results"
}
r=0
while [ $r -lt "$rounds" ]; do
  r=$((r + 1))
  for size in 1280x800 2560x1440; do
    for platform in x11 wayland; do
      if [ $((r % 2)) -eq 1 ]; then
        run A "$a" $platform $size; run B "$b" $platform $size
      else
        run B "$b" $platform $size; run A "$a" $platform $size
      fi
    done
  done
done
echo "means (% of a core: ours / server / total):"
awk '$5 == "ours" { k = $1 " " $2 " " $3; o[k] += $6; s[k] += $8; n[k]++ }
     END {
       for (k in n) printf "%s: %.1f / %.1f / %.1f\n", k, o[k] / n[k], s[k] / n[k], (o[k] + s[k]) / n[k]
       for (k in n) {
         split(k, p, " ")
         if (p[2] != "wayland") continue
         x = p[1] " x11 " p[3]
         if (x in n) printf "%s %s: Wayland total / X11 total = %.2f\n", p[1], p[3],
                            ((o[k] + s[k]) / n[k]) / ((o[x] + s[x]) / n[x])
       }
     }' "$results" | sort
rm -f "$results"
