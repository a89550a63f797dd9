#!/usr/bin/env bash
# The error box as a screen reader meets it: under a private Xvfb with
# openbox, a private session bus, at-spi2-core's bus launcher and registry,
# and reader.py, a client written with pyatspi as Orca is.
#
#   atspi-checks.sh --program EXE --noform EXE --paintfail EXE [--artifacts DIR]
#
# Every row starts its own buses and program. Exit status: 0 all rows passed,
# 1 some row failed, 77 a tool is missing (never under CI).

set -uo pipefail
HERE=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
# shellcheck source=SCRIPTDIR/../lib/x-session.sh
source "$HERE/../lib/x-session.sh"
# shellcheck source=SCRIPTDIR/../lib/x-window.sh
source "$HERE/../lib/x-window.sh"
# shellcheck source=SCRIPTDIR/../lib/wl-session.sh
source "$HERE/../lib/wl-session.sh"

TABLE=(
    "frame          row_frame"
    "read-ok        row_read_ok"
    "bad-name       row_bad_name"
    "events-cancel  row_events_cancel"
    "paint-ok       row_paint_ok"
    "bus-killed     row_bus_killed"
    "wayland-ok     row_wayland_ok"
    "wayland-cancel row_wayland_cancel"
    "wayland-frame  row_wayland_frame"
)

# What the box says when the program has no form description, as the label
# gives it: the program's own line breaks.
NOFORM_TEXT=$'Form resource TForm1 not found. For resourceless forms CreateNew constructor must be used. '\
$'See the global variable RequireDerivedFormResource.\n\n'\
$'Press OK to ignore and risk data corruption.\n'\
$'Press Cancel to kill the program.'

usage() {
    echo "usage: $0 --program EXE --noform EXE --paintfail EXE [--artifacts DIR]" >&2
    exit 2
}
PROGRAM='' NOFORM='' PAINTFAIL='' ARTIFACTS=''
while [[ $# -gt 0 ]]; do
    case $1 in
    --program) PROGRAM=$(realpath "$2") ;;
    --noform) NOFORM=$(realpath "$2") ;;
    --paintfail) PAINTFAIL=$(realpath "$2") ;;
    --artifacts) ARTIFACTS=$2 ;;
    *) usage ;;
    esac
    shift 2 || usage
done
[[ -f $PROGRAM && -f $NOFORM && -f $PAINTFAIL ]] || usage

LAUNCHER=/usr/libexec/at-spi-bus-launcher
REGISTRY=/usr/libexec/at-spi2-registryd
require_tools xdotool xwininfo xprop xrefresh wmctrl dbus-daemon dbus-send weston "$CONVERT" "$IMPORT"
[[ -x $LAUNCHER && -x $REGISTRY ]] || skip "at-spi2-core's bus launcher or registry is missing (apt-get install at-spi2-core)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "pyatspi is missing (apt-get install python3-pyatspi)"

# Generous: two busy cores run the buses, the program and the client.
WAIT=20 APPEAR=20
export WAIT

session_begin atspi
start_desktop
# The rows set up their own buses; none of the caller's may leak in.
unset AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS

# ---- The accessibility session -------------------------------------------
# a11y_begin: a session bus, the launcher on it with the accessibility bus it
# starts (A11Y_BUS_PID), and the registry on that bus. Exports
# DBUS_SESSION_BUS_ADDRESS, so the program and the client find it all.
a11y_begin() {
    local address
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$WORK/$ROW-session-bus" \
        >"$WORK/$ROW-session.log" 2>&1 &
    started "$!"
    poll "$WAIT" test -s "$WORK/$ROW-session-bus" || setup_failed "the session bus did not start: $(excerpt "$WORK/$ROW-session.log")"
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$WORK/$ROW-session-bus")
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
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}
a11y_address() {
    A11Y_ADDRESS=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ')
    [[ -n $A11Y_ADDRESS ]]
}
registry_up() {
    dbus-send --bus="$A11Y_ADDRESS" --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.atspi.Registry 2>/dev/null | grep -q 'boolean true'
}

# a11y_end: stops what a11y_begin started, newest first.
a11y_end() {
    local i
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
# is Escape.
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
    reader click blueform-noform Cancel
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
# its own size. weston headless has no input and no way to close it.
row_wayland_frame() {
    start_weston
    launch "$ROW" "$PROGRAM"
    PID=$LAUNCHED
    reader frame blueform Form1 0,0,300,200
    alive "$PID" || { reap "$PID"; fail "the program ended (status $STATUS)"; }
}

OPENBOX_PID=${STARTED[-1]}
for entry in "${TABLE[@]}"; do
    read -r ROW func <<<"$entry"
    ROW_FAILED=0
    start=$(now_ms)
    a11y_begin
    "$func"
    alive "${PID:-}" && stop "$PID"
    a11y_end
    if ((ROW_FAILED)); then
        FAILED+=("$ROW")
        if [[ -n $ARTIFACTS ]]; then
            mkdir -p "$ARTIFACTS" && cp "$WORK/$ROW"*.* "$ARTIFACTS/" 2>/dev/null
        fi
        printf 'FAIL %-14s (%d ms)\n' "$ROW" $(($(now_ms) - start))
    else
        printf 'ok   %-14s (%d ms)\n' "$ROW" $(($(now_ms) - start))
    fi
    PID=''
done

((${#FAILED[@]} == 0)) || { echo "failed: ${FAILED[*]}"; exit 1; }
