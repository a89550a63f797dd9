#!/usr/bin/env bash
# UI checks for blueform, run for real: a private Xvfb with openbox on it, the
# program started natively or under wine64, and the window looked at through
# xwininfo, xprop, xdotool, wmctrl and screenshots.
#
#   ui-checks.sh window --program EXE [--wine WINE64] [--artifacts DIR] [--screenshot PNG]
#   ui-checks.sh errors --program EXE --noform EXE [--artifacts DIR]
#
# Every row of the chosen table runs, and every failing row is reported.
# Exit status: 0 all rows passed, 1 some row failed, 77 a tool is missing.

set -uo pipefail

# ---- The table ----------------------------------------------------------
# name            table   check
# "window" rows run in this order against one instance of the program, on
# Linux and under Wine alike; "errors" rows are Linux-only and each starts
# its own instance.
TABLE=(
    "title          window  row_title"
    "geometry       window  row_geometry"
    "pixels         window  row_pixels"
    "resize         window  row_resize"
    "maximise       window  row_maximise"
    "minimise       window  row_minimise"
    "cover          window  row_cover"
    "idle           window  row_idle"
    "close          window  row_close"
    "noform-return  errors  row_noform_return"
    "noform-escape  errors  row_noform_escape"
    "noform-close   errors  row_noform_close"
    "no-display     errors  row_no_display"
    "server-gone    errors  row_server_gone"
)

# ---- Arguments ----------------------------------------------------------
usage() {
    echo "usage: $0 window|errors --program EXE [--noform EXE] [--wine WINE64] [--artifacts DIR] [--screenshot PNG]" >&2
    exit 2
}
[[ $# -ge 1 ]] || usage
TABLE_NAME=$1
shift
PROGRAM='' NOFORM='' WINE='' ARTIFACTS='' SCREENSHOT=''
while [[ $# -gt 0 ]]; do
    case $1 in
    --program) PROGRAM=$2 ;;
    --noform) NOFORM=$2 ;;
    --wine) WINE=$2 ;;
    --artifacts) ARTIFACTS=$2 ;;
    --screenshot) SCREENSHOT=$2 ;;
    *) usage ;;
    esac
    shift 2 || usage
done
[[ $TABLE_NAME == window || $TABLE_NAME == errors ]] || usage
[[ -n $PROGRAM ]] || usage
[[ $TABLE_NAME == window || -n $NOFORM ]] || usage
[[ -z $WINE || $TABLE_NAME == window ]] || usage

skip() {
    echo "SKIP: $*" >&2
    exit 77
}

