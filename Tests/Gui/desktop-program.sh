#!/bin/sh
# Usage: desktop-program.sh VISTAMERE SCREEN-PROBE
# Runs the desktop program on the display given (a scratch session, see scratch-session.sh), with the
# screen split into two RandR monitors, and checks that it puts up one DESKTOP window per monitor with the
# scene of the preferences and a status item, paints another scene soon after the preferences file
# changes and another when one is chosen in the status menu, holds its sprites still while the screen is
# locked, animations are off or a window covers a monitor, turns to night with a dark appearance, and
# fades out and quits within a second of SIGTERM. The X server must run with -noreset: the monitors are
# set before the program connects, and a server that resets when its last client leaves forgets them.
set -u
prog=$1
probe=$2
log="$TMPDIR/vistamere.log"

# The left half keeps the screen's one output, so it replaces the whole-screen monitor; the right half
# is a monitor without an output of its own.
output=$(xrandr | sed -n 's/^\([^ ]*\) connected.*/\1/p' | head -n 1)
size=$(xrandr | sed -n 's/.* current \([0-9]*\) x \([0-9]*\),.*/\1 \2/p')
width=${size% *}
height=${size#* }
half=$((width / 2))
xrandr --setmonitor vm-left "$half/300x$height/300+0+0" "$output" >/dev/null &&
  xrandr --setmonitor vm-right "$half/300x$height/300+$half+0" none >/dev/null ||
  { echo "FAIL: xrandr cannot split the screen"; exit 1; }
monitors=$(xrandr --listmonitors | sed -n 's/^Monitors: //p')
[ "$monitors" = 2 ] || { echo "FAIL: $monitors monitors after the split (does the server reset?)"; exit 1; }
mkdir -p "$XDG_CONFIG_HOME/vistamere"
printf '{"scene": "archipelago", "welcomed": true}\n' >"$XDG_CONFIG_HOME/vistamere/defaults.json"
"$prog" 2>"$log" &
pid=$!
fail() {
  echo "FAIL: $*"
  cat "$log"
  kill -KILL $pid 2>/dev/null
  exit 1
}
# Runs the rest of the line every tenth of a second until it succeeds, for at most $1 tenths.
within() {
  t=$1
  shift
  until "$@"; do
    kill -0 $pid 2>/dev/null || fail "the program ended while waiting for: $*"
    t=$((t - 1))
    [ $t -ge 0 ] || return 1
    sleep 0.1
  done
}
# Whether the log has at least $2 (or one) lines matching $1.
logged() { [ "$(grep -c "$1" "$log")" -ge "${2:-1}" ]; }
# A first scene renders under the sanitizers beside other tests: minutes on a slow machine.
within 2400 logged 'showing archipelago-day on monitor 0' || fail "the first scene was never shown"

# The window goes up on a turn of the loop after the first picture arrives.
desktopWindows() {
  for w in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DESKTOP && echo "$w"
  done
}
within 50 logged 'showing archipelago-day on monitor 1' || fail "the second monitor never showed the scene"
twoDesktops() { [ "$(desktopWindows | wc -l)" -ge 2 ]; }
within 50 twoDesktops || fail "fewer than two DESKTOP windows 5 s after the pictures"
# One window on each half.
places=$(for w in $(desktopWindows); do
  xwininfo -id "$w" | sed -n 's/.*Absolute upper-left X: *\([0-9-]*\)/\1/p; s/.*Width: *\([0-9]*\)/\1/p' | tr '\n' ' '
  echo
done | sort -n)
expected=$(printf '0 %s \n%s %s \n' "$half" "$half" "$half")
[ "$places" = "$expected" ] || fail "DESKTOP windows at (x width): $places; expected: $expected"
echo "desktop windows: one per monitor"

# The status item: a StatusNotifierItem object on the program's bus connection.
gdbus introspect --session --dest app.vistamere.Vistamere --object-path /StatusNotifierItem \
  | grep -q 'org.kde.StatusNotifierItem' || fail "no status item on the bus"
echo "status item on the bus"

# The edit lands in place, as an editor writes it.
printf '{"scene": "canyon"}\n' >"$XDG_CONFIG_HOME/vistamere/defaults.json"
within 50 logged 'showing canyon-day on monitor 0' || fail "no canyon within 5 s of the edit"
echo "re-rendered after the edit"

# The status menu as the panel sees it: choosing a scene there writes it and paints it.
menu="gdbus call --session --dest app.vistamere.Vistamere --object-path /MenuBar"
# The menu is rebuilt on a turn of the loop after the change, and exported after that.
canyonMarked() {
  layout=$($menu --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '@as []')
  echo "$layout" | grep -q "'toggle-state': <1>, 'toggle-type': <'radio'>, 'label': <'Canyon'>"
}
within 50 canyonMarked || fail "the menu does not mark Canyon: $layout"
# The menu is rebuilt whenever what it shows changes (the icon layout's error, say), which renumbers its
# items: a click on a number from an older layout is refused, so it is tried again on a fresh one.
choosePond() {
  layout=$($menu --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '@as []')
  pond=$(echo "$layout" | grep -o "([0-9]*, {[^}]*'label': <'Pond'>" | sed 's/^(\([0-9]*\),.*/\1/')
  [ -n "$pond" ] && $menu --method com.canonical.dbusmenu.Event "$pond" clicked '<int32 0>' 0 >/dev/null 2>&1
}
within 30 choosePond || fail "the menu refused a click on Pond: $layout"
within 50 logged 'showing pond-day on monitor 0' || fail "no pond within 5 s of choosing it in the menu"
grep -q '"scene": "pond"' "$XDG_CONFIG_HOME/vistamere/defaults.json" || fail "the menu's choice was not stored"
echo "chose a scene in the menu"

# Sprites that move change the screen within $1 half seconds, looked at every half second; paused ones
# do not. A machine loaded by parallel tests may draw a frame a second or less, so movement gets five
# seconds and stillness is watched for two.
moving() {
  a=$("$probe" digest)
  for i in $(seq "$1"); do
    sleep 0.5
    [ "$a" != "$("$probe" digest)" ] && return 0
  done
  return 1
}
sleep 1  # the cross-fade to the new scene is over
moving 10 || fail "the sprites do not move"
saver() {
  gdbus emit --session --object-path /org/freedesktop/ScreenSaver \
    --signal org.freedesktop.ScreenSaver.ActiveChanged "$1" >/dev/null
}
saver true
within 30 logged 'animation paused on monitor [01]' 2 || fail "animation still on 3 s after the screen locked"
# The frame drawn as they stop can come a second or more later on a machine loaded by parallel tests
# (a sanitizer build), so the screen is first given up to six seconds to settle; sprites that go on
# moving never do.
settled() {
  a=$("$probe" digest)
  sleep 0.5
  [ "$a" = "$("$probe" digest)" ]
}
within 10 settled || fail "the sprites never stopped behind a locked screen"
! moving 4 || fail "the sprites move behind a locked screen"
# Standing still costs next to nothing: under a tenth of a core. Work begun before the lock (a render,
# which a sanitizer build makes several times slower) may still be finishing, so up to three windows of
# 2 s are watched and one must be quiet; a program that keeps working fails all three.
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
quiet=no
for window in 1 2 3; do
  a=$(ticks)
  sleep 2
  used=$(($(ticks) - a))
  if [ $used -le $(($(getconf CLK_TCK) / 5)) ]; then quiet=yes; break; fi
done
[ $quiet = yes ] || fail "$used clock ticks of work in the last of three 2 s windows behind a locked screen"
saver false
within 30 logged 'animation resumed on monitor [01]' 2 || fail "animation still off 3 s after the screen unlocked"
moving 10 || fail "the sprites stand still after the screen unlocked"
echo "paused while the screen was locked"

# Animations turned off in the desktop's settings, then on again.
interface() { gsettings set org.gnome.desktop.interface "$@"; }
interface enable-animations false
within 30 logged 'animation paused on monitor [01]' 4 || fail "animation still on 3 s after animations were turned off"
interface enable-animations true
within 30 logged 'animation resumed on monitor [01]' 4 || fail "animation still off 3 s after animations were turned on"
echo "paused while animations were off"

# A window over the right half only: that monitor pauses until the window goes.
"$probe" cover "$half" 0 "$half" "$height" 1.5 &
within 30 logged 'animation paused on monitor 1' 3 || fail "animation still on under a covering window"
! logged 'animation paused on monitor 0' 3 || fail "the uncovered monitor paused too"
within 50 logged 'animation resumed on monitor 1' 3 || fail "animation still off after the covering window went"
wait $!
echo "paused while covered"

# With lighting following the appearance, a dark one brings the night.
interface color-scheme prefer-dark
within 50 logged 'showing pond-night on monitor 0' || fail "no night 5 s after the appearance turned dark"
echo "night with a dark appearance"

# A sanitizer build runs several times slower, and its main loop may still be busy installing the last
# scene when the signal comes: there the promise of one second (two, allowing for a loaded machine) is
# loosened to eight.
limit=2
if ldd "$prog" 2>/dev/null | grep -q 'libasan\|libtsan'; then limit=8; fi
ms() { echo $(( $(date +%s%N) / 1000000 )); }
start=$(ms)
kill -TERM $pid
while kill -0 $pid 2>/dev/null; do
  [ $(( $(ms) - start )) -le $((limit * 1000)) ] || fail "still running $limit s after SIGTERM"
  sleep 0.05
done
wait $pid
status=$?
took=$(( $(ms) - start ))
[ $status -eq 0 ] || fail "exit status $status after SIGTERM"
# The windows fade out over half a second before the program ends (timed by the clock: a loaded machine
# stretches every poll).
[ $took -ge 300 ] || fail "ended $took ms after SIGTERM: no fade"
echo "faded out and quit $took ms after SIGTERM"
cat "$log"
echo "desktop program ok"
