# Functions for a real-desktop session (sourced; the environment comes from session.sh).
# session_start / session_stop: the kind's window manager, compositor and icon manager (or its whole
# session). manager_start / manager_stop: the icon manager alone. shot NAME: a screenshot of the root
# window into $VM_OUT/NAME.png, with the panels on it in NAME.panels and passing popups in NAME.popups.
# find_icons: find-icons with those left out. await_icons NAME: waits until the icon manager's icons stand still on screen. In the
# whole sessions also: manager_kill, session_logout, panel_change.

. "$VM_BIN/throwaway-session.sh"
background='#3a6ea5'
pids="$XDG_RUNTIME_DIR/pids"
mkdir -p "$pids"

# The kind whose icon manager a whole session runs: what the checks know of that manager holds there too.
case $VM_KIND in
  xfce-session) manager_kind=xfdesktop ;;
  mate-session) manager_kind=caja ;;
  lxde-session) manager_kind=pcmanfm ;;
  lxqt-session) manager_kind=pcmanfm-qt ;;
  flashback-session) manager_kind=flashback ;;
  plasma-session) manager_kind=plasma ;;
  *) manager_kind=$VM_KIND ;;
esac

# Plasma and xfdesktop 4.20 (Debian 13) set a label 15 rows below its icon, Budgie 13, further than the
# others (xfdesktop 4.18 among them).
label_gap=10
[ "$manager_kind" != plasma ] || label_gap=16
[ "$manager_kind" != budgie ] || label_gap=14
case $manager_kind in
  xfdesktop*) case $(dpkg-query -W -f '${Version}' xfdesktop4 2>/dev/null) in 4.1[0-9]*) ;; *) label_gap=16 ;; esac ;;
esac

# Our wallpaper plugin, where the tests brought it (its package under share/, its QML module under qml/):
# where plasmashell and the program look for it, as they would in /usr. Its module is Qt 5's: Plasma 5 only.
plugin_paths() {
  [ -d "$VM_BIN/share/plasma/wallpapers" ] && [ "$(plasma_major)" = 5 ] || return 0
  export XDG_DATA_DIRS="$VM_BIN/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" QML2_IMPORT_PATH="$VM_BIN/qml"
}

shot() { "$VM_BIN/grab-root" "$VM_OUT/$1.png" "$VM_OUT/$1.panels" "$VM_OUT/$1.popups"; }

# The boxes of the panels and of what showed over the desktop for a while (notifications, menus) that shot
# recorded with each screenshot named (as --mask options).
panel_masks() {
  for f in "$@"; do
    case $f in
      *.png) for k in panels popups; do
               [ ! -f "${f%.png}.$k" ] || sed 's/^\([^ ]*\).*/--mask \1/' "${f%.png}.$k"
             done ;;
    esac
  done
}

# find-icons, with the panels of the screenshots named left out: they are neither icons nor background.
find_icons() {
  # shellcheck disable=SC2046  # one option or box a word
  "$VM_BIN/find-icons" --label-gap $label_gap $(panel_masks "$@") "$@"
}

# The icons find-icons sees in a screenshot: the number, or nothing when the picture could not be read.
icon_count() { find_icons "$1" 2>/dev/null | sed -n 's/^background [0-9a-f]*, \([0-9]*\) icons,.*/\1/p'; }

# Waits (up to 60 s) until at least six icons show and two screenshots a second apart find the same ones;
# the last one is $VM_OUT/NAME.png.
await_icons() {
  last=""
  n=0
  while [ $n -lt 60 ]; do
    sleep 1
    n=$((n + 1))
    shot "$1" || continue
    now=$(find_icons "$VM_OUT/$1.png" 2>/dev/null)
    count=$(printf '%s\n' "$now" | sed -n 's/^background [0-9a-f]*, \([0-9]*\) icons,.*/\1/p')
    if [ "${count:-0}" -ge 6 ] && [ "$now" = "$last" ]; then
      log "$count icons show after $n s"
      return 0
    fi
    last=$now
  done
  log "no steady icons after 60 s: $now"
  return 1
}

wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }

