#!/usr/bin/env bash
# The main window and the error box as screen readers meet them: under a
# private Xvfb with openbox, a private session bus, at-spi2-core's bus
# launcher and registry, and either reader.py, a client written with pyatspi
# as Orca is, bus-client.py, a client of the bare D-Bus calls, or Orca itself
# (speech-dispatcher's dummy module, every utterance in Orca's debug log).
#
#   atspi-checks.sh --program EXE --noform EXE --paintfail EXE --latin1 EXE
#                   --resized EXE [--rows REGEX] [--artifacts DIR]
#
# Every row starts its own buses and program; --rows runs those whose names
# match. Exit status: 0 all rows passed, 1 some row failed, 77 a tool is
# missing (never under CI).

set -uo pipefail
HERE=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
# shellcheck source=SCRIPTDIR/../lib/x-session.sh
source "$HERE/../lib/x-session.sh"
# shellcheck source=SCRIPTDIR/../lib/x-window.sh
source "$HERE/../lib/x-window.sh"
# shellcheck source=SCRIPTDIR/../lib/wl-session.sh
source "$HERE/../lib/wl-session.sh"

# name           function          buses at the start
TABLE=(
    "frame          row_frame          a11y"
    "read-ok        row_read_ok        a11y"
    "bad-name       row_bad_name       a11y"
    "events-cancel  row_events_cancel  a11y"
    "paint-ok       row_paint_ok       a11y"
    "bus-killed     row_bus_killed     a11y"
    "text           row_text           a11y"
    "answers        row_answers        a11y"
    "late-frame     row_late_frame     session"
    "stopped        row_stopped        a11y"
    "burst          row_burst          a11y"
    "flood-stopped  row_flood_stopped  a11y"
    "orca-box       row_orca_box       a11y"
    "orca-frame     row_orca_frame     a11y"
    "orca-paint-ok  row_orca_paint_ok  a11y"
    "orca-under-box row_orca_under_box a11y"
    "orca-late      row_orca_late      session"
    "wayland-ok     row_wayland_ok     a11y"
    "wayland-cancel row_wayland_cancel a11y"
    "wayland-frame  row_wayland_frame  a11y"
    "wayland-keys   row_wayland_keys   a11y"
    "wayland-late   row_wayland_late   a11y"
    "wayland-focus  row_wayland_focus  a11y"
    "orca-wayland-box   row_orca_wayland_box   a11y"
    "orca-wayland-frame row_orca_wayland_frame a11y"
)

# What the box says when the program has no form description, as the label
# gives it: the program's own line breaks.
PAINTFAIL_TEXT=$'the first paint fails on purpose.\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.'
NOFORM_TEXT=$'Form resource TForm1 not found. For resourceless forms CreateNew constructor must be used. '\
$'See the global variable RequireDerivedFormResource.\n\n'\
$'Press OK to ignore and risk data corruption.\n'\
$'Press Cancel to kill the program.'

usage() {
    echo "usage: $0 --program EXE --noform EXE --paintfail EXE --latin1 EXE --resized EXE [--rows REGEX]" \
        "[--artifacts DIR]" >&2
    exit 2
}
PROGRAM='' NOFORM='' PAINTFAIL='' LATIN1='' RESIZED='' ROWS='.' ARTIFACTS=''
while [[ $# -gt 0 ]]; do
    case $1 in
    --program) PROGRAM=$(realpath "$2") ;;
    --noform) NOFORM=$(realpath "$2") ;;
    --paintfail) PAINTFAIL=$(realpath "$2") ;;
    --latin1) LATIN1=$(realpath "$2") ;;
    --resized) RESIZED=$(realpath "$2") ;;
    --rows) ROWS=$2 ;;
    --artifacts) ARTIFACTS=$2 ;;
    *) usage ;;
    esac
    shift 2 || usage
done
[[ -f $PROGRAM && -f $NOFORM && -f $PAINTFAIL && -f $LATIN1 && -f $RESIZED ]] || usage

