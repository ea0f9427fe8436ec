#!/bin/sh
# Usage (inside session.sh): check.sh CHECK
# sway:   Scene    the scene fills both outputs (the second one at scale 2) on the background layer
#         Above    a window opened later covers the scene and has the focus; sway's tree holds no window of ours
#         Outputs  an output added while running gets the scene; one removed leaves us running on the rest
#         Ripple   a click on bare water ripples
#         GlHeld   with GL forced, sway shows a held instant as the Cairo back end composites it
#         Cpu      what we and sway take of a core while the scene animates (reported)
#         Frame    what sway shows is our frame, held still, within 3 levels a channel on 99.9 % of the pixels
#         Fade     the scene fades in from black as it first shows, and out to black on SIGTERM
# gnome:  Below    through Xwayland, our DESKTOP window stays below a window opened later
# weston: NoCover  no window of ours shows over the screen, the reason is said, the launcher's start opens
#                  the settings window
# plasma: NoCover  Plasma's icons still show over our still, which is its wallpaper now; the reason is said
#                  once; the plain wallpaper is back after SIGTERM
#         Live     through our wallpaper plugin: four shots 0.7 s apart each show every icon of Plasma alone
#                  and differ from the next
#         Shell    the wallpaper plugin and its settings in Plasma's file are the user's again after SIGTERM,
#                  and the plain wallpaper shows
#         UserWallpaper  a picture set with Plasma's own tool over our plugin: the program steps aside, the
#                  picture shows and stays after SIGTERM
#         Restart  plasmashell killed and started again: the scene is live under its icons within 3 s of their
#                  showing; then as Shell
# (NoCover runs the program where the plugin is not installed; the other plasma rows through the plugin.)
set -u
. "$VM_BIN/compositors.sh"
test=$1
plog="$VM_OUT/vistamere-$test.log"
vm=""

fail() {
  echo "FAIL ($VM_KIND $test): $*"
  [ -f "$plog" ] && grep 'vistamere:' "$plog" | tail -n 30
  # Whether the compositor went first tells its fault from ours; its log says why it let a client go.
  c=$(pid_of "$VM_KIND")
  if [ -n "$c" ] && kill -0 "$c" 2>/dev/null; then echo "$VM_KIND still runs"; else echo "$VM_KIND has ended"; fi
  [ -f "$VM_OUT/$VM_KIND.log" ] && tail -n 15 "$VM_OUT/$VM_KIND.log"
  [ -z "$vm" ] || kill -TERM "$vm" 2>/dev/null
  exit 1
}

# NoCover is Plasma where our wallpaper plugin is not installed: Plasma has it, the program finds neither its
# package nor its module.
lifted=
[ "$VM_KIND/$test" != plasma/NoCover ] || [ -z "${QML2_IMPORT_PATH:-}" ] || lifted=1
vm_start() {
  if [ -n "$lifted" ]; then
    (
      unset QML2_IMPORT_PATH
      export XDG_DATA_DIRS="${XDG_DATA_DIRS#"$VM_BIN/share:"}"
      VISTAMERE_TRACE=1 exec "$VM_BIN/vistamere"
    ) >>"$plog" 2>&1 &
  else
    VISTAMERE_TRACE=1 "$VM_BIN/vistamere" >>"$plog" 2>&1 &
  fi
  vm=$!
  echo "$vm" >"$pids/vistamere"
}

alive() {
  kill -0 "$vm" 2>/dev/null || fail "the program ended"
  # With GL forced, the checks hold for the OpenGL back end only if it is the one that drew.
  [ "${VM_COMPOSITOR:-}" != gl ] || grep -q 'desktop composited with OpenGL' "$plog" ||
    fail "GL was forced, but the desktop is not composited with OpenGL"
}

# Waits up to $2 seconds for a line matching $1 in the log.
await_log() { await $(($2 * 10)) grep -q "$1" "$plog" || fail "no '$1' in the log within $2 s"; }

# How many colours a picture holds: a plain background has one, the scene thousands.
colours() { convert "$1" -format '%k' info: 2>/dev/null; }
# The mean brightness of a picture, 0 to 1.
brightness() { convert "$1" -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null; }
is_scene() {
  n=$(colours "$1")
  log "$1: ${n:-no} colours"
  [ "${n:-0}" -ge 2000 ]
}
# Shoots output $1 into $2 until it shows a scene, for up to $3 seconds: a loaded machine may take a
# while from the picture to its first frame on screen. False when it never does.
await_scene() {
  tries=0
  while :; do
    grim -o "$1" "$2" 2>/dev/null && is_scene "$2" && return 0
    tries=$((tries + 1))
    [ $tries -lt "$3" ] || return 1
    sleep 1
  done
}
# Width x height of a picture.
size_of() { identify -format '%wx%h' "$1" 2>/dev/null; }