# ImageMagick by full path: an unrelated convert may come first on PATH.
CONVERT=/usr/bin/convert
IMPORT=/usr/bin/import
missing=()
for tool in Xvfb openbox xdotool xwininfo xprop xdpyinfo wmctrl xmessage flock "$CONVERT" "$IMPORT"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ ${#missing[@]} -eq 0 ]] || skip "missing ${missing[*]} (apt-get install xvfb openbox xdotool x11-utils wmctrl imagemagick)"
if [[ -n $WINE ]]; then
    [[ -x $WINE ]] || skip "wine64 not found at \"$WINE\" (apt-get install wine64)"
    WINESERVER=$(dirname "$WINE")/wineserver
    [[ -x $WINESERVER ]] || WINESERVER=$(command -v wineserver) || skip "wineserver not found next to $WINE"
fi
for exe in "$PROGRAM" ${NOFORM:+"$NOFORM"}; do
    [[ -f $exe ]] || { echo "FAIL setup: no program at $exe" >&2; exit 1; }
done
# The programs run from the temp folder.
PROGRAM=$(realpath "$PROGRAM")
[[ -n $NOFORM ]] && NOFORM=$(realpath "$NOFORM")

# Waits are polls with a deadline; Wine is given more room than a native run.
SLOW=1
[[ -n $WINE ]] && SLOW=4
WAIT=$((10 * SLOW))

# ---- Fixture: temp folder, processes, clean-up ---------------------------
WORK=$(mktemp -d "${TMPDIR:-/tmp}/blueform-ui.XXXXXX") || exit 2
STARTED=()   # PIDs this script started; the trap ends exactly these
XVFB_PID='' OPENBOX_PID='' PROG_PID=''

# stop PID: asks PID to end, then insists. NOTE: Xvfb has been seen to sit out
# a SIGTERM that arrives while a client disconnects.
stop() {
    if alive "$1"; then
        kill "$1" 2>/dev/null
        poll 5 ended "$1" || kill -KILL "$1" 2>/dev/null
    fi
    reap "$1"
}

# reap PID: collects the status of a child that has ended into STATUS. Its PID
# leaves STARTED, since the system may now give that number to another process.
reap() {
    wait "$1" 2>/dev/null
    STATUS=$?
    local kept=() pid
    for pid in "${STARTED[@]}"; do [[ $pid == "$1" ]] || kept+=("$pid"); done
    STARTED=("${kept[@]}")
}

cleanup() {
    for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
        stop "${STARTED[i]}"
    done
    if [[ -n $WINE && -n ${WINEPREFIX:-} ]]; then
        "$WINESERVER" -k 2>/dev/null
        "$WINESERVER" -w 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

started() { STARTED+=("$1"); }

now_ms() {
    local t=${EPOCHREALTIME//[!0-9]/}
    echo $((t / 1000))
}

# poll SECONDS COMMAND...: runs COMMAND until it succeeds or the time is up.
poll() {
    local end=$(($(now_ms) + $1 * 1000))
    shift
    while :; do
        "$@" && return 0
        (($(now_ms) >= end)) && return 1
        sleep 0.05
    done
}

alive() { [[ -n $1 ]] && ! ended "$1"; }

# ended PID: true once PID has finished (a zombie counts; wait collects it).
ended() {
    local stat
    { stat=$(</proc/"$1"/stat); } 2>/dev/null || return 0
    stat=${stat##*) }
    [[ $stat == Z* || $stat == X* ]]
}

# finish PID SECONDS: waits for PID to end; sets STATUS, or returns 1 if it is still running.
finish() {
    poll "$2" ended "$1" || return 1
    reap "$1"
}

display_in_use() { [[ -e /tmp/.X11-unix/X$1 || -e /tmp/.X$1-lock ]]; }

# start_xserver: a fresh 24-bit Xvfb on a display nobody uses; sets XSERVER_PID and XSERVER_DISPLAY.
# The flock keeps parallel runs of this script from racing for one number;
# Xvfb's own lock file settles any race with other programs.
start_xserver() {
    local n pid
    exec {lockfd}>"${TMPDIR:-/tmp}/blueform-ui-displays.lock"
    flock "$lockfd"
    for ((n = ${BLUEFORM_UI_DISPLAY_BASE:-400}; n < 1000; n++)); do
        display_in_use "$n" && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$WORK/xvfb-$n.log" 2>&1 {lockfd}>&- &
        pid=$!
        started "$pid"
        if poll 10 xserver_ready "$n" "$pid" && alive "$pid"; then
            exec {lockfd}>&-
            XSERVER_PID=$pid XSERVER_DISPLAY=:$n
            return 0
        fi
        stop "$pid"
    done
    exec {lockfd}>&-
    return 1
}
xserver_ready() { ! alive "$2" || xdpyinfo -display ":$1" >/dev/null 2>&1; }

start_fixture() {
    start_xserver || { echo "FAIL setup: could not start Xvfb" >&2; exit 1; }
    XVFB_PID=$XSERVER_PID
    export DISPLAY=$XSERVER_DISPLAY
    # NOTE: openbox names itself on the root window before it is ready, and a
    # window mapped in that gap is left unmanaged and unmapped; it runs the
    # --startup command only once it handles requests.
    openbox --sm-disable --startup "touch '$WORK/openbox-ready'" >"$WORK/openbox.log" 2>&1 &
    OPENBOX_PID=$!
    started "$OPENBOX_PID"
    poll 20 openbox_ready || {
        echo "FAIL setup: openbox did not take over $DISPLAY" >&2
        cat "$WORK/openbox.log" >&2
        exit 1
    }
}

openbox_ready() { [[ -e $WORK/openbox-ready ]] && wmctrl -m >/dev/null 2>&1; }

setup_wine() {
    export WINEPREFIX=$WORK/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
    # A fresh prefix takes a while to build; do it before the program starts
    # so the checks see only the program's windows.
    "$WINE" wineboot -i >"$WORK/wineboot.log" 2>&1
    "$WINESERVER" -w
    [[ -f $WINEPREFIX/system.reg ]] || {
        echo "FAIL setup: wineboot did not create the prefix" >&2
        cat "$WORK/wineboot.log" >&2
        exit 1
    }
}

# launch NAME EXE...: starts a program (under Wine when asked) with its output in
# $WORK/NAME.out/.err; sets LAUNCHED.
launch() {
    local name=$1
    shift
    if [[ -n $WINE ]]; then
        (cd "$WORK" && exec "$WINE" "$@") >"$WORK/$name.out" 2>"$WORK/$name.err" &
    else
        (cd "$WORK" && exec "$@") >"$WORK/$name.out" 2>"$WORK/$name.err" &
    fi
    LAUNCHED=$!
    started "$LAUNCHED"
}

# ---- Looking at windows -------------------------------------------------
# find_window NAME: the viewable windows whose title is exactly NAME.
find_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null; }
found_window() {
    FOUND=$(find_window "$1" | head -n1)
    [[ -n $FOUND ]]
}

# geometry WID: sets GX GY GW GH (client area on screen) and GMAP.
geometry() {
    local info
    info=$(xwininfo -id "$1" 2>/dev/null) || return 1
    GX=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    GY=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    GW=$(sed -n 's/^ *Width: *//p' <<<"$info")
    GH=$(sed -n 's/^ *Height: *//p' <<<"$info")
    GMAP=$(sed -n 's/^ *Map State: *//p' <<<"$info")
    [[ -n $GX && -n $GY && -n $GW && -n $GH ]]
}
size_is() { geometry "$1" && [[ $GW == "$2" && $GH == "$3" ]]; }
viewable() { geometry "$1" && [[ $GMAP == IsViewable ]]; }

wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/^[[:space:]]*window state: *//p'; }
state_is() { [[ $(wm_state "$1") == "$2" ]]; }
net_wm_state_has() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q "$2"; }

# all_blue WID: true when every pixel the screen shows inside the client area is
# (0,0,255). Otherwise PIXELS says what is there instead.
all_blue() {
    local hist line count total=0 colours=0 blue=0
    viewable "$1" || { PIXELS="the window is not viewable (map state $GMAP)"; return 1; }
    "$IMPORT" -display "$DISPLAY" -window root "$WORK/root.png" 2>/dev/null || { PIXELS="import failed"; return 1; }
    hist=$("$CONVERT" "$WORK/root.png" -alpha off -crop "$(printf '%dx%d%+d%+d' "$GW" "$GH" "$GX" "$GY")" +repage \
        -format %c histogram:info:- 2>&1) || { PIXELS="convert failed: $hist"; return 1; }
    while read -r line; do
        line=${line//[[:space:]]/}
        [[ $line =~ ^([0-9]+):\(([0-9,]+)\) ]] || continue
        count=${BASH_REMATCH[1]}
        ((total += count, colours++))
        [[ ${BASH_REMATCH[2]} == 0,0,255 ]] && blue=$count
    done <<<"$hist"
    if ((total != GW * GH)); then
        PIXELS="the client area ${GW}x${GH}${GX:+ at ($GX,$GY)} is not wholly on the screen"
        return 1
    fi
    ((colours == 1 && blue == total)) && return 0
    PIXELS="${GW}x${GH} client holds $colours colours, $blue of $total pixels blue; most common: $(sort -rn <<<"$hist" | head -n3 | tr -s ' ' | tr '\n' ';')"
    return 1
}

# expect_blue WID WHAT: polls until the client is all blue (a repaint may lag
# behind a geometry change); fails naming WHAT and what the pixels were.
expect_blue() {
    poll "$WAIT" all_blue "$1" && return 0
    keep_screenshot "$2"
    fail "$2: $PIXELS"
}

# excerpt FILE [BYTES]: the start of a program's output, on one line.
excerpt() { head -c "${2:-300}" "$1" | tr '\n' ' '; }

keep_screenshot() {
    [[ -n $ARTIFACTS && -f $WORK/root.png ]] || return 0
    mkdir -p "$ARTIFACTS" && cp "$WORK/root.png" "$ARTIFACTS/${ROW}-${1//[^A-Za-z0-9]/_}.png"
}

# ---- Row bookkeeping ------------------------------------------------------
FAILED=()
ROW_FAILED=0
fail() {
    echo "    $ROW: $*"
    ROW_FAILED=1
    return 1
}

run_rows() {
    local entry name table func start
    for entry in "${TABLE[@]}"; do
        read -r name table func <<<"$entry"
        [[ $table == "$TABLE_NAME" ]] || continue
        ROW=$name ROW_FAILED=0
        start=$(now_ms)
        "$func"
        if ((ROW_FAILED)); then
            FAILED+=("$name")
            printf 'FAIL %-14s (%d ms)\n' "$name" $(($(now_ms) - start))
        else
            printf 'ok   %-14s (%d ms)\n' "$name" $(($(now_ms) - start))
        fi
    done
}

# ---- Window rows: one program instance ----------------------------------
WID=''

# Until the window is up no row can pass; each says so rather than waiting again.
need_window() {
    [[ -n $WID ]] && return 0
    fail "no window named \"Form1\" appeared"
}
need_running() {
    need_window || return 1
    alive "$PROG_PID" && return 0
    fail "the program is no longer running"
}

row_title() {
    need_window || return
    local name net
    name=$(xprop -id "$WID" WM_NAME 2>/dev/null)
    net=$(xprop -id "$WID" _NET_WM_NAME 2>/dev/null)
    [[ $name == 'WM_NAME('*') = "Form1"' ]] || fail "WM_NAME: expected \"Form1\", got: $name"
    [[ $net == '_NET_WM_NAME(UTF8_STRING) = "Form1"' ]] || fail "_NET_WM_NAME: expected \"Form1\", got: $net"
}

row_geometry() {
    need_window || return
    geometry "$WID" || { fail "xwininfo could not read window $WID"; return; }
    [[ "$GW"x"$GH" == 300x200 ]] || fail "client size: expected 300x200, got ${GW}x${GH}"
    [[ "$GX,$GY" == 5,5 ]] || fail "client top-left: expected (5,5), got ($GX,$GY)"
}

row_pixels() {
    need_window || return
    expect_blue "$WID" "first paint"
    [[ -n $SCREENSHOT ]] && save_screenshot
}

# A small picture for the README: the window in its frame, with a margin of
# desktop around it. NOTE: at (5,5) the client leaves openbox's title bar above
# the top of the screen, so for the picture the window moves down until the
# whole frame shows, and goes back afterwards.
save_screenshot() {
    local extents left right top bottom margin=8
    extents=$(xprop -id "$WID" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
    IFS=, read -r left right top bottom <<<"$extents"
    [[ $left$right$top$bottom =~ ^[0-9]+$ ]] || { fail "no _NET_FRAME_EXTENTS on the window: $extents"; return; }
    xdotool windowmove "$WID" $((margin + left)) $((margin + top))
    poll "$WAIT" placed "$WID" $((margin + left)) $((margin + top)) || { fail "could not move the window for the picture"; return; }
    poll "$WAIT" all_blue "$WID" || { fail "screenshot: $PIXELS"; return; }
    mkdir -p "$(dirname "$SCREENSHOT")"
    "$CONVERT" "$WORK/root.png" -crop "$(printf '%dx%d+0+0' $((GW + left + right + 2 * margin)) $((GH + top + bottom + 2 * margin)))" \
        +repage -strip "png:$SCREENSHOT" || fail "could not save the screenshot to $SCREENSHOT"
    xdotool windowmove "$WID" 5 5
    poll "$WAIT" placed "$WID" 5 5 || fail "the window did not go back to (5,5) after the picture"
}
placed() { geometry "$1" && [[ $GX == "$2" && $GY == "$3" ]]; }

row_resize() {
    need_running || return
    local size
    for size in "420 260" "160 110" "300 200"; do
        set -- $size
        xdotool windowsize "$WID" "$1" "$2"
        poll "$WAIT" size_is "$WID" "$1" "$2" || { fail "resize to ${1}x$2: the client stayed ${GW}x${GH}"; continue; }
        expect_blue "$WID" "after resizing to ${1}x$2"
    done
}

row_maximise() {
    need_running || return
    geometry "$WID" || { fail "xwininfo could not read window $WID"; return; }
    local w=$GW h=$GH
    wmctrl -i -r "$WID" -b add,maximized_vert,maximized_horz
    if poll "$WAIT" grown "$WID" "$w" "$h"; then
        expect_blue "$WID" "maximised (${GW}x${GH})"
    else
        fail "maximise: the client stayed ${GW}x${GH}"
    fi
    wmctrl -i -r "$WID" -b remove,maximized_vert,maximized_horz
    if poll "$WAIT" size_is "$WID" "$w" "$h"; then
        expect_blue "$WID" "restored from maximised"
    else
        fail "restore: expected ${w}x$h, the client is ${GW}x${GH}"
    fi
}
grown() { geometry "$1" && ((GW > $2 && GH > $3)) && net_wm_state_has "$1" _NET_WM_STATE_MAXIMIZED_HORZ; }

row_minimise() {
    need_running || return
    xdotool windowminimize "$WID"
    if ! poll "$WAIT" state_is "$WID" Iconic; then
        fail "minimise: the window state stayed \"$(wm_state "$WID")\""
        return
    fi
    xdotool windowactivate "$WID" 2>/dev/null
    if poll "$WAIT" restored "$WID"; then
        expect_blue "$WID" "restored from minimised"
    else
        fail "restore: the window state is \"$(wm_state "$WID")\", map state $GMAP"
    fi
}
restored() { state_is "$1" Normal && viewable "$1"; }

row_cover() {
    need_running || return
    local cover_pid cover
    xmessage -title blueform-ui-cover -geometry 160x90+60+40 -bg red -fg red cover >/dev/null 2>&1 &
    cover_pid=$!
    started "$cover_pid"
    if ! poll "$WAIT" found_window blueform-ui-cover; then
        fail "the covering window did not appear"
        stop "$cover_pid"
        return
    fi
    cover=$FOUND
    # The cover must really hide part of the client, or the row proves nothing.
    poll "$WAIT" covered "$WID" || fail "the covering window did not hide any of the client area (not on top?)"
    stop "$cover_pid"
    poll "$WAIT" window_gone "$cover" || fail "the covering window stayed on screen"
    expect_blue "$WID" "uncovered"
}
covered() { ! all_blue "$1"; }
window_gone() { ! xwininfo -id "$1" >/dev/null 2>&1 || [[ $(geometry "$1" && echo "$GMAP") != IsViewable ]]; }

ticks() {
    local stat
    { stat=$(</proc/"$1"/stat); } 2>/dev/null || return 1
    stat=${stat##*) }
    read -r -a f <<<"$stat"
    echo $((f[11] + f[12]))
}

row_idle() {
    need_running || return
    local pid before after
    pid=$(xprop -id "$WID" _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p')
    [[ $pid =~ ^[0-9]+$ ]] || { fail "no _NET_WM_PID on the window"; return; }
    [[ $pid == "$PROG_PID" ]] || fail "_NET_WM_PID is $pid, the program's PID is $PROG_PID"
    # Let the repaints of the previous rows drain first.
    all_blue "$WID"
    before=$(ticks "$pid") || { fail "cannot read /proc/$pid/stat"; return; }
    sleep 2
    after=$(ticks "$pid") || { fail "process $pid ended while idle"; return; }
    ((after - before <= 1)) || fail "process $pid used $((after - before)) clock ticks of CPU while idle for 2 s"
}

row_close() {
    need_running || return
    wmctrl -i -c "$WID"
    if ! finish "$PROG_PID" "$WAIT"; then
        fail "still running after WM_DELETE_WINDOW; windows it shows: $(xdotool search --onlyvisible --pid "$PROG_PID" getwindowname %@ 2>/dev/null | tr '\n' ' ')"
        return
    fi
    ((STATUS == 0)) || fail "exit status $STATUS, expected 0; stderr: $(excerpt "$WORK/blueform.err" 500)"
}

form_or_end() { found_window Form1 || ended "$PROG_PID"; }

run_window_table() {
    start_fixture
    [[ -n $WINE ]] && setup_wine
    launch blueform "$PROGRAM"
    PROG_PID=$LAUNCHED
    # The first start under a fresh Wine prefix is slow; give it room.
    if poll $((WAIT * 3)) form_or_end && [[ -n $FOUND ]]; then
        WID=$FOUND
    else
        echo "    setup: no window named \"Form1\" appeared; the program $(alive "$PROG_PID" && echo "is still running" || echo "has ended")"
        echo "    stderr: $(excerpt "$WORK/blueform.err" 1000)"
        echo "    windows on $DISPLAY:"
        xwininfo -root -tree 2>&1 | grep -v '(has no name): ()' | sed 's/^/    /'
    fi
    run_rows
}

# ---- Error rows (Linux only) ---------------------------------------------

# noform_dialog: starts the program without its form description and waits for
# the error box; sets DIALOG and NOFORM_PID, or fails.
noform_dialog() {
    launch "$ROW" "$NOFORM"
    NOFORM_PID=$LAUNCHED DIALOG=''
    if ! poll "$WAIT" dialog_or_end; then
        fail "no dialog named \"blueform-noform\" appeared"
        return 1
    fi
    if [[ -z $DIALOG ]]; then
        reap "$NOFORM_PID"
        fail "the program ended with status $STATUS and showed no dialog; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        return 1
    fi
    local type
    type=$(xprop -id "$DIALOG" _NET_WM_WINDOW_TYPE 2>/dev/null)
    [[ $type == *_NET_WM_WINDOW_TYPE_DIALOG* ]] || fail "the dialog's window type is not a dialog: $type"
    no_form1
}
dialog_or_end() {
    if found_window blueform-noform; then
        DIALOG=$FOUND
        return 0
    fi
    ended "$NOFORM_PID"
}
no_form1() {
    local form
    form=$(xdotool search --name '^Form1$' 2>/dev/null)
    [[ -z $form ]] || fail "a window named \"Form1\" exists: $form"
}

# answer_noform HOW EXPECTED: answers the dialog and checks the exit status.
answer_noform() {
    noform_dialog || { stop "$NOFORM_PID"; return; }
    case $1 in
    Return | Escape) xdotool key --window "$DIALOG" "$1" ;;
    close) wmctrl -i -c "$DIALOG" ;;
    esac
    if ! finish "$NOFORM_PID" "$WAIT"; then
        fail "still running $WAIT s after answering with $1"
        stop "$NOFORM_PID"
        return
    fi
    ((STATUS == $2)) || fail "answered with $1: exit status $STATUS, expected $2"
    no_form1
}

row_noform_return() { answer_noform Return 217; }
row_noform_escape() { answer_noform Escape 0; }
row_noform_close() { answer_noform close 0; }

row_no_display() {
    local n lines
    for ((n = 999; n > 0; n--)); do display_in_use "$n" || break; done
    launch "$ROW" env DISPLAY=":$n" "$PROGRAM"
    if ! finish "$LAUNCHED" "$WAIT"; then
        fail "still running $WAIT s after starting without a display"
        stop "$LAUNCHED"
        return
    fi
    ((STATUS == 1)) || fail "exit status $STATUS, expected 1"
    lines=$(wc -l <"$WORK/$ROW.err")
    ((lines == 1)) || fail "expected one line on stderr, got $lines: $(excerpt "$WORK/$ROW.err" 300)"
    grep -q ":$n" "$WORK/$ROW.err" || fail "stderr does not name the display :$n: $(excerpt "$WORK/$ROW.err" 300)"
}

row_server_gone() {
    start_xserver || { fail "could not start a second Xvfb"; return; }
    DISPLAY=$XSERVER_DISPLAY launch "$ROW" "$PROGRAM"
    local pid=$LAUNCHED
    if DISPLAY=$XSERVER_DISPLAY poll "$WAIT" found_window Form1; then
        stop "$XSERVER_PID"
        if finish "$pid" "$WAIT"; then
            ((STATUS != 0)) || fail "exit status 0 after the X server went away, expected non-zero"
            [[ -s $WORK/$ROW.err ]] || fail "nothing on stderr after the X server went away"
        else
            fail "still running $WAIT s after its X server went away"
            stop "$pid"
        fi
    else
        fail "no window named \"Form1\" appeared on $XSERVER_DISPLAY"
        stop "$pid"
        stop "$XSERVER_PID"
    fi
}

run_errors_table() {
    start_fixture
    run_rows
}

# ---- Main ---------------------------------------------------------------
START=$(now_ms)
echo "blueform UI checks: table \"$TABLE_NAME\", $([[ -n $WINE ]] && echo "under $WINE" || echo native), program $PROGRAM"
case $TABLE_NAME in
window) run_window_table ;;
errors) run_errors_table ;;
esac
echo "run time $(($(now_ms) - START)) ms"
if [[ ${#FAILED[@]} -gt 0 ]]; then
    echo "FAILED rows: ${FAILED[*]}"
    exit 1
fi
echo "all rows passed"
