#!/bin/sh
# Usage (inside session.sh): check.sh IconsMatch | Follows | Mounts | Shell | Live | Oracle | CajaZoom | NemoZoom |
#   FolderNote | Logout | ManagerCrash | StaleProperty | RestartFlash | PanelChange | StatusItem | StatusShade |
#   UserWallpaper | Restart
# UserWallpaper (xfdesktop, Caja, PCManFM, PCManFM-Qt, Flashback, Plasma through the plugin): a picture the user
#   sets as the wallpaper while the program shows the scene is kept: the program says it steps aside, the
#   manager's desktop shows the picture, it survives the quit, and the manager started again shows it (not
#   PCManFM-Qt: see below).
# Restart (Plasma through the plugin): plasmashell killed and started again, the scene is live under its icons
#   within 3 s of their showing.
# IconsMatch: the icon centres the program keeps clear lie within 4 px of the icons the manager draws, as
#   found in a screenshot of the manager alone; the panels beside it stay above the program's window.
# Follows: an icon moved the manager's own way (a drag; the layout file without a manager) is followed
#   within 3 s by a picture painted around its new place, whose centres match the icons as the manager
#   draws them after the move.
# PanelChange (whole sessions): the session's panel made taller or moved while the program runs (a new
#   workarea) is followed within 3 s by a picture painted for other centres, and the centres then match the
#   icons the manager draws under the changed panel.
# Mounts (the kinds with a mounted volume): the volume unmounted and mounted again while the program runs is
#   followed each time within 3 s by a picture painted for one centre fewer, then one more; the centres at
#   the end match the icons the manager draws then.
# Shell: the icons show while the program runs, and SIGTERM leaves the manager's files and settings as they
#   were before its first start, with no still picture left behind.
# Live: the scene moves under the manager's icons, which still show; a window opened later is above it; a
#   rubber band shows over the scene; a click on an icon reaches the manager (Budgie, which shows neither a
#   band nor a selection: a double click opens its file), and so does a right-click on bare desktop (its
#   menu opens); the manager started again, the scene is live under its icons within 3 s of their showing.
# CajaZoom, NemoZoom: the manager's zoom level changed its users' way while the program runs (Caja's
#   default level in its settings to large; Nemo's Icon Size in its Customize window to Large) is followed
#   within 3 s, and the manager started afresh at the small level, placing every icon itself, is read at the
#   program's start: each time the centres match the icons as in IconsMatch.
# FolderNote: with Match Scene chosen, the Desktop's folders get the scene's icon, and the status menu (the
#   welcome menu of a first launch) and the settings window say that this desktop does not show folder
#   icons exactly where its manager draws no folder's own icon (xfdesktop), and not where it does (Caja):
#   tesseract reads the text from screenshots of them.
# Oracle: with the sprites held at an instant where one lies under an icon and a label, the held scene made
#   the manager's wallpaper, the manager's own drawing matches our picture of that instant: 99.5 % of the
#   pixels within 8 levels, and 90 % inside each icon's box.
# Logout: the session ends while the program runs and its still is the wallpaper, as a logout ends it: the
#   session's own logout where the kind has a session manager, then the display ends, then the bus (which
#   ends after this script). Afterwards the stored wallpaper setting is the user's, with no path into the
#   program's cache.
# ManagerCrash: the manager killed (SIGKILL), within 1 s a screenshot (they are 100 ms apart) holds none of
#   its icons, nor does any after it (for 2 s, or until a session's new manager has a window), and those
#   from half a second after it on show the moving scene alone; the manager started again (by the session,
#   where it does), its icons are lifted onto the scene within 3 s of their showing.
# StaleProperty: the manager killed before the program starts (xfdesktop and Caja leave their root property
#   naming a window that is gone; a session's manager held meanwhile), the program shows the live scene,
#   not a still; the manager back, its icons are lifted onto it.
# StatusItem (whole sessions): the program's icon comes on the session's panel, registered with its
#   watcher where there is one (else in the tray); a click on it (the left button in Xfce's and Plasma's panels) opens the
#   menu the panel draws, and a click on Pond there chooses that scene: it is stored and painted.
# StatusShade (Plasma's and Xfce's sessions): with the panel dark (Breeze Dark; xfce4-panel's dark mode), and
#   in Xfce after its settings tool switches it light while the program runs, the status icon's colour has
#   a contrast of 3:1 or more on the panel's.
# RestartFlash: the manager ended and started again, no run of screenshots (100 ms apart) longer than
#   0.5 s shows the plain background or black filling the screen instead of the scene.
set -u
. "$VM_BIN/kinds.sh"
test=$1
# Plasma shows the scene through our wallpaper plugin wherever the session has it (plugin_paths). The rows
# that judge lifted icons run the program as where the plugin is not installed, as do the plasma kind's Live
# and Shell; PluginLive and PluginShell are those two through the plugin.
plugin=
lifted=
row=$test
case $VM_KIND in plasma*) [ -z "${QML2_IMPORT_PATH:-}" ] || plugin=1 ;; esac
case $test in Plugin*) test=${test#Plugin} ;; esac
case $VM_KIND:$row in
  plasma:Live | plasma:Shell | plasma*:Oracle | plasma*:ManagerCrash | plasma*:RestartFlash | plasma*:StaleProperty)
    [ -z "$plugin" ] || lifted=1
    plugin= ;;
esac
case $VM_KIND:$row in
  plasma*:Plugin* | plasma*:Restart | plasma*:UserWallpaper)
    [ -n "$plugin" ] || { echo "the wallpaper plugin was not brought to this Plasma" >&2; exit 1; } ;;
esac
plog="$VM_OUT/vistamere-$test.log"
W=${VM_SIZE%x*}
H=${VM_SIZE#*x}
vm=""

# A session manager StaleProperty holds still.
held_session=""
fail() {
  echo "FAIL ($VM_KIND $test): $*"
  [ -z "$held_session" ] || kill -CONT "$held_session"
  [ -f "$plog" ] && tail -n 40 "$plog"
  [ -z "$vm" ] || kill -TERM "$vm" 2>/dev/null
  exit 1
}

# Without an icon manager the layout file says where the icons are.
layout_file() {
  printf '{"centers": [%s], "iconSize": 64, "textSize": 12, "labelPosition": "bottom"}\n' "$1" \
    >"$HOME/.config/vistamere/desktop-icons.json"
}
openbox_centres='[70, 60], [70, 170], [70, 280], [190, 60], [190, 170], [190, 280]'
[ "$VM_KIND" != openbox ] || layout_file "$openbox_centres"

if [ "$VM_KIND" = nemo-second ]; then
  # The manager alone once for the reference picture; it starts again after the program.
  manager_start
  await_icons alone || fail "Nemo never showed its icons"
  manager_stop
fi

# As the session starts its programs: with the address of its manager and the system configuration
# directories it gives them (Plasma's add the distribution's defaults), as the icon manager it started has
# them (read before any row kills that manager).
session_manager="" session_config_dirs=""
case $VM_KIND in
  *-session)
    session_manager=$(tr '\0' '\n' <"/proc/$(manager_pid)/environ" 2>/dev/null | sed -n 's/^SESSION_MANAGER=//p')
    session_config_dirs=$(tr '\0' '\n' <"/proc/$(manager_pid)/environ" 2>/dev/null | sed -n 's/^XDG_CONFIG_DIRS=//p')
    ;;
esac
vm_start() {
  [ -z "$session_manager" ] || export SESSION_MANAGER="$session_manager"
  [ -z "$session_config_dirs" ] || export XDG_CONFIG_DIRS="$session_config_dirs"
  if [ -n "$lifted" ]; then
    # Plasma still has the plugin; the program finds neither its package nor its module.
    (
      unset QML2_IMPORT_PATH
      export XDG_DATA_DIRS="${XDG_DATA_DIRS#"$VM_BIN/share:"}"
      VISTAMERE_TRACE=1 exec "$VM_BIN/vistamere"
    ) >>"$plog" 2>&1 &
  else
    VISTAMERE_TRACE=1 "$VM_BIN/vistamere" >>"$plog" 2>&1 &
  fi
  vm=$!
}

# Whether the program says it shows Plasma as the row wants (through the plugin, or lifted where the plugin
# is not installed, said once).
plasma_mode() {
  if [ -n "$plugin" ]; then
    grep -q 'through its wallpaper plugin' "$plog" || fail "the scene does not go through Plasma's wallpaper plugin"
  elif [ -n "$lifted" ]; then
    [ "$(grep -c 'is not installed.*lifting' "$plog")" = 1 ] || fail "the fallback to lifting is not said once"
    ! grep -q 'through its wallpaper plugin' "$plog" || fail "the plugin was chosen where it is not installed"
  fi
}

# Whether Plasma's stored wallpaper is ours: the still (lifted) or the plugin.
ours_set() { wallpaper_setting | grep -q '\.cache/vistamere\|app\.vistamere\.live'; }
# Until it is (30 s).
await_ours() {
  n=0
  until ours_set; do
    n=$((n + 1))
    [ $n -lt 60 ] || fail "ours never became the wallpaper: $(wallpaper_setting)"
    sleep 0.5
  done
}

layouts() { grep -c 'icon layout changed' "$plog"; }
# The last centres traced for the first monitor.
centres() { grep 'icon centres on monitor 0:' "$plog" | tail -n 1 | sed 's/.*monitor 0://'; }
# Whether a picture was shown after the last layout change.
painted() { sed -n '/icon layout changed/h; /icon layout changed/!H; ${x;p}' "$plog" | grep -q 'showing .* on monitor 0'; }

# Waits (up to 90 s) until the program has shown a picture for the layout it read last and read no new
# one for 4 s.
settle() {
  n=0
  before=-1
  same=0
  while [ $n -lt 180 ]; do
    sleep 0.5
    n=$((n + 1))
    kill -0 "$vm" 2>/dev/null || fail "the program ended"
    now=$(layouts)
    if [ "$now" = "$before" ] && painted; then same=$((same + 1)); else same=0; fi
    before=$now
    [ $same -lt 8 ] || { plasma_mode; return 0; }
  done
  fail "no steady picture within 90 s"
}

