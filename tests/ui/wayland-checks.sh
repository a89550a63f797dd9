#!/usr/bin/env bash
# UI checks of the Wayland back end, run for real on headless compositors
# without a GPU: weston 10 (pixman; weston-screenshooter, and its protocol log
# for what the program asked for) and sway 1.7 (pixman, in a user namespace;
# grim, and swaymsg for the tree, resizes and closes). The rows carry the
# names of the X11 table's rows where they check the same thing.
#
#   wayland-checks.sh TABLE --program EXE [--noform EXE] [--paintfail EXE]
#     TABLE: weston (window rows on weston), sway (window rows on sway),
#            backend (which back end BLUEFORM_BACKEND, DISPLAY and WAYLAND_DISPLAY choose),
#            errors (the error box, on sway)
#
# Exit status: 0 all rows passed, 1 some row failed, 77 a tool is missing
# (never under CI, which installs them all).

set -uo pipefail
LIB=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../lib
# shellcheck source=SCRIPTDIR/../lib/x-session.sh
source "$LIB/x-session.sh"
# shellcheck source=SCRIPTDIR/../lib/wl-session.sh
source "$LIB/wl-session.sh"

TABLE_NAME=${1:-}
shift
PROGRAM='' NOFORM='' PAINTFAIL=''
while (($#)); do
    case $1 in
    --program) PROGRAM=$(realpath "$2"); shift ;;
    --noform) NOFORM=$(realpath "$2"); shift ;;
    --paintfail) PAINTFAIL=$(realpath "$2"); shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
[[ -x $PROGRAM ]] || { echo "usage: $0 weston|sway|backend|errors --program EXE ..." >&2; exit 2; }

# Polls with generous deadlines: the machine may be busy.
WAIT=20
session_begin wayland
# These rows run with no accessibility bus; tests/atspi runs the box with one.
unset AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS

FAILED=()
ROW_FAILED=0
fail() {
    echo "    $ROW: $*"
    ROW_FAILED=1
    return 1
}
row() {
    local start
    ROW=$1 ROW_FAILED=0
    start=$(now_ms)
    "row_$1"
    if ((ROW_FAILED)); then
        FAILED+=("$1")
        printf 'FAIL %-16s (%d ms)\n' "$1" $(($(now_ms) - start))
    else
        printf 'ok   %-16s (%d ms)\n' "$1" $(($(now_ms) - start))
    fi
}

# expect_blue W H WHAT: polls until the screen's blue part is one W x H rectangle.
expect_blue() {
    poll "$WAIT" blue_is "$1" "$2" && return 0
    [[ -f $WORK/screen.png && -n ${ARTIFACTS:-} ]] && cp "$WORK/screen.png" "$ARTIFACTS/$ROW.png"
    fail "$3: expected a solid blue ${1}x$2 client, ${PIXELS:-the blue part is ${BW}x$BH}"
}
blue_is() { PIXELS=''; blue_region && [[ $BW == "$1" && $BH == "$2" ]]; }

# one_line FILE PATTERN WHAT: the program said exactly one line, matching
# PATTERN, besides the note that the compositor draws no frames.
one_line() {
    local lines
    lines=$(grep -v 'does not draw window frames' "$1" | grep -c .)
    ((lines == 1)) && grep -Eq "$2" "$1" && return 0
    fail "$3: expected one line matching /$2/ on stderr, got $lines: $(excerpt "$1" 400)"
}