# Waits (up to 30 s) until a session has written out its settings, as LXQt's programs do in their first
# seconds: two looks 2 s apart find the same files under ~/.config.
await_settings() {
  last=""
  n=0
  while [ $n -lt 15 ]; do
    now=$(find "$HOME/.config" -type f -exec md5sum {} + 2>/dev/null | sort)
    [ "$now" != "$last" ] || return 0
    last=$now
    n=$((n + 1))
    sleep 2
  done
  log "the session's settings still change after 30 s"
}

# Whether a panel has reserved an edge of the screen: the workarea is smaller than the screen.
panels_up() {
  a=$(xprop -root _NET_WORKAREA | sed -n 's/.* = \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\).*/\1 \2 \3 \4/p')
  [ -n "$a" ] && [ "$a" != "0 0 ${VM_SIZE%x*} ${VM_SIZE#*x}" ]
}

# What a whole session starts by itself that opens windows or locks the screen, switched off as a user
# does in the session's settings (a copy of the entry in ~/.config/autostart with Hidden=true): the
# Bluetooth applet (a dialog when there is no adapter), the polkit agents, screen savers and lockers, the
# update notifier.
quiet_autostart() {
  mkdir -p "$HOME/.config/autostart"
  for e in blueman polkit-gnome-authentication-agent-1 polkit-mate-authentication-agent-1 \
           polkit-kde-authentication-agent-1 lxqt-policykit-agent xscreensaver lxqt-xscreensaver-autostart light-locker \
           org.kde.discover.notifier; do
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true\nHidden=true\n' "$e" >"$HOME/.config/autostart/$e.desktop"
  done
}

settings() {
  mkdir -p "$HOME/.config/vistamere" "$HOME/.config/fontconfig"
  # The same font whatever else is installed (Plasma brings Noto, which then becomes Sans): the managers'
  # grids follow the height of their labels.
  cat >"$HOME/.config/fontconfig/fonts.conf" <<XML
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="strong"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="strong"><family>Sans</family><prefer><family>DejaVu Sans</family></prefer></alias>
</fontconfig>
XML
  printf '{"scene": "sea", "welcomed": true}\n' >"$HOME/.config/vistamere/defaults.json"
  "$VM_BIN/plain-root" "${background#\#}"
  case $VM_KIND in *-session) quiet_autostart ;; esac
  case $VM_KIND in
    nemo-*)
      # Cinnamon's background settings, should muffin read them; it and picom show the root's pixmap.
      gsettings set org.cinnamon.desktop.background picture-options none
      gsettings set org.cinnamon.desktop.background primary-color "$background"
      gsettings set org.cinnamon.desktop.background color-shading-type solid
      ;;
    xfdesktop | xfdesktop-comp | xfce-session)
      d="$HOME/.config/xfce4/xfconf/xfce-perchannel-xml"
      mkdir -p "$d"
      # Xfce's default panels: without them in the user's settings the panel asks which layout to use.
      [ "$VM_KIND" != xfce-session ] || cp /etc/xdg/xfce4/panel/default.xml "$d/xfce4-panel.xml"
      # xfwm4's own compositor: off unless the kind wants it (its default is on, and the session keeps it).
      comp=false
      [ "$VM_KIND" != xfdesktop-comp ] || comp=true
      [ "$VM_KIND" = xfce-session ] || cat >"$d/xfwm4.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfwm4" version="1.0">
  <property name="general" type="empty">
    <property name="use_compositing" type="bool" value="$comp"/>
  </property>
</channel>
XML
      cat >"$d/xfce4-desktop.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-desktop" version="1.0">
  <property name="backdrop" type="empty">
    <property name="screen0" type="empty">
      <property name="monitorscreen" type="empty">
        <property name="workspace0" type="empty">
          <property name="color-style" type="int" value="0"/>
          <property name="image-style" type="int" value="0"/>
          <property name="rgba1" type="array">
            <value type="double" value="0.227451"/>
            <value type="double" value="0.431373"/>
            <value type="double" value="0.647059"/>
            <value type="double" value="1"/>
          </property>
        </property>
      </property>
    </property>
  </property>