case $VM_KIND/$test in
  sway/Scene)
    swaymsg create_output >/dev/null || fail "no second output"
    swaymsg output HEADLESS-2 mode 1024x768 position 1280 0 scale 2 >/dev/null
    grim -o HEADLESS-1 "$VM_OUT/bare.png"
    vm_start
    await_log 'showing .* on monitor 1' 60
    is_scene "$VM_OUT/bare.png" && fail "the bare background already looks like a scene"
    await_scene HEADLESS-1 "$VM_OUT/output-1.png" 20 || fail "no scene on the first output"
    await_scene HEADLESS-2 "$VM_OUT/output-2.png" 20 || fail "no scene on the second output"
    # The second output's 512 × 384 points at scale 2: a buffer of its full 1024 × 768 pixels.
    [ "$(size_of "$VM_OUT/output-2.png")" = 1024x768 ] || fail "the second output's picture is $(size_of "$VM_OUT/output-2.png")"
    grep -q 'background layer' "$plog" && fail "the program says it has no background layer"
    alive
    vm_quit
    ;;
  sway/Above)
    vm_start
    await_log 'showing .* on monitor 0' 60
    # A software GL renderer (GL forced) takes seconds over its first frame, compiling its shaders.
    await_scene HEADLESS-1 "$VM_OUT/before.png" 30 || fail "no scene before the window opened"
    spawn foot foot -o colors.background=ffffff -o colors.foreground=ffffff
    await 300 sh -c 'swaymsg -t get_tree | grep -q "\"app_id\": \"foot\""' || fail "foot never mapped"
    sleep 2
    grim "$VM_OUT/with-window.png"
    swaymsg -t get_tree >"$VM_OUT/tree.json"
    b=$(brightness "$VM_OUT/with-window.png")
    log "brightness with the window open: $b"
    awk -v b="$b" 'BEGIN { exit !(b > 0.9) }' || fail "the scene shows over the later window (brightness $b)"
    # Criteria that match only the focused node, and only if it is foot's.
    swaymsg '[app_id="^foot$" con_id=__focused__] mark --add focused-foot' >/dev/null || fail "foot does not have the focus"
    grep -qi vistamere "$VM_OUT/tree.json" && fail "sway's tree lists a Vistamere window"
    end foot
    sleep 2
    grim "$VM_OUT/after.png"
    is_scene "$VM_OUT/after.png" || fail "the scene did not come back after the window closed"
    alive
    vm_quit
    ;;
  sway/Outputs)
    # sway 1.7 cannot take a headless output away, so the program runs on a sway nested in this one, whose
    # outputs are windows here: closing one unplugs that output.
    outer=$SWAYSOCK
    printf 'xwayland disable\ndefault_border none\n' >"$HOME/nested.cfg"
    before=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock)
    WLR_BACKENDS=wayland WLR_RENDERER=pixman spawn nested sway -c "$HOME/nested.cfg"
    await 200 sh -c "ls '$XDG_RUNTIME_DIR'/sway-ipc.*.sock | grep -v -F '$before'" || fail "the nested sway did not start"
    SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | grep -v -F "$before" | head -n 1)
    export SWAYSOCK
    await 100 swaymsg -t get_version || fail "the nested sway does not answer"
    WAYLAND_DISPLAY=$(cd "$XDG_RUNTIME_DIR" && ls wayland-* | grep -v -e lock -e "^$WAYLAND_DISPLAY\$" | head -n 1)
    export WAYLAND_DISPLAY
    log "nested sway on $WAYLAND_DISPLAY"
    vm_start
    await_log 'showing .* on monitor 0' 60
    swaymsg create_output >/dev/null || fail "no second output"
    await_log 'showing .* on monitor 1' 60
    await_scene WL-2 "$VM_OUT/added.png" 20 || fail "no scene on the output added"
    mark=$(wc -l <"$plog")
    SWAYSOCK=$outer swaymsg '[title="WL-2$"] kill' >/dev/null || fail "the output's window could not be closed"
    await 600 sh -c "tail -n +$((mark + 1)) '$plog' | grep -q 'showing .* on monitor 0'" ||
      fail "no new picture after the output went"
    sleep 3
    tail -n +$((mark + 1)) "$plog" | grep 'vistamere: [0-9]* output' | tail -n 1 | grep -q 'vistamere: 1 output:' ||
      fail "the program did not follow the output that went"
    tail -n +$((mark + 1)) "$plog" | grep -q 'showing .* on monitor 1' && fail "a picture for the output that went"
    swaymsg -t get_outputs | grep -q '"WL-2"' && fail "the output is still there"
    grim -o WL-1 "$VM_OUT/removed.png" || fail "grim failed"
    is_scene "$VM_OUT/removed.png" || fail "no scene on the remaining output"
    alive
    vm_quit
    ;;
  sway/Ripple)
    # A seat without a pointer device sends no clicks: a virtual pointer gives it one.
    spawn pointer "$VM_BIN/virtual-pointer"
    await 100 grep -q ready "$VM_OUT/pointer.log" || fail "no virtual pointer"
    # No icon manager here: the layout file says where the icons are, one at 200,150 from the top left.
    printf '{"centers": [[200, 150]], "iconSize": 64, "textSize": 12, "labelPosition": "bottom"}\n' \
      >"$HOME/.config/vistamere/desktop-icons.json"
    vm_start
    await_log 'showing .* on monitor 0' 60
    await_log 'icon layout changed' 60
    # Clicks reach the surface once it shows (a software GL renderer takes seconds over its first frame).
    await_scene HEADLESS-1 "$VM_OUT/shown.png" 30 || fail "no scene on the output"
    sleep 2
    for at in "640 400" "300 200" "900 600" "200 650" "1100 150" "500 550" "200 150"; do
      swaymsg seat seat0 cursor set $at >/dev/null
      swaymsg seat seat0 cursor press button1 >/dev/null
      swaymsg seat seat0 cursor release button1 >/dev/null
      sleep 0.5
    done
    grim "$VM_OUT/clicked.png"
    grep 'click at' "$plog"
    [ "$(grep -c 'click at' "$plog")" -ge 7 ] || fail "not every click reached the program"
    grep -q 'click at 200,650: icon' "$plog" || fail "a click on the icon of the layout file was taken for water"
    grep -q 'click at .*: ripple' "$plog" || fail "no click on bare water rippled"
    # sway's y runs down, ours up from the bottom of the 800-point output: the first click lands at 640,400.
    grep -q 'click at 640,400:' "$plog" || fail "the first click landed elsewhere"
    # A wobble of two points is still a click, a drag of sixty none.
    mark=$(grep -c 'click at' "$plog")
    "$VM_BIN/virtual-pointer" drag 300 300 302 301 1280 800 || fail "the virtual pointer could not press"
    sleep 1
    [ "$(grep -c 'click at' "$plog")" -eq $((mark + 1)) ] || fail "a press and release two points apart made no click"
    grep -q 'click at 300,500:' "$plog" || fail "the wobbling click landed elsewhere"
    mark=$((mark + 1))
    "$VM_BIN/virtual-pointer" drag 640 400 700 400 1280 800 || fail "the virtual pointer could not drag"
    sleep 1
    [ "$(grep -c 'click at' "$plog")" -eq "$mark" ] || fail "a drag counted as a click"
    end pointer
    alive
    vm_quit
    ;;
  sway/GlHeld)
    # With GL forced: what sway shows of a held instant against that instant as the Cairo back end
    # composites it (the program's cairo-0.png), 99.9 % of the pixels within 3 levels on every channel,
    # as the GL compositor's own tests ask of its frames.
    vm_start
    await_log 'showing .* on monitor 0' 60
    grep -q 'desktop composited with OpenGL' "$plog" || fail "the desktop is not composited with OpenGL"
    await_scene HEADLESS-1 "$VM_OUT/running.png" 30 || fail "no scene on the output"
    # Past the window's fade from black.
    sleep 3
    app="--session --dest app.vistamere.Vistamere --object-path /app/vistamere/Vistamere"
    held="$VM_OUT/held"
    mkdir -p "$held"
    gdbus call $app --method org.gtk.Actions.Activate hold-frames "[<'$held'>]" '{}' >/dev/null ||
      fail "the program took no hold-frames action"
    await 100 test -s "$held/held.txt" || fail "no held frames were written"
    # The held instant on screen (a software renderer takes a good part of a second a frame).
    sleep 2
    grim -o HEADLESS-1 "$VM_OUT/screen.png" || fail "grim failed"
    # The share of pixels with a channel more than 3 levels off (threshold between 3 and 4 of 255).
    over=$(convert "$VM_OUT/screen.png" "$held/cairo-0.png" -alpha off -compose difference -composite \
      -separate -evaluate-sequence max -threshold 1.37% -format '%[fx:mean]' info: 2>/dev/null)
    log "pixels more than 3 levels off the Cairo frame: ${over:-unknown}"
    [ -n "$over" ] || fail "the pictures could not be compared"
    awk -v o="$over" 'BEGIN { exit !(o <= 0.001) }' || fail "the screen differs from the Cairo frame in $over of its pixels"
    alive
    vm_quit
    ;;
  sway/Cpu)
    # Jiffies of a process, user and system.
    ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
    hz=$(getconf CLK_TCK)
    sway=$(pid_of sway)
    s0=$(ticks "$sway"); sleep 10; s1=$(ticks "$sway")
    idle=$(( (s1 - s0) * 100 / hz / 10 ))
    vm_start
    await_log 'showing .* on monitor 0' 60
    sleep 10
    # Minor page faults too: a toolkit that takes a fresh buffer for every frame touches new pages each time.
    faults() { awk '{ print $10 }' "/proc/$1/stat"; }
    v0=$(ticks "$vm"); s0=$(ticks "$sway"); f0=$(faults "$vm")
    sleep 20
    v1=$(ticks "$vm"); s1=$(ticks "$sway"); f1=$(faults "$vm")
    echo "cpu: vistamere $(( (v1 - v0) * 100 / hz / 20 )) % of a core, sway $(( (s1 - s0) * 100 / hz / 20 )) % (sway alone before: $idle %), vistamere $(( (f1 - f0) / 20 )) page faults a second; 1280x800 at scale 1, pixman renderer"
    alive
    vm_quit
    ;;
  sway/Frame)
    vm_start
    await_log 'showing .* on monitor 0' 60
    await_scene HEADLESS-1 "$VM_OUT/running.png" 20 || fail "no scene on the output"
    app="--session --dest app.vistamere.Vistamere --object-path /app/vistamere/Vistamere"
    held="$VM_OUT/held"
    mkdir -p "$held"
    gdbus call $app --method org.gtk.Actions.Activate hold-frames "[<'$held'>]" '{}' >/dev/null ||
      fail "the program took no hold-frames action"
    await 100 test -s "$held/held.txt" || fail "no held frames were written"
    sleep 1
    grim -o HEADLESS-1 "$VM_OUT/shown.png" || fail "grim failed"
    [ "$(size_of "$VM_OUT/shown.png")" = "$(size_of "$held/shown-0.png")" ] ||
      fail "sway shows $(size_of "$VM_OUT/shown.png"), our frame is $(size_of "$held/shown-0.png")"
    # The share of pixels where some channel differs by more than 3 levels.
    off=$(convert "$VM_OUT/shown.png" "$held/shown-0.png" -alpha off -compose difference -composite -separate \
            -evaluate-sequence max -threshold 1.3% -format '%[fx:mean]' info: 2>/dev/null)
    log "pixels off by more than 3 levels: ${off:-?}"
    awk -v o="${off:-1}" 'BEGIN { exit !(o <= 0.001) }' || fail "sway shows a picture other than our frame (${off:-?} off)"
    alive
    vm_quit
    ;;
  sway/Fade)
    # Screenshots as fast as grim takes them, from before the start until $VM_OUT/stop appears.
    shoot() {
      i=0
      while [ ! -e "$VM_OUT/stop" ]; do
        i=$((i + 1))
        grim -t ppm -o HEADLESS-1 "$VM_OUT/$1-$i.ppm" 2>/dev/null
      done
    }
    # The mean, the brightest channel and the file of each shot named $1, one shot a line.
    levels() {
      for f in "$VM_OUT/$1"-*.ppm; do
        [ -f "$f" ] && convert "$f" -format "%[fx:mean] %[fx:maxima] ${f##*/}\\n" info: 2>/dev/null
      done
    }
    # The first shot of the list $1 that is the whole scene dimmed, into $VM_OUT/$4.png: its mean between a
    # tenth and 0.8 of the full scene's ($2), and its brightest channel too (of $3; a scene still being drawn,
    # bright in parts, is no fade). False when there is none.
    between() {
      f=$(printf '%s\n' "$1" | awk -v mean="$2" -v top="$3" '
        $1 > 0.1 * mean && $1 < 0.8 * mean && $2 < 0.8 * top { print $3; exit }')
      [ -n "$f" ] && convert "$VM_OUT/$f" "$VM_OUT/$4.png"
    }
    rm -f "$VM_OUT/stop"
    shoot in &
    shooter=$!
    vm_start
    await_log 'showing .* on monitor 0' 60
    await_scene HEADLESS-1 "$VM_OUT/running.png" 20 || fail "no scene on the output"
    sleep 1
    touch "$VM_OUT/stop"
    wait $shooter
    # The first shot that looks like a scene may be one of the fade (whose steps come no faster than the
    # frames, slow ones under a software GL renderer): the full scene is taken once it is over.
    sleep 2
    grim -o HEADLESS-1 "$VM_OUT/running.png" || fail "grim failed"
    set -- $(convert "$VM_OUT/running.png" -format '%[fx:mean] %[fx:maxima]' info:)
    mean=$1 top=$2
    in=$(levels in)
    log "full scene $mean $top; shots as it appeared (mean, brightest, file): $(echo $in)"
    rm -f "$VM_OUT/stop"
    shoot out &
    shooter=$!
    sleep 1
    vm_quit
    touch "$VM_OUT/stop"
    wait $shooter
    out=$(levels out)
    log "shots as it quit: $(echo $out)"
    # With GL forced too: the fade waits for the first frame on screen, however long Mesa's software
    # renderer takes over it.
    between "$in" "$mean" "$top" fading-in || fail "no screenshot shows the scene fading in"
    between "$out" "$mean" "$top" fading-out || fail "no screenshot shows the scene fading out"
    rm -f "$VM_OUT"/in-*.ppm "$VM_OUT"/out-*.ppm
    ;;
  gnome/Below)
    vm_start
    await_log 'showing .* on monitor 0' 120
    sleep 3
    grep -q 'background layer' "$plog" && fail "the program says it has no desktop window"
    ours=$(xwininfo -root -tree | grep '"Vistamere desktop"' | awk '{ print $1 }' | head -n 1)
    [ -n "$ours" ] || fail "no desktop window of ours on Xwayland"
    xprop -id "$ours" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DESKTOP || fail "our window is no DESKTOP window"
    spawn xmessage xmessage -geometry 600x400+100+100 "a later window"
    await 300 sh -c 'xwininfo -root -tree | grep -q xmessage' || fail "xmessage never mapped"
    sleep 2
    # Its own window: mutter 48 frames it in a window of the same name, which the stacking list leaves out.
    later=$(xdotool search --classname '^xmessage$' 2>/dev/null | head -n 1)
    [ -z "$later" ] || later=$(printf '0x%x' "$later")
    [ -n "$later" ] || later=$(xwininfo -root -tree | grep -i 'xmessage' | awk '{ print $1 }' | head -n 1)
    stack=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr -d ',')
    log "stacking: $stack; ours $ours, later $later"
    pos() { i=0; for w in $stack; do i=$((i + 1)); [ "$((w))" != "$(($1))" ] || { echo $i; return; }; done; echo 0; }
    po=$(pos "$ours"); pl=$(pos "$later")
    [ "$po" -gt 0 ] && [ "$pl" -gt 0 ] || fail "a window is missing from the stacking list (ours $po, later $pl)"
    [ "$po" -lt "$pl" ] || fail "our window is above the later one"
    alive
    vm_quit
    ;;
  weston/NoCover)
    vm_start
    await_log 'offers no background layer' 60
    grep 'background layer' "$plog"
    # Said once the grace period for a panel starting late has passed.
    await_log 'no status notifier host' 60
    sleep 5
    alive
    xwininfo -root -tree >"$VM_OUT/x-tree.txt"
    grep -q '"Vistamere desktop"' "$VM_OUT/x-tree.txt" && fail "a desktop window of ours exists on Xwayland"
    # No status item: the application launcher's start opens the settings in the running program.
    "$VM_BIN/vistamere" --settings >>"$VM_OUT/second-start.log" 2>&1
    await 200 sh -c 'xwininfo -root -tree | grep -q "Vistamere Settings"' || fail "the launcher's start opened no settings window"
    xwininfo -root -tree | grep -q '"Vistamere desktop"' && fail "a desktop window of ours appeared"
    alive
    vm_quit
    ;;
  plasma/NoCover)
    # KWin draws its background layer over plasmashell's desktop: a scene there would hide every icon.
    shot "$VM_OUT/alone.png" || fail "no screenshot from KWin"
    set -- $(icons_plain "$VM_OUT/alone.png")
    alone=${1:-0}
    log "Plasma alone: $alone icons, ${2:-?} % plain"
    [ "$alone" -ge 6 ] || fail "Plasma alone shows $alone icons"
    vm_start
    await_log 'draws its own desktop' 60
    grep 'draws its own desktop' "$plog"
    grep 'draws its own desktop' "$plog" | grep -q 'still wallpaper' || fail "the reason does not say the scene is a still"
    [ -z "$lifted" ] || [ "$(grep -c 'is not installed.*still' "$plog")" = 1 ] || fail "the plugin's absence is not said once"
    # Plasma fades from one wallpaper to the next: until the plain colour has gone.
    n=0
    while :; do
      sleep 1
      n=$((n + 1))
      shot "$VM_OUT/running.png" || fail "no screenshot from KWin"
      set -- $(icons_plain "$VM_OUT/running.png")
      [ "${2:-100}" -gt 2 ] || break
      [ $n -lt 60 ] || fail "the plain wallpaper still covers ${2:-?} % of the screen after 60 s"
    done
    log "our still is Plasma's wallpaper after $n s"
    sleep 2
    shot "$VM_OUT/running.png" || fail "no screenshot from KWin"
    "$VM_BIN/find-icons" --kept "$VM_OUT/alone.png" "$VM_OUT/running.png" >"$VM_OUT/kept.txt"
    kept=$?
    cat "$VM_OUT/kept.txt"
    [ $kept -eq 0 ] || fail "Plasma's icons do not show while the program runs"
    is_scene "$VM_OUT/running.png" || fail "no scene behind Plasma's icons"
    [ "$(grep -c 'draws its own desktop' "$plog")" -eq 1 ] || fail "the reason is said more than once"
    alive
    vm_quit
    # Back to the plain wallpaper, with the icons of before.
    n=0
    while :; do
      sleep 1
      n=$((n + 1))
      shot "$VM_OUT/after-quit.png" || fail "no screenshot from KWin"
      set -- $(icons_plain "$VM_OUT/after-quit.png")
      [ "${1:-0}" -ne "$alone" ] || [ "${2:-0}" -lt 50 ] || break
      [ $n -lt 30 ] || fail "Plasma's plain wallpaper is not back 30 s after the quit (${1:-?} icons, ${2:-?} % plain)"
    done
    log "the plain wallpaper is back $n s after the quit"
    ;;
  plasma/Live | plasma/Shell | plasma/UserWallpaper | plasma/Restart)
    applets="$HOME/.config/plasma-org.kde.plasma.desktop-appletsrc"
    grep -E '^(wallpaperplugin|Image)=' "$applets" >"$VM_OUT/settings-before.txt"
    shot "$VM_OUT/alone.png" || fail "no screenshot from KWin"
    vm_start
    await_log 'through its wallpaper plugin' 60
    # Until the plugin draws our frames in place of the plain wallpaper.
    n=0
    while :; do
      sleep 1
      n=$((n + 1))
      shot "$VM_OUT/running-1.png" || fail "no screenshot from KWin"
      set -- $(icons_plain "$VM_OUT/running-1.png")
      [ "${2:-100}" -gt 2 ] || break
      [ $n -lt 60 ] || fail "the plain wallpaper still covers ${2:-?} % of the screen after 60 s"
    done
    log "the plugin shows our frames after $n s"
    if [ "$test" = UserWallpaper ]; then
      # The user's own picture (plain magenta), through Plasma's own tool: it stays, on quit too.
      mine="$HOME/mine.png"
      convert -size 64x64 xc:'#ff00ff' "$mine"
      plasma-apply-wallpaperimage "$mine" || fail "Plasma did not take the picture"
      await_log 'pausing the scene' 20
      n=0
      until shot "$VM_OUT/user.png" && [ "$(convert "$VM_OUT/user.png" -crop 1x1+960+400 -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')" = '#FF00FF' ]; do
        n=$((n + 1))
        [ $n -lt 20 ] || fail "the user's picture does not show (see user.png)"
        sleep 0.5
      done
      alive
      vm_quit
      await 100 sh -c "! grep -q '^wallpaperplugin=app\.vistamere\.live' '$applets'" || true
      grep -E '^(wallpaperplugin|Image)=' "$applets" >"$VM_OUT/settings-after.txt"
      cat "$VM_OUT/settings-after.txt"
      grep -q "$mine" "$VM_OUT/settings-after.txt" || fail "the user's picture did not survive the quit"
      ! grep -q 'app\.vistamere\.live' "$VM_OUT/settings-after.txt" || fail "our plugin is still set after the quit"
      echo "wayland $VM_KIND $test ok"
      exit 0
    fi
    if [ "$test" = Restart ]; then
      # plasmashell killed and started again: live under its icons within 3 s of their showing.
      kill -KILL "$(pid_of plasmashell)" || fail "no plasmashell to kill"
      await 50 sh -c "! pgrep -u $(id -u) -x plasmashell >/dev/null" || fail "the killed plasmashell is still there"
      spawn plasmashell plasmashell
      start=$(date +%s%N)
      up="" live="" n=0
      while [ $n -lt 60 ] && [ -z "$live" ]; do
        n=$((n + 1))
        shot "$VM_OUT/again-$((n % 2)).png" || fail "no screenshot from KWin"
        ms=$(( ($(date +%s%N) - start) / 1000000 ))
        if "$VM_BIN/find-icons" --kept "$VM_OUT/alone.png" "$VM_OUT/again-$((n % 2)).png" >/dev/null 2>&1; then
          [ -n "$up" ] || up=$ms
          d=$(compare -metric AE "$VM_OUT/again-0.png" "$VM_OUT/again-1.png" null: 2>&1 | sed 's/[^0-9].*//')
          [ $n -lt 2 ] || [ "${d:-0}" -lt 200 ] || ! is_scene "$VM_OUT/again-$((n % 2)).png" || live=$ms
        fi
        sleep 0.2
      done
      log "plasmashell started again: its icons after ${up:-?} ms, live under them after ${live:-?} ms"
      [ -n "$live" ] && [ -n "$up" ] || fail "not live again under plasmashell started again"
      [ $((live - up)) -le 3000 ] || fail "live again only $((live - up)) ms after Plasma's icons showed"
    fi
    if [ "$test" = Live ]; then
      for i in 2 3 4; do
        sleep 0.7
        shot "$VM_OUT/running-$i.png" || fail "no screenshot from KWin"
      done
      for i in 1 2 3 4; do
        "$VM_BIN/find-icons" --kept "$VM_OUT/alone.png" "$VM_OUT/running-$i.png" >"$VM_OUT/kept-$i.txt" ||
          { cat "$VM_OUT/kept-$i.txt"; fail "Plasma's icons do not all show in running-$i.png"; }
        is_scene "$VM_OUT/running-$i.png" || fail "no scene in running-$i.png"
      done
      for i in 1 2 3; do
        d=$(compare -metric AE "$VM_OUT/running-$i.png" "$VM_OUT/running-$((i + 1)).png" null: 2>&1 | sed 's/[^0-9].*//')
        log "running-$i to running-$((i + 1)): ${d:-?} pixels changed"
        [ "${d:-0}" -ge 200 ] || fail "the scene stood still between running-$i.png and running-$((i + 1)).png"
      done
    fi
    alive
    vm_quit
    sleep 2
    grep -E '^(wallpaperplugin|Image)=' "$applets" >"$VM_OUT/settings-after.txt"
    diff "$VM_OUT/settings-before.txt" "$VM_OUT/settings-after.txt" || fail "Plasma's wallpaper settings changed after quitting"
    n=0
    while :; do
      sleep 1
      n=$((n + 1))
      shot "$VM_OUT/after-quit.png" || fail "no screenshot from KWin"
      set -- $(icons_plain "$VM_OUT/after-quit.png")
      [ "${2:-0}" -lt 50 ] || break
      [ $n -lt 30 ] || fail "Plasma's plain wallpaper is not back 30 s after the quit (${2:-?} % plain)"
    done
    log "the plain wallpaper is back $n s after the quit"
    ;;
  *) fail "no check $test for $VM_KIND" ;;
esac
echo "wayland $VM_KIND $test ok"