LAUNCHER=/usr/libexec/at-spi-bus-launcher
REGISTRY=/usr/libexec/at-spi2-registryd
require_tools xdotool xwininfo xprop xrefresh wmctrl dbus-daemon dbus-send weston "$CONVERT" "$IMPORT"
[[ -x $LAUNCHER && -x $REGISTRY ]] || skip "at-spi2-core's bus launcher or registry is missing (apt-get install at-spi2-core)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "pyatspi is missing (apt-get install python3-pyatspi)"
/usr/bin/python3 -c 'import dbus' 2>/dev/null || skip "dbus-python is missing (apt-get install python3-dbus)"
selected() {
    local e
    for e in "${TABLE[@]}"; do [[ ${e%% *} == $1 && ${e%% *} =~ $ROWS ]] && return 0; done
    return 1
}
if selected 'orca-*'; then
    require_tools orca speech-dispatcher script unshare
    [[ -x /usr/lib/speech-dispatcher-modules/sd_dummy ]] || skip "speech-dispatcher's dummy module is missing"
fi
for row in orca-wayland-box orca-wayland-frame wayland-keys wayland-late wayland-focus; do
    selected "$row" && require_tools mutter pipewire wireplumber
done

# Generous: two busy cores run the buses, the program and the client.
WAIT=20 APPEAR=20
export WAIT

session_begin atspi
start_desktop
# The rows set up their own buses; none of the caller's may leak in.
unset AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS

# ---- The accessibility session -------------------------------------------
# session_bus: a session bus of the row's own (SESSION_BUS_PID), exported as
# DBUS_SESSION_BUS_ADDRESS, so the program and the clients find it. It starts
# at-spi2-core's launcher when asked for the accessibility bus, as a desktop's
# session bus does.
session_bus() {
    rm -f "$WORK/$ROW-session-bus" # a row may start a second one
    GSETTINGS_BACKEND=memory dbus-daemon --session --nofork --nopidfile --print-address=3 \
        3>"$WORK/$ROW-session-bus" >"$WORK/$ROW-session.log" 2>&1 &
    SESSION_BUS_PID=$!
    started "$SESSION_BUS_PID"
    poll "$WAIT" test -s "$WORK/$ROW-session-bus" || setup_failed "the session bus did not start: $(excerpt "$WORK/$ROW-session.log")"
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$WORK/$ROW-session-bus")
}

# a11y_launch: the launcher on the session bus with the accessibility bus it
# starts (A11Y_BUS_PID), and the registry on that bus.
a11y_launch() {
    "$LAUNCHER" --launch-immediately >"$WORK/$ROW-launcher.log" 2>&1 &
    LAUNCHER_PID=$!
    started "$LAUNCHER_PID"
    # Asked before the launcher holds its name, the bus would start another.
    poll "$WAIT" launcher_up || setup_failed "the launcher did not take its name: $(excerpt "$WORK/$ROW-launcher.log")"
    poll "$WAIT" a11y_address || setup_failed "the accessibility bus did not start: $(excerpt "$WORK/$ROW-launcher.log")"
    A11Y_BUS_PID=$(ps -o pid= --ppid "$LAUNCHER_PID" | head -n 1 | tr -d ' ')
    [[ -n $A11Y_BUS_PID ]] || setup_failed "the launcher has no bus process"
    started "$A11Y_BUS_PID"
    # Started here rather than by the bus, so that its PID is ours to stop.
    AT_SPI_BUS_ADDRESS=$A11Y_ADDRESS "$REGISTRY" >"$WORK/$ROW-registry.log" 2>&1 &
    started "$!"
    poll "$WAIT" registry_up || setup_failed "the registry did not start: $(excerpt "$WORK/$ROW-registry.log")"
}
launcher_up() {
    dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}