ticks() {
    local stat
    { stat=$(</proc/"$1"/stat); } 2>/dev/null || return 1
    stat=${stat##*) }
    read -r -a f <<<"$stat"
    echo $((f[11] + f[12]))
}

# ---- weston ----------------------------------------------------------------
PROG_PID=''

row_title() {
    # What the program asked of the compositor, from the compositor's own log.
    poll "$WAIT" grep -q 'xdg_toplevel@[0-9]*\.set_title("Form1")' "$WESTON_LOG" ||
        fail "no xdg_toplevel.set_title(\"Form1\") in weston's protocol log"
    poll "$WAIT" grep -q 'xdg_toplevel@[0-9]*\.set_app_id("blueform")' "$WESTON_LOG" ||
        fail "no xdg_toplevel.set_app_id(\"blueform\") in weston's protocol log"
}

row_pixels() { expect_blue 300 200 "first paint"; }

# weston draws no frames: libdecor does, in subsurfaces beside the program's own.
row_frame() {
    local client
    client=$(sed -n 's/.*\(client 0x[0-9a-f]*\) rq xdg_toplevel@[0-9]*\.set_title("Form1").*/\1/p' "$WESTON_LOG" | head -n1)
    [[ -n $client ]] || { fail "no client set the title \"Form1\""; return; }
    poll "$WAIT" grep -q "$client rq wl_subcompositor@[0-9]*\.get_subsurface" "$WESTON_LOG" ||
        fail "the program made no subsurface: libdecor drew no frame"
    grep -q 'does not draw window frames' "$WORK/blueform.err" && fail "the program says it has no frame: $(excerpt "$WORK/blueform.err")"
}

# The compositor goes away under the program: it must end at once, with
# status 1 and one line saying so.
row_killed() {
    alive "$PROG_PID" || { fail "the program is no longer running"; return; }
    compositor_kill
    if ! finish "$PROG_PID" 10; then
        fail "still running 10 s after the compositor was killed"
        return
    fi
    ((STATUS == 1)) || fail "exit status $STATUS, expected 1"
    one_line "$WORK/blueform.err" 'lost the connection to the Wayland compositor' "after the kill"
}

run_weston() {
    start_weston
    launch blueform "$PROGRAM"
    PROG_PID=$LAUNCHED
    row title
    row pixels
    row frame
    row killed
    # On an output of scale 2 the buffer has twice the pixels each way.
    start_weston 2
    launch blueform "$PROGRAM"
    PROG_PID=$LAUNCHED
    row scale
}
row_scale() { expect_blue 600 400 "on an output of scale 2"; }

# ---- sway ------------------------------------------------------------------
row_sway_title() {
    poll "$WAIT" sway_window Form1 || { fail "no window titled \"Form1\" in sway's tree"; return; }
    [[ $WAPP == blueform ]] || fail "app id: expected \"blueform\", got \"$WAPP\""
    [[ $WPID == "$PROG_PID" ]] || fail "the window belongs to process $WPID, the program is $PROG_PID"
}

row_geometry() {
    poll "$WAIT" sway_size 300 200 || fail "client size: expected 300x200, got ${WW}x$WH"
}
sway_size() { sway_window Form1 && [[ $WW == "$1" && $WH == "$2" ]]; }

row_sway_pixels() { expect_blue 300 200 "first paint"; }

# Each dimension also grows alone. sway sizes the container, which adds its
# 2-pixel border on every side.
row_resize() {
    local size
    for size in "420 200" "420 260" "160 110" "300 200"; do
        set -- $size
        swaymsg "[pid=$PROG_PID] resize set $(($1 + 4)) $(($2 + 4))" >/dev/null
        poll "$WAIT" sway_size "$1" "$2" || { fail "resize to ${1}x$2: the client is ${WW}x$WH"; continue; }
        expect_blue "$1" "$2" "after resizing to ${1}x$2"
    done
}

row_idle() {
    local before after
    blue_region
    before=$(ticks "$PROG_PID") || { fail "cannot read /proc/$PROG_PID/stat"; return; }
    sleep 2
    after=$(ticks "$PROG_PID") || { fail "process $PROG_PID ended while idle"; return; }
    ((after - before <= 1)) || fail "used $((after - before)) clock ticks of CPU while idle for 2 s"
}

row_close() {
    swaymsg "[pid=$PROG_PID] kill" >/dev/null
    finish "$PROG_PID" "$WAIT" || { fail "still running after xdg_toplevel.close"; return; }
    ((STATUS == 0)) || fail "exit status $STATUS, expected 0; stderr: $(excerpt "$WORK/blueform.err" 500)"
}

run_sway() {
    start_sway
    launch blueform "$PROGRAM"
    PROG_PID=$LAUNCHED
    row sway_title
    row geometry
    row sway_pixels
    row resize
    row idle
    row close
}

# ---- Which back end --------------------------------------------------------
# env_run NAME VAR=VALUE...: the program with that environment; its status in STATUS.
env_run() {
    local name=$1
    shift
    (cd "$WORK" && exec env "$@" "$PROGRAM") >"$WORK/$name.out" 2>"$WORK/$name.err" &
    LAUNCHED=$!
    started "$LAUNCHED"
}
# ends_with NAME STATUS PATTERN: the run NAME ended by itself with STATUS and one line.
ends_with() {
    if ! finish "$LAUNCHED" "$WAIT"; then
        fail "still running after $WAIT s"
        stop "$LAUNCHED"
        return
    fi
    ((STATUS == $2)) || fail "exit status $STATUS, expected $2"
    one_line "$WORK/$1.err" "$3" "$1"
}

row_display_wins() {
    env_run both DISPLAY="$XSERVER_DISPLAY" WAYLAND_DISPLAY="$WAYLAND_DISPLAY"
    local pid=$LAUNCHED
    poll "$WAIT" x_window "$pid" || fail "with DISPLAY and WAYLAND_DISPLAY set no window came up on X"
    blue_region
    ((BW == 0)) || fail "with DISPLAY set a window came up on the compositor too"
    stop "$pid"
}
x_window() { DISPLAY=$XSERVER_DISPLAY xdotool search --name '^Form1$' >/dev/null 2>&1 || { ended "$1" && return 1; }; }

row_forced_wayland() {
    env_run forced DISPLAY="$XSERVER_DISPLAY" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" BLUEFORM_BACKEND=wayland
    local pid=$LAUNCHED
    expect_blue 300 200 "BLUEFORM_BACKEND=wayland beside DISPLAY"
    DISPLAY=$XSERVER_DISPLAY xdotool search --name '^Form1$' >/dev/null 2>&1 && fail "a window came up on X too"
    stop "$pid"
}

row_forced_x11() {
    env_run forced-x11 -u DISPLAY WAYLAND_DISPLAY="$WAYLAND_DISPLAY" BLUEFORM_BACKEND=x11
    ends_with forced-x11 1 'X display'
}

row_no_compositor() {
    env_run no-compositor -u DISPLAY WAYLAND_DISPLAY=blueform-wl-nobody-$$ BLUEFORM_BACKEND=wayland
    ends_with no-compositor 1 "cannot connect to the Wayland compositor \"blueform-wl-nobody-$$\""
}

row_unknown_backend() {
    env_run unknown DISPLAY="$XSERVER_DISPLAY" BLUEFORM_BACKEND=gdi
    ends_with unknown 1 'BLUEFORM_BACKEND=gdi'
}

run_backend() {
    require_tools xdotool
    start_xserver || setup_failed "could not start Xvfb on a free display in ${BLUEFORM_X_DISPLAYS:-400-999}"
    start_weston
    row display_wins
    row forced_wayland
    row forced_x11
    row no_compositor
    row unknown_backend
}

# ---- The error box, on sway -------------------------------------------------
NOFORM_TEXT="Form resource TForm1 not found. For resourceless forms CreateNew constructor must be used. \
See the global variable RequireDerivedFormResource. Press OK to ignore and risk data corruption. \
Press Cancel to kill the program."

# box NAME EXE: starts EXE and waits for its box; sets BOX_PID, or fails.
box() {
    launch "$1" "$2"
    BOX_PID=$LAUNCHED
    poll "$WAIT" box_or_end "$(basename "$2")" "$BOX_PID" && alive "$BOX_PID" && return 0
    fail "no box titled \"$(basename "$2")\" appeared; stderr: $(excerpt "$WORK/$1.err" 300)"
    stop "$BOX_PID"
    return 1
}
# Keys reach the box only once sway has given it the focus.
box_or_end() { sway_window "$1" && [[ $WFOCUSED == True ]] || ended "$2"; }

# answer_box KEYS... STATUS: types the keys into the box, then expects STATUS.
answer_box() {
    local status=${*: -1} keys=("${@:1:$#-1}") key
    for key in "${keys[@]}"; do wtype -k "$key"; done
    if ! finish "$BOX_PID" "$WAIT"; then
        fail "still running after ${keys[*]}"
        stop "$BOX_PID"
        return
    fi
    ((STATUS == status)) || fail "after ${keys[*]}: exit status $STATUS, expected $status"
}

row_box_text() {
    box box-text "$NOFORM" || return
    [[ $WAPP == blueform ]] || fail "the box's app id is \"$WAPP\", expected \"blueform\""
    sway_count Form1 | grep -qx 0 || fail "the form came up beside the box"
    local text
    poll "$WAIT" screen_shot || fail "no screenshot"
    /usr/bin/convert "$WORK/screen.png" -crop "${WW}x$WH+$WX+$WY" +repage -scale 200% "$WORK/box.png"
    text=$(tesseract "$WORK/box.png" - 2>/dev/null | tr -s ' \n' '  ')
    [[ $text == *"$NOFORM_TEXT"* ]] || fail "the box reads (OCR) \"$text\", expected the text \"$NOFORM_TEXT\""
    answer_box Return 217
}

# Ctrl+C copies the box as a Windows message box does: title, text and
# buttons between rules.
row_box_copy() {
    box box-copy "$NOFORM" || return
    local rule=--------------------------- expected got
    expected=$(printf '%s\n' "$rule" blueform-noform "$rule" \
        "Form resource TForm1 not found. For resourceless forms CreateNew constructor must be used. See the global variable RequireDerivedFormResource." \
        "" "Press OK to ignore and risk data corruption." "Press Cancel to kill the program." "$rule" "OK   Cancel   " "$rule")
    wtype -M ctrl -k c -m ctrl
    poll "$WAIT" clipboard_is "$expected" || fail "the clipboard holds $(printf %q "$got"), expected $(printf %q "$expected")"
    answer_box Escape 0
}
clipboard_is() { got=$(timeout 5 wl-paste --no-newline 2>/dev/null) && [[ $got == "$1" ]]; }

row_box_escape() { box box-escape "$NOFORM" && answer_box Escape 0; }
row_box_tab() { box box-tab "$NOFORM" && answer_box Tab Return 0; }
row_box_space() { box box-space "$NOFORM" && answer_box Right Left space 217; }

row_box_close() {
    box box-close "$NOFORM" || return
    swaymsg "[pid=$BOX_PID] kill" >/dev/null
    answer_box 0
}

# A paint that fails once: one box, and after OK the form is painted blue.
row_paintfail() {
    box paintfail "$PAINTFAIL" || return
    [[ $(sway_count blueform-paintfail) == 1 ]] || fail "$(sway_count blueform-paintfail) boxes are up, expected one"
    wtype -k Return
    poll "$WAIT" sway_window Form1 || { fail "after OK no window titled \"Form1\" came up"; stop "$BOX_PID"; return; }
    expect_blue 300 200 "after OK"
    alive "$BOX_PID" || fail "the program ended after OK (status $STATUS)"
    swaymsg "[pid=$BOX_PID] kill" >/dev/null
    finish "$BOX_PID" "$WAIT" && ((STATUS == 0)) || fail "closing the form afterwards: status ${STATUS:-none}"
}

run_errors() {
    [[ -x $NOFORM && -x $PAINTFAIL ]] || { echo "errors needs --noform and --paintfail" >&2; exit 2; }
    start_sway
    row box_text
    row box_copy
    row box_escape
    row box_tab
    row box_space
    row box_close
    row paintfail
}

case $TABLE_NAME in
weston) require_wayland_tools weston weston-screenshooter; run_weston ;;
sway) require_wayland_tools sway swaymsg grim unshare; run_sway ;;
backend) require_wayland_tools weston weston-screenshooter; run_backend ;;
errors) require_wayland_tools sway swaymsg grim wtype unshare tesseract wl-paste; run_errors ;;
*) echo "unknown table $TABLE_NAME" >&2; exit 2 ;;
esac

if ((${#FAILED[@]})); then
    echo "${#FAILED[@]} row(s) failed: ${FAILED[*]}"
    exit 1
fi
