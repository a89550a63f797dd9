# shellcheck shell=bash disable=SC2034  # the variables set here are for the drivers
# The Wayland side of the fixture: headless compositors without a GPU, each
# with its own XDG_RUNTIME_DIR under $WORK and its own socket, and what the
# checks read from them. Sourced after x-session.sh (session_begin, poll,
# launch, finish, stop), never run.
#
#   start_weston [SCALE [WxH]]  weston 10, headless, pixman, 1024x768 pixels unless given; exports
#                          WAYLAND_DISPLAY and XDG_RUNTIME_DIR;
#                          the protocol log (titles, app ids) in $WESTON_LOG
#   start_sway             sway 1.7, headless, pixman, in a user namespace (it refuses root);
#                          also exports SWAYSOCK
#   start_mutter [WxH]     mutter 43 (GNOME), headless, without a GPU, on a session bus of its own
#                          with PipeWire and WirePlumber for its screen casts; `remote` drives it
#   start_kwin KWIN-INPUT  KWin 5.27 (KDE), --virtual, QPainter, on a session bus of its own, from a
#                          copy without the file capability a container may refuse; `remote` drives
#                          it; what its scripts print in $KWIN_LOG
#   start_cage CMD...      cage 0.1 (kiosks), headless, pixman, in a user namespace, running CMD;
#                          cage ends when CMD does. Sets CAGE_PID; WAYLAND_DISPLAY is cage's;
#                          false if cage ended before its socket was seen (its output in $WORK/cage.log)
#   remote CMD ARG...      one command to wl-remote.py, which drives mutter and KWin over their
#                          session bus (keys, pointer, screenshots, scales, KWin's windows);
#                          its answer in REPLY; false on an error
#   screen_shot            the compositor's screen into $WORK/screen.png
#   blue_region            the blue (0,0,255) part of the screen: BW BH at BX BY, true when it
#                          is one solid rectangle; otherwise PIXELS says what there is
#   title_bar              libdecor's title bar of the active window, in its plugin's colour:
#                          TW TH at TX TY; false where there is none
#   title_bar_settled      the same, once two screenshots in a row agree on it
#   bar_text               what the title bar found last says (OCR)
#   buffers TITLE [frame]  from the protocol log of the program launched as $WORK/NAME.err with
#                          WAYLAND_DEBUG=1 (LOG): the buffers of the top-level titled TITLE, or
#                          who draws its frame (wl-buffers.py)
#   sway_window TITLE      the sway tree's window of that title: WTITLE WAPP WPID, and WX WY
#                          WW WH, its client area inside sway's border, WFOCUSED (True or
#                          False); false if there is none
#   sway_count TITLE       how many windows of that title sway has
#   compositor_kill        ends the compositor at once (SIGKILL)
#
# Programs launched while a compositor runs see only WAYLAND_DISPLAY: DISPLAY is unset.
# A desktop's compositor (mutter, KWin, cage) that cannot start here is a skip with its
# reason, which the CI counts as a failure; weston and sway are the fixture's own.

COMPOSITOR='' COMPOSITOR_PID='' COMPOSITORS=0
WL_SESSION_LIB=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