a11y_address() {
    A11Y_ADDRESS=$(dbus-send --session --print-reply=literal --reply-timeout=2000 --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ')
    [[ -n $A11Y_ADDRESS ]]
}
registry_up() {
    dbus-send --bus="$A11Y_ADDRESS" --print-reply --reply-timeout=2000 --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.atspi.Registry 2>/dev/null | grep -q 'boolean true'
}

# adopt_activated: the launcher, its bus and the registry that the session
# bus and the accessibility bus started on a program's request are this
# row's to end as well.
adopt_activated() {
    local pid
    pid=$(connection_pid --session org.a11y.Bus) && started "$pid" && LAUNCHER_PID=$pid
    if a11y_address; then
        pid=$(connection_pid --bus="$A11Y_ADDRESS" org.freedesktop.DBus) && started "$pid" && A11Y_BUS_PID=$pid
        poll "$WAIT" registry_up && pid=$(connection_pid --bus="$A11Y_ADDRESS" org.a11y.atspi.Registry) && started "$pid"
    fi
}
connection_pid() {
    dbus-send "$1" --print-reply=literal --reply-timeout=2000 --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.GetConnectionUnixProcessID "string:$2" 2>/dev/null | awk '{print $2}' | grep .
}

# pause PID: stops PID (kill -STOP) until the row ends.
PAUSED=()
pause() {
    kill -STOP "$1" && PAUSED+=("$1")
}

# a11y_end: stops what the row started, newest first.
a11y_end() {
    local i
    orca_end
    for i in "${PAUSED[@]}"; do kill -CONT "$i" 2>/dev/null; done
    PAUSED=()
    for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
        [[ ${STARTED[i]} == "$XSERVER_PID" ]] && break
        [[ ${STARTED[i]} == "$OPENBOX_PID" ]] && break
        stop "${STARTED[i]}"
    done
    unset DBUS_SESSION_BUS_ADDRESS
}

# ---- Rows -----------------------------------------------------------------
FAILED=() ROW_FAILED=0
fail() {
    echo "    $ROW: $*"
    ROW_FAILED=1
    return 1
}

# reader WHAT ARG...: runs the client; fails with what it says.
reader() {
    local out
    out=$(/usr/bin/python3 "$HERE/reader.py" "$@" 2>"$WORK/$ROW-reader.err") && return 0
    fail "reader $1: ${out:-$(excerpt "$WORK/$ROW-reader.err" 400)}"
}

# start_box EXE TITLE: starts EXE and waits for its box; sets PID and BOX.
start_box() {
    launch "$ROW" "$1"
    PID=$LAUNCHED BOX=''
    if poll "$APPEAR" find_window "$2" "$PID"; then
        BOX=$FOUND
        return 0
    fi
    fail "no box named \"$2\" came up; stderr: $(excerpt "$WORK/$ROW.err" 300)"
}

# expect_status STATUS: the program ends by itself with STATUS.
expect_status() {
    if ! finish "$PID" "$WAIT"; then
        fail "still running $WAIT s after the answer"
        return
    fi
    ((STATUS == $1)) || fail "exit status $STATUS, expected $1; stderr: $(excerpt "$WORK/$ROW.err" 300)"
}

# Without a failure the program is there with its window, where it is drawn.
row_frame() {
    launch "$ROW" "$PROGRAM"
    PID=$LAUNCHED
    poll "$APPEAR" find_window Form1 "$PID" || { fail "no window named \"Form1\" came up"; return; }
    local form=$FOUND
    geometry "$form"
    reader frame blueform Form1 "$GX,$GY,$GW,$GH"
    wmctrl -i -c "$form"
    expect_status 0
}

# The box read as a screen reader reads it, where it is drawn; click on OK is Return.
row_read_ok() {
    start_box "$NOFORM" blueform-noform || return
    geometry "$BOX"
    reader box blueform-noform "$NOFORM_TEXT" "$GX,$GY,$GW,$GH"
    reader click blueform-noform OK
    expect_status 217
}

# A program whose file name is not UTF-8 (a name in Latin-1, say) is named to
# the reader with U+FFFD in the byte's place: libdbus ends a program that
# hands it the raw bytes.
row_bad_name() {
    local copy=$WORK/blueform-noform-$'\xE9'
    cp "$NOFORM" "$copy"
    launch "$ROW" "$copy"
    PID=$LAUNCHED
    reader click "blueform-noform-"$'\xEF\xBF\xBD' OK
    expect_status 217
}

# A reader listening from before the box opens hears its window activate with
# the focus on OK; Tab moves the focus to Cancel and says so; click on Cancel
# is Escape, and the reader hears the box go.
row_events_cancel() {
    local ready=$WORK/$ROW-listening
    /usr/bin/python3 "$HERE/reader.py" events blueform-noform "$ready" >"$WORK/$ROW-events.out" 2>&1 &
    local listener=$!
    started "$listener"
    poll "$WAIT" test -e "$ready" || { fail "the reader did not start listening"; stop "$listener"; return; }
    if start_box "$NOFORM" blueform-noform; then
        timeout 10 xdotool windowactivate --sync "$BOX" 2>/dev/null
        xdotool key --clearmodifiers Tab
    fi
    finish "$listener" $((WAIT + 10)) || { stop "$listener"; STATUS=timeout; }
    [[ $STATUS == 0 ]] || fail "reader events: $(excerpt "$WORK/$ROW-events.out" 400)"
    [[ -n $BOX ]] || return
    expect_status 0
}

# A failure in a paint handler: the frame is there beside the box; OK through
# the reader returns to the loop, where the window paints blue again once
# exposed (as after Return) and closes as usual.
row_paint_ok() {
    start_box "$PAINTFAIL" blueform-paintfail || return
    poll "$WAIT" find_window Form1 "$PID" && geometry "$FOUND"
    reader frame blueform-paintfail Form1 "$GX,$GY,$GW,$GH"
    reader click blueform-paintfail OK
    reader gone blueform-paintfail
    alive "$PID" || { reap "$PID"; fail "OK ended the program (status $STATUS)"; return; }
    if poll "$WAIT" find_window Form1 "$PID"; then
        local form=$FOUND
        # The paint that failed left the client unpainted; the next exposure paints it.
        xrefresh
        poll "$WAIT" all_blue "$form" || fail "the window is not blue after OK: $PIXELS"
        wmctrl -i -c "$form"
        expect_status 0
    else
        fail "the main window is gone after OK"
    fi
}

# The accessibility bus dies under the box: the program goes on, and the box
# still answers the keyboard.
row_bus_killed() {
    start_box "$NOFORM" blueform-noform || return
    reader box blueform-noform "$NOFORM_TEXT" "$(geometry "$BOX" && echo "$GX,$GY,$GW,$GH")"
    stop "$A11Y_BUS_PID"
    sleep 1
    alive "$PID" || { reap "$PID"; fail "the program ended with the bus (status $STATUS)"; return; }
    timeout 10 xdotool windowactivate --sync "$BOX" 2>/dev/null
    xdotool key --clearmodifiers Escape
    expect_status 0
}

# A message that is not UTF-8 (a file name in Latin-1, say): the text's
# offsets, its count and its pieces all count the characters that go on the
# bus, U+FFFD for each stray byte; lines, words and sentences cut it as
# AT-SPI says, around the empty line before "Press OK" too.
row_text() {
    start_box "$LATIN1" blueform-latin1 || return
    reader text blueform-latin1
    reader click blueform-latin1 Cancel
    expect_status 0
}

# The calls AT-SPI and D-Bus define, good and bad, answered as those
# protocols say.
row_answers() {
    start_box "$PAINTFAIL" blueform-paintfail || return
    local out
    out=$(/usr/bin/python3 "$HERE/bus-client.py" answers blueform-paintfail 2>&1) || fail "answers: $out"
    reader click blueform-paintfail Cancel
    expect_status 0
}

# No accessibility bus runs as the window appears; one that starts later finds
# the window all the same.
row_late_frame() {
    launch "$ROW" "$PROGRAM"
    PID=$LAUNCHED
    poll "$APPEAR" find_window Form1 "$PID" || { fail "no window named \"Form1\" came up"; return; }
    local form=$FOUND
    sleep 1
    a11y_launch
    geometry "$form"
    reader frame blueform Form1 "$GX,$GY,$GW,$GH"
    wmctrl -i -c "$form"
    expect_status 0
}

# A bus that does not answer (stopped with kill -STOP: the accessibility bus,
# the session bus, the launcher) holds up nothing: the box is on screen within
# 2 s and Escape answers it at once; the main window closes as always.
row_stopped() {
    local what t
    for what in a11y session launcher session-window; do
        [[ $what == a11y ]] || { a11y_end; session_bus; a11y_launch; }
        case $what in
        a11y) pause "$A11Y_BUS_PID" ;;
        session*) pause "$SESSION_BUS_PID" ;;
        launcher) pause "$LAUNCHER_PID" ;;
        esac
        t=$(now_ms)
        if [[ $what == session-window ]]; then
            launch "$ROW" "$PROGRAM"
            PID=$LAUNCHED
            poll 2 find_window Form1 "$PID" || { fail "$what stopped: no window within 2 s"; continue; }
            sleep 0.5 # the program has looked for the bus
            t=$(now_ms)
            wmctrl -i -c "$FOUND"
        else
            launch "$ROW" "$NOFORM"
            PID=$LAUNCHED
            poll 2 find_window blueform-noform "$PID" || { fail "$what stopped: no box within 2 s"; continue; }
            timeout 10 xdotool windowactivate --sync "$FOUND" 2>/dev/null
            t=$(now_ms)
            xdotool key --clearmodifiers Escape
        fi
        if finish "$PID" 2; then
            ((STATUS == 0)) || fail "$what stopped: exit status $STATUS, expected 0"
        else
            fail "$what stopped: still running 2 s after $( [[ $what == session-window ]] && echo the close || echo Escape)"
        fi
    done
}

