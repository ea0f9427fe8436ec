#!/bin/sh
# Usage (inside Tests/Wayland/session.sh sway, or Tests/RealDesktops/session.sh openbox):
#   held-shot.sh SECONDS cairo|gl
# The sea scene by day with three icons of a layout file, every sprite held as it stood SECONDS after it
# first showed (the hold-frames-at action), and the screen then as the display server shows it: grim's
# picture of the headless output, or the X root window's; into $VM_OUT/screen.png, with the program's own
# held frames in $VM_OUT/held. Everything else is as in any other run, so two runs, on X11 and on
# Wayland, show the same picture; the second argument is the back end (VM_COMPOSITOR). Prints "held shot
# ok" when it got one.
set -u
. "$VM_BIN/throwaway-session.sh"
# A number with a point, which GVariant's text reads as a double.
case $1 in *.*) at=$1 ;; *) at=$1.0 ;; esac
export VM_COMPOSITOR="$2"
plog="$VM_OUT/vistamere.log"
vm=""

fail() {
  echo "FAIL ($VM_KIND held shot): $*"
  [ -f "$plog" ] && grep 'vistamere:' "$plog" | tail -n 20
  [ -z "$vm" ] || kill -TERM "$vm" 2>/dev/null
  exit 1
}

mkdir -p "$HOME/.config/vistamere"
# Day whatever the time or the desktop's theme.
printf '{"scene": "sea", "welcomed": true, "lighting": 1}\n' >"$HOME/.config/vistamere/defaults.json"
printf '{"centers": [[200, 150], [200, 270], [1100, 600]], "iconSize": 64, "textSize": 12, "labelPosition": "bottom"}\n' \
  >"$HOME/.config/vistamere/desktop-icons.json"
VISTAMERE_TRACE=1 "$VM_BIN/vistamere" >>"$plog" 2>&1 &
vm=$!
await 600 grep -q 'icon layout changed: 3 icons' "$plog" || fail "the program never read the layout file"
await 600 grep -q 'showing .* on monitor 0' "$plog" || fail "no scene shown"
# Until the scene with the icons has shown and no other follows (a software GL renderer takes seconds
# over its first frames), and the window's fade is over.
shows=0
n=0
while :; do
  sleep 3
  now=$(grep -c 'showing .* on monitor 0' "$plog")
  [ "$now" -ne "$shows" ] || break
  shows=$now
  n=$((n + 1))
  [ $n -lt 20 ] || fail "the scene is shown again and again"
done
kill -0 "$vm" 2>/dev/null || fail "the program ended"
grep -q "desktop composited with $([ "$VM_COMPOSITOR" = gl ] && echo OpenGL || echo Cairo)" "$plog" ||
  fail "the desktop is not composited with the back end asked for ($VM_COMPOSITOR)"
held="$VM_OUT/held"
mkdir -p "$held"
gdbus call --session --dest app.vistamere.Vistamere --object-path /app/vistamere/Vistamere \
  --method org.gtk.Actions.Activate hold-frames-at "[<('$held', $at)>]" '{}' >/dev/null ||
  fail "the program took no hold-frames-at action"
await 100 test -s "$held/held.txt" || fail "no held frames were written"
# The held instant on screen (a software renderer takes a good part of a second a frame).
sleep 2
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
  grim -o HEADLESS-1 "$VM_OUT/screen.png" || fail "grim failed"
else
  "$VM_BIN/grab-root" "$VM_OUT/screen.png" || fail "grab-root failed"
fi
vm_quit
echo "held shot ok"
