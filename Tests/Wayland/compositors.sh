# Functions for a headless Wayland session (sourced; the environment comes from session.sh).
# session_start / session_stop: the kind's compositor with Xwayland; WAYLAND_DISPLAY, DISPLAY (and
# SWAYSOCK for sway) are exported for what follows. For plasma, plasmashell too, its desktop showing
# the Desktop folder's icons on a plain wallpaper; shot FILE takes a screenshot through KWin.

. "$VM_BIN/throwaway-session.sh"
pids="$XDG_RUNTIME_DIR/pids"
mkdir -p "$pids"

pid_of() { cat "$pids/$1" 2>/dev/null; }

# The X display Xwayland listens on for this user: its socket is the user's.
x_display() {
  s=$(find /tmp/.X11-unix -maxdepth 1 -user "$(id -u)" -name 'X*' 2>/dev/null | head -n 1)
  [ -n "$s" ] || return 1
  echo ":${s##*/X}"
}

sway_start() {
  # No swaybg: sway draws background-layer surfaces in the order they map.
  cat >"$HOME/sway.cfg" <<CFG
xwayland enable
default_border none
CFG
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 spawn sway sway -c "$HOME/sway.cfg"
  await 200 sh -c 'ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock' || return 1
  SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -n 1)
  export SWAYSOCK
  await 100 swaymsg -t get_version || return 1
  WAYLAND_DISPLAY=$(cd "$XDG_RUNTIME_DIR" && ls wayland-* | grep -v lock | head -n 1)
  export WAYLAND_DISPLAY
  swaymsg output HEADLESS-1 mode 1280x800 >/dev/null
  await 200 x_display || return 1
  DISPLAY=$(x_display)
  export DISPLAY
}

gnome_start() {
  # The shell wants logind on a system bus: a private bus stands in.
  dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/system_bus" --fork --print-pid >"$pids/system-bus"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/system_bus"
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME LIBGL_ALWAYS_SOFTWARE=1
  gsettings set org.gnome.shell welcome-dialog-last-shown-version '999'
  gsettings set org.gnome.desktop.notifications show-banners false
  spawn gnome gnome-shell --headless --wayland --wayland-display=wayland-vm --virtual-monitor 1280x800
  await 1200 grep -q 'GNOME Shell started' "$VM_OUT/gnome.log" || return 1
  export WAYLAND_DISPLAY=wayland-vm
  await 300 x_display || return 1
  DISPLAY=$(x_display)
  export DISPLAY
  auth=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
  [ -z "$auth" ] || export XAUTHORITY="$auth"
}

weston_start() {
  spawn weston weston --backend=headless-backend.so --xwayland --socket=wayland-vm --width=1280 --height=800 \
    --idle-time=0
  await 200 test -S "$XDG_RUNTIME_DIR/wayland-vm" || return 1
  export WAYLAND_DISPLAY=wayland-vm
  await 300 x_display || return 1
  DISPLAY=$(x_display)
  export DISPLAY
}

background='#3a6ea5'

# A screenshot of KWin's screen into $1: through its ScreenShot2 interface, or where KWin runs nested in a
# sway of its own (Plasma 6), sway's screen, which is KWin's window alone.
shot() {
  if [ -n "${VM_KWIN_HOST:-}" ]; then WAYLAND_DISPLAY=$VM_KWIN_HOST grim "$1"; else "$VM_BIN/kwin-shot" "$1"; fi
}

# A headless sway, without Xwayland, for KWin to run in; VM_KWIN_HOST names its Wayland display.
kwin_host() {
  printf 'default_border none\noutput HEADLESS-1 mode 1280x800\n' >"$HOME/host-sway.cfg"
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 spawn host env -u WAYLAND_DISPLAY \
    sway -c "$HOME/host-sway.cfg"
  await 200 sh -c 'ls "$XDG_RUNTIME_DIR"/wayland-* | grep -v lock' || return 1
  VM_KWIN_HOST=$(cd "$XDG_RUNTIME_DIR" && ls wayland-* | grep -v lock | head -n 1)
  export VM_KWIN_HOST
}

# The icons find-icons sees in a screenshot on the plain background, and how much of it is that
# background: "COUNT PERCENT", nothing when the picture could not be read.
icons_plain() {
  "$VM_BIN/find-icons" --background "${background#\#}" "$1" 2>/dev/null |
    sed -n 's/^background [0-9a-f]*, \([0-9]*\) icons, \([0-9]*\) % plain$/\1 \2/p'
}