</channel>
XML
      ;;
    pcmanfm | lxde-session)
      # LXDE's session runs PCManFM with a profile of its own.
      p=default
      [ "$VM_KIND" = pcmanfm ] || p=LXDE
      mkdir -p "$HOME/.config/pcmanfm/$p"
      printf '[desktop]\nwallpaper_mode=color\ndesktop_bg=%s\n' "$background" >"$HOME/.config/pcmanfm/$p/pcmanfm.conf"
      # Its own list of what it starts, less the screen saver: a user's copy of it stands for the system's.
      if [ "$VM_KIND" = lxde-session ]; then
        mkdir -p "$HOME/.config/lxsession/LXDE"
        grep -v xscreensaver /etc/xdg/lxsession/LXDE/autostart >"$HOME/.config/lxsession/LXDE/autostart"
      fi
      ;;
    caja | caja-volume | mate-session)
      gsettings set org.mate.background picture-filename ''
      gsettings set org.mate.background primary-color "$background"
      gsettings set org.mate.background color-shading-type solid
      gsettings set org.mate.background show-desktop-icons true
      ;;
    pcmanfm-qt | lxqt-session)
      # A new user has none: without it the shared defaults put a picture there. The icon theme comes from
      # LXQt's own settings (its default one is not installed).
      mkdir -p "$HOME/.config/pcmanfm-qt/lxqt" "$HOME/.config/lxqt"
      printf '[Desktop]\nWallpaperMode=none\nWallpaper=\nBgColor=%s\n' "$background" >"$HOME/.config/pcmanfm-qt/lxqt/settings.conf"
      printf '[General]\nicon_theme=Papirus\n' >"$HOME/.config/lxqt/lxqt.conf"
      # The session asks a new user which window manager to run: xfwm4, the one Debian's LXQt brings.
      [ "$VM_KIND" != lxqt-session ] || printf '[General]\nwindow_manager=xfwm4\n' >"$HOME/.config/lxqt/session.conf"
      # Its power management says on a first start that it runs for the first time, and that there is no
      # battery: settled, as its settings dialog leaves them.
      [ "$VM_KIND" != lxqt-session ] ||
        printf '[General]\nrunCheckLevel=1\nenableBatteryWatcher=false\n' >"$HOME/.config/lxqt/lxqt-powermanagement.conf"
      ;;
    pcmanfm-qt-new)
      # A new user: no profile of their own, so PCManFM-Qt reads the system's (LXQt puts it on
      # XDG_CONFIG_DIRS). Its picture here is of the plain colour, so that the icons can be found on it.
      mkdir -p "$HOME/.sysconfig/pcmanfm-qt/lxqt" "$HOME/.config/lxqt"
      convert -size 64x64 "xc:$background" "$HOME/.sysconfig/plain.png"
      printf '[Desktop]\nWallpaperMode=stretch\nWallpaper=%s\nBgColor=#000000\n' "$HOME/.sysconfig/plain.png" \
        >"$HOME/.sysconfig/pcmanfm-qt/lxqt/settings.conf"
      printf '[General]\nicon_theme=Papirus\n' >"$HOME/.config/lxqt/lxqt.conf"
      export XDG_CONFIG_DIRS="$HOME/.sysconfig:/etc/xdg"
      ;;
    plasma | plasma-session)
      # A click selects an icon and a double click opens it, as in the other managers (Plasma opens on
      # a single click by default, even with Ctrl held as xdotool holds it).
      printf '[KDE]\nSingleClick=false\n' >"$HOME/.config/kdeglobals"
      # The session's splash screen and its screen locker, off.
      printf '[KSplash]\nEngine=none\nTheme=None\n' >"$HOME/.config/ksplashrc"
      printf '[Daemon]\nAutolock=false\nLockOnResume=false\n' >"$HOME/.config/kscreenlockerrc"
      # Plasma 6's welcome window, which its kded opens mid-screen on a first start: as seen already.
      printf '[General]\nLastSeenVersion=99.0.0\nShowUpdatePage=false\n' >"$HOME/.config/plasma-welcomerc"
      ;;
    cinnamon)
      # Icons placed by hand stay where they are dropped only with Nemo's Auto-arrange off; the session
      # keeps Nemo running, so it is set before it starts.
      mkdir -p "$HOME/.config/nemo"
      printf '[desktop-monitor-0]\nnemo-icon-view-auto-layout=false\n' >"$HOME/.config/nemo/desktop-metadata"
      gsettings set org.cinnamon.desktop.background picture-uri ''
      gsettings set org.cinnamon.desktop.background picture-options none
      gsettings set org.cinnamon.desktop.background primary-color "$background"
      gsettings set org.cinnamon.desktop.background color-shading-type solid
      ;;
    budgie)
      # A new user's Budgie shows no desktop icons; it draws no background of its own (picom shows the
      # root's), and hides its icons a while whenever the GNOME background picture changes.
      gsettings set org.buddiesofbudgie.budgie-desktop-view show true
      # A click selects an icon and a double click opens it, as in the other managers.
      gsettings set org.buddiesofbudgie.budgie-desktop-view click-policy double
      ;;
    gnome | flashback | flashback-session)
      # The session's screen never blanks, nor locks (GNOME Flashback locks it when idle a while).
      if [ "$VM_KIND" = flashback-session ]; then
        gsettings set org.gnome.desktop.session idle-delay 0
        gsettings set org.gnome.desktop.screensaver lock-enabled false
      fi
      gsettings set org.gnome.desktop.background picture-uri ''
      gsettings set org.gnome.desktop.background picture-uri-dark ''
      gsettings set org.gnome.desktop.background picture-options none
      gsettings set org.gnome.desktop.background primary-color "$background"
      gsettings set org.gnome.desktop.background color-shading-type solid
      gsettings set org.gnome.gnome-flashback.desktop show-icons true
      gsettings set org.gnome.shell enabled-extensions "['ding@rastersoft.com']"
      gsettings set org.gnome.shell welcome-dialog-last-shown-version '999'
      gsettings set org.gnome.desktop.notifications show-banners false
      ;;
  esac
  [ "$VM_KIND" != nemo-volume ] || gsettings set org.nemo.desktop volumes-visible true
}

