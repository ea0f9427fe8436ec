#!/bin/sh
# Usage: session-logout.sh SESSION --bin VISTAMERE --tool SESSION-PROBE [--out DIR] [--keep]
#          sh session-logout.sh --inside
# A whole desktop session of a real session manager (xfce: xfce4-session; mate: mate-session; flashback:
# gnome-session; lxde: lxsession; lxqt: lxqt-session; plasma: ksmserver), as a throwaway user on an Xvfb
# screen of its own under a session bus of its own, starts the program from its autostart as it starts a
# user's. Once the program has made its still the wallpaper, the session is ended with its own logout
# command (lxsession's: SIGTERM, what its logout dialog sends); then, as a display
# manager does, the X server is ended, then the bus. Afterwards the desktop's stored wallpaper setting must
# be what it was before the session, with no path into the program's cache in it. Probes (session-probe),
# one for each way of joining a session manager, say which ways the manager offers, and that it waits for
# their answers before it ends.
set -u
if [ "${1:-}" != --inside ]; then
  here=$(cd "$(dirname "$0")" && pwd)
  session_lib=$(cd "$here/../Tools" && pwd)/throwaway-session.sh
  . "$session_lib"
  session_options "xfce xfce-cancel mate flashback lxde lxqt plasma" "$@"
  shift $session_shift
  session_user vmlo vm-logout
  cp "$here/../Tools/with-xvfb.sh" "$base/bin/"
  session_install "$@"
  session_run VM_SESSION="$kind" sh "$base/bin/with-xvfb.sh" -s "-screen 0 1280x800x24" \
    dbus-run-session -- sh -c "exec $cmd"
  status=$?
  # What the desktop keeps once the session, its display and its bus are all gone.
  session_run VM_SESSION="$kind" sh "$base/bin/session-logout.sh" --inside stored >"$base/out/stored-after.txt" 2>&1
  echo "stored wallpaper setting before the session:"
  cat "$base/out/stored-before.txt" 2>/dev/null
  echo "after the logout, while the bus is there:"
  cat "$base/out/stored-live-after.txt"
  echo "after the logout, as stored:"
  cat "$base/out/stored-after.txt"
  [ $status -eq 0 ] || { echo "FAIL: the session did not run its course ($status)"; exit 1; }
  if grep -q '\.cache/vistamere' "$base/out/stored-after.txt" "$base/out/stored-live-after.txt"; then
    echo "FAIL: the stored wallpaper setting names the program's cache after the logout"
    exit 1
  fi
  diff "$base/out/stored-before.txt" "$base/out/stored-live-after.txt" &&
    diff "$base/out/stored-before.txt" "$base/out/stored-after.txt" ||
    { echo "FAIL: the stored wallpaper setting is not the user's after the logout"; exit 1; }
  # A manager that saves its clients into the session starts them again at the next login, where the
  # autostart starts the program too: none of ours may be saved (xfce4-session keeps them here).
  saved=$(grep -l -E 'Program=(vistamere|session-probe)' "$base"/home/.cache/sessions/xfce4-session-* 2>/dev/null)
  [ -z "$saved" ] || { echo "FAIL: the session saved a client of ours to start again: $saved"; exit 1; }
  echo "session logout $kind ok"
  exit 0
fi

# ---- As the session's user ----------------------------------------------------------------------------
. "$VM_BIN/throwaway-session.sh"
kind=${VM_SESSION%-cancel}
cancel=no
[ "$VM_SESSION" = "$kind" ] || cancel=yes
pids="$XDG_RUNTIME_DIR/pids"
mkdir -p "$pids"
background='#3a6ea5'

# An xfconf channel's file, its nesting flattened into property paths: one "PATH VALUE" line a value.
xfconf_file() {
  awk '/<property name=/ {
         match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
         if ($0 ~ /value="/) { match($0, /value="[^"]*"/); print path "/" name " " substr($0, RSTART + 7, RLENGTH - 8) }
         else if ($0 !~ /\/>/) { depth++; stack[depth] = path; path = path "/" name }
       }
       /<\/property>/ { path = stack[depth]; depth-- }' "$@" 2>/dev/null
}

# The desktop's stored wallpaper setting, as its files hold it (readable without the display or the bus),
# or with `live` as its service has it now: one line a value, alike either way.
stored() {
  case $kind in
    xfce)
      if [ "${1:-}" = live ]; then
        xfconf-query -c xfce4-desktop -lv | grep '^/backdrop/' | grep -v '<<UNSUPPORTED>>' | sed 's/  */ /'
      else
        xfconf_file "$HOME/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml"
      fi | sort | grep -vxF -f "$VM_OUT/xfconf-system.txt" ;;
    mate) gsettings list-recursively org.mate.background | grep -E 'picture-filename|picture-options|primary-color' ;;
    flashback) gsettings list-recursively org.gnome.desktop.background | grep -E 'picture-uri|picture-options|primary-color' ;;
    plasma) grep -h -E '^(Image|wallpaperplugin)=' "$HOME/.config/plasma-org.kde.plasma.desktop-appletsrc" 2>/dev/null; true ;;
    lxde) grep -h -E '^wallpaper' "$HOME/.config/pcmanfm/LXDE/desktop-items-0.conf" 2>/dev/null; true ;;
    # In an order of our own: PCManFM-Qt writes its keys in an order of its own.
    lxqt) for k in Wallpaper WallpaperMode; do
            echo "$k=$(sed -n "s/^$k=//p" "$HOME/.config/pcmanfm-qt/lxqt/settings.conf" 2>/dev/null | tail -n 1)"
          done ;;
  esac
}
[ "${2:-}" != stored ] || { HOME=$VM_BASE/home stored; exit 0; }