# What the manager keeps: its files (not gvfs's or dconf's databases, read through their tools instead,
# nor the stores of services a session starts on the bus whenever one is first asked for, such as the
# calendar's), the settings of backgrounds and icons, the Desktop items' metadata.
snapshot() {
  (
    cd "$HOME" || exit 1
    # Nemo rewrites its own desktop-metadata each time it starts, which the kind started second does.
    skip=/dev/null
    [ "$VM_KIND" != nemo-second ] || skip=.config/nemo/desktop-metadata
    find .config .local/share Desktop -type f ! -path '.config/vistamere/*' ! -path '.config/dconf/*' ! -path "$skip" \
      ! -path '.local/share/gvfs-metadata/*' ! -path '.config/xfce4/xfconf/*' ! -path '.local/share/recently-used.xbel' \
      ! -path '.local/share/nautilus/*' ! -path '.local/share/tracker/*' ! -path '.config/pcmanfm-qt/*' \
      ! -path '.local/share/evolution/*' ! -path '.config/evolution/*' \
      2>/dev/null | sort | while read -r f; do echo "file $f $(md5sum <"$f" | cut -c1-32)"; done
    # PCManFM-Qt writes out all its settings, in an order of its own, whenever one changes: its background
    # ones are what counts (an empty one it leaves out).
    for f in .config/pcmanfm-qt/*/settings.conf; do
      [ ! -f "$f" ] || for k in Wallpaper WallpaperMode BgColor; do echo "$f $k=$(sed -n "s/^$k=//p" "$f" | tail -n 1)"; done
    done
    for s in org.gnome.desktop.background org.cinnamon.desktop.background org.nemo.desktop org.mate.background \
             org.gnome.shell.extensions.ding org.gnome.shell org.gnome.gnome-flashback.desktop \
             org.buddiesofbudgie.budgie-desktop-view; do
      gsettings list-recursively "$s" 2>/dev/null | grep -v 'command-history\|app-picker-layout'
    done
    case $manager_kind in xfdesktop*) xfconf-query -c xfce4-desktop -lv ;; esac
    # Nemo stamps every position again each time it starts: its own bookkeeping, not a setting.
    for f in Desktop/*; do
      gio info -a 'metadata::*' "$f" 2>/dev/null | sed "s|^|$f |" | grep metadata | grep -v 'icon-position-timestamp:' | sort
    done
  )
}

# The desktop's stored wallpaper setting, read without the display: through the settings services on the bus,
# or from the manager's files.
wallpaper_setting() {
  case ${manager_kind:-$VM_KIND} in
    xfdesktop*) xfconf-query -c xfce4-desktop -lv | grep '^/backdrop/' | grep -v '<<UNSUPPORTED>>' ;;
    pcmanfm) grep -h -E '^(wallpaper|desktop_bg)' "$HOME"/.config/pcmanfm/*/*.conf 2>/dev/null ;;
    caja*) gsettings list-recursively org.mate.background | grep -E 'picture-filename|picture-options' ;;
    flashback) gsettings list-recursively org.gnome.desktop.background | grep -E 'picture-uri|picture-options' ;;
    pcmanfm-qt*)
      for f in "$HOME"/.config/pcmanfm-qt/*/settings.conf; do
        [ -f "$f" ] || { echo "no profile of the user's own"; continue; }
        # In an order of our own: PCManFM-Qt writes its keys in an order of its own.
        for k in Wallpaper WallpaperMode; do echo "$k=$(sed -n "s/^$k=//p" "$f" | tail -n 1)"; done
      done ;;
    plasma) grep -h -E '^(Image|wallpaperplugin)=' "$HOME/.config/plasma-org.kde.plasma.desktop-appletsrc" ;;
  esac
}

# Ends the session's display as a display manager does once the session has ended (or a display server that
# fails): the X server goes first, the bus afterwards.
# The session's user runs one X server, this one.
display_ends() {
  x=$(pgrep -u "$(id -u)" -x Xvfb)
  [ -n "$x" ] || fail "no X server of this session to end"
  kill -TERM "$x"
}

# What the managers store of the icon layout: the Desktop items' metadata and the layout key files.
kept_layout() {
  for f in "$HOME"/Desktop/*; do gio info -a 'metadata::*' "$f" 2>/dev/null | grep 'icon-position:' | sort; done
  cat "$HOME"/.config/xfce4/desktop/icons.* "$HOME"/.config/pcmanfm/*/desktop-items-*.conf \
    "$HOME/.config/vistamere/desktop-icons.json" 2>/dev/null
}

# The boxes of the icons in the screenshot of the manager alone, 4 px wider all round, as ImageMagick
# rectangles; nothing without icons.
icon_boxes() {
  find_icons "$VM_OUT/alone.png" 2>/dev/null | sed -n 's/.* with label \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\)$/\1 \2 \3 \4/p' |
    while read -r x y w h; do printf ' -draw "rectangle %d,%d %d,%d"' $((x - 4)) $((y - 4)) $((x + w + 4)) $((y + h + 4)); done
}

# The panels of the screenshots named, as ImageMagick rectangles.
panel_boxes() {
  panel_masks "$@" | sed -n 's/^--mask \([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\1 \2 \3 \4/p' |
    while read -r w h x y; do printf ' -draw "rectangle %d,%d %d,%d"' "$x" "$y" $((x + w - 1)) $((y + h - 1)); done
}

# How many pixels differ between two screenshots outside the icons' boxes and the panels, and away from the
# screen's edges, where clocks and notifications are.
scene_change() {
  boxes="$(icon_boxes)$(panel_boxes "$1" "$2")"
  for n in 1 2; do
    eval "convert \"\$$n\" -fill black $boxes -crop $((W * 3 / 4))x$((H * 3 / 4))+$((W / 8))+$((H / 8)) +repage \"\$VM_OUT/masked-\$n.png\""
  done
  compare -metric AE "$VM_OUT/masked-1.png" "$VM_OUT/masked-2.png" null: 2>&1 | sed 's/[^0-9].*//'
}

# How many pixels of the rectangle W H X Y differ between two screenshots.
region_change() {
  compare -metric AE -extract "$3x$4+$5+$6" "$1" "$2" null: 2>&1 | sed 's/[^0-9].*//'
}

# How many pixels of the rectangle W H X Y of shots BEFORE1 BEFORE2 AFTER1 AFTER2 changed from before to
# after while standing still in each pair: what a click changed, not the scene's own motion.
clicked_change() {
  c="$VM_OUT/click-crop"
  n=0
  for f in "$1" "$2" "$3" "$4"; do
    n=$((n + 1))
    convert "$f" -crop "$5x$6+$7+$8" +repage "$c-$n.png"
  done
  compare "$c-1.png" "$c-2.png" -compose src -highlight-color white -lowlight-color black "$c-before.png" 2>/dev/null
  compare "$c-3.png" "$c-4.png" -compose src -highlight-color white -lowlight-color black "$c-after.png" 2>/dev/null
  compare "$c-2.png" "$c-3.png" -compose src -highlight-color white -lowlight-color black "$c-click.png" 2>/dev/null
  # The click's change where neither pair changed: one product of the three (ImageMagick 7's -fx prints
  # "list" before its answer when it reads a picture by index).
  convert "$c-click.png" \( "$c-before.png" -negate \) \( "$c-after.png" -negate \) -colorspace gray \
    -evaluate-sequence multiply -format '%[fx:round(mean * w * h)]' info:
}

# The root's viewable override-redirect and menu-typed windows: an open menu is one of them.
popups() {
  for w in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    info=$(xwininfo -id "$w" 2>/dev/null)
    case $info in *IsViewable*) ;; *) continue ;; esac
    case $info in
      *'Override Redirect State: yes'*) echo "$w" ;;
      *) xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q 'MENU' && echo "$w" ;;
    esac
  done | sort
}