# A mounted volume, which Caja shows an icon for (Nemo once its volumes-visible is on): an archive in the
# home mounted through gvfs, which needs neither root, nor udisks, nor FUSE.
mount_volume() {
  mkdir -p "$HOME/.volume/inside"
  printf 'A file in an archive\n' >"$HOME/.volume/inside/note.txt"
  tar czf "$HOME/Photos.tar.gz" -C "$HOME/.volume" inside || return 1
  # The archive's own URI, escaped whole, is the host part of the mount's.
  gio mount "archive://$(printf 'file://%s/Photos.tar.gz' "$HOME" | sed 's|%|%25|g; s|:|%3A|g; s|/|%2F|g')" || return 1
  gio mount -l | grep -q 'Photos.tar.gz' || { log "the archive did not show as a mount"; return 1; }
}

# The icon manager's process in a whole session.
manager_process() {
  case $VM_KIND in
    xfce-session) echo xfdesktop ;;
    mate-session) echo caja ;;
    lxde-session) echo pcmanfm ;;
    lxqt-session) echo pcmanfm-qt ;;
    flashback-session) echo gnome-flashback ;;
    plasma-session) echo plasmashell ;;
  esac
}

# The windows the window manager lists, and a window's process id.
client_list() { xprop -root _NET_CLIENT_LIST | sed 's/.*#//; s/,/ /g'; }
window_pid() { xprop -id "$1" _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p'; }
is_desktop() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_NET_WM_WINDOW_TYPE_DESKTOP'; }

# The icon manager's process id in a whole session: the owner of its desktop window.
manager_pid() {
  name=$(manager_process | cut -c1-15)
  for w in $(client_list); do
    is_desktop "$w" || continue
    p=$(window_pid "$w")
    [ -n "$p" ] && [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "$name" ] && { echo "$p"; return 0; }
  done
  return 1
}

# The session's own logout, as its menu's Log Out does when it asks nothing; returns once the session
# manager has ended (1 if it is still there after 30 s).
session_logout() {
  p=$(cat "$pids/session")
  case $VM_KIND in
    xfce-session) xfce4-session-logout --logout ;;
    mate-session) mate-session-save --logout ;;
    # lxsession-logout asks what to do, then ends lxsession ($_LXSESSION_PID) with SIGTERM.
    lxde-session) kill -TERM "$p" ;;
    # lxqt-leave --logout would ask first (LXQt's defaults have leave_confirmation=true), then call this.
    lxqt-session) gdbus call --session --dest org.lxqt.session --object-path /LXQtSession --method org.lxqt.session.logout ;;
    flashback-session) gnome-session-quit --logout --no-prompt ;;
    # No confirmation, a logout, at once: what the menu's Log Out asks of ksmserver once confirmed.
    plasma-session) gdbus call --session --dest org.kde.ksmserver --object-path /KSMServer \
                      --method org.kde.KSMServerInterface.logout 0 0 0 ;;
  esac
  await 300 sh -c "! kill -0 $p"
}