settings() {
  # The distribution's defaults, which xfconf shows as values but no user's file holds.
  find /etc/xdg /usr/share/desktop-base -path '*/xfce-perchannel-xml/xfce4-desktop.xml' 2>/dev/null |
    while read -r f; do xfconf_file "$f"; done | sort -u >"$VM_OUT/xfconf-system.txt"
  mkdir -p "$HOME/.config/vistamere" "$HOME/.config/autostart" "$HOME/Desktop/Projects"
  printf '{"scene": "sea", "welcomed": true}\n' >"$HOME/.config/vistamere/defaults.json"
  # The program as a user's login item starts it, its log kept.
  cat >"$HOME/.config/autostart/app.vistamere.Vistamere.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Vistamere
Exec=sh -c 'while [ ! -e "$VM_OUT/go" ]; do sleep 0.2; done; exec "$VM_BIN/vistamere" 2>>"$VM_OUT/vistamere.log"'
EOF
  # Clients of the session manager, one way each, started by the session too: whom they join and when they
  # answer the session's end.
  # With -cancel, a client that calls the logout off as well: the program's still must come back.
  ways=""
  [ $cancel = no ] || ways=cancel
  for way in xsmp gnome xfce $ways; do
    cat >"$HOME/.config/autostart/probe-$way.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Session probe ($way)
Exec=$VM_BIN/session-probe $way $VM_OUT/probe-$way.log
EOF
  done
  case $kind in
    xfce)
      d="$HOME/.config/xfce4/xfconf/xfce-perchannel-xml"
      mkdir -p "$d"
      # The panel asks how to set itself up without one.
      cp /etc/xdg/xfce4/panel/default.xml "$d/xfce4-panel.xml"
      cat >"$d/xfce4-desktop.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-desktop" version="1.0">
  <property name="backdrop" type="empty">
    <property name="screen0" type="empty">
      <property name="monitorscreen" type="empty">
        <property name="workspace0" type="empty">
          <property name="color-style" type="int" value="0"/>
          <property name="image-style" type="int" value="0"/>
        </property>
      </property>
    </property>
  </property>
</channel>
XML
      ;;
    mate)
      gsettings set org.mate.background picture-filename ''
      gsettings set org.mate.background primary-color "$background"
      ;;
    flashback)
      gsettings set org.gnome.desktop.background picture-uri ''
      gsettings set org.gnome.desktop.background picture-options none
      gsettings set org.gnome.desktop.background primary-color "$background"
      gsettings set org.gnome.gnome-flashback.desktop show-icons true
      ;;
    lxqt)
      mkdir -p "$HOME/.config/pcmanfm-qt/lxqt" "$HOME/.config/lxqt"
      printf '[Desktop]\nWallpaperMode=none\nWallpaper=\nBgColor=%s\n' "$background" >"$HOME/.config/pcmanfm-qt/lxqt/settings.conf"
      # A new user's session first asks which window manager to run.
      printf '[General]\nwindow_manager=openbox\n' >"$HOME/.config/lxqt/session.conf"
      ;;
  esac
}

# Whether the program has made its still the wallpaper (read live, through the desktop's own service).
shown() {
  case $kind in
    xfce) xfconf-query -c xfce4-desktop -lv | grep -q '\.cache/vistamere' ;;
    mate) gsettings get org.mate.background picture-filename | grep -q '\.cache/vistamere' ;;
    flashback) gsettings get org.gnome.desktop.background picture-uri | grep -q '\.cache/vistamere' ;;
    *) stored | grep -q '\.cache/vistamere' ;;
  esac
}

logout() {
  case $kind in
    xfce) xfce4-session-logout --logout ;;
    mate) mate-session-save --logout ;;
    flashback) gnome-session-quit --logout --no-prompt ;;
    # lxsession-logout only asks; the session ends when lxsession is told to (what its Logout button does).
    lxde) kill -TERM "$sm" ;;
    plasma) gdbus call --session --dest org.kde.ksmserver --object-path /KSMServer \
              --method org.kde.KSMServerInterface.logout 0 0 0 ;;
    lxqt) gdbus call --session --dest org.lxqt.session --object-path /LXQtSession --method org.lxqt.session.logout ;;
  esac
}

