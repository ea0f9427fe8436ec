#!/bin/sh
# Usage: quiet-log.sh VISTAMERE PANEL-DELAY
# What the program writes to the session's log, in a scratch session: one "showing" line a scene and
# monitor, not one a repaint; and with xfce4-panel started PANEL-DELAY seconds after the program, the
# missing status notifier host is worth a line only when the panel is still missing after a grace period
# ("never": no panel at all). Nothing it uses says it is deprecated.
set -u
prog=$1
delay=$2
log="$TMPDIR/vistamere.log"
panel=
fail() {
  echo "FAIL: $*"
  cat "$log"
  kill $vm $panel 2>/dev/null
  exit 1
}
. "$(dirname "$0")/../Tools/within.sh"
count() { grep -c "$1" "$log"; }
logged() { grep -q "$1" "$log"; }
conf="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
mkdir -p "$conf" "$XDG_CONFIG_HOME/vistamere"
cp /etc/xdg/xfce4/panel/default.xml "$conf/xfce4-panel.xml"
printf '{"scene": "archipelago", "welcomed": true}\n' >"$XDG_CONFIG_HOME/vistamere/defaults.json"
start=$(date +%s)
"$prog" 2>"$log" &
vm=$!
if [ "$delay" != never ]; then
  sleep "$delay"
  xfce4-panel >"$TMPDIR/panel.log" 2>&1 &
  panel=$!
fi
within 2400 logged 'showing archipelago-day on monitor 0' || fail "the scene was never shown"
# A new icon layout repaints the same scene.
printf '{"centers": [[200, 200]], "iconSize": 64, "textSize": 12, "labelPosition": "bottom"}\n' \
  >"$XDG_CONFIG_HOME/vistamere/desktop-icons.json"
# Until well past the grace period.
while [ $(($(date +%s) - start)) -lt 25 ]; do sleep 1; done
[ "$(count 'showing archipelago-day on monitor 0')" -eq 1 ] || fail "more than one line for one scene"
grep -qi 'deprecated' "$log" && fail "a library the program uses says it is deprecated"
if [ "$delay" = never ]; then
  logged 'no status notifier host answers' || fail "no word of the missing panel"
else
  logged 'no status notifier host' && fail "a warning of a panel that came ${delay} s after the program"
fi
kill $vm
wait $vm
[ -n "$panel" ] && { xfce4-panel --quit >/dev/null 2>&1 || kill $panel; }
echo "quiet log ok"