# Calls that come in bursts from several clients at once are all answered,
# none left waiting for a later one.
row_burst() {
    start_box "$NOFORM" blueform-noform || return
    reader box blueform-noform "$NOFORM_TEXT" "$(geometry "$BOX" && echo "$GX,$GY,$GW,$GH")"
    local i clients=()
    for i in 1 2 3 4; do
        /usr/bin/python3 "$HERE/bus-client.py" burst blueform-noform 1000 3 >"$WORK/$ROW-client$i.out" 2>&1 &
        clients+=("$!")
        started "$!"
    done
    for i in "${!clients[@]}"; do
        finish "${clients[i]}" 60 || { stop "${clients[i]}"; STATUS=timeout; }
        [[ $STATUS == 0 ]] || fail "client $((i + 1)): $(excerpt "$WORK/$ROW-client$((i + 1)).out" 300)"
    done
    reader click blueform-noform Cancel
    expect_status 0
}

# A client floods the program with calls and never reads the answers, and the
# bus stops while the program still answers them, its answers piling up
# unsent: the box over the window still answers Tab and Return at once (the
# first key waits its second for the reader), and the window, active again,
# closes at once.
row_flood_stopped() {
    start_box "$PAINTFAIL" blueform-paintfail || return
    reader box blueform-paintfail "$PAINTFAIL_TEXT" "$(geometry "$BOX" && echo "$GX,$GY,$GW,$GH")"
    poll "$APPEAR" find_window Form1 "$PID" || { fail "no window named \"Form1\" came up"; return; }
    local form=$FOUND
    /usr/bin/python3 "$HERE/bus-client.py" flood blueform-paintfail 5000 >"$WORK/$ROW-flood.out" 2>&1 &
    local flood=$!
    started "$flood"
    poll $((3 * WAIT)) grep -qs sent "$WORK/$ROW-flood.out" || { fail "the flood: $(excerpt "$WORK/$ROW-flood.out")"; return; }
    pause "$A11Y_BUS_PID"
    timeout 10 xdotool windowactivate --sync "$BOX" 2>/dev/null
    local t=$(now_ms)
    xdotool key --clearmodifiers Tab Tab Return
    poll 4 not_found blueform-paintfail "$PID"
    wmctrl -i -c "$form"
    local left=$(((4000 - ($(now_ms) - t)) / 1000))
    if finish "$PID" $((left > 0 ? left : 1)); then
        ((STATUS == 0)) || fail "exit status $STATUS, expected 0"
    else
        fail "still running 4 s after Tab, Tab, Return and the window's close"
    fi
}
not_found() { ! find_window "$@"; }