settings
case $kind in
  xfce) spawn session xfce4-session ;;
  mate) spawn session env XDG_CURRENT_DESKTOP=MATE mate-session ;;
  flashback)
    # gnome-session will not run without a system bus: a private one stands in.
    dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/system_bus" --fork --print-pid >"$pids/system-bus"
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/system_bus"
    spawn session env XDG_CURRENT_DESKTOP=GNOME-Flashback:GNOME \
               gnome-session --builtin --session=gnome-flashback-metacity --disable-acceleration-check ;;
  lxde) spawn session env XDG_CURRENT_DESKTOP=LXDE lxsession -s LXDE -e LXDE ;;
  lxqt) spawn session env XDG_CURRENT_DESKTOP=LXQt lxqt-session ;;
  plasma) spawn session env XDG_CURRENT_DESKTOP=KDE LIBGL_ALWAYS_SOFTWARE=1 startplasma-x11 ;;
esac
sm=$(cat "$pids/session")
# The user's setting is what the desktop has once it stands, before the program (held back by its autostart
# entry until then) changes anything.
case $kind in
  xfce) manager=xfdesktop ;;
  mate) manager=caja ;;
  flashback) manager=gnome-flashback ;;
  lxde) manager=pcmanfm ;;
  lxqt) manager=pcmanfm-qt ;;
  plasma) manager=plasmashell ;;
esac
await 1200 pgrep -u "$(id -u)" -x "$manager" || { echo "FAIL: $manager never started"; tail -n 30 "$VM_OUT/session.log"; exit 1; }
sleep 5
stored live >"$VM_OUT/stored-before.txt"
touch "$VM_OUT/go"
n=0
while ! shown; do
  n=$((n + 1))
  if [ $n -gt 240 ] || ! kill -0 "$sm" 2>/dev/null; then
    echo "FAIL: the program never made its still the wallpaper"
    tail -n 30 "$VM_OUT/vistamere.log" "$VM_OUT/session.log" 2>/dev/null
    exit 1
  fi
  sleep 0.5
done
log "the still is the wallpaper after $((n / 2)) s"
sleep 2
vm=$(pgrep -u "$(id -u)" -x vistamere | head -n 1)
if [ $cancel = yes ]; then
  log "logging out, to be called off"
  logout
  await 300 grep -q 'the session goes on after all' "$VM_OUT/vistamere.log" ||
    { echo "FAIL: the program was not told that the logout was called off"; cat "$VM_OUT/probe-cancel.log"; exit 1; }
  kill -0 "$sm" || { echo "FAIL: the session ended although its logout was called off"; exit 1; }
  await 300 shown || { echo "FAIL: the still was not the wallpaper again after the logout was called off"; exit 1; }
  log "the logout was called off and the still is the wallpaper again"
  sleep 2
  # xfce4-session 4.18 finishes no logout after one was called off (it stays in its checkpoint): the session
  # ends with its display instead.
  kill -TERM "$sm"
  await 100 sh -c "! kill -0 $sm"
else
  log "logging out"
  logout
  await 600 sh -c "! kill -0 $sm" || log "the session manager did not end within 60 s of the logout"
fi
ended=$(date +%s%3N)
log "the session manager ended; the program is $(kill -0 "$vm" 2>/dev/null && echo 'still running' || echo gone)"
# A display manager ends the X server once the session has ended, and the bus goes after it.
xserver=$(pgrep -u "$(id -u)" -x Xvfb)
[ -n "$xserver" ] || { echo "FAIL: no X server of this session to end"; exit 1; }
kill -TERM "$xserver"
await 100 sh -c "! kill -0 $vm" || log "the program still runs 10 s after the display ended"
# As the desktop's service holds it while the bus is still there; its file is read once the bus has gone.
stored live >"$VM_OUT/stored-live-after.txt"
grep 'vistamere:' "$VM_OUT/vistamere.log" | tail -n 12
# Each way the manager offers: the probe joined, was told of the end, and the manager ended only after the
# probe's answer, which came a second late.
case $VM_SESSION in
  xfce) ways="xsmp xfce" ;;
  xfce-cancel) ways="" ;;
  mate) ways="xsmp gnome" ;;
  flashback) ways="gnome xsmp" ;;
  plasma) ways="xsmp" ;;
  *) ways="" ;;
esac
failed=0
for way in xsmp gnome xfce; do
  echo "probe $way: $(sed 's/^[0-9]* //' "$VM_OUT/probe-$way.log" 2>/dev/null | tr '\n' ';')"
  case " $ways " in *" $way "*) ;; *) continue ;; esac
  answered=$(sed -n 's/^\([0-9]*\) answered$/\1/p' "$VM_OUT/probe-$way.log" 2>/dev/null | head -n 1)
  grep -q ' joined ' "$VM_OUT/probe-$way.log" 2>/dev/null || { echo "FAIL: the $way probe joined no session manager"; failed=1; }
  [ -n "$answered" ] || { echo "FAIL: the $way probe was not told of the session's end"; failed=1; continue; }
  [ "$answered" -lt "$ended" ] || { echo "FAIL: the session manager ended before the $way probe answered"; failed=1; }
done
[ ! -f "$pids/system-bus" ] || kill "$(cat "$pids/system-bus")"
exit $failed
