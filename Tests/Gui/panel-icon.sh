#!/bin/sh
# Usage: panel-icon.sh VISTAMERE DARK-MODE OUT.png
# The status icon in xfce4-panel's notification area, the panel in dark mode or not (true, false: the
# default configuration has it on) and the GTK theme Adwaita, on a scratch session: the panel's picture
# goes to OUT.png, and the icon's pixels must stand out from the panel's at a contrast of at least 3 : 1.
set -u
prog=$1
theme=dark-mode-$2
out=$3
log="$TMPDIR/vistamere.log"
fail() {
  echo "FAIL: $*"
  tail -n 20 "$log" "$TMPDIR/panel.log" 2>/dev/null
  kill $vm $panel 2>/dev/null
  exit 1
}
export XDG_CURRENT_DESKTOP=XFCE
conf="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
mkdir -p "$conf" "$XDG_CONFIG_HOME/vistamere"
# The default panel, taken as a first start of the panel would, without asking.
sed "s|\(name=\"dark-mode\" type=\"bool\" value=\)\"[a-z]*\"|\1\"$2\"|" /etc/xdg/xfce4/panel/default.xml \
  >"$conf/xfce4-panel.xml"
grep -q "name=\"dark-mode\" type=\"bool\" value=\"$2\"" "$conf/xfce4-panel.xml" || fail "no dark mode to set"
printf '{"welcomed": true}\n' >"$XDG_CONFIG_HOME/vistamere/defaults.json"
xfce4-panel >"$TMPDIR/panel.log" 2>&1 &
panel=$!
W=$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*\)x.*/\1/p')
shot() { import -window root -crop "${W}x26+0+0" +repage "$1"; }
# Colour counts of a picture, "count RRGGBB" per line.
colours() { convert "$1" -colorspace sRGB -depth 8 txt:- | sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p' | sort | uniq -c; }
hosting() {
  gdbus call --session --dest org.freedesktop.DBus --object-path / --method org.freedesktop.DBus.NameHasOwner \
    org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true
}
t=600
until hosting; do t=$((t - 1)); [ $t -ge 0 ] || fail "the panel never took the status notifier watcher"; sleep 0.1; done
sleep 3  # and has drawn itself
shot "$TMPDIR/before.png" || fail "no picture of the panel"
"$prog" 2>"$log" &
vm=$!
sleep 8
shot "$out" || fail "no picture of the panel"
kill $vm
wait $vm
xfce4-panel --quit >/dev/null 2>&1 || kill $panel
colours "$TMPDIR/before.png" | sed 's/^/before /' >"$TMPDIR/colours"
colours "$out" | sed 's/^/after /' >>"$TMPDIR/colours"
# The panel's colour is the most common one; the icon's, the one that gained the most pixels.
awk -v theme="$theme" '
  function byte(hex) { return 16 * (index("0123456789ABCDEF", substr(hex, 1, 1)) - 1) + index("0123456789ABCDEF", substr(hex, 2, 1)) - 1 }
  function lum(hex,   i, c, s) {
    s = 0
    for (i = 0; i < 3; i++) {
      c = byte(substr(hex, 2 * i + 1, 2)) / 255
      c = c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4
      s += (i == 0 ? 0.2126 : i == 1 ? 0.7152 : 0.0722) * c
    }
    return s
  }
  $1 == "before" { was[$3] = $2; next }
  { now[$3] = $2; if ($2 > most) { most = $2; bg = $3 } }
  END {
    for (c in now) if (c != bg && now[c] - was[c] > gain) { gain = now[c] - was[c]; fg = c }
    if (gain < 20) { printf "%s: no icon appeared on the panel\n", theme; exit 1 }
    l = lum(fg); lb = lum(bg)
    r = l > lb ? (l + 0.05) / (lb + 0.05) : (lb + 0.05) / (l + 0.05)
    printf "%s: panel #%s, icon #%s (%d pixels), contrast %.2f\n", theme, bg, fg, gain, r
    exit !(r >= 3)
  }' "$TMPDIR/colours" || fail "the icon does not stand out from the panel"
echo "panel icon ok"