# The box on Wayland, last: a compositor takes DISPLAY away from what follows.
# Wayland tells no client where its windows are, so the box's place goes unchecked.
row_wayland_ok() {
    start_weston
    launch "$ROW" "$NOFORM"
    PID=$LAUNCHED
    reader box blueform-noform "$NOFORM_TEXT" -
    reader click blueform-noform OK
    expect_status 217
}

# click on Cancel in the Wayland box is Escape, whichever button is the default.
row_wayland_cancel() {
    start_weston
    launch "$ROW" "$NOFORM"
    PID=$LAUNCHED
    reader click blueform-noform Cancel
    expect_status 0
}

# The main window on Wayland: the frame of its caption, at the origin with
# its own size, not active, as it never has the keyboard: weston headless has
# no input, and no way to close it.
row_wayland_frame() {
    start_weston
    launch "$ROW" "$PROGRAM"
    PID=$LAUNCHED
    reader frame blueform Form1 0,0,300,200 inactive
    alive "$PID" || { reap "$PID"; fail "the program ended (status $STATUS)"; }
}

# key_listener [DELAY]: reader.py's keystroke listener (KEYS, its PID),
# listening; what it hears in $WORK/$ROW-keys.out.
key_listener() {
    local ready=$WORK/$ROW-keys-ready
    rm -f "$ready"
    /usr/bin/python3 "$HERE/reader.py" keys "$ready" "$@" >"$WORK/$ROW-keys.out" 2>&1 &
    KEYS=$!
    started "$KEYS"
    poll "$WAIT" test -e "$ready" || { fail "the keystroke listener did not start: $(excerpt "$WORK/$ROW-keys.out")"; return 1; }
}