# A panel of the session changed the way its user would: the top one made taller (Xfce, MATE, GNOME
# Flashback), Plasma's and LXDE's moved from the bottom to the top. Returns once asked; the workarea follows
# when the panel has moved.
panel_change() {
  case $VM_KIND in
    xfce-session) xfconf-query -c xfce4-panel -p /panels/panel-1/size -s 40 ;;
    mate-session) gsettings set org.mate.panel.toplevel:/org/mate/panel/toplevels/top/ size 40 ;;
    flashback-session) gsettings set org.gnome.gnome-panel.toplevel:/org/gnome/gnome-panel/layout/toplevels/top-panel/ size 40 ;;
    plasma-session)
      gdbus call --session --dest org.kde.plasmashell --object-path /PlasmaShell \
        --method org.kde.PlasmaShell.evaluateScript 'panels()[0].location = "top"' >/dev/null
      ;;
    lxde-session)
      # lxpanel reads its layout as it starts: the user's copy of the system's, its edge changed.
      mkdir -p "$HOME/.config/lxpanel/LXDE/panels"
      sed 's/edge=bottom/edge=top/' /etc/xdg/lxpanel/LXDE/panels/panel >"$HOME/.config/lxpanel/LXDE/panels/panel"
      lxpanelctl restart
      ;;
    *) return 1 ;;
  esac
}

manager_start() {
  case $VM_KIND in
    # The session starts its icon manager itself, and MATE's starts Caja again whenever it ends; the others
    # do so only after a crash, so a manager ended on purpose is started again the way the session does.
    *-session)
      if [ -f "$pids/stopped" ]; then
        rm -f "$pids/stopped"
        case $VM_KIND in
          xfce-session) spawn xfdesktop xfdesktop ;;
          lxde-session) spawn pcmanfm pcmanfm --desktop --profile LXDE ;;
          lxqt-session) spawn pcmanfm-qt pcmanfm-qt --desktop --profile=lxqt ;;
          flashback-session) spawn gnome-flashback gnome-flashback ;;
          plasma-session) spawn plasmashell plasmashell ;;
        esac
      fi
      await 600 manager_pid
      ;;
    nemo-*) spawn nemo nemo-desktop ;;
    xfdesktop*) spawn xfdesktop xfdesktop ;;
    pcmanfm) spawn pcmanfm pcmanfm --desktop ;;
    caja*) spawn caja env XDG_CURRENT_DESKTOP=MATE caja --force-desktop -n ;;
    pcmanfm-qt*) spawn pcmanfm-qt env XDG_CURRENT_DESKTOP=LXQt pcmanfm-qt --desktop --profile=lxqt ;;
    flashback) spawn gnome-flashback env XDG_CURRENT_DESKTOP=GNOME-Flashback:GNOME gnome-flashback ;;
    # The session starts Nemo itself, and starts it again when it ends.
    cinnamon) await 600 pgrep -u "$(id -u)" -x nemo-desktop ;;
    plasma) spawn plasmashell plasmashell ;;
    budgie) spawn budgie-desktop-view org.buddiesofbudgie.budgie-desktop-view ;;
    gnome | openbox) return 0 ;;
  esac
}

manager_stop() {
  case $VM_KIND in
    *-session)
      p=$(manager_pid) || return 0
      kill -TERM "$p"
      await 100 sh -c "! kill -0 $p"
      : >"$pids/stopped"
      ;;
    nemo-*) end nemo ;;
    xfdesktop*) end xfdesktop ;;
    pcmanfm) end pcmanfm ;;
    caja*) end caja ;;
    pcmanfm-qt*) end pcmanfm-qt ;;
    flashback) end gnome-flashback ;;
    plasma) end plasmashell ;;
    budgie) end budgie-desktop-view ;;
    cinnamon)
      pkill -TERM -u "$(id -u)" -x nemo-desktop
      await 100 sh -c "! pgrep -u $(id -u) -x nemo-desktop"
      ;;
  esac
}

