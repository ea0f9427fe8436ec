#!/bin/sh
# Usage: silent-services.sh VISTAMERE SILENT-SERVICES SCREEN-PROBE
# A session whose services (portal, keyring, session manager, status watcher, gvfs, ...) own their names on
# the bus but never answer: the desktop program still shows its scene at once and ends at once on SIGTERM,
# both while it starts and once it runs, and a second start still hands over to the first. Tried with every
# name taken, and without the session managers, since GTK asks the portal only when it finds none; and, for
# comparison and to see that accessibility still comes up, with none taken.
# The promise is one second each; a loaded machine gets three.
set -u
prog=$1
silent=$2
probe=$3
log="$TMPDIR/vistamere.log"
# Milliseconds; a sanitizer build starts several times slower and is given more (VM_LIMIT_MS).
limit=${VM_LIMIT_MS:-3000}
pid=
services=
ms() { echo $(($(date +%s%N) / 1000000)); }
fail() {
  echo "FAIL: $*"
  grep -v -e '^$' "$log" | tail -n 30
  echo "calls the silent services swallowed:"
  sort -u "$TMPDIR/silent.log"
  # Where the main thread waits says which call holds the start.
  if [ -n "$pid" ] && kill -0 $pid 2>/dev/null && command -v gdb >/dev/null; then
    echo "the program's main thread:"
    gdb -p $pid -batch -nx -ex 'thread 1' -ex 'bt 30' 2>/dev/null | grep '^#'
  fi
  [ -n "$pid" ] && kill -KILL $pid 2>/dev/null
  [ -n "$services" ] && kill $services 2>/dev/null
  exit 1
}
desktopWindows() {
  for w in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DESKTOP &&
      xwininfo -id "$w" | grep -q IsViewable && echo "$w"
  done
}
# Sets $took to the milliseconds from $1 until the scene is up: a mapped DESKTOP window and a screen no
# longer the bare one.
sceneAfter() {
  while :; do
    took=$(($(ms) - $1))
    kill -0 $pid 2>/dev/null || fail "the program ended before its scene showed"
    [ $took -le $((limit * 4)) ] || fail "($names) no scene $took ms after the start"
    [ -n "$(desktopWindows)" ] && [ "$("$probe" digest)" != "$bare" ] && return
    sleep 0.05
  done
}
# Sends SIGTERM and sets $took to the milliseconds the program took to end, $status to its exit status.
termTook() {
  t0=$(ms)
  kill -TERM $pid
  while kill -0 $pid 2>/dev/null; do
    took=$(($(ms) - t0))
    [ $took -le $((limit * 4)) ] || fail "($names) still running $took ms after SIGTERM"
    sleep 0.02
  done
  wait $pid
  status=$?
  took=$(($(ms) - t0))
}
start() {
  "$prog" "$@" 2>>"$log" &
  pid=$!
}

mkdir -p "$XDG_CONFIG_HOME/vistamere"
printf '{"scene": "pond", "welcomed": true}\n' >"$XDG_CONFIG_HOME/vistamere/defaults.json"
bare=$("$probe" digest)
# Accessibility comes up all the same where its bus answers: the program is among the registry's children.
# Asked last, since asking starts the bus's real service.
a11yApps() {
  a11yBus=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress |
    sed -n "s/^('\(.*\)',)\$/\1/p")
  gdbus call --address "$a11yBus" --dest org.a11y.atspi.Registry --object-path /org/a11y/atspi/accessible/root \
    --method org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible ChildCount | sed 's/[^0-9]//g'
}
for names in all no-session-manager none; do
  : >"$TMPDIR/silent.out"
  : >"$TMPDIR/silent.log"
  case $names in
    none) echo ready >"$TMPDIR/silent.out"; sleep 1000 & ;;
    all) "$silent" >"$TMPDIR/silent.out" 2>"$TMPDIR/silent.log" & ;;
    *)
      "$silent" org.freedesktop.portal.Desktop org.freedesktop.secrets org.freedesktop.Notifications \
        org.kde.StatusNotifierWatcher org.gtk.vfs.Daemon org.gtk.vfs.Metadata org.a11y.Bus \
        org.freedesktop.ScreenSaver >"$TMPDIR/silent.out" 2>"$TMPDIR/silent.log" & ;;
  esac
  services=$!
  n=0
  until grep -q ready "$TMPDIR/silent.out"; do
    n=$((n + 1))
    [ $n -le 100 ] && kill -0 $services 2>/dev/null || { cat "$TMPDIR/silent.log"; fail "the silent services never stood"; }
    sleep 0.1
  done
  : >"$log"

  # Ended while it starts: a quarter of a second in, whatever it is waiting for.
  start
  sleep 0.25
  termTook
  [ $took -le $limit ] || fail "($names) ended $took ms after a SIGTERM sent while it started"
  echo "$names: SIGTERM while starting: ended in $took ms"

  t0=$(ms)
  start
  sceneAfter "$t0"
  [ $took -le $limit ] || fail "($names) the scene showed $took ms after the start"
  echo "$names: scene shown $took ms after the start"
  if [ $names = none ]; then
    n=0
    until [ "$(a11yApps)" -ge 1 ]; do
      n=$((n + 1))
      [ $n -le 100 ] || fail "the program never registered on the accessibility bus"
      sleep 0.1
    done
    echo "none: registered on the accessibility bus"
  fi
  # A second start hands over to the first and ends.
  t1=$(ms)
  timeout 60 "$prog" --settings 2>>"$log" || fail "($names) a second start did not hand over and end"
  echo "$names: a second start handed over in $(($(ms) - t1)) ms"
  kill -0 $pid 2>/dev/null || fail "($names) the first program ended when the second started"
  termTook
  [ $took -le $limit ] || fail "($names) ended $took ms after SIGTERM"
  # Its own way out, the windows faded and the wallpaper given back, not one forced past a held main loop.
  [ $status -eq 0 ] || fail "($names) exit status $status after SIGTERM"
  echo "$names: SIGTERM once shown: ended in $took ms"
  pid=
  kill $services
  wait $services 2>/dev/null
  services=
  # The screen is bare again before the next round measures against it.
  while [ "$("$probe" digest)" != "$bare" ]; do sleep 0.1; done
done
echo "silent services ok"
