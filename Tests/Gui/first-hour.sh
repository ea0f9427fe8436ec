#!/bin/sh
# Usage: first-hour.sh VISTAMERE APP-ID OUT-DIR
# A first start on a small screen, under openbox, in a scratch session: the menu that opens by itself fits
# the screen and Ctrl+, in it opens the settings; the settings window fits the screen, can be resized,
# carries the launcher's class and an icon; Escape and Ctrl+W close it and Ctrl+Q ends the program.
set -u
prog=$1
appid=$2
out=$3
log="$TMPDIR/vistamere.log"
pid=
wm=
fail() {
  echo "FAIL: $*"
  grep -v -e '^$' "$log" | tail -n 30
  [ -n "$pid" ] && kill -KILL $pid 2>/dev/null
  [ -n "$wm" ] && kill $wm 2>/dev/null
  exit 1
}
. "$(dirname "$0")/../Tools/within.sh"
screen=$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
W=${screen% *}
H=${screen#* }
menu() {
  for w in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU &&
      xwininfo -id "$w" 2>/dev/null | grep -q IsViewable && { echo "$w"; return 0; }
  done
  return 1
}
menuShown() { menu >/dev/null; }
menuGone() { ! menuShown; }
settings() { xdotool search --onlyvisible --name '^Vistamere Settings$' 2>/dev/null | head -n 1; }
settingsShown() { [ -n "$(settings)" ]; }
settingsGone() { ! settingsShown; }
ended() { ! kill -0 $pid 2>/dev/null; }
# Focuses the settings window and presses a key there.
press() {
  w=$(settings)
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w"
  sleep 0.3
  xdotool key "$1"
}
reopen() {
  timeout 20 "$prog" --settings 2>>"$log" || fail "the start with --settings did not hand over"
  within 100 settingsShown || fail "the settings window did not open again"
}

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 1
"$prog" 2>"$log" &
pid=$!
within 1200 menuShown || fail "the first start never opened its menu"
sleep 1  # the thumbnails may arrive and fill the menu again
m=$(menu) || fail "the menu closed by itself"
mh=$(xwininfo -id "$m" | sed -n 's/^ *Height: *//p')
my=$(xwininfo -id "$m" | sed -n 's/^ *Absolute upper-left Y: *//p')
echo "screen ${W}x$H, menu ${mh} px tall at y $my"
mkdir -p "$out" && import -window root "$out/menu-${W}x$H.png"
# GTK cuts a taller menu down to the screen's height and scrolls it, with Settings and Quit out of view.
[ "$mh" -lt "$H" ] || fail "the menu is as tall as the screen ($H px): it scrolls"
xdotool key ctrl+comma
within 50 menuGone || fail "Ctrl+, left the menu open"
within 100 settingsShown || fail "Ctrl+, in the menu opened no settings window"

w=$(settings)
sleep 0.5
eval "$(xwininfo -id "$w" | sed -n 's/^ *Absolute upper-left X: *\(-*[0-9]*\)/x=\1/p; s/^ *Absolute upper-left Y: *\(-*[0-9]*\)/y=\1/p; s/^ *Width: *\([0-9]*\)/ww=\1/p; s/^ *Height: *\([0-9]*\)/wh=\1/p')"
extents=$(xprop -id "$w" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
top=$(echo "$extents" | cut -d, -f3)
bottom=$(echo "$extents" | cut -d, -f4)
echo "settings window ${ww}x$wh at $x,$y, frame $extents"
mkdir -p "$out" && import -window root "$out/settings-${W}x$H.png"
[ $((y - ${top:-0})) -ge 0 ] && [ $((y + wh + ${bottom:-0})) -le "$H" ] && [ "$x" -ge 0 ] && [ $((x + ww)) -le "$W" ] ||
  fail "the settings window (${ww}x$wh at $x,$y) does not fit a screen of ${W}x$H"
hints=$(xprop -id "$w" WM_NORMAL_HINTS)
min=$(echo "$hints" | sed -n 's/.*minimum size: *//p')
max=$(echo "$hints" | sed -n 's/.*maximum size: *//p')
[ -z "$max" ] || [ "$min" != "$max" ] || fail "the settings window cannot be resized: $hints"
class=$(xprop -id "$w" WM_CLASS)
echo "$class"
echo "$class" | grep -q "\"$appid\"\$" || fail "WM_CLASS is not the launcher's id $appid: $class"
xprop -id "$w" _NET_WM_ICON | head -c 200 | grep -q 'Icon\|[0-9]' || fail "the settings window has no icon of its own"

press Escape
within 50 settingsGone || fail "Escape did not close the settings window"
reopen
press ctrl+w
within 50 settingsGone || fail "Ctrl+W did not close the settings window"
reopen
press ctrl+q
within 300 ended || fail "Ctrl+Q in the settings window did not end the program"
wait $pid
kill $wm 2>/dev/null
echo "first hour ok"