# SIGKILL to the icon manager, as a crash ends it (nothing of it cleans up): the owner of a desktop window the
# window manager lists, not the program's. Waits until it has gone; false when there is none. In a whole
# session Xfce, LXDE, LXQt, GNOME Flashback and MATE start it again at once (its process within 50 ms, its
# desktop window within half a second), and Xfce and LXDE give up after five such starts; Plasma started
# without systemd does not, and manager_start starts it then.
manager_kill() {
  for w in $(client_list); do
    is_desktop "$w" || continue
    p=$(window_pid "$w")
    [ -n "$p" ] && [ "$(cat "/proc/$p/comm" 2>/dev/null)" != vistamere ] || continue
    kill -KILL "$p"
    [ "$VM_KIND" != plasma-session ] || : >"$pids/stopped"
    # Gone, or a zombie its parent has yet to reap (a session manager held still).
    await 100 sh -c "! ps -o stat= -p $p | grep -qv Z"
    return
  done
  return 1
}

# Nemo arranges its desktop icons itself while its Auto-arrange is on, as it is for a new user, and then
# puts an icon dropped anywhere back in its place. A user turns it off before placing icons by hand; Nemo
# keeps that in its desktop metadata, which it rewrites as it quits: changed while it is not running.
nemo_free_placement() {
  [ "$VM_KIND" != cinnamon ] || return 0
  was_running=no
  [ ! -f "$pids/nemo" ] || { was_running=yes; manager_stop; }
  f="$HOME/.config/nemo/desktop-metadata"
  mkdir -p "${f%/*}"
  if grep -q '^nemo-icon-view-auto-layout=' "$f" 2>/dev/null; then
    sed -i 's/^nemo-icon-view-auto-layout=.*/nemo-icon-view-auto-layout=false/' "$f"
  else
    printf '[desktop-monitor-0]\nnemo-icon-view-auto-layout=false\n' >>"$f"
  fi
  [ $was_running = no ] || { manager_start; await_icons alone; }
}

# The shells want logind on a system bus: a private bus stands in.
system_bus() {
  dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/system_bus" --fork --print-pid >"$pids/system-bus"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/system_bus"
}

gnome_start() {
  system_bus
  export XDG_SESSION_TYPE=x11 XDG_CURRENT_DESKTOP=GNOME LIBGL_ALWAYS_SOFTWARE=1
  spawn gnome-shell gnome-shell --x11 --replace
  await 600 wm_ready || return 1
  await 1200 grep -q 'GNOME Shell started' "$VM_OUT/gnome-shell.log" || return 1
  # The shell opens on the overview once it has started (which takes a while on a software renderer);
  # the icons are on the desktop beneath. Leave it until the plain background fills nearly all the
  # screen (the overview shows it in a smaller frame).
  n=0
  while [ $n -lt 90 ]; do
    sleep 1
    n=$((n + 1))
    shot overview 2>/dev/null || continue
    plain=$(find_icons "$VM_OUT/overview.png" 2>/dev/null | sed -n 's/^background 3a6ea5, .* icons, \([0-9]*\) % plain$/\1/p')
    [ "${plain:-0}" -lt 85 ] || { rm -f "$VM_OUT/overview.png"; return 0; }
    # Escape, or else a click on Activities, which toggles the overview; time for the animation between.
    case $((n % 8)) in
      5) xdotool key Escape ;;
      1) [ $n -lt 8 ] || xdotool mousemove 40 12 click 1 mousemove 640 12 ;;
    esac
  done
  log "the overview never went away"
  return 1
}

# Plasma keeps its wallpaper per desktop in its own configuration, which it writes when it first starts: a
# picture of the plain colour, set until it shows (set before the shell has made its desktops, it is lost).
plasma_colour() {
  convert -size 64x64 "xc:$background" "$HOME/plain.png"
  n=0
  while [ $n -lt 60 ]; do
    sleep 1
    n=$((n + 1))
    plasma-apply-wallpaperimage "$HOME/plain.png" >/dev/null 2>&1 || continue
    sleep 1
    shot wallpaper || continue
    plain=$(find_icons --background "${background#\#}" "$VM_OUT/wallpaper.png" 2>/dev/null |
      sed -n 's/.* icons, \([0-9]*\) % plain$/\1/p')
    [ "${plain:-0}" -lt 50 ] || { rm -f "$VM_OUT/wallpaper.png"; return 0; }
  done
  log "plasmashell never showed the plain wallpaper"
  return 1
}