# The panels the manager had beside it, each still in its place in screenshot $1 and above the program's
# window in the window manager's stacking; an opaque one shows there with at most a tenth of its pixels
# changed (its clock, the program's status icon). Says what is not so.
panels_kept() {
  order=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*#//; s/,/ /g')
  # Where the program's topmost window lies in it, bottom to top.
  ours=0 i=0
  for w in $order; do
    i=$((i + 1))
    ! xprop -id "$w" WM_CLASS | grep -q '"app.vistamere.Vistamere"' || ours=$i
  done
  while read -r box id depth; do
    if ! grep -q "^$box $id " "$VM_OUT/$1.panels"; then
      echo "the panel at $box is not in $1.png"
      continue
    fi
    at=$(printf '%s\n' $order | grep -nx "$id" | cut -d: -f1)
    [ "${at:-0}" -gt $ours ] || echo "the panel at $box is below the program's window"
    [ "$depth" != 32 ] || continue
    d=$(compare -metric AE -fuzz 3.1% -extract "$box" "$VM_OUT/alone.png" "$VM_OUT/$1.png" null: 2>&1 | sed 's/[^0-9].*//')
    size=${box%%+*}
    echo "the panel at $box: ${d:-?} of its $((${size%x*} * ${size#*x})) pixels changed in $1.png" >&2
    [ "${d:-999999}" -le $((${size%x*} * ${size#*x} / 10)) ] || echo "the panel at $box is covered in $1.png ($d pixels)"
  done <"$VM_OUT/alone.panels"
}

# Live and the others that go on past a fault, to show every one, fail at the end.
problems=""
problem() {
  echo "problem: $*"
  problems="${problems:+$problems; }$*"
}

# Milliseconds since the epoch.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Screenshots every 100 ms into $VM_OUT/NAME-N.png, each line of $VM_OUT/NAME.times "N MS" saying when
# (now_ms), until $VM_OUT/NAME.stop exists; in the background, its process id in $shooter.
shoot_every_100ms() {
  rm -f "$VM_OUT/$1.stop" "$VM_OUT/$1.times"
  "$VM_BIN/grab-every" 100 --until "$VM_OUT/$1.stop" "$VM_OUT/$1" >"$VM_OUT/$1.times" &
  shooter=$!
}
stop_shots() {
  touch "$VM_OUT/$1.stop"
  wait "$shooter" || fail "grab-every failed"
  [ "$(wc -l <"$VM_OUT/$1.times")" -ge 5 ] || fail "too few screenshots: $(wc -l <"$VM_OUT/$1.times")"
}

# Removes the screenshots NAME-N.png but those whose N is listed after NAME.
prune_shots() {
  name=$1
  shift
  for f in "$VM_OUT/$name"-[0-9]*.png; do
    n=${f##*-}
    case " $* " in *" ${n%.png} "*) ;; *) rm -f "$f" ;; esac
  done
}

# How much of a screenshot is the plain background (or the colour RRGGBB given second), in per cent.
plain_share() {
  find_icons --background "${2:-${background#\#}}" "$1" | sed -n 's/.* icons, \([0-9]*\) % plain$/\1/p'
}

# How many of the icons of the manager alone show in a screenshot (a third of their pixels or more).
icons_shown() { find_icons --kept --share 0.33 "$VM_OUT/alone.png" "$1" | grep -c '^ok icon'; }

# Waits (up to 30 s, by the clock from $start) until the manager's icons show over the moving scene;
# then $up is when they showed and $live when the scene moved under them (ms after $start). False when
# the scene was not live under them, or only more than 3 s after they showed.
await_lifted() {
  up="" live=""
  n=0
  while [ $n -lt 75 ] && [ -z "$live" ]; do
    n=$((n + 1))
    shot "lifted-$((n % 2))"
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    if find_icons --kept "$VM_OUT/alone.png" "$VM_OUT/lifted-$((n % 2)).png" >/dev/null 2>&1; then
      [ -n "$up" ] || up=$ms
      if [ $n -gt 1 ] && [ "$(scene_change "$VM_OUT/lifted-0.png" "$VM_OUT/lifted-1.png")" -ge 200 ] 2>/dev/null; then
        live=$ms
      fi
    fi
    sleep 0.4
  done
  echo "the manager's icons showed after ${up:-?} ms, the scene live under them after ${live:-?} ms"
  [ -n "$live" ] && [ -n "$up" ] && [ $((live - up)) -le 3000 ]
}

case $test in
  IconsMatch)
    vm_start
    [ "$VM_KIND" != nemo-second ] || { sleep 5; manager_start; }
    settle
    shot running
    # A session's panels show over the scene as they did beside the manager alone.
    case $VM_KIND in *-session) [ -s "$VM_OUT/alone.panels" ] || problem "no panels beside the manager in alone.png" ;; esac
    if [ -s "$VM_OUT/alone.panels" ]; then
      gone=$(panels_kept running)
      [ -z "$gone" ] || problem "$gone"
      echo "panels: $(cut -d' ' -f1 "$VM_OUT/alone.panels" | tr '\n' ' ')"
    fi
    c=$(centres)
    echo "centres used: $c"
    if [ "$VM_KIND" = openbox ]; then
      # No manager draws icons: the layout file is all there is, and nothing else shows.
      want=$(printf '%s' "$openbox_centres" | sed 's/\[\([0-9]*\), \([0-9]*\)\]/\1,\2/g; s/,* *$//; s/, / /g')
      [ "$(icon_count "$VM_OUT/alone.png")" = 0 ] || fail "something drew icons on the bare desktop"
      for p in $want; do
        printf '%s\n' "$c" | tr ' ' '\n' | grep -qx "${p%,*}.0,${p#*,}.0" || fail "centre $p of the layout file not used"
      done
      [ "$(printf '%s\n' "$c" | wc -w)" = 6 ] || fail "not 6 centres"
    else
      find_icons --centres "$c" --radius 4 "$VM_OUT/alone.png" || problem "the centres are not where the manager draws the icons"
    fi
    vm_quit
    [ -z "$problems" ] || fail "$problems"
    echo "icons match"
    ;;
  Follows)
    case $VM_KIND in
      nemo-* | cinnamon) nemo_free_placement || fail "Nemo did not come back with Auto-arrange off" ;;
    esac
    vm_start
    [ "$VM_KIND" != nemo-second ] || { sleep 5; manager_start; }
    settle
    shot before-move
    # The lowest icon at one of the program's centres: an item of the Desktop folder (Caja puts its own
    # Trash below them, kept where the program does not look).
    old=$(find_icons "$VM_OUT/alone.png" | sed -n 's/^icon at \([0-9.]*\),\([0-9.]*\) .*/\1 \2/p' |
      awk -v c="$(centres)" 'BEGIN { n = split(c, cs, " ") }
        { for (i = 1; i <= n; i++) { split(cs[i], p, ","); if (($1 - p[1]) ^ 2 + ($2 - p[2]) ^ 2 <= 36) last = $0 } }
        END { print last }')
    [ "$VM_KIND" = openbox ] && old="70 60"
    [ -n "$old" ] || fail "no icon to move: none of the manager's icons lies within 6 px of one of the program's centres"
    ox=${old% *}; oy=${old#* }
    ox=${ox%.*}; oy=${oy%.*}
    # To the middle of the screen, on bare desktop.
    tx=$((W / 2)); ty=$((H / 2))
    count=$(layouts)
    layout_before=$(kept_layout)
    start=$(date +%s%N)
    if [ "$VM_KIND" = openbox ]; then
      layout_file "[$tx, $ty], [70, 170], [70, 280], [190, 60], [190, 170], [190, 280]"
      start=$(date +%s%N)
    else
      # xfdesktop takes the first click to focus its window.
      case $manager_kind in xfdesktop*) xdotool mousemove $((W - 40)) $((H - 40)) click 1; sleep 1 ;; esac
      xdotool mousemove "$ox" "$oy"
      sleep 0.5
      xdotool mousedown 1
      sleep 0.3
      # A few small steps first: drag and drop starts past a threshold, and only then follows the pointer.
      for d in 3 6 9 12; do
        xdotool mousemove $((ox + d)) $((oy + d))
        sleep 0.1
      done
      sleep 0.5
      i=1
      while [ $i -le 20 ]; do
        xdotool mousemove $((ox + (tx - ox) * i / 20)) $((oy + (ty - oy) * i / 20))
        sleep 0.05
        i=$((i + 1))
      done
      # Drops follow the pointer's last motion: a little one over the target. A release before the target
      # has answered that motion (Nemo first fetches the dragged items, slow on a loaded machine) cancels
      # the drop, so the pointer rests there a while.
      sleep 1
      xdotool mousemove $((tx + 2)) $((ty + 2))
      sleep 0.5
      xdotool mousemove "$tx" "$ty"
      sleep 1.5
      xdotool mouseup 1
      start=$(date +%s%N)
      # Away from the icon, so that no highlight stays on it, and from the panels, whose tool tips would.
      xdotool mousemove $((W - 20)) $((H / 2))
    fi
    # Followed: within 3 s a new layout with a centre near the drop point (managers snap it to their grid,
    # up to a cell away) and none left at the old place,
    # and a picture painted for it.
    moved() {
      [ "$(layouts)" -gt "$count" ] && painted || return 1
      c=$(centres)
      printf '%s\n' "$c" | tr ' ' '\n' | awk -F, -v tx="$tx" -v ty="$ty" -v ox="$ox" -v oy="$oy" '
        NF == 2 { dn = sqrt(($1 - tx) ^ 2 + ($2 - ty) ^ 2); do_ = sqrt(($1 - ox) ^ 2 + ($2 - oy) ^ 2)
                  if (dn < 150) near = 1; if (do_ < 10) old = 1 }
        END { exit !(near && !old) }'
    }
    # By the clock, not by the number of looks: under load one look takes a while.
    ok=no
    while :; do
      ms=$(( ($(date +%s%N) - start) / 1000000 ))
      [ "$ms" -le 3000 ] || break
      if moved; then ok=yes; break; fi
      sleep 0.1
    done
    shot after-move
    echo "centres after the move: $(centres)"
    if [ $ok = no ] && [ "$(kept_layout)" = "$layout_before" ]; then
      fail "the drag from $ox,$oy to $tx,$ty left the manager's stored layout as it was: no move to follow"
    fi
    [ $ok = yes ] || fail "the move to $tx,$ty was not followed within 3 s (waited $ms ms)"
    echo "followed $ms ms after the drop"
    if [ "$VM_KIND" != openbox ]; then
      # After the move, too, the centres are where the manager draws the icons, seen once the program
      # has quit and the plain background is back.
      c=$(centres)
      vm_quit
      # The extension and Plasma keep a dropped icon selected, framed with its label: a click on bare
      # ground clears that, so the icon is seen as drawn (Plasma's panel lies along the bottom).
      case $manager_kind in
        gnome) xdotool mousemove $((W - 20)) $((H - 20)) click 1 ;;
        plasma) xdotool mousemove $((W - 100)) $((H / 3)) click 1 ;;
      esac
      await_icons after-move-alone || fail "no steady icons after quitting"
      find_icons --centres "$c" --radius 4 "$VM_OUT/after-move-alone.png" || fail "after the move the centres are not where the manager draws the icons"
    fi
    ;;
  PanelChange)
    vm_start
    settle
    shot before-change
    count=$(layouts)
    before=$(centres)
    area=$(xprop -root _NET_WORKAREA)
    echo "workarea before: $area"
    panel_change || fail "the session's panel could not be changed"
    # From the moment the window manager announces the new workarea.
    await 100 sh -c "[ \"\$(xprop -root _NET_WORKAREA)\" != \"$area\" ]" || fail "the workarea stayed $area"
    start=$(date +%s%N)
    echo "workarea after: $(xprop -root _NET_WORKAREA)"
    # Followed: within 3 s a new layout, with centres other than before, and a picture painted for it.
    ok=no
    while :; do
      ms=$(( ($(date +%s%N) - start) / 1000000 ))
      [ "$ms" -le 3000 ] || break
      if [ "$(layouts)" -gt "$count" ] && painted && [ "$(centres)" != "$before" ]; then ok=yes; break; fi
      sleep 0.1
    done
    [ $ok = yes ] || fail "the new workarea was not followed within 3 s (waited $ms ms)"
    echo "followed $ms ms after the workarea changed"
    # The manager may move its icons a little later than the workarea changes (xfdesktop writes a file for
    # the new size): the program's last centres, once they stand still, against the manager's icons.
    settle
    shot after-change
    c=$(centres)
    echo "centres after the change: $c"
    vm_quit
    await_icons after-change-alone || fail "no steady icons after quitting"
    find_icons --centres "$c" --radius 4 "$VM_OUT/after-change-alone.png" ||
      fail "after the panel changed the centres are not where the manager draws the icons"
    echo "panel change followed"
    ;;
  Mounts)
    vm_start
    settle
    before=$(centres | wc -w)
    # Waits (by the clock, from $start: under load one look takes a while) for a picture painted for $1
    # centres.
    follow() {
      while :; do
        ms=$(( ($(date +%s%N) - start) / 1000000 ))
        if [ "$(centres | wc -w)" = "$1" ] && painted; then
          echo "$2 followed $ms ms after it"
          return 0
        fi
        [ "$ms" -le 3000 ] || return 1
        sleep 0.1
      done
    }
    root=$(gio mount -l -i | sed -n 's/^ *default_location=\(archive:.*\)/\1/p' | head -n 1)
    [ -n "$root" ] || fail "no archive mounted"
    start=$(date +%s%N)
    gio mount -u "$root" || fail "could not unmount $root"
    follow $((before - 1)) "the unmount" || fail "the unmount was not followed within 3 s: $(centres)"
    shot unmounted
    start=$(date +%s%N)
    mount_volume || fail "could not mount the archive again"
    follow "$before" "the mount" || fail "the mount was not followed within 3 s: $(centres)"
    # Nemo arranges its icons again after each: what it stores last is what counts.
    settle
    c=$(centres)
    vm_quit
    await_icons mounted-again || fail "no steady icons after quitting"
    find_icons --centres "$c" --radius 4 "$VM_OUT/mounted-again.png" || fail "the centres are not where the manager draws the icons"
    echo "mounts followed"
    ;;
  Shell)
    snapshot >"$VM_OUT/settings-before.txt"
    # Plasma's file as it was, to tell what changed in it.
    appletsrc="$HOME/.config/plasma-org.kde.plasma.desktop-appletsrc"
    [ -z "$plugin" ] || cp "$appletsrc" "$VM_OUT/appletsrc-before"
    vm_start
    [ "$VM_KIND" != nemo-second ] || { sleep 5; manager_start; }
    settle
    shot running
    if [ "$VM_KIND" = openbox ]; then
      # No icons to keep visible; the scenery must show, not the bare background.
      [ "$(icon_count "$VM_OUT/running.png")" != "" ] || fail "no screenshot"
      find_icons "$VM_OUT/running.png" | head -n 1 | grep -qv "background 3a6ea5" || fail "the plain background still shows"
    else
      find_icons --kept "$VM_OUT/alone.png" "$VM_OUT/running.png" || fail "the icons do not show while the program runs"
    fi
    vm_quit
    sleep 2
    shot after-quit
    snapshot >"$VM_OUT/settings-after.txt"
    [ -z "$plugin" ] || diff "$VM_OUT/appletsrc-before" "$appletsrc"
    if ! diff "$VM_OUT/settings-before.txt" "$VM_OUT/settings-after.txt" >"$VM_OUT/settings-diff.txt"; then
      # A whole session starts services a while after it settles (a calendar store, a phone link, the
      # bookmarks of the user's folders), whose files appear meanwhile: a file new since the start counts
      # where a desktop keeps its wallpaper and icon settings, or when it names the program's files.
      sed -n 's/^> file \([^ ]*\) .*/\1/p' "$VM_OUT/settings-diff.txt" | while read -r f; do
        grep -q "^file $f " "$VM_OUT/settings-before.txt" && continue
        case $f in
          .config/xfce4/* | .config/pcmanfm* | .config/caja/* | .config/nemo/* | .config/lxqt/* | \
          .config/lxsession/* | .config/plasma* | .config/kdeglobals | Desktop/*) ;;
          *) grep -q vistamere "$HOME/$f" 2>/dev/null || continue ;;
        esac
        echo "$f"
      done >"$VM_OUT/settings-new.txt"
      # Anything else that differs (a file seen before shows its old line among the '<') counts.
      if grep -v '^> file ' "$VM_OUT/settings-diff.txt" | grep -q '^[<>]' || [ -s "$VM_OUT/settings-new.txt" ]; then
        cat "$VM_OUT/settings-diff.txt"
        fail "settings or files changed after quitting"
      fi
    fi
    stills=$(find "$HOME/.cache/vistamere" -type f -name '*still*' 2>/dev/null)
    [ -z "$stills" ] || fail "left behind: $stills"
    echo "restored on quit"
    ;;
  Live)
    vm_start
    [ "$VM_KIND" != nemo-second ] || { sleep 5; manager_start; }
    settle
    # The scene: the icons show in each shot, the plain background nowhere, and the shots differ between
    # the icons (a still picture gives the same shot each time).
    for i in 1 2 3 4; do
      [ $i = 1 ] || sleep 0.7
      shot "running-$i"
    done
    for i in 1 2 3 4; do
      if [ "$VM_KIND" != openbox ]; then
        find_icons --kept "$VM_OUT/alone.png" "$VM_OUT/running-$i.png" >"$VM_OUT/kept-$i.txt" || problem "the icons do not all show in running-$i.png"
      fi
      plain=$(find_icons --background "${background#\#}" "$VM_OUT/running-$i.png" | sed -n 's/.* icons, \([0-9]*\) % plain$/\1/p')
      [ "${plain:-100}" -le 5 ] || problem "the plain background fills $plain % of running-$i.png"
    done
    for i in 1 2 3; do
      d=$(scene_change "$VM_OUT/running-$i.png" "$VM_OUT/running-$((i + 1)).png")
      echo "running-$i to running-$((i + 1)): ${d:-?} pixels changed away from the icons"
      [ "${d:-0}" -ge 200 ] || problem "the scene stood still between running-$i.png and running-$((i + 1)).png (${d:-?} pixels changed)"
    done
    # A window opened now is above the scene: its own pixels show, in two shots apart.
    xmessage -title vm-live-window -bg '#ff00ff' -fg '#ff00ff' -geometry 300x160+$((W / 2 - 150))+$((H / 2 - 80)) ' ' &
    xm=$!
    if await 100 sh -c "xwininfo -name vm-live-window | grep -q IsViewable"; then
      sleep 1.5
      # Its own window: mutter 48 frames it in a window of the same name that takes its shadow in too.
      client=$(xdotool search --classname '^xmessage$' 2>/dev/null | head -n 1)
      if [ -n "$client" ]; then info=$(xwininfo -id "$client" 2>&1); else info=$(xwininfo -name vm-live-window 2>&1); fi
      if ! kill -0 "$xm" 2>/dev/null; then
        wait "$xm"
        problem "the window opened last went away: xmessage ended with status $? ($info)"
      fi
      wx=$(printf '%s\n' "$info" | sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\)/\1/p')
      wy=$(printf '%s\n' "$info" | sed -n 's/.*Absolute upper-left Y: *\(-*[0-9]*\)/\1/p')
      ww=$(printf '%s\n' "$info" | sed -n 's/.*Width: *\([0-9]*\)/\1/p')
      wh=$(printf '%s\n' "$info" | sed -n 's/.*Height: *\([0-9]*\)/\1/p')
      for i in 1 2; do
        [ $i = 1 ] || sleep 0.7
        shot "window-$i"
        off=$(convert "$VM_OUT/window-$i.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage -fuzz 3% -fill black -opaque '#ff00ff' \
                -fill white +opaque black -format '%[fx:round(100*mean)]' info:)
        echo "window-$i.png: $off % of the window ${ww}x${wh}+${wx}+${wy} is not its own colour"
        [ "${off:-100}" -le 2 ] || problem "the window opened last is covered in window-$i.png ($off % of it)"
      done
      # Nothing of the moving scene over it, however small: it looks the same in both.
      moved=$(region_change "$VM_OUT/window-1.png" "$VM_OUT/window-2.png" "$ww" "$wh" "$wx" "$wy")
      [ "${moved:-1}" = 0 ] || problem "${moved:-some} pixels of the window opened last changed between window-1.png and window-2.png"
    else
      problem "the window opened last never showed"
    fi
    kill "$xm" 2>/dev/null
    wait "$xm" 2>/dev/null
    sleep 1
    # A click on bare desktop first: xfdesktop takes the first click to focus its window.
    bx=$((W / 2)); by=$((H / 2))
    xdotool mousemove "$bx" "$by" click 1
    sleep 1
    # Budgie draws neither a rubber band nor a selected icon: a double click that opens the icon's file
    # shows that clicks reach it instead.
    if [ "$VM_KIND" = budgie ]; then
      clients() { xprop -root _NET_CLIENT_LIST | sed 's/.*#//' | tr ',' '\n' | tr -d ' ' | sort; }
      set -- $(find_icons "$VM_OUT/alone.png" | sed -n 's/^icon at \([0-9]*\)\.[0-9]*,\([0-9]*\)\..*/\1 \2/p' | tail -n 1)
      clients >"$VM_OUT/clients-before.txt"
      xdotool mousemove "$1" "$2" click --repeat 2 --delay 100 1
      opened=""
      n=0
      while [ $n -lt 100 ] && [ -z "$opened" ]; do
        sleep 0.1
        n=$((n + 1))
        opened=$(clients | comm -13 "$VM_OUT/clients-before.txt" -)
      done
      echo "a double click on the icon at $1,$2 opened: ${opened:-nothing}"
      [ -n "$opened" ] || problem "a double click on the icon at $1,$2 opened nothing"
      for w in $opened; do xdotool windowkill "$w" 2>/dev/null; done
      xdotool mousemove "$bx" "$by"
      sleep 1
    fi
    if [ "$VM_KIND" != openbox ] && [ "$VM_KIND" != budgie ]; then
      # A rubber band dragged over bare desktop shows over the scene: its box changes where the scene stood
      # still before and while it is held.
      rx=$((W / 2 - 120)); ry=$((H / 2 - 80)); rw=240; rh=160
      shot band-before-1
      sleep 0.7
      shot band-before-2
      xdotool mousemove "$rx" "$ry" mousedown 1 sleep 0.2 mousemove $((rx + rw / 2)) $((ry + rh / 2)) sleep 0.2 \
        mousemove $((rx + rw)) $((ry + rh))
      sleep 1
      shot band-1
      sleep 0.7
      shot band-2
      xdotool mouseup 1
      banded=$(clicked_change "$VM_OUT/band-before-1.png" "$VM_OUT/band-before-2.png" "$VM_OUT/band-1.png" \
                 "$VM_OUT/band-2.png" "$rw" "$rh" "$rx" "$ry")
      echo "rubber band ${rw}x${rh}+${rx}+${ry}: ${banded:-?} pixels changed by it"
      # Its outline alone is some 800 pixels.
      [ "${banded:-0}" -ge 300 ] || problem "no rubber band showed over the scene"
      sleep 0.5
    fi
    if [ "$VM_KIND" != openbox ] && [ "$VM_KIND" != budgie ]; then
      # A click on an icon selects it: its box changes where the scene stood still before and after.
      box=$(find_icons "$VM_OUT/alone.png" | sed -n 's/^icon at \([0-9]*\)\.[0-9]*,\([0-9]*\)\.[0-9]* size [0-9x]*, with label \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\)$/\1 \2 \5 \6 \3 \4/p' | tail -n 1)
      if [ -n "$box" ]; then
        # Widened: some managers mark only the label, which find-icons may leave out of the box.
        set -- $box
        set -- "$1" "$2" $(($3 + 40)) $(($4 + 40)) $(($5 > 20 ? $5 - 20 : 0)) $(($6 > 10 ? $6 - 10 : 0))
        shot click-before-1
        sleep 0.7
        shot click-before-2
        xdotool mousemove "$1" "$2"
        xdotool click 1
        sleep 0.3
        xdotool mousemove "$bx" "$by"
        sleep 1
        shot click-after-1
        sleep 0.7
        shot click-after-2
        clicked=$(clicked_change "$VM_OUT/click-before-1.png" "$VM_OUT/click-before-2.png" "$VM_OUT/click-after-1.png" \
                    "$VM_OUT/click-after-2.png" "$3" "$4" "$5" "$6")
        echo "icon at $1,$2 (box $3x$4+$5+$6): ${clicked:-?} pixels changed by the click"
        # Moving scenery alone changes up to about a hundred such pixels in a box this size.
        [ "${clicked:-0}" -ge 300 ] || problem "the click on the icon at $1,$2 did not select it"
        # Clears the selection again.
        xdotool click 1
        sleep 0.5
      else
        problem "no icon to click in alone.png"
      fi
    fi
    # A right-click on bare desktop opens the manager's menu (the window manager's, without one); Escape
    # closes it.
    before=$(popups)
    xdotool mousemove "$bx" "$by" click 3
    menu=no
    n=0
    while [ $n -lt 30 ]; do
      sleep 0.1
      n=$((n + 1))
      [ "$(popups)" = "$before" ] || { menu=yes; break; }
    done
    if [ $menu = yes ]; then
      sleep 0.5
      shot menu
      xdotool key Escape
      n=0
      while [ $n -lt 30 ] && [ "$(popups)" != "$before" ]; do sleep 0.1; n=$((n + 1)); done
      [ "$(popups)" = "$before" ] || problem "the menu stayed open after Escape"
    else
      shot menu
      problem "a right-click on bare desktop opened no menu"
    fi
    # The manager started again while we run: live again under its icons within 3 s of their showing.
    case $VM_KIND in
      xfdesktop* | caja | pcmanfm | pcmanfm-qt* | flashback | nemo-picom | nemo-muffin | plasma | cinnamon | budgie | *-session)
        manager_stop
        sleep 1
        manager_start
        up="" live=""
        start=$(date +%s%N)
        n=0
        while [ $n -lt 60 ] && [ -z "$live" ]; do
          n=$((n + 1))
          shot "again-$((n % 2))"
          ms=$(( ($(date +%s%N) - start) / 1000000 ))
          if find_icons --kept "$VM_OUT/alone.png" "$VM_OUT/again-$((n % 2)).png" >/dev/null 2>&1; then
            [ -n "$up" ] || up=$ms
            if [ $n -gt 1 ] && [ "$(scene_change "$VM_OUT/again-0.png" "$VM_OUT/again-1.png")" -ge 200 ] 2>/dev/null; then
              live=$ms
            fi
          fi
          sleep 0.4
        done
        echo "the manager started again: its icons after ${up:-?} ms, live under them after ${live:-?} ms"
        if [ -z "$live" ] || [ -z "$up" ]; then
          problem "not live again under the manager started again"
        elif [ $((live - up)) -gt 3000 ]; then
          problem "live again only $((live - up)) ms after the manager's icons showed"
        fi
        ;;
    esac
    vm_quit
    [ -z "$problems" ] || fail "$problems"
    echo "live"
    ;;
  ManagerCrash)
    # The manager killed (as a crash ends it): within 1 s none of its icons shows, nor in the next half
    # second, and from half a second after that on the live scene shows alone; started again, its icons
    # are lifted onto the scene. A session starts its manager again at once: from the new manager's
    # desktop window on, the icons may be its, and the shots are not judged.
    vm_start
    settle
    start=$(date +%s%N)
    await_lifted || fail "the manager's icons were not lifted onto the live scene"
    # The windows listed but the manager's, and its process: a desktop window listed later that is neither
    # is the session's new manager's (the server may give it the killed one's id again).
    killed_pid=$(manager_pid)
    others=$(for w in $(client_list); do [ "$(window_pid "$w")" = "$killed_pid" ] || printf '%s ' "$w"; done)
    manager_back() {
      for w in $(client_list); do
        case " $others" in *" $w "*) continue ;; esac
        p=$(window_pid "$w")
        [ -n "$p" ] && [ "$p" != "$killed_pid" ] && is_desktop "$w" && return 0
      done
      return 1
    }
    killed=$(now_ms)
    manager_kill || fail "no icon manager to kill"
    shoot_every_100ms crash
    # When the session's new manager listed its desktop window, in ms after the kill: the last look that
    # did not find it, lest a shot of it be judged.
    back="" looked=$killed
    until [ $(($(now_ms) - killed)) -ge 2000 ]; do
      now=$(now_ms)
      case $VM_KIND in *-session) [ -n "$back" ] || ! manager_back || back=$((looked - killed)) ;; esac
      looked=$now
      sleep 0.05
    done
    stop_shots crash
    # The first shot from which on none of the icons shows; the shots half a second later show the scene.
    clear="" first="" last=""
    while read -r i t; do
      n=$(icons_shown "$VM_OUT/crash-$i.png")
      p=$(plain_share "$VM_OUT/crash-$i.png")
      b=$(plain_share "$VM_OUT/crash-$i.png" 000000)
      echo "crash-$i.png, $((t - killed)) ms after the kill: $n icons shown, ${p:-?} % plain, ${b:-?} % black"
      [ -z "$back" ] || [ $((t - killed)) -lt "$back" ] || continue
      if [ "$n" = 0 ]; then [ -n "$clear" ] || { clear=$((t - killed)); first=$i; }; else clear="" first=""; fi
      if [ -n "$first" ] && [ "$i" -ge $((first + 5)) ] && { [ "${p:-100}" -gt 5 ] || [ "${b:-100}" -gt 5 ]; }; then
        problem "crash-$i.png shows no scene"
      fi
      last=$i last_t=$t
    done <"$VM_OUT/crash.times"
    [ -z "$back" ] || echo "the session's manager had its desktop window again $back ms after the kill"
    if [ -z "$last" ]; then
      echo "no shot before that: the killed manager's icons were not seen to go"
    elif [ -z "$clear" ]; then
      # Before the session's manager was back within the second, they may still show.
      [ -n "$back" ] && [ $((last_t - killed)) -lt 1000 ] ||
        problem "the killed manager's icons still showed $((last_t - killed)) ms after the kill"
    elif [ "$clear" -gt 1000 ]; then
      problem "the killed manager's icons showed until $clear ms after the kill"
    elif [ $((first + 5)) -lt "$last" ]; then
      d=$(scene_change "$VM_OUT/crash-$((first + 5)).png" "$VM_OUT/crash-$last.png")
      echo "crash-$((first + 5)).png to crash-$last.png: ${d:-?} pixels changed"
      [ "${d:-0}" -ge 200 ] || problem "the scene stood still after the kill"
    fi
    prune_shots crash $(( ${first:-1} - 1)) "${first:-1}" $(( ${first:-1} + 5)) "${last:-1}"
    # The session's own start awaited (Plasma's, which starts none, started as the kinds alone are).
    manager_start
    start=$(date +%s%N)
    await_lifted || problem "the manager started again was not lifted onto the live scene within 3 s"
    vm_quit
    [ -z "$problems" ] || fail "$problems"
    echo "the killed manager's drawing went ${clear:-?} ms after the kill"
    ;;
  StaleProperty)
    # The manager killed before the program starts leaves its root property (xfdesktop, Caja) naming a
    # window that is gone: the program under the window manager alone shows the live scene; the manager
    # back, its icons are lifted onto it. A session starts its manager again before the program could
    # start: its session manager (the manager's parent) is held meanwhile, as one slow to do so.
    case $VM_KIND in *-session) held_session=$(ps -o ppid= -p "$(manager_pid)" | tr -d ' ') && kill -STOP "$held_session" ;; esac
    manager_kill || fail "no icon manager to kill"
    echo "left on the root: $(xprop -root XFCE_DESKTOP_WINDOW CAJA_DESKTOP_WINDOW_ID 2>&1 | tr '\n' ' ')"
    vm_start
    settle
    ! manager_pid >/dev/null || fail "the session's manager was back before the program had settled"
    for i in 1 2 3; do
      [ $i = 1 ] || sleep 0.7
      shot "running-$i"
      p=$(plain_share "$VM_OUT/running-$i.png")
      [ "${p:-100}" -le 5 ] || problem "the plain background fills ${p:-?} % of running-$i.png"
    done
    for i in 1 2; do
      d=$(scene_change "$VM_OUT/running-$i.png" "$VM_OUT/running-$((i + 1)).png")
      echo "running-$i to running-$((i + 1)): ${d:-?} pixels changed"
      [ "${d:-0}" -ge 200 ] || problem "the scene stood still between running-$i.png and running-$((i + 1)).png"
    done
    ! grep 'still picture' "$plog" || problem "the program showed a still picture"
    [ -z "$held_session" ] || kill -CONT "$held_session"
    held_session=""
    manager_start
    start=$(date +%s%N)
    await_lifted || problem "the manager started after the program was not lifted onto the live scene within 3 s"
    vm_quit
    [ -z "$problems" ] || fail "$problems"
    echo "live without the manager, and lifted once it was back"
    ;;
  RestartFlash)
    # The manager started again: in screenshots 100 ms apart, from its end until its icons are lifted
    # again, no run longer than 0.5 s shows the plain background (its own desktop without our still), or
    # black (nothing at all), filling the screen instead of the scene.
    vm_start
    settle
    start=$(date +%s%N)
    await_lifted || fail "the manager's icons were not lifted onto the live scene"
    t0=$(now_ms)
    shoot_every_100ms flash
    manager_stop
    stopped=$(now_ms)
    sleep 1
    manager_start
    started=$(now_ms)
    start=$(date +%s%N)
    await_lifted || problem "the manager started again was not lifted onto the live scene within 3 s"
    sleep 1
    stop_shots flash
    echo "the manager ended $((stopped - t0)) ms and started $((started - t0)) ms after the first shot"
    # Per shot: its number, its time and how much of it is plain, and black, in per cent.
    while read -r i t; do
      echo "$i $((t - t0)) $(plain_share "$VM_OUT/flash-$i.png") $(plain_share "$VM_OUT/flash-$i.png" 000000)"
    done <"$VM_OUT/flash.times" >"$VM_OUT/flash-plain.txt"
    # The longest run of shots without the scene, from its first to the next shot with it: its length, its
    # start and the numbers of its first and last shots.
    set -- $(awk 'function bare() { return $3 == "" || $4 == "" || $3 >= 50 || $4 >= 50 }
                  bare() { if (from == "") { from = $2; n0 = $1 }; n1 = $1; next }
                  from != "" { if ($2 - from > most) { most = $2 - from; at = from; a = n0; b = n1 }; from = "" }
                  END { if (from != "" && $2 - from + 100 > most) { most = $2 - from + 100; at = from; a = n0; b = n1 }
                        printf "%d %d %d %d\n", most, at, a, b }' "$VM_OUT/flash-plain.txt")
    echo "shots per cent plain/black: $(awk '{ printf "%s/%s ", $3, $4 }' "$VM_OUT/flash-plain.txt")"
    echo "longest run without the scene: $1 ms, from $2 ms"
    [ "$1" -le 500 ] || problem "no scene for $1 ms from $2 ms after the first shot"
    # That run is kept, with the shots on either side.
    prune_shots flash $(seq $(($3 - 1)) $(($4 + 1)))
    vm_quit
    [ -z "$problems" ] || fail "$problems"
    echo "no flash"
    ;;
  Oracle)
    # The manager judges our picture: with the sprites held at one instant, the held scene becomes the
    # manager's wallpaper, and the manager's own drawing of its icons over it must be what we showed.
    # Pixels count alike within 8 levels (ImageMagick's colour distance, fuzz 3.1 %). The city: its
    # walkers, cars and birds pass under icons more often than the sea's clouds; but Plasma puts its icons
    # in a row along the top, inside the city's first blocks, where only the sea's clouds pass.
    scene=city
    [ "$manager_kind" != plasma ] || scene=sea
    printf '{"scene": "%s", "welcomed": true}\n' "$scene" >"$HOME/.config/vistamere/defaults.json"
    vm_start
    settle
    app="--session --dest app.vistamere.Vistamere --object-path /app/vistamere/Vistamere"
    held="$VM_OUT/held"
    mkdir -p "$held"
    icons=$(find_icons "$VM_OUT/alone.png" | sed -n 's/^icon at \([0-9]*\)\.[0-9]*,\([0-9]*\)\.[0-9]* size \([0-9]*\)x\([0-9]*\), with label \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\)$/\1 \2 \3 \4 \5 \6 \7 \8/p')
    # An instant with a sprite under an icon's picture and under a label: held, looked at, let go again.
    under=no
    try=0
    while [ $try -lt 30 ] && [ $under = no ]; do
      try=$((try + 1))
      rm -f "$held"/*
      gdbus call $app --method org.gtk.Actions.Activate hold-frames "[<'$held'>]" '{}' >/dev/null ||
        fail "the program took no hold-frames action"
      await 100 test -s "$held/held.txt" || fail "no held frames were written"
      icon=no label=no
      printf '%s\n' "$icons" | while read -r cx cy iw ih lx ly lw lh; do
        [ -n "$cx" ] || continue
        a=$(region_change "$held/scene-0.png" "$held/still-0.png" "$iw" "$ih" $((cx - iw / 2)) $((cy - ih / 2)))
        b=$(region_change "$held/scene-0.png" "$held/still-0.png" "$lw" $((ly + lh - cy - ih / 2)) "$lx" $((cy + ih / 2)))
        [ "${a:-0}" -lt 20 ] || echo icon
        [ "${b:-0}" -lt 20 ] || echo label
      done >"$held/under.txt"
      if grep -qx icon "$held/under.txt" && grep -qx label "$held/under.txt"; then
        under=yes
      else
        gdbus call $app --method org.gtk.Actions.Activate hold-frames "[<''>]" '{}' >/dev/null
        sleep 2
      fi
    done
    [ $under = yes ] || problem "no sprite passed under an icon and a label in $try instants"
    echo "held after $try instants: sprites under $(sort -u "$held/under.txt" | tr '\n' ' ')"
    shot ours
    manager=$(sed -n 's/^monitor 0 manager \(0x[0-9a-f]*\)$/\1/p' "$held/held.txt")
    [ -n "$manager" ] && [ "$manager" != 0x0 ] || fail "no manager's icons are lifted on monitor 0"
    gdbus call $app --method org.gtk.Actions.Activate show-held '[]' '{}' >/dev/null
    # The manager's window as it draws itself (read from the server, whatever covers it), once it shows
    # the held scene away from its icons.
    n=0
    while :; do
      sleep 1
      n=$((n + 1))
      import -window "$manager" "$VM_OUT/oracle.png" 2>/dev/null && convert "$VM_OUT/oracle.png" -alpha off "$VM_OUT/oracle.png"
      d=$(scene_change "$VM_OUT/oracle.png" "$held/scene-0.png")
      [ "${d:-999999}" -gt 2000 ] && [ $n -lt 20 ] || break
    done
    total=$(compare -metric AE -fuzz 3.1% "$held/shown-0.png" "$VM_OUT/oracle.png" "$VM_OUT/oracle-diff.png" 2>&1 | sed 's/[^0-9].*//')
    share=$(awk -v d="${total:-999999999}" -v n=$((W * H)) 'BEGIN { printf "%.2f", 100 * (1 - d / n) }')
    echo "ours and the manager's own: $share % of the pixels alike (${total:-?} differ)"
    awk -v s="$share" 'BEGIN { exit !(s >= 99.5) }' || problem "only $share % of our picture is the manager's own"
    printf '%s\n' "$icons" | while read -r cx cy iw ih lx ly lw lh; do
      [ -n "$cx" ] || continue
      d=$(compare -metric AE -fuzz 3.1% -extract "${lw}x${lh}+${lx}+${ly}" "$held/shown-0.png" "$VM_OUT/oracle.png" null: 2>&1 |
            sed 's/[^0-9].*//')
      # Looser than the whole: a grey or white icon body over a moving sprite is where the lifting cannot
      # tell an opaque colour from a translucent blend, and shows a little of the sprite through.
      awk -v d="${d:-999999}" -v n=$((lw * lh)) 'BEGIN { exit !(d <= n / 10) }' || echo "$cx,$cy: $d of $((lw * lh))"
    done >"$VM_OUT/oracle-icons.txt"
    [ ! -s "$VM_OUT/oracle-icons.txt" ] || problem "icons unlike the manager's own: $(tr '\n' ' ' <"$VM_OUT/oracle-icons.txt")"
    vm_quit
    [ -z "$problems" ] || fail "$problems"
    echo "the manager's own picture matches"
    ;;
  Logout)
    wallpaper_setting >"$VM_OUT/setting-before.txt"
    vm_start
    settle
    await_ours
    wallpaper_setting >"$VM_OUT/setting-shown.txt"
    shot running
    case $VM_KIND in
      *-session) session_logout || fail "the session manager still ran 30 s after the session's logout" ;;
    esac
    start=$(date +%s%N)
    display_ends
    await 150 sh -c "! kill -0 $vm" || fail "the program still runs 15 s after the display ended"
    echo "the program ended $(( ($(date +%s%N) - start) / 1000000 )) ms after the display"
    vm=""
    wallpaper_setting >"$VM_OUT/setting-after.txt"
    echo "the wallpaper setting before the program, while it ran and after the logout:"
    cat "$VM_OUT/setting-before.txt"
    echo "--"
    cat "$VM_OUT/setting-shown.txt"
    echo "--"
    cat "$VM_OUT/setting-after.txt"
    ! grep -q '\.cache/vistamere\|app\.vistamere\.live' "$VM_OUT/setting-after.txt" || fail "the wallpaper setting names the program's after the logout"
    diff "$VM_OUT/setting-before.txt" "$VM_OUT/setting-after.txt" || fail "the wallpaper setting is not the user's after the logout"
    echo "the user's wallpaper is back after the logout"
    ;;
  UserWallpaper)
    vm_start
    settle
    await_ours
    # The user picks a picture of their own (plain magenta) as the desktop's settings set it.
    mine="$HOME/mine.png"
    convert -size 64x64 xc:'#ff00ff' "$mine"
    case $VM_KIND in
      xfdesktop*)
        for p in $(xfconf-query -c xfce4-desktop -lv | awk '/last-image/ && /\.cache\/vistamere/ { print $1 }' | head -n 1); do
          xfconf-query -c xfce4-desktop -p "$p" -s "$mine"
        done ;;
      caja*) gsettings set org.mate.background picture-filename "$mine" ;;
      # PCManFM's and PCManFM-Qt's own command line, which hands the picture to the running desktop.
      pcmanfm) pcmanfm --set-wallpaper="$mine" ;;
      pcmanfm-qt*) pcmanfm-qt --set-wallpaper="$mine" ;;
      # As GNOME's settings tool writes a background: its keys applied at once, in one change.
      flashback)
        printf '[/]\npicture-uri=%s\npicture-uri-dark=%s\npicture-options=%s\n' \
          "'file://$mine'" "'file://$mine'" "'zoom'" | dconf load /org/gnome/desktop/background/ ;;
      # Plasma's own tool, which sets the picture plugin with the picture on every desktop.
      plasma*) plasma-apply-wallpaperimage "$mine" || fail "Plasma did not take the picture" ;;
      *) fail "no way to set the wallpaper of $VM_KIND" ;;
    esac
    await 100 grep -q 'pausing the scene' "$plog" || fail "the program did not say it stepped aside"
    grep 'pausing the scene' "$plog"
    # The manager's own desktop shows the user's picture: the live window is gone.
    shows_mine() {
      n=0
      until shot "$1" && [ "$(convert "$VM_OUT/$1.png" -crop "1x1+$((W * 3 / 4))+$((H / 2))" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')" = '#FF00FF' ]; do
        n=$((n + 1))
        [ $n -lt 20 ] || return 1
        sleep 0.5
      done
    }
    shows_mine user || fail "the user's picture does not show (see user.png): $(wallpaper_setting)"
    sleep 2
    wallpaper_setting >"$VM_OUT/setting-shown.txt"
    grep -q "$mine" "$VM_OUT/setting-shown.txt" || fail "the user's picture was replaced: $(cat "$VM_OUT/setting-shown.txt")"
    vm_quit
    # Plasma writes a desktop's new plugin into its file some time after the picture.
    await 100 sh -c "! grep -q '^wallpaperplugin=app\.vistamere\.live' '$HOME/.config/plasma-org.kde.plasma.desktop-appletsrc'" || true
    wallpaper_setting >"$VM_OUT/setting-after.txt"
    cat "$VM_OUT/setting-after.txt"
    grep -q "$mine" "$VM_OUT/setting-after.txt" || fail "the user's picture did not survive the quit"
    ! grep -q '\.cache/vistamere\|app\.vistamere\.live' "$VM_OUT/setting-after.txt" || fail "the wallpaper setting names the program's after the quit"
    # The manager started afresh, as at the next login, draws it from what it stored. Not PCManFM-Qt (up to
    # 1.2): it keeps the mode it read at its start, which a picture set by its command line does not change,
    # and writes it back as it quits, so a user whose desktop was a plain colour gets the colour back there.
    if [ "$VM_KIND" != pcmanfm-qt ]; then
      manager_stop
      manager_start
      # Its icons first: until its window is up, the root window may still show the picture it left there.
      await_icons next || fail "the manager started again shows no icons (see next.png)"
      shows_mine next || fail "the manager started again does not show the user's picture (see next.png): $(wallpaper_setting)"
    fi
    echo "the user's own wallpaper stays"
    ;;
  Restart)
    # Plasma's shell killed and started again: its desktop reads our plugin's frames at once.
    vm_start
    settle
    await_ours
    shell=$(pgrep -u "$(id -u)" -x plasmashell) && kill -KILL "$shell" || fail "no Plasma shell to kill"
    await 50 sh -c "! pgrep -u $(id -u) -x plasmashell >/dev/null" || fail "the killed shell is still there"
    manager_start
    start=$(date +%s%N)
    up="" live=""
    n=0
    while [ $n -lt 60 ] && [ -z "$live" ]; do
      n=$((n + 1))
      shot "again-$((n % 2))"
      ms=$(( ($(date +%s%N) - start) / 1000000 ))
      if find_icons --kept "$VM_OUT/alone.png" "$VM_OUT/again-$((n % 2)).png" >/dev/null 2>&1; then
        [ -n "$up" ] || up=$ms
        if [ $n -gt 1 ] && [ "$(scene_change "$VM_OUT/again-0.png" "$VM_OUT/again-1.png")" -ge 200 ] 2>/dev/null; then
          live=$ms
        fi
      fi
      sleep 0.2
    done
    echo "the shell started again: its icons after ${up:-?} ms, live under them after ${live:-?} ms"
    [ -n "$live" ] && [ -n "$up" ] || fail "not live again under the shell started again"
    [ $((live - up)) -le 3000 ] || fail "live again only $((live - up)) ms after the shell's icons showed"
    kill -0 "$vm" 2>/dev/null || fail "the program ended"
    vm_quit
    echo "live again"
    ;;
  CajaZoom | NemoZoom)
    vm_start
    settle
    count=$(layouts)
    before=$(centres)
    if [ "$VM_KIND" = caja ]; then
      gsettings set org.mate.caja.icon-view default-zoom-level large
      start=$(date +%s%N)
    else
      # Nemo's desktop keeps its own level for each monitor, set in the window its menu's Customize opens.
      xdotool mousemove 900 500 click 3
      sleep 1.5
      xdotool mousemove 960 645 click 1
      await 100 sh -c "xdotool search --name 'Current Monitor Layout'" || fail "Nemo's Customize window never opened"
      sleep 1
      w=$(xdotool search --name 'Current Monitor Layout' | head -n 1)
      info=$(xwininfo -id "$w")
      wx=$(printf '%s\n' "$info" | sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\)/\1/p')
      wy=$(printf '%s\n' "$info" | sed -n 's/.*Absolute upper-left Y: *\(-*[0-9]*\)/\1/p')
      # Its Icon Size list, from Normal one down to Large.
      xdotool mousemove $((wx + 550)) $((wy + 43)) click 1
      sleep 1
      xdotool key Down
      sleep 0.3
      xdotool key Return
      start=$(date +%s%N)
      await 30 grep -q '^nemo-icon-view-zoom-level=4' "$HOME/.config/nemo/desktop-metadata" ||
        { shot customize; fail "Nemo kept no Large icon size"; }
    fi
    ok=no
    while :; do
      ms=$(( ($(date +%s%N) - start) / 1000000 ))
      [ "$ms" -le 3000 ] || break
      if [ "$(layouts)" -gt "$count" ] && painted && [ "$(centres)" != "$before" ]; then ok=yes; break; fi
      sleep 0.1
    done
    [ $ok = yes ] || fail "the larger icons were not followed within 3 s: $(centres)"
    echo "larger icons followed $ms ms after the change"
    [ "$VM_KIND" = caja ] || xdotool search --name 'Current Monitor Layout' windowclose
    settle
    c=$(centres)
    echo "centres at the larger level: $c"
    vm_quit
    await_icons zoom-large || fail "no steady icons at the larger level"
    find_icons --centres "$c" --radius 4 "$VM_OUT/zoom-large.png" || fail "at the larger level the centres are not where the manager draws the icons"
    # Started afresh at the small level, with nothing placed yet: the manager places every icon itself.
    manager_stop
    if [ "$VM_KIND" = caja ]; then
      rm -f "$HOME/.config/caja/desktop-metadata"
      gsettings set org.mate.caja.icon-view default-zoom-level small
    else
      printf '[desktop-monitor-0]\nnemo-icon-view-zoom-level=2\nnemo-icon-view-auto-layout=true\n' >"$HOME/.config/nemo/desktop-metadata"
    fi
    for f in "$HOME"/Desktop/*; do
      gio info -a 'metadata::*' "$f" | sed -n 's/^ *metadata::\([^:]*\):.*/\1/p' | while read -r k; do gio set -t unset "$f" "metadata::$k"; done
    done
    manager_start
    await_icons zoom-small || fail "no steady icons at the small level"
    vm_start
    settle
    c=$(centres)
    echo "centres at the small level: $c"
    find_icons --centres "$c" --radius 4 "$VM_OUT/zoom-small.png" || fail "at the small level the centres are not where the manager draws the icons"
    vm_quit
    echo "zoom levels followed"
    ;;
  FolderNote)
    note="does not show folder icons"
    case $VM_KIND in xfdesktop*) noted=yes ;; *) noted=no ;; esac
    # The text tesseract reads in window $2 of screenshot $1, grown three times, on one line; the picture
    # and the text are kept as $3.png and $3.txt.
    window_text() {
      info=$(xwininfo -id "$2")
      wx=$(printf '%s\n' "$info" | sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\)/\1/p')
      wy=$(printf '%s\n' "$info" | sed -n 's/.*Absolute upper-left Y: *\(-*[0-9]*\)/\1/p')
      ww=$(printf '%s\n' "$info" | sed -n 's/.*Width: *\([0-9]*\)/\1/p')
      wh=$(printf '%s\n' "$info" | sed -n 's/.*Height: *\([0-9]*\)/\1/p')
      convert "$1" -crop "${ww}x${wh}+${wx}+${wy}" +repage -resize 300% -colorspace gray "$3.png"
      tesseract "$3.png" "$3" >/dev/null 2>&1
      tr '\n' ' ' <"$3.txt" | tr -s ' '
    }
    # Says whether the text $1 read from $2 has the note, as this desktop wants, and reads its control $3.
    judge() {
      printf '%s\n' "$1" | grep -qi "$3" || fail "no \"$3\" read in the $2: $1"
      if printf '%s\n' "$1" | grep -qi "$note"; then has=yes; else has=no; fi
      echo "the $2 says this desktop does not show folder icons: $has"
      [ $has = $noted ] || fail "the $2 should say so: $noted; it read: $1"
    }
    # A first launch, with the folders matching the scene: the welcome menu opens by itself.
    printf '{"scene": "sea", "welcomed": false, "folders": 1}\n' >"$HOME/.config/vistamere/defaults.json"
    xdotool mousemove $((W / 2)) $((H / 3))
    vm_start
    menu=""
    n=0
    while [ $n -lt 600 ] && [ -z "$menu" ]; do
      sleep 0.1
      n=$((n + 1))
      for w in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU &&
          xwininfo -id "$w" 2>/dev/null | grep -q IsViewable && menu=$w
      done
    done
    [ -n "$menu" ] || fail "the first launch opened no menu"
    sleep 1
    shot menu
    judge "$(window_text "$VM_OUT/menu.png" "$menu" "$VM_OUT/menu-text")" "status menu" "Match Scene"
    xdotool key Escape
    # The scene's icon is set on the folders all the same, for the file managers that show it.
    await 300 sh -c "gio info -a metadata::custom-icon '$HOME/Desktop/Documents' | grep -q 'custom-icon: file:'" ||
      fail "Documents never got the scene's icon"
    # The settings window, opened as the launcher does, scrolled down to the folder icons.
    timeout 60 "$VM_BIN/vistamere" --settings >>"$plog" 2>&1 || fail "vistamere --settings did not hand over"
    await 100 sh -c "xwininfo -name 'Vistamere Settings' | grep -q IsViewable" || fail "no settings window"
    sleep 1
    win=$(xwininfo -name 'Vistamere Settings' | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
    xdotool mousemove --window "$win" 100 100 click --repeat 15 --delay 50 5
    sleep 1
    shot settings
    judge "$(window_text "$VM_OUT/settings.png" "$win" "$VM_OUT/settings-text")" "settings window" "Folder Icons"
    vm_quit
    ;;
  StatusItem)
    printf '{"scene": "sea", "welcomed": true}\n' >"$HOME/.config/vistamere/defaults.json"
    items() {
      gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher --method \
        org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>&1
    }
    before=$(items)
    echo "items before: $before"
    # Without a watcher (lxpanel's tray is XEmbed's alone) the item is a tray icon, whose menu is ours.
    watcher=yes
    gdbus call --session --dest org.freedesktop.DBus --object-path / --method org.freedesktop.DBus.NameHasOwner \
      org.kde.StatusNotifierWatcher | grep -q true || watcher=no
    shot panel-before
    vm_start
    settle
    [ $watcher = no ] || await 300 sh -c "[ \"\$(gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems)\" != '$before' ]" ||
      fail "the item never registered with the watcher: $(items)"
    echo "items: $(items)"
    sleep 2  # the panel has drawn it
    shot panel-item
    # The icon: the median place of the pixels in either of its colours that came on a panel (a clock's
    # digits may have changed too, a few of them in such a colour).
    : >"$VM_OUT/icon-pixels"
    while read -r box _; do
      x0=$(echo "$box" | cut -d+ -f2) y0=$(echo "$box" | cut -d+ -f3)
      for f in panel-before panel-item; do
        convert "$VM_OUT/$f.png" -crop "$box" +repage -depth 8 txt:- |
          sed -n 's/^\([0-9]*\),\([0-9]*\):.*#\([0-9A-F]\{6\}\).*/\1 \2 \3/p' >"$VM_OUT/$f.txt"
      done
      awk -v x0="$x0" -v y0="$y0" 'NR == FNR { was[$1 "," $2] = $3; next }
        ($3 == "2E3436" || $3 == "E1E1E1") && was[$1 "," $2] != $3 { print $1 + x0, $2 + y0 }' \
        "$VM_OUT/panel-before.txt" "$VM_OUT/panel-item.txt" >>"$VM_OUT/icon-pixels"
    done <"$VM_OUT/panel-item.panels"
    n=$(wc -l <"$VM_OUT/icon-pixels")
    [ "$n" -ge 20 ] || fail "no status icon came on the panels ($n pixels of its colours)"
    ix=$(cut -d' ' -f1 "$VM_OUT/icon-pixels" | sort -n | sed -n "$((n / 2 + 1))p")
    iy=$(cut -d' ' -f2 "$VM_OUT/icon-pixels" | sort -n | sed -n "$((n / 2 + 1))p")
    echo "status icon at $ix,$iy ($n pixels)"
    shut=$(popups)
    # The largest window that popped up on screen (a host may open small helper windows too).
    biggest() {
      for w in $(popups | grep -v -x -F "$shut"); do
        xwininfo -id "$w" | awk -v w="$w" '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
          /Width:/ { wd = $NF } /Height:/ { ht = $NF }
          END { if (x >= 0 && y >= 0 && wd > 40 && ht > 40) print wd * ht, w }'
      done | sort -n | tail -n 1 | cut -d' ' -f2
    }
    # The left button opens the menu in Plasma's and Xfce's panels; others open it on the right one.
    menu=""
    for button in 1 3; do
      xdotool mousemove "$ix" "$iy" click $button
      n=0
      while [ $n -lt 30 ] && [ -z "$menu" ]; do
        sleep 0.1
        n=$((n + 1))
        menu=$(biggest)
      done
      [ -z "$menu" ] || break
    done
    [ -n "$menu" ] || fail "neither button on the status icon opened a menu"
    echo "button $button opened the menu"
    case $VM_KIND in xfce-session | plasma-session) [ $button = 1 ] || fail "a left click opened no menu" ;; esac
    # The panel's own menu, drawn from the item's dbusmenu: the program's would have its name.
    class=$(xprop -id "$menu" WM_CLASS)
    echo "menu window: $class"
    case $watcher/$class in yes/*[Vv]istamere*) fail "the click opened the program's own menu, not the panel's: $class" ;; esac
    sleep 1
    shot menu
    info=$(xwininfo -id "$menu")
    mx=$(printf '%s\n' "$info" | sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\)/\1/p')
    my=$(printf '%s\n' "$info" | sed -n 's/.*Absolute upper-left Y: *\(-*[0-9]*\)/\1/p')
    mw=$(printf '%s\n' "$info" | sed -n 's/.*Width: *\([0-9]*\)/\1/p')
    mh=$(printf '%s\n' "$info" | sed -n 's/.*Height: *\([0-9]*\)/\1/p')
    convert "$VM_OUT/menu.png" -crop "${mw}x${mh}+${mx}+${my}" +repage -resize 300% -colorspace gray "$VM_OUT/menu-text.png"
    # Sparse text: the thumbnails beside the scenes in our own menu hide whole lines from a page layout.
    tesseract "$VM_OUT/menu-text.png" "$VM_OUT/menu-text" --psm 11 tsv >/dev/null 2>&1
    # Pond's word box, three times the size, in tesseract's columns: left top width height ... text.
    pond=$(awk -F '\t' '$12 == "Pond" { print int($7 + $9 / 2), int($8 + $10 / 2); exit }' "$VM_OUT/menu-text.tsv")
    [ -n "$pond" ] || fail "no Pond read in the menu: $(awk -F '\t' '$12 != "" { printf "%s ", $12 }' "$VM_OUT/menu-text.tsv")"
    px=$((mx + ${pond% *} / 3)) py=$((my + ${pond#* } / 3))
    echo "menu $menu at ${mx},${my} ${mw}x${mh}; Pond at $px,$py"
    xdotool mousemove "$px" "$py" sleep 0.3 click 1
    await 100 grep -q 'showing pond-' "$plog" || fail "choosing Pond in the panel's menu painted no pond"
    grep -q '"scene": "pond"' "$HOME/.config/vistamere/defaults.json" || fail "the menu's choice was not stored"
    sleep 2
    shot chosen
    echo "the menu chose Pond"
    vm_quit
    ;;
  StatusShade)
    printf '{"scene": "sea", "welcomed": true}\n' >"$HOME/.config/vistamere/defaults.json"
    # The session's own tools switch the panel dark and, while the program runs, light again.
    shade() {
      case $VM_KIND in
        plasma-session) plasma-apply-colorscheme "$1" ;;
        xfce-session)
          # The session's own theme (Xfce) has no dark variant: dark mode changes nothing with it.
          xfconf-query -c xsettings -p /Net/ThemeName -n -t string -s Adwaita
          xfconf-query -c xfce4-panel -p /panels/dark-mode -n -t bool -s "$2"
          ;;
      esac
      sleep 3  # the panel has repainted
    }
    # The contrast of the icon on the panel: the colour most of its pixels (those of its colours that came
    # between screenshot $1 and $2) have, against the colour most of the panel's pixels have in $2.
    contrast() {
      : >"$VM_OUT/shade-$2"
      while read -r box _; do
        for f in "$1" "$2"; do
          convert "$VM_OUT/$f.png" -crop "$box" +repage -depth 8 txt:- |
            sed -n 's/^\([0-9]*\),\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\)[^#]*#\([0-9A-F]\{6\}\).*/\1,\2 \6 \3 \4 \5/p' >"$VM_OUT/$f.rgb"
        done
        awk 'NR == FNR { hex[$1] = $2; next }
          { all[$3 " " $4 " " $5]++ }
          ($2 == "2E3436" || $2 == "E1E1E1") && hex[$1] != $2 { print "icon", $3, $4, $5; n++ }
          END { if (n) { for (c in all) if (all[c] > all[p]) p = c; print "panel", p } }' \
          "$VM_OUT/$1.rgb" "$VM_OUT/$2.rgb" >>"$VM_OUT/shade-$2"
      done <"$VM_OUT/$2.panels"
      awk 'function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
        function lum(rgb, v) { split(rgb, v, " "); return 0.2126 * lin(v[1]) + 0.7152 * lin(v[2]) + 0.0722 * lin(v[3]) }
        $1 == "icon" { icon[$2 " " $3 " " $4]++; n++ } $1 == "panel" { p = $2 " " $3 " " $4 }
        END { for (c in icon) if (icon[c] > icon[i]) i = c
          a = lum(i); b = lum(p); r = a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05)
          printf "%.2f icon %s on panel %s, %d pixels\n", r, i, p, n }' "$VM_OUT/shade-$2"
    }
    shade BreezeDark true
    shot dark-before
    vm_start
    settle
    sleep 3  # the panel has drawn the icon
    shot dark-item
    dark=$(contrast dark-before dark-item)
    echo "dark panel: contrast $dark"
    light="" style=""
    # Xfce's panel turns light. Plasma's keeps the colours of its style where the style has its own, as
    # Debian's default look's dark style does under the light scheme it sets: the icon must read on it still.
    # Then Plasma's own Breeze style, which follows the scheme: its panel turns light, and the icon dark.
    case $VM_KIND in
      xfce-session)
        shade BreezeLight false
        shot light-item
        vm_quit
        sleep 3
        shot light-after
        light=$(contrast light-after light-item)
        ;;
      plasma-session)
        shade BreezeLight false
        shot light-item
        # The dark style paints the panel alike under either scheme: the shot before the program is its panel.
        light=$(contrast dark-before light-item)
        plasma-apply-desktoptheme default >/dev/null
        sleep 3
        shot style-item
        vm_quit
        sleep 3
        shot style-after
        style=$(contrast style-after style-item)
        echo "Breeze style with the light scheme: contrast $style"
        ;;
      *) vm_quit ;;
    esac
    [ -z "$light" ] || echo "light scheme: contrast $light"
    for r in "$dark" ${light:+"$light"} ${style:+"$style"}; do
      n=${r##*, }
      [ "${n% pixels}" -ge 20 ] || fail "no status icon came on the panel: $r"
      awk -v r="${r%% *}" 'BEGIN { exit !(r >= 3) }' || fail "the status icon is hard to see: contrast $r"
    done
    ;;
  *) fail "unknown test $test" ;;
esac
echo "real desktop $VM_KIND $row ok"
