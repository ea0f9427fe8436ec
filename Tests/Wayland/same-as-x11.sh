#!/bin/sh
# Usage (as root): same-as-x11.sh cairo|gl OUT VISTAMERE GRAB-ROOT PLAIN-ROOT [SECONDS]
# What headless sway shows of the program against what an X server (Xvfb with openbox) shows of it, with
# the back end given, every sprite held at the same age (SECONDS after it first showed, 7 by default) and
# all else alike: 99.9 % of the pixels within 3 levels on every channel, as the GL back end's own tests
# ask of its frames. Both screens and the difference (16 times as bright) land in OUT: x11.png,
# wayland.png, difference.png, with each session's logs under x11/ and wayland/.
set -u
backend=$1
out=$2
bin=$3
grab_root=$4
plain_root=$5
at=${6:-7}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -rf "$out/x11" "$out/wayland"

fail() {
  echo "FAIL (same as X11, $backend): $*"
  exit 1
}

# The X11 session first: a Wayland compositor's Xwayland takes no X display the other could want.
sh "$here/../RealDesktops/session.sh" openbox --size 1280x800 --bin "$bin" --tool "$grab_root" \
  --tool "$plain_root" --out "$out/x11" sh "$here/held-shot.sh" "$at" "$backend" |
  tee "$out/x11.txt"
grep -q 'held shot ok' "$out/x11.txt" || fail "no held screen on X11"
VM_COMPOSITOR=$backend sh "$here/session.sh" sway --bin "$bin" --out "$out/wayland" \
  sh "$here/held-shot.sh" "$at" "$backend" | tee "$out/wayland.txt"
grep -q 'held shot ok' "$out/wayland.txt" || fail "no held screen on Wayland"

{ cp "$out/x11/screen.png" "$out/x11.png" && cp "$out/wayland/screen.png" "$out/wayland.png"; } ||
  fail "a screen is missing"
x=$(identify -format '%wx%h' "$out/x11.png") w=$(identify -format '%wx%h' "$out/wayland.png")
[ "$x" = "$w" ] || fail "X11 shows $x, Wayland $w"
convert "$out/x11.png" "$out/wayland.png" -alpha off -compose difference -composite -evaluate multiply 16 \
  "$out/difference.png"
# The share of pixels with a channel more than 3 levels off (threshold between 3 and 4 of 255).
over=$(convert "$out/x11.png" "$out/wayland.png" -alpha off -compose difference -composite -separate \
  -evaluate-sequence max -threshold 1.37% -format '%[fx:mean]' info: 2>/dev/null)
echo "pixels more than 3 levels off between X11 and Wayland: ${over:-unknown}"
[ -n "$over" ] || fail "the screens could not be compared"
awk -v o="$over" 'BEGIN { exit !(o <= 0.001) }' || fail "Wayland's screen differs from X11's in $over of its pixels"
echo "same as X11 $backend ok"
