# shellcheck shell=bash disable=SC2034  # the variables set here are for the drivers
# The Wayland side of the fixture: headless compositors without a GPU, each
# with its own XDG_RUNTIME_DIR under $WORK and its own socket, and what the
# checks read from them. Sourced after x-session.sh (session_begin, poll,
# launch, finish, stop), never run.
#
#   start_weston [SCALE]   weston 10, headless, pixman; exports WAYLAND_DISPLAY and XDG_RUNTIME_DIR;
#                          the protocol log (titles, app ids) in $WESTON_LOG
#   start_sway             sway 1.7, headless, pixman, in a user namespace (it refuses root);
#                          also exports SWAYSOCK
#   screen_shot            the compositor's screen into $WORK/screen.png
#   blue_region            the blue (0,0,255) part of the screen: BW BH, true when it is one
#                          solid rectangle; otherwise PIXELS says what there is
#   sway_window TITLE      the sway tree's window of that title: WTITLE WAPP WPID, and WX WY
#                          WW WH, its client area inside sway's border, WFOCUSED (True or
#                          False); false if there is none
#   sway_count TITLE       how many windows of that title sway has
#   compositor_kill        ends the compositor at once (SIGKILL)
#
# Programs launched while a compositor runs see only WAYLAND_DISPLAY: DISPLAY is unset.

COMPOSITOR='' COMPOSITOR_PID='' COMPOSITORS=0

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
    wayland_runtime weston
    export WAYLAND_DISPLAY=blueform-wl-weston-$$-$COMPOSITORS
    WESTON_LOG=$WORK/weston-$COMPOSITORS.log
    weston --backend=headless-backend.so --use-pixman --idle-time=0 --debug --socket="$WAYLAND_DISPLAY" \
        --width=1024 --height=768 ${1:+--scale="$1"} --logger-scopes=log,proto \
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

compositor_kill() {
    kill -KILL "$COMPOSITOR_PID" 2>/dev/null
    reap "$COMPOSITOR_PID"
}

screen_shot() {
    rm -f "$WORK/screen.png"
    if [[ $COMPOSITOR == sway ]]; then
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
    BW=0 BH=0
    screen_shot || { PIXELS="no screenshot: $(excerpt "$WORK/shot.err")"; return 1; }
    count=$(/usr/bin/convert "$WORK/screen.png" -alpha off -fill black +opaque 'rgb(0,0,255)' \
        -format %c histogram:info:- | sed -n 's/^ *\([0-9]*\): ([ ]*0, *0, *255).*/\1/p')
    box=$(/usr/bin/convert "$WORK/screen.png" -alpha off -fill black +opaque 'rgb(0,0,255)' -trim -format '%w %h' info: 2>/dev/null)
    read -r BW BH <<<"$box"
    if [[ -z $count ]]; then
        PIXELS="no blue pixel on the screen"
        BW=0 BH=0
        return 1
    fi
    ((count == BW * BH)) && return 0
    PIXELS="the blue part spans ${BW}x$BH but only $count of its pixels are blue"
    return 1
}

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