plasma_start() {
  plasma=$(plasma_major)
  export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland KDE_FULL_SESSION=true KDE_SESSION_VERSION=${plasma:-5}
  mkdir -p "$HOME/.config" "$HOME/Desktop"
  for d in Documents Pictures Projects; do mkdir -p "$HOME/Desktop/$d"; done
  for f in notes todo readme; do printf 'A file on the desktop: %s\n' "$f" >"$HOME/Desktop/$f.txt"; done
  # The lock screen would come up over everything after the idle time.
  printf '[Daemon]\nAutolock=false\nLockOnResume=false\n' >"$HOME/.config/kscreenlockerrc"
  # kded's Bluetooth module, finding no BlueZ, has the bus start obexd again and again, each in the log.
  printf '[Module-bluedevil]\nautoload=false\n' >"$HOME/.config/kded${plasma:-5}rc"
  # Plasma 6's welcome window, which its kded opens mid-screen on a first start: as seen already.
  printf '[General]\nLastSeenVersion=99.0.0\nShowUpdatePage=false\n' >"$HOME/.config/plasma-welcomerc"
  # The installed kwin_wayland carries a file capability (cap_sys_resource) that a container will not
  # grant, so it cannot start; a copy carries none.
  cp "$(command -v kwin_wayland)" "$XDG_RUNTIME_DIR/kwin_wayland" || return 1
  if [ "${plasma:-5}" -ge 6 ]; then
    # KWin 6's virtual back end paints with QPainter, which offers no ScreenShot2: KWin runs in a window
    # of a headless sway instead, whose screen grim takes.
    kwin_host || return 1
    spawn plasma "$XDG_RUNTIME_DIR/kwin_wayland" --wayland-display "$VM_KWIN_HOST" --xwayland \
      --width 1280 --height 800 --socket wayland-vm
  else
    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 spawn plasma "$XDG_RUNTIME_DIR/kwin_wayland" --virtual --xwayland \
      --width 1280 --height 800 --socket wayland-vm
  fi
  await 200 test -S "$XDG_RUNTIME_DIR/wayland-vm" || return 1
  export WAYLAND_DISPLAY=wayland-vm QT_QPA_PLATFORM=wayland
  await 300 x_display || return 1
  DISPLAY=$(x_display)
  export DISPLAY
  # The activity manager, which plasmashell will not load without, is started by the bus: it must find
  # the compositor.
  dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY QT_QPA_PLATFORM XDG_CURRENT_DESKTOP \
    XDG_SESSION_TYPE KDE_FULL_SESSION KDE_SESSION_VERSION >/dev/null 2>&1
  # Our wallpaper plugin, where the tests brought it (package under share/, QML module under qml/): its
  # module is Qt 5's, for Plasma 5.
  if [ -d "$VM_BIN/share/plasma/wallpapers" ] && [ "${plasma:-5}" = 5 ]; then
    export XDG_DATA_DIRS="$VM_BIN/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" QML2_IMPORT_PATH="$VM_BIN/qml"
  fi
  spawn kded "kded${plasma:-5}"
  spawn plasmashell plasmashell
  plasma_colour
}

# Plasma keeps its wallpaper per desktop in its own configuration, which it writes when it first starts: a
# picture of the plain colour, set until it shows with the Desktop folder's six icons on it.
plasma_colour() {
  convert -size 64x64 "xc:$background" "$HOME/plain.png"
  n=0
  while [ $n -lt 90 ]; do
    sleep 1
    n=$((n + 1))
    plasma-apply-wallpaperimage "$HOME/plain.png" >/dev/null 2>&1 || continue
    sleep 1
    shot "$VM_OUT/wallpaper.png" 2>/dev/null || continue
    set -- $(icons_plain "$VM_OUT/wallpaper.png")
    [ "${1:-0}" -ge 6 ] && [ "${2:-0}" -ge 50 ] || continue
    log "plasmashell shows $1 icons on the plain wallpaper after $n s"
    rm -f "$VM_OUT/wallpaper.png"
    return 0
  done
  log "plasmashell never showed its icons on the plain wallpaper"
  return 1
}

session_start_kind() {
  case $VM_KIND in
    sway) sway_start ;;
    gnome) gnome_start ;;
    weston) weston_start ;;
    plasma) plasma_start ;;
  esac
}

session_stop() {
  for name in vistamere pointer foot xmessage nested plasmashell kded sway gnome weston plasma host system-bus; do
    end "$name"
  done
}

session_start() {
  session_start_kind || return 1
  # Services the bus starts (the desktop portal) find the compositor as a login session's would.
  dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY ${XAUTHORITY:+XAUTHORITY} >/dev/null 2>&1
  return 0
}