require_wayland_tools() {
    local tool missing=()
    for tool in "$@" python3 /usr/bin/convert; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [[ ${#missing[@]} -eq 0 ]] ||
        skip "missing ${missing[*]} (apt-get install weston sway grim wtype imagemagick python3)"
}

# A private runtime folder for each compositor: sockets of other sessions,
# and of compositors this one ran before, are never seen.
wayland_runtime() {
    ((COMPOSITORS++))
    export XDG_RUNTIME_DIR=$WORK/runtime-$1-$COMPOSITORS
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    unset DISPLAY
}

start_weston() {
    local size=${2:-1024x768}
    wayland_runtime weston
    export WAYLAND_DISPLAY=blueform-wl-weston-$$-$COMPOSITORS
    WESTON_LOG=$WORK/weston-$COMPOSITORS.log
    weston --backend=headless-backend.so --use-pixman --idle-time=0 --debug --socket="$WAYLAND_DISPLAY" \
        --width="${size%x*}" --height="${size#*x}" ${1:+--scale="$1"} --logger-scopes=log,proto \
        --log="$WESTON_LOG" --no-config >"$WORK/weston.out" 2>&1 &
    COMPOSITOR_PID=$! COMPOSITOR=weston
    started "$COMPOSITOR_PID"
    poll 20 weston_ready || setup_failed "weston did not come up: $(excerpt "$WORK/weston.out" 600)"
}
# The desktop shell's client is up once it has drawn its panel; screenshots before then race it.
weston_ready() { [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] && grep -q 'weston_desktop_shell@[0-9]*.set_panel' "$WESTON_LOG" 2>/dev/null; }

start_sway() {
    wayland_runtime sway
    printf '%s\n' 'for_window [app_id=blueform] floating enable' 'default_border pixel 2' >"$WORK/sway.cfg"
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        unshare --user sway --config "$WORK/sway.cfg" >"$WORK/sway.log" 2>&1 &
    COMPOSITOR_PID=$! COMPOSITOR=sway
    started "$COMPOSITOR_PID"
    poll 20 sway_ready || setup_failed "sway did not come up: $(tail -n 5 "$WORK/sway.log" | tr '\n' ' ')"
    # sway names its own socket; it is private to this runtime folder.
    local socket
    for socket in "$XDG_RUNTIME_DIR"/wayland-*; do [[ -S $socket ]] && export WAYLAND_DISPLAY=${socket##*/}; done
    # Without a device the seat has no keyboard, and each wtype would bring
    # one and take it away again: a client would get its keyboard only as
    # the first key goes down. One idle virtual keyboard for the whole session
    # keeps the seat's keyboard in place.
    if command -v wtype >/dev/null; then
        wtype -s 86400000 >/dev/null 2>&1 &
        started "$!"
        poll 10 seat_has_keyboard || setup_failed "sway's seat got no keyboard from wtype"
    fi
}
seat_has_keyboard() { swaymsg -t get_inputs 2>/dev/null | grep -q '"type": "keyboard"'; }
sway_ready() {
    local sock
    sock=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock") || return 1
    export SWAYSOCK=$sock
    compgen -G "$XDG_RUNTIME_DIR/wayland-*.lock" >/dev/null && swaymsg -t get_version >/dev/null 2>&1
}

# compositor_bus NAME: a session bus for the compositor alone (COMPOSITOR_BUS,
# its address). Programs under test do not see it.
compositor_bus() {
    local file=$WORK/$1-bus-$COMPOSITORS
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$file" >"$WORK/$1-bus.log" 2>&1 &
    started "$!"
    poll 10 test -s "$file" || setup_failed "$1's session bus did not start: $(excerpt "$WORK/$1-bus.log")"
    COMPOSITOR_BUS=$(head -n 1 "$file")
}

# A home of its own for the compositor: what it writes (settings, state) stays in $WORK.
compositor_home() {
    COMPOSITOR_HOME=$WORK/home-$1-$COMPOSITORS
    mkdir -p "$COMPOSITOR_HOME"/{config,cache,state}
}
# compositor_env CMD...: CMD in the compositor's environment, in place of the
# shell; run in a subshell, `(compositor_env CMD) &`, whose PID is then CMD's
# own, which `stop` ends.
compositor_env() {
    compositor_vars
    exec env "${COMPOSITOR_VARS[@]}" "$@"
}
compositor_vars() {
    COMPOSITOR_VARS=(DBUS_SESSION_BUS_ADDRESS="$COMPOSITOR_BUS" HOME="$COMPOSITOR_HOME"
        XDG_CONFIG_HOME="$COMPOSITOR_HOME/config" XDG_CACHE_HOME="$COMPOSITOR_HOME/cache"
        XDG_STATE_HOME="$COMPOSITOR_HOME/state")
}

# mutter's own keys: fullscreen has none by default.
MUTTER_KEYS="[org/gnome/desktop/wm/keybindings]
toggle-fullscreen=['<Super>f']"

start_mutter() {
    wayland_runtime mutter
    compositor_bus mutter
    compositor_home mutter
    export WAYLAND_DISPLAY=blueform-wl-mutter-$$-$COMPOSITORS
    mkdir -p "$COMPOSITOR_HOME/config/glib-2.0/settings"
    echo "$MUTTER_KEYS" >"$COMPOSITOR_HOME/config/glib-2.0/settings/keyfile"
    (compositor_env pipewire) >"$WORK/pipewire.log" 2>&1 &
    started "$!"
    # WirePlumber started before PipeWire's socket is there gives up at once,
    # and with no session manager to link it the screen cast never starts.
    poll 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" || setup_failed "PipeWire did not start: $(excerpt "$WORK/pipewire.log")"
    (compositor_env wireplumber) >"$WORK/wireplumber.log" 2>&1 &
    started "$!"
    (compositor_env GSETTINGS_BACKEND=keyfile mutter --headless --wayland --no-x11 --virtual-monitor "${1:-1024x768}" \
        --wayland-display="$WAYLAND_DISPLAY") >"$WORK/mutter.log" 2>&1 &
    COMPOSITOR_PID=$! COMPOSITOR=mutter
    started "$COMPOSITOR_PID"
    poll 20 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ||
        skip "mutter does not start headless here: $(excerpt "$WORK/mutter.log" 600)"
    start_remote mutter
}

start_kwin() {
    local copy=$WORK/kwin-$COMPOSITORS/kwin_wayland
    wayland_runtime kwin
    compositor_bus kwin
    compositor_home kwin
    # A copy named as KWin checks its own name, without the file capability.
    mkdir -p "${copy%/*}" && cp "$(command -v kwin_wayland)" "$copy" || setup_failed "cannot copy kwin_wayland"
    export WAYLAND_DISPLAY=blueform-wl-kwin-$$-$COMPOSITORS
    KWIN_LOG=$WORK/kwin-$COMPOSITORS.log
    (compositor_env KWIN_COMPOSE=Q KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
        QT_LOGGING_RULES=kwin_scripting.debug=true \
        "$copy" --virtual --no-lockscreen --socket "$WAYLAND_DISPLAY" --width 1024 --height 768) >"$KWIN_LOG" 2>&1 &
    COMPOSITOR_PID=$! COMPOSITOR=kwin
    started "$COMPOSITOR_PID"
    poll 20 kwin_ready || skip "KWin does not start headless here: $(excerpt "$KWIN_LOG" 600)"
    start_remote kwin "$1" "$KWIN_LOG"
}
# Its scripts can run once it has named its objects on the bus.
kwin_ready() {
    [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] && (compositor_env dbus-send --session --print-reply \
        --dest=org.kde.KWin /Scripting org.freedesktop.DBus.Introspectable.Introspect) >/dev/null 2>&1
}

start_cage() {
    wayland_runtime cage
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        unshare --user cage -- "$@" >"$WORK/cage.log" 2>&1 &
    CAGE_PID=$! COMPOSITOR_PID=$! COMPOSITOR=cage
    started "$CAGE_PID"
    poll 20 cage_ready && return 0
    ended "$CAGE_PID" && return 1
    skip "cage does not start headless here: $(tail -n 5 "$WORK/cage.log" | tr '\n' ' ')"
}
cage_ready() {
    ended "$CAGE_PID" && return 0
    local socket
    for socket in "$XDG_RUNTIME_DIR"/wayland-*; do
        [[ -S $socket ]] && export WAYLAND_DISPLAY=${socket##*/} && return 0
    done
    return 1
}

# The driver of mutter or KWin: one process for the compositor's life, so
# that its input devices stay on the seat.
start_remote() {
    [[ -n ${REMOTE_PID:-} ]] && stop "$REMOTE_PID"
    compositor_vars
    coproc REMOTE { exec env "${COMPOSITOR_VARS[@]}" /usr/bin/python3 "$WL_SESSION_LIB/wl-remote.py" "$@" 2>"$WORK/remote.err"; }
    started "$REMOTE_PID"
    REMOTE_IN=${REMOTE[1]} REMOTE_OUT=${REMOTE[0]}
    remote_reply 30 || skip "$1's remote input and screen casts cannot be had here: $REPLY; the driver said: $(excerpt "$WORK/remote.err" 600)"
}
remote() {
    echo "$*" >&"$REMOTE_IN" || { REPLY="the driver is gone: $(excerpt "$WORK/remote.err")"; return 1; }
    remote_reply 20
}
remote_reply() {
    REPLY=''
    read -r -t "$1" REPLY <&"$REMOTE_OUT" || { REPLY=${REPLY:-no answer in $1 s}; return 1; }
    [[ $REPLY == ok* ]] && REPLY=${REPLY#ok} REPLY=${REPLY# } && return 0
    return 1
}

compositor_kill() {
    kill -KILL "$COMPOSITOR_PID" 2>/dev/null
    reap "$COMPOSITOR_PID"
}

screen_shot() {
    rm -f "$WORK/screen.png"
    if [[ $COMPOSITOR == mutter ]]; then
        remote shot "$WORK/screen.png" || echo "$REPLY" >"$WORK/shot.err"
    elif [[ $COMPOSITOR == sway || $COMPOSITOR == cage ]]; then
        grim "$WORK/screen.png" 2>"$WORK/shot.err"
    else
        local dir=$WORK/shots
        rm -rf "$dir" && mkdir -p "$dir"
        (cd "$dir" && timeout 10 weston-screenshooter) 2>"$WORK/shot.err" &&
            mv "$dir"/*.png "$WORK/screen.png" 2>>"$WORK/shot.err"
    fi
    [[ -s $WORK/screen.png ]]
}

blue_region() {
    local count box
    BW=0 BH=0 BX=0 BY=0
    screen_shot || { PIXELS="no screenshot: $(excerpt "$WORK/shot.err")"; return 1; }
    count=$(/usr/bin/convert "$WORK/screen.png" -alpha off -fill black +opaque 'rgb(0,0,255)' \
        -format %c histogram:info:- | sed -n 's/^ *\([0-9]*\): ([ ]*0, *0, *255).*/\1/p')
    # A border of the background's colour, so that a part on an edge of the screen is found too.
    box=$(/usr/bin/convert "$WORK/screen.png" -alpha off -fill black +opaque 'rgb(0,0,255)' -bordercolor black \
        -border 1 -trim -format '%w %h %X %Y' info: 2>/dev/null)
    read -r BW BH BX BY <<<"$box"
    BX=$((${BX#+} - 1)) BY=$((${BY#+} - 1))
    if [[ -z $count ]]; then
        PIXELS="no blue pixel on the screen"
        BW=0 BH=0
        return 1
    fi
    ((count == BW * BH)) && return 0
    PIXELS="the blue part spans ${BW}x$BH but only $count of its pixels are blue"
    return 1
}

title_bar() {
    local bar
    screen_shot || return 1
    bar=$(/usr/bin/convert "$WORK/screen.png" -alpha off -fill white +opaque 'rgb(8,7,6)' -fill black \
        -opaque 'rgb(8,7,6)' -negate -bordercolor black -border 1 -trim -format '%w %h %X %Y' info: 2>/dev/null) ||
        return 1
    read -r TW TH TX TY <<<"$bar"
    TX=$((${TX#+} - 1)) TY=$((${TY#+} - 1))
    ((TW > 1 && TH > 1 && TX >= 0))
}
# title_bar_settled: the title bar where it stays: the same in two
# screenshots in a row, as mutter draws a new window growing into place.
title_bar_settled() {
    title_bar || return 1
    local last="$TW $TH $TX $TY"
    title_bar && [[ "$TW $TH $TX $TY" == "$last" ]]
}
bar_text() {
    /usr/bin/convert "$WORK/screen.png" -crop "$((TW - 100))x$TH+$TX+$TY" +repage -negate -scale 300% png:- |
        tesseract - - --psm 7 2>/dev/null | tr -s ' \n' '  '
}

buffers() { /usr/bin/python3 "$WL_SESSION_LIB/wl-buffers.py" "$LOG" "$@"; }

sway_window() {
    local found
    found=$(swaymsg -t get_tree 2>/dev/null | python3 -c '
import json, sys
def walk(n):
    yield n
    for k in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(k)
for n in walk(json.load(sys.stdin)):
    if n.get("name") == sys.argv[1] and n.get("type") == "floating_con":
        g, r = n["window_rect"], n["rect"]
        print(n.get("name"), n.get("pid"), g["width"], g["height"], n.get("app_id"), r["x"] + g["x"], r["y"] + g["y"],
              n.get("focused"), sep="\t")
        break' "$1") || return 1
    [[ -n $found ]] || return 1
    IFS=$'\t' read -r WTITLE WPID WW WH WAPP WX WY WFOCUSED <<<"$found"
}

sway_count() {
    swaymsg -t get_tree 2>/dev/null | python3 -c '
import json, sys
def walk(n):
    yield n
    for k in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(k)
print(sum(1 for n in walk(json.load(sys.stdin)) if n.get("name") == sys.argv[1] and "pid" in n))' "$1"
}