# Starts the session NAME as a display manager does from its entry in /usr/share/xsessions: its Exec, with
# XDG_CURRENT_DESKTOP from its DesktopNames.
xsession() {
  f=/usr/share/xsessions/$1.desktop
  export DESKTOP_SESSION=$1 XDG_SESSION_DESKTOP=$1 XDG_SESSION_TYPE=x11
  names=$(sed -n 's/^DesktopNames=//p' "$f" | sed 's/;$//; s/;/:/g')
  [ -z "$names" ] || export XDG_CURRENT_DESKTOP="$names"
  spawn session sh -c "exec $(sed -n 's/^Exec=//p' "$f")"
}

session_start() {
  settings
  case $VM_KIND in *-volume) mount_volume || return 1 ;; esac
  case $VM_KIND in
    openbox | pcmanfm) spawn openbox openbox --sm-disable ;;
    nemo-picom | nemo-second | nemo-volume | budgie)
      spawn openbox openbox --sm-disable
      spawn picom picom --backend xrender
      ;;
    # muffin 6.4 will not start as an X11 window manager unless the session says it is one.
    nemo-muffin) XDG_SESSION_TYPE=x11 LIBGL_ALWAYS_SOFTWARE=1 spawn muffin muffin --replace ;;
    xfdesktop*) spawn xfwm4 xfwm4 ;;
    gnome) gnome_start || return 1 ;;
    caja*) spawn marco marco ;;
    pcmanfm-qt*) spawn openbox openbox --sm-disable ;;
    flashback) spawn metacity metacity ;;
    plasma)
      plasma=$(plasma_major)
      export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=${plasma:-5} LIBGL_ALWAYS_SOFTWARE=1
      plugin_paths
      # The activity manager, which plasmashell will not load without, is started by the bus: it must find
      # the display.
      dbus-update-activation-environment DISPLAY ${XAUTHORITY:+XAUTHORITY} XDG_CURRENT_DESKTOP KDE_FULL_SESSION \
        KDE_SESSION_VERSION >/dev/null 2>&1
      spawn kwin kwin_x11
      spawn kded "kded${plasma:-5}"
      await 300 wm_ready || return 1
      manager_start
      plasma_colour || return 1
      await_icons alone
      return
      ;;
    *-session)
      system_bus
      export LIBGL_ALWAYS_SOFTWARE=1
      case $VM_KIND in
        xfce-session) xsession xfce ;;
        mate-session) xsession mate ;;
        lxde-session) xsession LXDE ;;
        lxqt-session) xsession lxqt ;;
        flashback-session) xsession gnome-flashback-metacity ;;
        plasma-session) plugin_paths; xsession plasma ;;
      esac
      ;;
    cinnamon)
      # The Bluetooth applet, finding no adapter, opens a dialog in the middle of the screen.
      mkdir -p "$HOME/.config/autostart"
      printf '[Desktop Entry]\nType=Application\nName=Blueman Applet\nExec=blueman-applet\nHidden=true\n' \
        >"$HOME/.config/autostart/blueman.desktop"
      system_bus
      export XDG_SESSION_TYPE=x11 LIBGL_ALWAYS_SOFTWARE=1
      spawn cinnamon-session cinnamon-session --session cinnamon
      ;;
  esac
  await 300 wm_ready || { log "no window manager within 30 s"; return 1; }
  case $VM_KIND in
    openbox) shot alone; return 0 ;;
    nemo-second) return 0 ;;
  esac
  manager_start
  [ "$VM_KIND" != plasma-session ] || plasma_colour || return 1
  case $VM_KIND in *-session) await 600 panels_up || { log "no panel reserved an edge of the screen"; return 1; } ;; esac
  await_icons alone || return 1
  case $VM_KIND in *-session) await_settings ;; esac
}

session_stop() {
  for name in session nemo budgie-desktop-view xfdesktop pcmanfm caja pcmanfm-qt gnome-flashback plasmashell kded picom openbox xfwm4 muffin \
              marco metacity kwin gnome-shell cinnamon-session system-bus; do
    end "$name"
  done
}