# box_with_keyboard NAME: the program without a form launched as NAME on the
# compositor, its box read and given the keyboard (as its protocol log says:
# the box's state does not). Sets PID.
box_with_keyboard() {
    WAYLAND_DEBUG=1 launch "$1" "$NOFORM"
    PID=$LAUNCHED
    reader box blueform-noform "$NOFORM_TEXT" - || return
    poll "$WAIT" grep -qs 'wl_keyboard@[0-9]*\.enter(' "$WORK/$1.err" || { fail "the box never got the keyboard"; return 1; }
}

# A reader hears the same keys from the Wayland box as from the X11 box, for
# the same keys typed: keysyms, keycodes, modifiers, text.
row_wayland_keys() {
    # The table's X display, which an earlier row's compositor took away.
    export DISPLAY=$ORCA_X_DISPLAY
    unset WAYLAND_DISPLAY
    local keys=(Shift_L+Tab Control_L+c KP_Left Escape) typed=() chord k i
    # Each chord as the compositor's driver types it: the last key released first.
    for chord in "${keys[@]}"; do
        IFS=+ read -ra k <<<"$chord"
        for ((i = 0; i < ${#k[@]}; i++)); do typed+=(keydown "${k[i]}"); done
        for ((i = ${#k[@]} - 1; i >= 0; i--)); do typed+=(keyup "${k[i]}"); done
    done
    key_listener || return
    start_box "$NOFORM" blueform-noform || return
    timeout 10 xdotool windowactivate --sync "$BOX" 2>/dev/null
    xdotool "${typed[@]}"
    expect_status 0
    stop "$KEYS"
    mv "$WORK/$ROW-keys.out" "$WORK/$ROW-keys-x11.out"
    start_mutter
    key_listener || return
    box_with_keyboard "$ROW" || return
    remote key "${keys[@]}" || { fail "the keys: $REPLY"; return; }
    expect_status 0
    stop "$KEYS"
    diff "$WORK/$ROW-keys-x11.out" "$WORK/$ROW-keys.out" >"$WORK/$ROW-keys.diff" ||
        fail "the keys differ from X11's (<) on Wayland (>): $(tr '\n' ' ' <"$WORK/$ROW-keys.diff")"
}

# A reader that answers a key late, one that never answers, and a bus that
# stops under the Wayland box hold up no key for more than its second: Tab
# and Return typed together answer Cancel within 3 s, in their order.
row_wayland_late() {
    local how t
    start_mutter
    for how in late never stopped; do
        case $how in
        late) key_listener 3 || return ;;
        never) key_listener never || return ;;
        esac
        box_with_keyboard "$ROW-$how" || return
        [[ $how == stopped ]] && pause "$A11Y_BUS_PID"
        t=$(now_ms)
        remote key Tab Return || { fail "$how: the keys: $REPLY"; return; }
        if finish "$PID" $((3 - ($(now_ms) - t) / 1000)); then
            ((STATUS == 0)) || fail "$how: exit status $STATUS, expected 0 (Cancel)"
        else
            fail "$how: still running 3 s after Tab and Return"
        fi
        grep -qs "did not answer a key" "$WORK/$ROW-$how.err" ||
            fail "$how: the reader was not waited for: $(excerpt "$WORK/$ROW-$how.err")"
        [[ $how == stopped ]] || stop "$KEYS"
    done
}

# The Wayland window is active while it has the keyboard, also when the
# keyboard comes and goes while a box is over it (a failed paint after
# fullscreen): another program's window that takes the keyboard then leaves
# the window inactive once the box is answered; a click on the window while
# the box is still up makes it active once the box is answered.
row_wayland_focus() {
    local app=${RESIZED##*/} click other
    start_mutter
    for click in no yes; do
        launch "$ROW-$click" "$RESIZED"
        PID=$LAUNCHED
        reader frame "$app" Form1 - active || return
        remote key Super_L+f || { fail "fullscreen: $REPLY"; return; }
        reader box "$app" "$PAINTFAIL_TEXT" - || return
        launch "$ROW-other" "$PROGRAM"
        other=$LAUNCHED
        reader frame blueform Form1 - active || return
        if [[ $click == yes ]]; then
            # The fullscreen window is in the corner; the boxes and the other window are not.
            remote move 1015 760 && remote click || { fail "the click: $REPLY"; return; }
            reader frame blueform Form1 - inactive || return
        fi
        reader click "$app" OK
        reader frame "$app" Form1 - "$([[ $click == yes ]] && echo active || echo inactive)"
        stop "$PID"
        stop "$other"
    done
}

# shellcheck source=SCRIPTDIR/orca.sh
source "$HERE/orca.sh"

OPENBOX_PID=${STARTED[-1]}
for entry in "${TABLE[@]}"; do
    read -r ROW func buses <<<"$entry"
    [[ $ROW =~ $ROWS ]] || continue
    ROW_FAILED=0
    start=$(now_ms)
    session_bus
    [[ $buses == a11y ]] && a11y_launch
    "$func"
    alive "${PID:-}" && stop "$PID"
    a11y_end
    if ((ROW_FAILED)); then
        FAILED+=("$ROW")
        if [[ -n $ARTIFACTS ]]; then
            mkdir -p "$ARTIFACTS" && cp "$WORK/$ROW"*.* "$ARTIFACTS/" 2>/dev/null
        fi
        printf 'FAIL %-16s (%d ms)\n' "$ROW" $(($(now_ms) - start))
    else
        printf 'ok   %-16s (%d ms)\n' "$ROW" $(($(now_ms) - start))
    fi
    PID=''
done

((${#FAILED[@]} == 0)) || { echo "failed: ${FAILED[*]}"; exit 1; }
