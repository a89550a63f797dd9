#!/usr/bin/env bash
# UI checks for blueform, run for real: a private Xvfb with openbox on it, the
# program started natively, under wine64 or under the i386 Wine emulated by
# qemu (set up in, or taken from, DIR), and the windows looked at through
# xwininfo, xprop, xdotool, wmctrl and screenshots.
#
#   ui-checks.sh window --program EXE [--wine WINE64 | --wine32 DIR | --emulator CMD] [--icons DIR] [--closer EXE] [--artifacts DIR] [--screenshot PNG]
#   ui-checks.sh errors --program EXE --noform EXE --noicon EXE --paintfail EXE [--paintfails-always EXE] [--xerror EXE] [--focusrefused EXE]
#                [--failafterrun EXE] [--terminate EXE] [--closer EXE] [--wmping EXE] [--throwing-xlib LIB]
#                [--boxrefused EXE] [--sentclose EXE] [--minimized EXE]
#                [--missing-xlib LIB] [--paintfail-resized EXE] [--otherclient EXE]
#                [--wine WINE64 | --wine32 DIR | --emulator CMD] [--artifacts DIR]
#   the window table under Wine also takes [--launcher EXE]
#   ui-checks.sh managers --program EXE --noform EXE --paintfail-resized EXE --otherclient EXE
#   either with [--only REGEX]: only the rows whose names match
#
# --emulator runs a Linux program built for another CPU under CMD, a command
# line split at spaces (qemu-aarch64-static -L /usr/aarch64-linux-gnu).
#
# Every row of the chosen table that applies to the platform runs, and every
# failing row is reported.
# Exit status: 0 all rows passed, 1 some row failed, 77 a tool is missing or
# a row could not run here (never under CI, which installs them all).

set -uo pipefail
LIB=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../lib
# shellcheck source=SCRIPTDIR/../lib/x-session.sh
source "$LIB/x-session.sh"
# shellcheck source=SCRIPTDIR/../lib/x-window.sh
source "$LIB/x-window.sh"

# ---- The table ----------------------------------------------------------
# name            table   runs on  check
# "window" rows run in this order against one instance of the program;
# "errors" rows each start their own, and "managers" rows an X server and a
# window manager of their own too. "both" is the native program and the
# Windows build under Wine alike; "all" is those two and the Linux program
# built for another CPU under qemu ("emulated"), where every start and
# repaint is slow, so that only the main rows run there.
TABLE=(
    "title          window  all      row_title"
    "geometry       window  all      row_geometry"
    "pixels         window  all      row_pixels"
    "icon           window  wine     row_wine_icon"
    "resize         window  all      row_resize"
    "maximise       window  both     row_maximise"
    "minimise       window  both     row_minimise"
    "cover          window  both     row_cover"
    "idle           window  both     row_idle"
    "close          window  all      row_close"
    "noform-return  errors  all      row_noform_return"
    "noform-escape  errors  all      row_noform_escape"
    "noform-close   errors  both     row_noform_close"
    "noicon         errors  both     row_noicon"
    "paint-fails    errors  both     row_paint_fails"
    "no-display     errors  linux    row_no_display"
    "server-gone    errors  linux    row_server_gone"
    "close-sent     window  wine     row_close_sent"
    "close-syscmd   window  wine     row_close_syscommand"
    "session-end    window  wine     row_session_end"
    "paint-always   errors  both     row_paint_always"
    "x-error        errors  linux    row_x_error"
    "depth-30       errors  linux    row_depth_30"
    "small-return   errors  linux    row_small_return"
    "small-escape   errors  linux    row_small_escape"
    "paint-fails-ok errors  wine     row_paint_fails_ok"
    "box-quit       errors  wine     row_box_quit"
    "fail-after-run errors  both     row_fail_after_run"
    "terminate      errors  both     row_terminate"
    "box-above      errors  linux    row_box_above"
    "monitors       errors  linux    row_monitors"
    "monitors-wm    errors  linux    row_monitors_wm"
    "form-destroyed errors  linux    row_form_destroyed"
    "form-gone-box  errors  linux    row_form_gone_under_box"
    "box-destroyed  errors  linux    row_box_destroyed"
    "focus-new-off  errors  linux    row_focus_new_off"
    "focus-refused  errors  linux    row_focus_refused"
    "direct-color   errors  linux    row_direct_color"
    "pseudo-color   errors  linux    row_pseudo_color"
    "copy           errors  linux    row_copy"
    "box-keys       errors  linux    row_box_keys"
    "box-held-keys  errors  linux    row_box_held_keys"
    "box-pointer-keys errors linux   row_box_pointer_keys"
    "names          errors  linux    row_names"
    "ping-icon      errors  linux    row_ping_icon"
    "box-fails      errors  linux    row_box_fails"
    "cut-loose      window  wine     row_cut_loose"
    "start-min      window  wine     row_start_minimized"
    "start-max      window  wine     row_start_maximized"
    "box-no-display errors  wine     row_box_no_display"
    "box-refused    errors  wine     row_box_refused"
    "after-run-end  errors  wine     row_after_run_end"
    "logoff-text    errors  wine     row_logoff_text"
    "close-in-fail  errors  wine     row_close_in_fail"
    "box-minimized  errors  wine     row_box_minimized"
    "clipboard-others errors linux   row_clipboard_others"
    "copy-odd-bytes errors  linux    row_copy_odd_bytes"
    "destroyed-painting errors linux row_destroyed_painting"
    "colormap-full  errors  linux    row_colormap_full"
    "xft-dpi        errors  linux    row_xft_dpi"
    "xlib-missing   errors  linux    row_xlib_missing"
    "openbox        managers linux   row_wm_openbox"
    "fluxbox        managers linux   row_wm_fluxbox"
    "icewm          managers linux   row_wm_icewm"
    "xfwm4          managers linux   row_wm_xfwm4"
    "metacity       managers linux   row_wm_metacity"
    "mutter         managers linux   row_wm_mutter"
    "twm            managers linux   row_wm_twm"
)

# What the box says when the program has no form description. Wine traces the
# text of a message box, so the Wine rows read it back; the toolkit's own box
# on Linux draws its text, which no check can read.
NOFORM_TEXT=$'Form resource TForm1 not found. For resourceless forms CreateNew constructor must be used. '\
$'See the global variable RequireDerivedFormResource.\r\n\r\n'\
$'Press OK to ignore and risk data corruption.\r\n'\
$'Press Cancel to kill the program.'

# ---- Arguments ----------------------------------------------------------
usage() {
    echo "usage: $0 window|errors --program EXE [--noform EXE --noicon EXE --paintfail EXE] [--paintfails-always EXE] [--failafterrun EXE] [--terminate EXE] [--closer EXE] [--launcher EXE] [--boxrefused EXE] [--sentclose EXE] [--minimized EXE] [--wine WINE64 | --wine32 DIR | --emulator CMD] [--icons DIR] [--artifacts DIR] [--screenshot PNG]" >&2
    exit 2
}
[[ $# -ge 1 ]] || usage
TABLE_NAME=$1
shift
BOXREFUSED='' SENTCLOSE='' MINIMIZED='' LAUNCHER=''
PROGRAM='' NOFORM='' NOICON='' PAINTFAIL='' RESIZED='' OTHERCLIENT='' CLOSER='' ALWAYS='' XERROR='' FOCUSREFUSED='' AFTERRUN='' TERMINATE='' WMPING='' THROWING_XLIB='' MISSING_XLIB='' WINE64='' WINE32='' EMULATE='' ICONS='' ARTIFACTS='' SCREENSHOT='' ONLY=''
while [[ $# -gt 0 ]]; do
    case $1 in
    --program) PROGRAM=$2 ;;
    --noform) NOFORM=$2 ;;
    --noicon) NOICON=$2 ;;
    --paintfail) PAINTFAIL=$2 ;;
    --paintfail-resized) RESIZED=$2 ;;
    --otherclient) OTHERCLIENT=$2 ;;
    --closer) CLOSER=$2 ;;
    --paintfails-always) ALWAYS=$2 ;;
    --xerror) XERROR=$2 ;;
    --focusrefused) FOCUSREFUSED=$2 ;;
    --failafterrun) AFTERRUN=$2 ;;
    --terminate) TERMINATE=$2 ;;
    --wmping) WMPING=$2 ;;
    --throwing-xlib) THROWING_XLIB=$2 ;;
    --boxrefused) BOXREFUSED=$2 ;;
    --sentclose) SENTCLOSE=$2 ;;
    --minimized) MINIMIZED=$2 ;;
    --launcher) LAUNCHER=$2 ;;
    --missing-xlib) MISSING_XLIB=$2 ;;
    --only) ONLY=$2 ;;
    --wine) WINE64=$2 ;;
    --wine32) WINE32=$2 ;;
    --emulator) EMULATE=$2 ;;
    --icons) ICONS=$2 ;;
    --artifacts) ARTIFACTS=$2 ;;
    --screenshot) SCREENSHOT=$2 ;;
    *) usage ;;
    esac
    shift 2 || usage
done
[[ $TABLE_NAME == window || $TABLE_NAME == errors || $TABLE_NAME == managers ]] || usage
[[ -n $PROGRAM ]] || usage
[[ $TABLE_NAME != errors || (-n $NOFORM && -n $NOICON && -n $PAINTFAIL) ]] || usage
[[ $TABLE_NAME != managers || (-n $NOFORM && -n $RESIZED && -n $OTHERCLIENT && -z $WINE64$WINE32$EMULATE) ]] || usage
[[ -z $WINE64 || -z $WINE32 ]] || usage
[[ -z $EMULATE || (-z $WINE64 && -z $WINE32) ]] || usage
[[ $TABLE_NAME == errors || (-z $WINE64 && -z $WINE32) || -n $ICONS ]] || usage

# The shipped executable is the 32-bit one, and nothing else runs it.
[[ -n $WINE32 && -n ${CI:-} ]] && SKIP_FAILS="CI must run the i686 executable"
[[ -n $EMULATE && -n ${CI:-} ]] && SKIP_FAILS="CI must run the program built for another CPU"
[[ $TABLE_NAME == managers && -n ${CI:-} ]] && SKIP_FAILS="CI must run the box under every window manager"
# The native rows read the clipboard.
native_tools=()
[[ -z $WINE64 && -z $WINE32 ]] && native_tools=(xclip iconv xrandr xrdb)
[[ $TABLE_NAME == managers ]] && native_tools+=(xterm)
require_tools xdotool xwininfo xprop xmessage "$CONVERT" "$IMPORT" /usr/bin/python3 "${native_tools[@]}"
[[ -n $WINE64 ]] && use_wine "$WINE64"
[[ -n $WINE32 ]] && use_wine32 "$WINE32"
# shellcheck disable=SC2086 # a command line, split at spaces
[[ -n $EMULATE ]] && use_emulator $EMULATE
for exe in "$PROGRAM" ${NOFORM:+"$NOFORM"} ${RESIZED:+"$RESIZED"} ${OTHERCLIENT:+"$OTHERCLIENT"} ${NOICON:+"$NOICON"} ${PAINTFAIL:+"$PAINTFAIL"} ${CLOSER:+"$CLOSER"} ${ALWAYS:+"$ALWAYS"} ${XERROR:+"$XERROR"} ${FOCUSREFUSED:+"$FOCUSREFUSED"} ${AFTERRUN:+"$AFTERRUN"} ${TERMINATE:+"$TERMINATE"} ${WMPING:+"$WMPING"} ${THROWING_XLIB:+"$THROWING_XLIB"} ${BOXREFUSED:+"$BOXREFUSED"} ${SENTCLOSE:+"$SENTCLOSE"} ${MINIMIZED:+"$MINIMIZED"} ${LAUNCHER:+"$LAUNCHER"} ${MISSING_XLIB:+"$MISSING_XLIB"}; do
    [[ -f $exe ]] || setup_failed "no program at $exe"
done
# The programs run from the temp folder.
PROGRAM=$(realpath "$PROGRAM")
[[ -n $NOFORM ]] && NOFORM=$(realpath "$NOFORM")
[[ -n $NOICON ]] && NOICON=$(realpath "$NOICON")
[[ -n $PAINTFAIL ]] && PAINTFAIL=$(realpath "$PAINTFAIL")
[[ -n $RESIZED ]] && RESIZED=$(realpath "$RESIZED")
[[ -n $OTHERCLIENT ]] && OTHERCLIENT=$(realpath "$OTHERCLIENT")
[[ -n $CLOSER ]] && CLOSER=$(realpath "$CLOSER")
[[ -n $ALWAYS ]] && ALWAYS=$(realpath "$ALWAYS")
[[ -n $XERROR ]] && XERROR=$(realpath "$XERROR")
[[ -n $FOCUSREFUSED ]] && FOCUSREFUSED=$(realpath "$FOCUSREFUSED")
[[ -n $AFTERRUN ]] && AFTERRUN=$(realpath "$AFTERRUN")
[[ -n $TERMINATE ]] && TERMINATE=$(realpath "$TERMINATE")
[[ -n $WMPING ]] && WMPING=$(realpath "$WMPING")
[[ -n $THROWING_XLIB ]] && THROWING_XLIB=$(realpath "$THROWING_XLIB")
[[ -n $BOXREFUSED ]] && BOXREFUSED=$(realpath "$BOXREFUSED")
[[ -n $SENTCLOSE ]] && SENTCLOSE=$(realpath "$SENTCLOSE")
[[ -n $MINIMIZED ]] && MINIMIZED=$(realpath "$MINIMIZED")
[[ -n $LAUNCHER ]] && LAUNCHER=$(realpath "$LAUNCHER")
[[ -n $MISSING_XLIB ]] && MISSING_XLIB=$(realpath "$MISSING_XLIB")
PLATFORM=linux
[[ -n $WINE ]] && PLATFORM=wine
[[ -n $EMULATE ]] && PLATFORM=emulated

# Waits are polls with a deadline. Wine is given more room than a native run,
# and more still for a program's first window: the first in a fresh prefix
# starts while Wine's own services still do.
WAIT=10 APPEAR=10
[[ -n $WINE ]] && WAIT=40 APPEAR=120
# Emulated, every start and every repaint is several times slower again.
[[ -n $WINE32 ]] && WAIT=60 APPEAR=180
[[ -n $EMULATE ]] && WAIT=40 APPEAR=60
# What comes by itself "within a few seconds" (a repaint after OK), with room
# for a loaded machine; only a run that fails waits it out.
SOON=10
[[ -n $WINE32 ]] && SOON=30
[[ -n $EMULATE ]] && SOON=20

session_begin ui
# These rows run with no accessibility bus, as most sessions do: the program
# loads nothing for one. tests/atspi runs the box with a bus.
unset AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS

# ---- Looking at windows -------------------------------------------------
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/^[[:space:]]*window state: *//p'; }
state_is() { [[ $(wm_state "$1") == "$2" ]]; }
net_wm_state_has() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q "$2"; }

# expect_blue WID WHAT: polls until the client is all blue (a repaint may lag
# behind a geometry change); fails naming WHAT and what the pixels were.
expect_blue() {
    poll "$WAIT" all_blue "$1" && return 0
    keep_screenshot "$2"
    fail "$2: $PIXELS"
}

# window_or_end NAME PID: PID's window titled NAME is up (in FOUND), or PID has ended.
window_or_end() { find_window "$1" "$2" || ended "$2"; }

keep_screenshot() {
    [[ -n $ARTIFACTS && -f $WORK/root.png ]] || return 0
    mkdir -p "$ARTIFACTS" && cp "$WORK/root.png" "$ARTIFACTS/${ROW}-${1//[^A-Za-z0-9]/_}.png"
}

# press WID KEY: types KEY into the window as a user would, focusing it first.
press() {
    timeout 10 xdotool windowactivate --sync "$1" 2>/dev/null
    xdotool key --clearmodifiers "$2"
}

# answered_with PID STATUS WHAT ACTION...: ACTION (named WHAT) ends PID with
# STATUS; else the row fails, saying what came instead.
answered_with() {
    local pid=$1 want=$2 what=$3
    shift 3
    if answer "$pid" "$@"; then
        ((STATUS == want)) || fail "$what: exit status $STATUS, expected $want"
    else
        fail "still running $WAIT s after $what"
        stop "$pid"
    fi
}

# answer PID ACTION...: does ACTION and waits for PID to end; sets STATUS.
# NOTE: under Wine a key pressed just as a window comes up can be lost (the
# first program of a new prefix starts while Wine's own services still do), so
# there ACTION is repeated every 5 s for as long as the program runs.
answer() {
    local pid=$1 end=$(($(now_ms) + WAIT * 1000))
    shift
    while :; do
        "$@"
        if [[ -z $WINE ]]; then
            finish "$pid" "$WAIT"
            return
        fi
        finish "$pid" 5 && return 0
        (($(now_ms) < end)) || return 1
    done
}

# ---- Row bookkeeping ------------------------------------------------------
FAILED=() SKIPPED=()
ROW_FAILED=0 ROW_SKIPPED=0
fail() {
    echo "    $ROW: $*"
    ROW_FAILED=1
    return 1
}
# skip_row WHY: the row cannot run here; under CI that is a failure.
skip_row() {
    [[ -n ${SKIP_FAILS:-} ]] && { fail "$* ($SKIP_FAILS, so this cannot be skipped)"; return; }
    echo "    $ROW: SKIP: $*"
    ROW_SKIPPED=1
}

run_rows() {
    local entry name table where func start
    for entry in "${TABLE[@]}"; do
        read -r name table where func <<<"$entry"
        case $where in both) where="linux wine" ;; all) where="linux wine emulated" ;; esac
        [[ $table == "$TABLE_NAME" && " $where " == *" $PLATFORM "* ]] || continue
        [[ -z $ONLY || $name =~ $ONLY ]] || continue
        ROW=$name ROW_FAILED=0 ROW_SKIPPED=0
        start=$(now_ms)
        "$func"
        if ((ROW_FAILED)); then
            FAILED+=("$name")
            printf 'FAIL %-14s (%d ms)\n' "$name" $(($(now_ms) - start))
        elif ((ROW_SKIPPED)); then
            SKIPPED+=("$name")
            printf 'skip %-14s (%d ms)\n' "$name" $(($(now_ms) - start))
        else
            printf 'ok   %-14s (%d ms)\n' "$name" $(($(now_ms) - start))
        fi
    done
}

start_table() {
    [[ $TABLE_NAME == managers ]] && return
    start_desktop
    [[ -n $WINE ]] && wine_prefix
}

# ---- Window rows: one program instance ----------------------------------
WID='' PROG_PID=''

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

# NOTE: openbox moves a window that did not say the user chose its place until
# its whole frame is on screen, and Wine's windows never say so. At (5,5) the
# frame reaches above the screen, so under Wine the client lands just low
# enough for the title bar: (max(5,left), max(5,top)) of the frame extents.
# That is the window manager's doing, not the program's (Windows moves
# nothing), so there the row accepts that place, and checks what the program
# asked for by moving the window back to (5,5) and seeing it stay there.
row_geometry() {
    need_window || return
    # A window just mapped may not be where it ends up: openbox frames it and
    # can move it after the program's placement (seen under the emulated Wine
    # as (5,20) for a moment). So the check waits for the framed client to
    # keep one place for a moment, and reads it then.
    poll "$WAIT" framed_steady "$WID" 300 200
    geometry "$WID" || { fail "xwininfo could not read window $WID"; return; }
    [[ "$GW"x"$GH" == 300x200 ]] || fail "client size: expected 300x200, got ${GW}x${GH}"
    [[ "$GX,$GY" == 5,5 ]] && return
    if [[ -z $WINE ]]; then
        fail "client top-left: expected (5,5), got ($GX,$GY)"
        return
    fi
    frame_extents "$WID" || { fail "no _NET_FRAME_EXTENTS on the window"; return; }
    local x=$((FL > 5 ? FL : 5)) y=$((FT > 5 ? FT : 5))
    [[ "$GX,$GY" == "$x,$y" ]] ||
        fail "client top-left: expected (5,5), or ($x,$y) where openbox puts Wine's windows, got ($GX,$GY)"
    xdotool windowmove "$WID" 5 5
    poll "$WAIT" placed "$WID" 5 5 || fail "moved back to (5,5), the client is at ($GX,$GY)"
    geometry "$WID" && [[ "$GW"x"$GH" == 300x200 ]] || fail "moved back to (5,5), the client is ${GW}x${GH}"
}

framed_steady() {
    frame_extents "$1" && size_is "$1" "$2" "$3" || return 1
    local was=$GX,$GY
    sleep 1
    size_is "$1" "$2" "$3" && [[ $GX,$GY == "$was" ]]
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
    local margin=8
    frame_extents "$WID" || { fail "no _NET_FRAME_EXTENTS on the window"; return; }
    xdotool windowmove "$WID" $((margin + FL)) $((margin + FT))
    poll "$WAIT" placed "$WID" $((margin + FL)) $((margin + FT)) || { fail "could not move the window for the picture"; return; }
    poll "$WAIT" all_blue "$WID" || { fail "screenshot: $PIXELS"; return; }
    mkdir -p "$(dirname "$SCREENSHOT")"
    "$CONVERT" "$WORK/root.png" -crop "$(printf '%dx%d+0+0' $((GW + FL + FR + 2 * margin)) $((GH + FT + FB + 2 * margin)))" \
        +repage -strip "png:$SCREENSHOT" || fail "could not save the screenshot to $SCREENSHOT"
    xdotool windowmove "$WID" 5 5
    poll "$WAIT" placed "$WID" 5 5 || fail "the window did not go back to (5,5) after the picture"
}

# Wine hands the X server the executable's icon as the big and the small image
# of its window class; both must be the application icon's, bit for bit.
row_wine_icon() {
    need_window || return
    poll "$WAIT" wine_icon_is_ours ||
        fail "_NET_WM_ICON lacks the 32x32 and 16x16 images of $ICONS: $(icon_images "$WID" "$ICONS" exact | tr '\n' ';')"
}
wine_icon_is_ours() {
    local images
    images=$(icon_images "$WID" "$ICONS" exact)
    grep -qx '32x32 same' <<<"$images" && grep -qx '16x16 same' <<<"$images"
}

# Each dimension also grows alone, as when a user drags one edge: the new
# strip must be painted too.
row_resize() {
    need_running || return
    local size
    for size in "420 200" "420 260" "160 110" "300 200"; do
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
    if ! poll "$WAIT" find_window blueform-ui-cover; then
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
    if ! answer "$PROG_PID" wmctrl -i -c "$WID"; then
        fail "still running after WM_DELETE_WINDOW; windows it shows: $(xdotool search --onlyvisible --pid "$PROG_PID" getwindowname %@ 2>/dev/null | tr '\n' ' ')"
        return
    fi
    ((STATUS == 0)) || fail "exit status $STATUS, expected 0; stderr: $(excerpt "$WORK/blueform.err" 500)"
}

run_window_table() {
    launch blueform "$PROGRAM"
    PROG_PID=$LAUNCHED
    # The first start under a fresh Wine prefix is slow; give it room.
    if poll "$APPEAR" window_or_end Form1 "$PROG_PID" && [[ -n $FOUND ]]; then
        WID=$FOUND
    else
        echo "    setup: no window named \"Form1\" appeared; the program $(alive "$PROG_PID" && echo "is still running" || echo "has ended")"
        echo "    stderr: $(excerpt "$WORK/blueform.err" 1000)"
        echo "    windows on $DISPLAY:"
        xwininfo -root -tree 2>&1 | grep -v '(has no name): ()' | sed 's/^/    /'
    fi
    run_rows
}

# ---- Error rows: one program instance each --------------------------------

# noform_box: starts the program without its form description and waits for
# the error box; sets BOX and NOFORM_PID, or fails. Wine traces the text of
# its message boxes on the msgbox channel; natively the variable is ignored.
noform_box() {
    WINEDEBUG=-all,+msgbox launch "$ROW" "$NOFORM"
    NOFORM_PID=$LAUNCHED BOX=''
    if ! poll "$APPEAR" box_or_end; then
        fail "no box named \"blueform-noform\" appeared"
        return 1
    fi
    if [[ -z $BOX ]]; then
        alive "$NOFORM_PID" && { fail "the main window came up instead of the box"; return 1; }
        reap "$NOFORM_PID"
        fail "the program ended with status $STATUS and showed no box; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        return 1
    fi
    if [[ -n $WINE ]]; then
        if ! poll "$WAIT" msgbox_text "$WORK/$ROW.err"; then
            fail "no message box text in Wine's trace: $(excerpt "$WORK/$ROW.err" 300)"
        elif [[ $TEXT != "$NOFORM_TEXT" ]]; then
            fail "the box says $(printf %q "$TEXT"), expected $(printf %q "$NOFORM_TEXT")"
        fi
    else
        # NOTE: Wine marks an owner-less message box a normal window, so only
        # the toolkit's own box is checked for being a dialog.
        local type
        type=$(xprop -id "$BOX" _NET_WM_WINDOW_TYPE 2>/dev/null)
        [[ $type == *_NET_WM_WINDOW_TYPE_DIALOG* ]] || fail "the box's window type is not a dialog: $type"
    fi
    no_form1
}
box_or_end() {
    if find_window blueform-noform; then
        BOX=$FOUND
        return 0
    fi
    find_window Form1 || ended "$NOFORM_PID"
}
# An error box, not a plain one: it shows the red error icon.
expect_error_icon() {
    poll "$WAIT" shows_red "$BOX" || { keep_screenshot "box"; fail "the box shows no red error icon: $PIXELS"; }
}
# shows_red WID: at least 200 pixels of the window are strongly red, as in an
# error icon; otherwise PIXELS says how many there were.
shows_red() {
    local hist line red=0
    viewable "$1" || { PIXELS="the box is not viewable (map state $GMAP)"; return 1; }
    screenshot || { PIXELS="import failed"; return 1; }
    hist=$(colours "$GX" "$GY" "$GW" "$GH") || { PIXELS="convert failed: $hist"; return 1; }
    while read -r line; do
        line=${line//[[:space:]]/}
        [[ $line =~ ^([0-9]+):\(([0-9]+),([0-9]+),([0-9]+) ]] || continue
        ((BASH_REMATCH[2] >= 160 && BASH_REMATCH[3] <= 96 && BASH_REMATCH[4] <= 96)) && ((red += BASH_REMATCH[1]))
    done <<<"$hist"
    PIXELS="$red strongly red pixels in the ${GW}x${GH} box"
    ((red >= 200))
}
no_form1() {
    local form
    form=$(xdotool search --name '^Form1$' 2>/dev/null)
    [[ -z $form ]] || fail "a window named \"Form1\" exists: $form"
}

# msgbox_text FILE: the text of the first message box traced in FILE, its
# escapes undone, into TEXT.
msgbox_text() {
    local line re=':trace:msgbox:MSGBOX_OnInit L"(([^"\\]|\\.)*)"'
    line=$(grep -m1 -a ':trace:msgbox:MSGBOX_OnInit' "$1") && [[ $line =~ $re ]] || return 1
    wine_unescape "${BASH_REMATCH[1]}"
}

# wine_unescape STRING: a string as Wine's debug output writes it, \n, \r, \t,
# \\, \", \xHHHH and octal escapes undone, into TEXT.
wine_unescape() {
    local s=$1 c
    TEXT=''
    while [[ $s == *\\* ]]; do
        TEXT+=${s%%\\*}
        s=${s#*\\}
        case $s in
        n*) TEXT+=$'\n' s=${s:1} ;;
        r*) TEXT+=$'\r' s=${s:1} ;;
        t*) TEXT+=$'\t' s=${s:1} ;;
        \\* | \"*) TEXT+=${s:0:1} s=${s:1} ;;
        x[0-9a-fA-F]*)
            [[ $s =~ ^x([0-9a-fA-F]{1,4}) ]]
            printf -v c '%b' "\\u${BASH_REMATCH[1]}"
            TEXT+=$c s=${s:$((1 + ${#BASH_REMATCH[1]}))}
            ;;
        [0-7]*)
            [[ $s =~ ^([0-7]{1,3}) ]]
            printf -v c '%b' "\\0${BASH_REMATCH[1]}"
            TEXT+=$c s=${s:${#BASH_REMATCH[1]}}
            ;;
        *) return 1 ;;
        esac
    done
    TEXT+=$s
}

# answer_noform HOW EXPECTED [CHECK]: answers the box, after CHECK when given,
# and checks the exit status.
answer_noform() {
    noform_box || { stop "$NOFORM_PID"; return; }
    [[ -n ${3:-} ]] && "$3"
    local how=(press "$BOX" "$1")
    [[ $1 == close ]] && how=(wmctrl -i -c "$BOX")
    if ! answer "$NOFORM_PID" "${how[@]}"; then
        fail "still running $WAIT s after answering with $1"
        stop "$NOFORM_PID"
        return
    fi
    ((STATUS == $2)) || fail "answered with $1: exit status $STATUS, expected $2"
    no_form1
}

row_noform_return() { answer_noform Return 217 expect_error_icon; }
row_noform_escape() { answer_noform Escape 0; }
row_noform_close() { answer_noform close 0; }

# Without its icon the program still shows its window, paints it and closes.
row_noicon() {
    launch "$ROW" "$NOICON"
    local pid=$LAUNCHED
    if ! poll "$APPEAR" window_or_end Form1 "$pid" || [[ -z $FOUND ]]; then
        fail "no window named \"Form1\" appeared; the program $(alive "$pid" && echo "is still running" || echo "has ended"); stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    expect_blue "$FOUND" "first paint"
    close_expecting_0 "$pid" "$FOUND"
}

# close_expecting_0 PID WID: closes the window as a user would; the program
# must end with status 0.
close_expecting_0() {
    if ! answer "$1" wmctrl -i -c "$2"; then
        fail "still running after WM_DELETE_WINDOW"
        stop "$1"
        return
    fi
    ((STATUS == 0)) || fail "exit status $STATUS, expected 0; stderr: $(excerpt "$WORK/$ROW.err" 500)"
}

# box_beside_form PID TITLE: waits for the error box titled TITLE and the main
# window beside it, setting the caller's box and form; on failure says why,
# ends the program and returns 1.
box_beside_form() {
    if ! poll "$APPEAR" paint_box_or_end "$1" "$2" || [[ -z $box ]]; then
        fail "no box named \"$2\" came up over the window; the program $(alive "$1" && echo "is still running" || echo "has ended"); stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$1"
        return 1
    fi
    # Wine maps its windows on its own time: the box can show before the window does.
    poll "$WAIT" find_window Form1 "$1" && form=$FOUND
    if [[ -z $form ]]; then
        fail "the main window is not on screen beside the box"
        stop "$1"
        return 1
    fi
}

# A paint that fails puts the error box up over a window already on screen.
# While it is up the window still repaints, as under a Windows message box,
# but takes no input: a close request does nothing. After OK the window is
# still there and blue, and closes as usual.
row_paint_fails() {
    launch "$ROW" "$PAINTFAIL"
    local pid=$LAUNCHED title=blueform-paintfail form box
    box_beside_form "$pid" "$title" || return
    if [[ -n $WINE ]]; then paint_fails_resize "$form"; else paint_fails_cover "$form"; fi
    wmctrl -i -c "$form"
    sleep 2
    alive "$pid" || { reap "$pid"; fail "a close request while the box was up ended the program (status $STATUS)"; return; }
    find_window "$title" "$pid" || fail "the box went away after a close request to the main window"
    answer_box "$title" "$pid" || { fail "the box did not go away after Return"; stop "$pid"; return; }
    alive "$pid" || { reap "$pid"; fail "OK ended the program (status $STATUS)"; return; }
    poll "$WAIT" find_window Form1 "$pid" || fail "the main window is gone after OK"
    expect_blue "$form" "after OK"
    close_expecting_0 "$pid" "$form"
}
paint_box_or_end() {
    box=''
    if find_window "$2" "$1"; then
        box=$FOUND
        return 0
    fi
    ended "$1"
}
# paint_fails_cover WID: covers all of the client and uncovers it; it must
# come back blue. All of it: the paint that failed left the client unpainted.
paint_fails_cover() {
    local cover_pid
    xmessage -title blueform-ui-cover -geometry 400x300+0+0 -bg red -fg red cover >/dev/null 2>&1 &
    cover_pid=$!
    started "$cover_pid"
    if ! poll "$WAIT" find_window blueform-ui-cover; then
        fail "the covering window did not appear"
        stop "$cover_pid"
        return
    fi
    local cover=$FOUND
    geometry "$1"
    local x=$GX y=$GY w=$GW h=$GH
    # Its frame goes above the screen, so that the client covers the top rows too.
    xdotool windowmove "$cover" -20 -40
    poll "$WAIT" contains "$cover" "$x" "$y" "$w" "$h" || fail "the covering window ($GW x $GH at $GX,$GY) does not cover the client"
    poll "$WAIT" covered "$1" || fail "the covering window did not hide any of the client area (not on top?)"
    stop "$cover_pid"
    poll "$WAIT" window_gone "$cover" || fail "the covering window stayed on screen"
    expect_blue "$1" "uncovered while the box is up"
}
# paint_fails_resize WID: grows the window and gives it back its size; it must
# be blue at both. NOTE: Wine redraws an uncovered window from its own copy of
# the pixels without a WM_PAINT, as a compositing Windows desktop does, so
# there covering proves nothing; a new size invalidates the whole client
# (CS_HREDRAW | CS_VREDRAW) and so asks for a paint under Wine as on Windows.
paint_fails_resize() {
    local size
    for size in "340 230" "300 200"; do
        set -- "$1" $size
        xdotool windowsize "$1" "$2" "$3"
        poll "$WAIT" size_is "$1" "$2" "$3" || { fail "resize to ${2}x$3 while the box is up: the client stayed ${GW}x${GH}"; return; }
        expect_blue "$1" "resized to ${2}x$3 while the box is up"
    done
}
# answer_box TITLE PID: presses Return in the box until it is gone (a key can be lost under Wine).
answer_box() {
    local end=$(($(now_ms) + WAIT * 1000))
    while (($(now_ms) < end)); do
        find_window "$1" "$2" || return 0
        press "$FOUND" Return
        poll 5 box_gone "$1" "$2" && return 0
    done
    return 1
}
box_gone() { ! find_window "$1" "$2"; }
# contains WID X Y W H: the window's client area holds that rectangle.
contains() { geometry "$1" && ((GX <= $2 && GY <= $3 && GX + GW >= $2 + $4 && GY + GH >= $3 + $5)); }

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
    if DISPLAY=$XSERVER_DISPLAY poll "$WAIT" find_window Form1; then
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

# ---- Closing from another process; one error box at a time ---------------
# Windows and other programs close a window by sending it messages, which a
# program handles inside its wait for posted ones. The closer (tests/win) sends
# them from a second process under the same Wine, waits for the program to end
# and says with what status. "Within a second" is a generous deadline here.
close_from_outside() {
    [[ -n $CLOSER ]] || { fail "no --closer program given"; return; }
    launch "$ROW" "$PROGRAM"
    local pid=$LAUNCHED out rc=0
    if ! poll "$APPEAR" window_or_end Form1 "$pid" || [[ -z $FOUND ]]; then
        fail "no window named \"Form1\" appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    out=$(cd "$WORK" && timeout $((3 * WAIT)) "${WINE_RUN[@]}" "$WINE" "$CLOSER" "$1" "$WAIT" 2>"$WORK/$ROW.closer.err") || rc=$?
    ((rc == 0)) || fail "the closer ($1) ended with status $rc: $out $(excerpt "$WORK/$ROW.closer.err" 200)"
    if ! finish "$pid" "$WAIT"; then
        fail "still running $WAIT s after the closer ($1)"
        stop "$pid"
        return
    fi
    ((STATUS == 0)) || fail "exit status $STATUS, expected 0; stderr: $(excerpt "$WORK/$ROW.err" 300)"
}
row_close_sent() { close_from_outside close; }
row_close_syscommand() { close_from_outside syscommand; }
row_session_end() { close_from_outside session-end; }

# A form whose every paint fails. The first failure puts the box up; the
# repaints the box lets through fail again and go to the console, so there is
# one box, not a stack of them. The box is modal to the form; OK returns to
# the loop, whose next paint fails again, and Cancel then ends with status 0.
ALWAYS_TITLE=blueform-paintfails-always
row_paint_always() {
    [[ -n $ALWAYS ]] || { fail "no --paintfails-always program given"; return; }
    WINEDEBUG=-all,+msgbox launch "$ROW" "$ALWAYS"
    local pid=$LAUNCHED box form size
    box_beside_form "$pid" "$ALWAYS_TITLE" || return
    [[ -n $WINE ]] && box_owned_by "$box" "$form"
    # Each new size asks the form for a paint, which fails while the box is up.
    for size in "340 230" "300 200" "320 210"; do
        set -- $size
        xdotool windowsize "$form" "$1" "$2"
        poll "$WAIT" size_is "$form" "$1" "$2" || fail "resize to ${1}x$2 while the box is up: the client stayed ${GW}x${GH}"
    done
    sleep 2
    local count
    count=$(boxes_of "$pid")
    ((count == 1)) || fail "$count boxes are up, expected one"
    if [[ -n $WINE ]]; then
        count=$(grep -a -c ':trace:msgbox:MSGBOX_OnInit' "$WORK/$ROW.err")
        ((count == 1)) || fail "Wine traced $count message boxes while the first was up, expected one"
    fi
    grep -a -q 'fails on purpose' "$WORK/$ROW.err" ||
        fail "no repaint failure reached the console while the box was up; stderr: $(excerpt "$WORK/$ROW.err" 300)"
    wmctrl -i -c "$form"
    sleep 2
    alive "$pid" || { reap "$pid"; fail "a close request while the box was up ended the program (status $STATUS)"; return; }
    box_answered "$box" Return || { fail "the box did not go away after Return"; stop "$pid"; return; }
    alive "$pid" || { reap "$pid"; fail "OK ended the program (status $STATUS)"; return; }
    # The next paint puts the box up again; a new size makes sure one is asked for.
    if ! poll 5 find_window "$ALWAYS_TITLE" "$pid"; then
        xdotool windowsize "$form" 330 220
        poll "$WAIT" find_window "$ALWAYS_TITLE" "$pid" || { fail "no box came up again after OK and a repaint"; stop "$pid"; return; }
    fi
    answered_with "$pid" 0 "Escape in the box" press "$FOUND" Escape
}
# box_answered BOX KEY: presses KEY in BOX until it is gone (a key can be lost under Wine).
box_answered() {
    local end=$(($(now_ms) + WAIT * 1000))
    while (($(now_ms) < end)); do
        press "$1" "$2"
        poll 5 window_gone "$1" && return 0
    done
    return 1
}
# boxes_of PID: how many boxes of the program are on screen.
boxes_of() {
    local w n=0
    for w in $(xdotool search --onlyvisible --name "^$ALWAYS_TITLE\$" 2>/dev/null); do
        [[ $(xprop -id "$w" _NET_WM_PID 2>/dev/null) == *" = $1" ]] && n=$((n + 1))
    done
    echo "$n"
}
# box_owned_by BOX FORM: Wine makes an owned window transient for its owner's.
box_owned_by() {
    local transient
    transient=$(xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p')
    [[ -n $transient ]] && (($(printf '%d' "$transient") == $2)) ||
        fail "the box is not owned by the form: WM_TRANSIENT_FOR is \"$transient\", the form is $(printf '0x%x' "$2")"
}


# A request the X server refuses (the test program's first paint maps a
# window that does not exist) comes up in the error box instead of ending the
# program with Xlib's exit status 1; after OK the program goes on.
row_x_error() {
    [[ -n $XERROR ]] || { fail "no --xerror program given"; return; }
    launch "$ROW" "$XERROR"
    local pid=$LAUNCHED title=blueform-xerror box form
    if ! poll "$APPEAR" paint_box_or_end "$pid" "$title" || [[ -z $box ]]; then
        alive "$pid" || reap "$pid"
        fail "no box named \"$title\" came up; the program $(alive "$pid" && echo "is still running" || echo "ended with status $STATUS"); stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    answer_box "$title" "$pid" || { fail "the box did not go away after Return"; stop "$pid"; return; }
    alive "$pid" || { reap "$pid"; fail "OK ended the program (status $STATUS)"; return; }
    if ! poll "$WAIT" find_window Form1 "$pid"; then
        fail "the main window is gone after OK"
        stop "$pid"
        return
    fi
    form=$FOUND
    expect_blue "$form" "after OK"
    close_expecting_0 "$pid" "$form"
}

# On a 30-bit visual full blue is each channel's maximum (1023), not the 1020
# a shift by two gives, which reads back as #0000FE.
row_depth_30() {
    start_xserver 1024x768x30 || { fail "could not start an Xvfb at depth 30"; return; }
    local server=$XSERVER_PID
    DISPLAY=$XSERVER_DISPLAY launch "$ROW" "$PROGRAM"
    local pid=$LAUNCHED
    if DISPLAY=$XSERVER_DISPLAY poll "$APPEAR" find_window Form1 "$pid"; then
        DISPLAY=$XSERVER_DISPLAY expect_blue "$FOUND" "at depth 30"
    else
        fail "no window named \"Form1\" appeared at depth 30; stderr: $(excerpt "$WORK/$ROW.err" 300)"
    fi
    stop "$pid"
    stop "$server"
}

# small_screen_answer KEY EXPECTED: on a 200x150 screen the box lies wholly
# on the screen, and KEY answers it with exit status EXPECTED.
small_screen_answer() {
    start_xserver 200x150x24 || { fail "could not start a 200x150 Xvfb"; return; }
    local server=$XSERVER_PID box
    DISPLAY=$XSERVER_DISPLAY launch "$ROW" "$NOFORM"
    local pid=$LAUNCHED
    if DISPLAY=$XSERVER_DISPLAY poll "$APPEAR" find_window blueform-noform "$pid"; then
        box=$FOUND
        DISPLAY=$XSERVER_DISPLAY geometry "$box"
        ((GX >= 0 && GY >= 0 && GX + GW <= 200 && GY + GH <= 150)) ||
            fail "the box (${GW}x$GH at $GX,$GY) is not wholly on the 200x150 screen"
        if DISPLAY=$XSERVER_DISPLAY answer "$pid" press "$box" "$1"; then
            ((STATUS == $2)) || fail "answered with $1: exit status $STATUS, expected $2"
        else
            fail "still running $WAIT s after answering with $1"
        fi
    else
        fail "no box named \"blueform-noform\" appeared on a 200x150 screen; stderr: $(excerpt "$WORK/$ROW.err" 300)"
    fi
    stop "$pid"
    stop "$server"
}
row_small_return() { small_screen_answer Return 217; }
row_small_escape() { small_screen_answer Escape 0; }

# ---- Repaint and quit around the box under Windows; the end after Run -----

# After OK the form is painted again by itself. The paint that failed
# validated it, and Wine, as a compositing Windows desktop does, redraws what
# the box covered from its own copy, so no WM_PAINT comes unless the program
# asks for one. Nothing here resizes or covers the form.
row_paint_fails_ok() {
    launch "$ROW" "$PAINTFAIL"
    local pid=$LAUNCHED title=blueform-paintfail form box
    box_beside_form "$pid" "$title" || return
    answer_box "$title" "$pid" || { fail "the box did not go away after Return"; stop "$pid"; return; }
    alive "$pid" || { reap "$pid"; fail "OK ended the program (status $STATUS)"; return; }
    if ! poll "$SOON" all_blue "$form"; then
        keep_screenshot "after OK"
        fail "not blue $SOON s after OK: $PIXELS"
    fi
    close_expecting_0 "$pid" "$form"
}

# closer_ends PID ERR HOW SECONDS TEXT WHAT: the closer's HOW (SECONDS its
# own deadline) ends the program soon after, with status 0 and TEXT on its
# standard error ERR (Wine's trace of message boxes left out).
closer_ends() {
    local pid=$1 err=$2 out rc=0
    out=$(cd "$WORK" && timeout $((3 * $4)) "${WINE_RUN[@]}" "$WINE" "$CLOSER" "$3" "$4" 2>&1) || rc=$?
    # The closer sees the Windows process end; the host process that carried
    # it may take a moment longer to go.
    if ! poll "$SOON" ended "$pid"; then
        fail "$6: still running; the closer said: $out; windows it shows: $(xdotool search --onlyvisible --pid "$pid" getwindowname %@ 2>/dev/null | tr '\n' ' ')"
        stop "$pid"
        return 1
    fi
    reap "$pid"
    ((rc == 0 && STATUS == 0)) || fail "$6: exit status $STATUS, expected 0; the closer ($rc) said: $out"
    grep -a -v ':trace:msgbox:' "$err" | grep -a -q "$5" ||
        fail "$6: the failure's text did not reach stderr: $(excerpt "$err" 300)"
}

# A quit that comes while the box is up (a close sent from another program,
# the session's end) ends the box and the program, with the close's status 0;
# the failure that was on screen goes to standard error. Wine returns IDOK
# from a box ended so, which alone must not count as OK.
row_box_quit() {
    [[ -n $CLOSER ]] || { fail "no --closer program given"; return; }
    local how pid form box
    for how in close session-end; do
        WINEDEBUG=-all,+msgbox launch "$ROW-$how" "$PAINTFAIL"
        pid=$LAUNCHED form='' box=''
        box_beside_form "$pid" blueform-paintfail || continue
        closer_ends "$pid" "$WORK/$ROW-$how.err" "$how" "$WAIT" 'the first paint fails on purpose' \
            "$how while the box was up"
    done
}

# A failure after Run returns (here the program's own work after the window
# is closed) gets a box that stays up until it is answered, whatever the loop
# left in the queue; OK then ends with the runtime error status.
row_fail_after_run() {
    [[ -n $AFTERRUN ]] || { fail "no --failafterrun program given"; return; }
    local title=blueform-failafterrun
    launch "$ROW" "$AFTERRUN"
    local pid=$LAUNCHED form box=''
    if ! poll "$APPEAR" window_or_end Form1 "$pid" || [[ -z $FOUND ]]; then
        fail "no window named \"Form1\" appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    form=$FOUND
    expect_blue "$form" "first paint"
    wmctrl -i -c "$form"
    if ! poll "$WAIT" paint_box_or_end "$pid" "$title" || [[ -z $box ]]; then
        alive "$pid" || reap "$pid"
        fail "no box named \"$title\" came up after the close; the program $(alive "$pid" && echo "is still running" || echo "ended with status $STATUS"); stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    sleep 2
    if ! alive "$pid"; then
        reap "$pid"
        fail "the box did not wait for its answer: the program ended with status $STATUS"
        return
    fi
    find_window "$title" "$pid" || fail "the box went away by itself"
    answer_box "$title" "$pid" || { fail "the box did not go away after Return"; stop "$pid"; return; }
    if ! finish "$pid" "$WAIT"; then
        fail "still running $WAIT s after OK"
        stop "$pid"
        return
    fi
    ((STATUS == 217)) || fail "OK: exit status $STATUS, expected 217"
}

# The runtime's terminate with no failure to show, once the window system is
# up: no box, a line on stderr that says so, and the runtime error status
# (the C runtime's abort would give 3 and, on Windows, a box of its own).
row_terminate() {
    [[ -n $TERMINATE ]] || { fail "no --terminate program given"; return; }
    launch "$ROW" "$TERMINATE"
    local pid=$LAUNCHED
    if ! poll "$APPEAR" ended "$pid"; then
        fail "still running $APPEAR s after its terminate; windows it shows: $(xdotool search --onlyvisible --pid "$pid" getwindowname %@ 2>/dev/null | tr '\n' ' ')"
        stop "$pid"
        return
    fi
    reap "$pid"
    ((STATUS == 217)) || fail "exit status $STATUS, expected 217; stderr: $(excerpt "$WORK/$ROW.err" 300)"
    grep -a -q 'blueform-terminate: the program was ended abnormally' "$WORK/$ROW.err" ||
        fail "stderr does not say the program ended abnormally: $(excerpt "$WORK/$ROW.err" 300)"
}

# ---- Odd visuals -------------------------------------------------------------
# On a screen whose default visual goes through a colormap the window is still
# exact blue and the box legible: DirectColor (whose pixels are not colours
# but an index per channel) and 8-bit PseudoColor. No window manager: the
# screenshot shows the pixels the program drew.
odd_visual() {
    start_xserver "$@" || { fail "could not start Xvfb $*"; return; }
    local server=$XSERVER_PID pid box
    DISPLAY=$XSERVER_DISPLAY launch "$ROW" "$PROGRAM"
    pid=$LAUNCHED
    if DISPLAY=$XSERVER_DISPLAY poll "$APPEAR" find_window Form1 "$pid"; then
        DISPLAY=$XSERVER_DISPLAY expect_blue "$FOUND" "Xvfb $*"
    else
        fail "no window named \"Form1\" appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
    fi
    stop "$pid"
    DISPLAY=$XSERVER_DISPLAY launch "$ROW-box" "$NOFORM"
    pid=$LAUNCHED
    if DISPLAY=$XSERVER_DISPLAY poll "$APPEAR" find_window blueform-noform "$pid"; then
        box=$FOUND
        DISPLAY=$XSERVER_DISPLAY poll "$WAIT" box_readable "$box" || { keep_screenshot box; fail "the box on Xvfb $*: $PIXELS"; }
        if DISPLAY=$XSERVER_DISPLAY answer "$pid" press "$box" Escape; then
            ((STATUS == 0)) || fail "Escape: exit status $STATUS, expected 0"
        else
            fail "still running $WAIT s after Escape"
        fi
    else
        fail "no box named \"blueform-noform\" appeared; stderr: $(excerpt "$WORK/$ROW-box.err" 300)"
    fi
    stop "$pid"
    stop "$server"
}
row_direct_color() { odd_visual 1024x768x24 -cc 5; }
row_pseudo_color() { odd_visual 1024x768x8; }

# ---- Text beyond ASCII, the clipboard, pings -------------------------------------
# The program's name, and so the box's title, has a Latin-1 letter and a
# Cyrillic one; the copy of the no-form program goes by that name.
ODD_NAME=blüe-жform
odd_named_noform() {
    cp "$NOFORM" "$WORK/$ODD_NAME" || { fail "cannot copy $NOFORM"; return 1; }
}

# copy_of_box TITLE: what Ctrl+C in the box without a form puts on the
# clipboard when its title is TITLE, as a Windows message box copies it.
copy_of_box() {
    local rule=---------------------------
    printf '%s\n' "$rule" "$1" "$rule" "${NOFORM_TEXT//$'\r'/}" "$rule" "OK   Cancel   " "$rule"
}

# Ctrl+C in the box puts its title, text and captions on the clipboard, laid
# out as a Windows message box does, for UTF8_STRING as they are and for
# STRING in Latin-1, what it lacks as '?'.
row_copy() {
    odd_named_noform || return
    launch "$ROW" "$WORK/$ODD_NAME"
    local pid=$LAUNCHED box
    if ! poll "$APPEAR" find_window "$ODD_NAME" "$pid"; then
        fail "no box named \"$ODD_NAME\" appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    box=$FOUND
    press "$box" ctrl+c
    copy_of_box "$ODD_NAME" >"$WORK/copy.expected"
    poll "$WAIT" copied UTF8_STRING "$WORK/copy.expected" ||
        fail "the clipboard holds $(printf %q "$(<"$WORK/copy.got")"), expected $(printf %q "$(<"$WORK/copy.expected")")"
    iconv -f UTF-8 -t LATIN1 <<<"$(sed 's/ж/?/' "$WORK/copy.expected")" >"$WORK/copy.latin1"
    copied STRING "$WORK/copy.latin1" || fail "as STRING the clipboard holds $(printf %q "$(<"$WORK/copy.got")")"
    local targets target
    targets=" $(timeout 5 xclip -o -selection clipboard -t TARGETS 2>&1 | tr '\n' ' ')"
    for target in TARGETS UTF8_STRING STRING; do
        [[ $targets == *" $target "* ]] || fail "the clipboard does not offer $target, only:$targets"
    done
    answered_with "$pid" 0 "Escape" press "$box" Escape
}
# The box's keys as a user on a Russian keyboard types them (Cyrillic the
# first layout, Latin the second), and on a Greek one alone: Ctrl and the C
# key copy; Return with Ctrl
# held, or with Insert held as a screen reader's modifier, is somebody else's
# command; keypad Enter answers. (Alt with a key is openbox's here.)
row_box_keys() {
    launch "$ROW" "$NOFORM"
    local pid=$LAUNCHED box
    if ! poll "$APPEAR" find_window "$(basename "$NOFORM")" "$pid"; then
        fail "no box appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    box=$FOUND
    setxkbmap -layout ru,us || { fail "setxkbmap cannot set a Russian layout"; stop "$pid"; return; }
    timeout 5 xclip -selection clipboard /dev/null
    press "$box" ctrl+Cyrillic_es
    poll "$WAIT" eval 'timeout 5 xclip -o -selection clipboard 2>/dev/null | grep -q "^OK   Cancel"' ||
        fail "Ctrl and the C key on the Russian layout copied nothing"
    # A keymap without a Latin layout: the key where C is.
    setxkbmap -layout gr || { fail "setxkbmap cannot set a Greek layout"; stop "$pid"; return; }
    timeout 5 xclip -selection clipboard /dev/null
    press "$box" ctrl+Greek_psi
    poll "$WAIT" eval 'timeout 5 xclip -o -selection clipboard 2>/dev/null | grep -q "^OK   Cancel"' ||
        fail "Ctrl and the C key on the Greek layout alone copied nothing"
    setxkbmap -layout ru,us
    press "$box" ctrl+Return
    press "$box" Insert+Return
    ! finish "$pid" 1 || fail "a key with Ctrl or Insert held answered the box (status $STATUS)"
    answered_with "$pid" 217 "keypad Enter" press "$box" KP_Enter
    setxkbmap -layout us
}
# Keys already down when a box gets the keyboard are someone else's: Return
# held (the server repeats it) and Insert held (a screen reader's command key)
# go with the focus from one box to another, which must answer neither.
row_box_held_keys() {
    local pids=() boxes=() i
    for i in 0 1; do
        launch "$ROW-$i" "$NOFORM"
        pids+=("$LAUNCHED")
        if ! poll "$APPEAR" find_window "$(basename "$NOFORM")" "$LAUNCHED"; then
            fail "box $i did not appear; stderr: $(excerpt "$WORK/$ROW-$i.err" 300)"
            for i in "${pids[@]}"; do stop "$i"; done
            return
        fi
        boxes+=("$FOUND")
    done
    timeout 10 xdotool windowactivate --sync "${boxes[0]}" 2>/dev/null
    xdotool keydown Return
    timeout 10 xdotool windowactivate --sync "${boxes[1]}" 2>/dev/null
    sleep 1.5 # long enough for the server to repeat the key
    xdotool keyup Return
    timeout 10 xdotool windowactivate --sync "${boxes[0]}" 2>/dev/null
    xdotool keydown Insert
    timeout 10 xdotool windowactivate --sync "${boxes[1]}" 2>/dev/null
    xdotool key Return
    xdotool keyup Insert
    for i in 0 1; do
        ! finish "${pids[i]}" 1 || fail "box $i answered a key held before it had the keyboard (status $STATUS)"
    done
    for i in 1 0; do
        alive "${pids[i]}" || continue
        answered_with "${pids[i]}" 217 "Return on box $i after the held keys" press "${boxes[i]}" Return
    done
}
# With no manager and the keyboard following the pointer (another client set
# it so), Return goes down over the desktop and is let go over the box: the
# box, which the keys reach while the pointer is in it, answers only a Return
# typed there.
row_box_pointer_keys() {
    [[ -n $OTHERCLIENT ]] || { fail "no --otherclient program given"; return; }
    start_xserver || { fail "could not start Xvfb"; return; }
    local server=$XSERVER_PID pid geometry
    local -x DISPLAY=$XSERVER_DISPLAY
    launch "$ROW" "$NOFORM"
    pid=$LAUNCHED
    if poll "$APPEAR" find_window "$(basename "$NOFORM")" "$pid"; then
        geometry=$(xdotool getwindowgeometry --shell "$FOUND")
        "$OTHERCLIENT" focus-pointer-root || fail "the other client could not give the keyboard to the pointer"
        xdotool mousemove 0 0 keydown Return
        sleep 0.2
        xdotool mousemove "$(sed -n 's/^X=//p' <<<"$geometry")" "$(sed -n 's/^Y=//p' <<<"$geometry")" mousemove_relative 5 5
        sleep 1.5 # long enough for the server to repeat the key
        xdotool keyup Return
        ! finish "$pid" 1 || fail "Return held over the desktop answered the box (status $STATUS)"
        if alive "$pid"; then
            xdotool key Return
            if finish "$pid" "$WAIT"; then
                ((STATUS == 217)) || fail "Return typed over the box: exit status $STATUS, expected 217"
            else
                fail "Return typed over the box did not answer it"
            fi
        fi
    else
        fail "no box appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
    fi
    stop "$pid"
    stop "$server"
}
# copied TARGET FILE: the clipboard as TARGET (into copy.got) is FILE, byte for byte.
copied() { timeout 5 xclip -o -selection clipboard -t "$1" >"$WORK/copy.got" 2>&1 && cmp -s "$WORK/copy.got" "$2"; }

# The window's names in the ICCCM's encodings: WM_NAME as COMPOUND_TEXT (the
# title is not all Latin-1), _NET_WM_NAME as UTF-8, WM_CLASS in Latin-1 with
# the instance named as the program was started (argv[0], here a link), or by
# RESOURCE_NAME.
row_names() {
    odd_named_noform || return
    ln -sf "$ODD_NAME" "$WORK/bf-link"
    local pid class
    launch "$ROW" "$WORK/bf-link"
    pid=$LAUNCHED
    if poll "$APPEAR" find_window "$ODD_NAME" "$pid"; then
        local name net
        name=$(xprop -id "$FOUND" -f WM_NAME 8s WM_NAME 2>&1)
        [[ $name == 'WM_NAME(COMPOUND_TEXT) = '* ]] || fail "WM_NAME is not COMPOUND_TEXT: $name"
        name=$(LC_ALL=C.UTF-8 xprop -id "$FOUND" WM_NAME 2>&1)
        [[ $name == "WM_NAME(COMPOUND_TEXT) = \"$ODD_NAME\"" ]] || fail "WM_NAME decodes to: $name"
        net=$(xprop -id "$FOUND" -f _NET_WM_NAME 8x _NET_WM_NAME 2>&1)
        [[ $net == "_NET_WM_NAME(UTF8_STRING) = $(printf '%s' "$ODD_NAME" | od -An -tx1 -v | xargs printf '0x%s, ' | sed 's/, $//')" ]] ||
            fail "_NET_WM_NAME: $net"
        class=$(xprop -id "$FOUND" WM_CLASS 2>&1)
        [[ $class == 'WM_CLASS(STRING) = "bf-link", "Bl\374e-?form"' ]] || fail "started as bf-link: $class"
    else
        fail "no box named \"$ODD_NAME\" appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
    fi
    stop "$pid"
    RESOURCE_NAME=bluename launch "$ROW-resource" "$WORK/bf-link"
    pid=$LAUNCHED
    if poll "$APPEAR" find_window "$ODD_NAME" "$pid"; then
        class=$(xprop -id "$FOUND" WM_CLASS 2>&1)
        [[ $class == 'WM_CLASS(STRING) = "bluename", "Bl\374e-?form"' ]] || fail "with RESOURCE_NAME=bluename: $class"
    else
        fail "no box named \"$ODD_NAME\" appeared with RESOURCE_NAME set; stderr: $(excerpt "$WORK/$ROW-resource.err" 300)"
    fi
    stop "$pid"
}

# A window manager pings to tell a hung program from a busy one: the main
# window and the box both take part (WM_PROTOCOLS) and answer, the window
# while the box is up too. The box carries the window's icon.
row_ping_icon() {
    [[ -n $WMPING ]] || { fail "no --wmping program given"; return; }
    launch "$ROW" "$PAINTFAIL"
    local pid=$LAUNCHED title=blueform-paintfail form box w what
    box_beside_form "$pid" "$title" || return
    for w in "$form" "$box"; do
        what=$([[ $w == "$form" ]] && echo "the window" || echo "the box")
        xprop -id "$w" WM_PROTOCOLS 2>&1 | grep -q _NET_WM_PING || fail "$what does not list _NET_WM_PING in WM_PROTOCOLS"
        "$WMPING" "$w" "$WAIT" >/dev/null || fail "$what did not answer a _NET_WM_PING"
    done
    local icon_form icon_box
    icon_form=$(xprop -len 4000000 -id "$form" -notype 32c _NET_WM_ICON 2>&1 | sed 's/^_NET_WM_ICON//')
    icon_box=$(xprop -len 4000000 -id "$box" -notype 32c _NET_WM_ICON 2>&1 | sed 's/^_NET_WM_ICON//')
    [[ $icon_form == ' = '[0-9]* ]] || fail "the window has no _NET_WM_ICON: ${icon_form:0:100}"
    [[ $icon_box == "$icon_form" ]] || fail "the box's _NET_WM_ICON is not the window's: ${icon_box:0:100}"
    stop "$pid"
}

# A failure in the box's own event handling (here its Ctrl+C, whose Xlib call
# a preloaded library makes throw) goes to the console, as any failure while
# the box is up does; the box stays up and still answers.
row_box_fails() {
    [[ -n $THROWING_XLIB ]] || { fail "no --throwing-xlib library given"; return; }
    LD_PRELOAD=$THROWING_XLIB launch "$ROW" "$NOFORM"
    local pid=$LAUNCHED box
    if ! poll "$APPEAR" find_window blueform-noform "$pid"; then
        fail "no box named \"blueform-noform\" appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    box=$FOUND
    press "$box" ctrl+c
    if ! poll "$WAIT" grep -q 'fails on purpose' "$WORK/$ROW.err"; then
        alive "$pid" || reap "$pid"
        fail "the failure did not reach the console; the program $(alive "$pid" && echo "is still running" || echo "ended with status $STATUS"); stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    sleep 0.5
    alive "$pid" || { reap "$pid"; fail "the failure ended the program (status $STATUS)"; return; }
    viewable "$box" || fail "the box went away after the failure"
    answered_with "$pid" 0 "Escape after the failure" press "$box" Escape
}

# ---- Other clients, odd servers, odd settings -----------------------------------
# Clients ask the clipboard for the box's text carelessly: from a window that
# is gone by the time the answer comes, naming a property that is no atom or
# a requestor that is no window (any client can send the request), and one
# tells the program it has lost the clipboard, which only the server can. The
# refusals of the answers are no failure of the program: after OK no second
# box comes up. The text stays on the clipboard.
row_clipboard_others() {
    [[ -n $OTHERCLIENT ]] || { fail "no --otherclient program given"; return; }
    launch "$ROW" "$PAINTFAIL"
    local pid=$LAUNCHED title=blueform-paintfail form box kind
    box_beside_form "$pid" "$title" || return
    press "$box" ctrl+c
    poll "$WAIT" clipboard_holds "Cancel" || fail "Ctrl+C put no text on the clipboard: $(excerpt "$WORK/clip.out" 100)"
    for kind in gone noatom nowindow; do
        "$OTHERCLIENT" selection "$kind" >/dev/null 2>"$WORK/$ROW-other.err" || fail "the other client failed ($kind): $(excerpt "$WORK/$ROW-other.err")"
    done
    "$OTHERCLIENT" selection-clear >/dev/null 2>"$WORK/$ROW-other.err" || fail "the other client failed (clear): $(excerpt "$WORK/$ROW-other.err")"
    clipboard_holds "Cancel" || fail "after another client's SelectionClear the clipboard holds: $(excerpt "$WORK/clip.out" 100)"
    press "$box" Return
    poll "$WAIT" window_gone "$box" || { fail "the box did not go away after Return"; stop "$pid"; return; }
    sleep 1
    alive "$pid" || { reap "$pid"; fail "OK ended the program (status $STATUS)"; return; }
    if find_window "$title" "$pid"; then
        fail "a second box came up after OK"
        answer_box "$title" "$pid"
    fi
    close_expecting_0 "$pid" "$form"
}
clipboard_holds() { timeout 5 xclip -o -selection clipboard -t UTF8_STRING >"$WORK/clip.out" 2>&1 && grep -q "$1" "$WORK/clip.out"; }

# The copy of a program whose file name has a Latin-1 byte (not UTF-8) and a
# control character, and a Cyrillic letter: UTF8_STRING is valid UTF-8 (the
# byte as U+FFFD); STRING and COMPOUND_TEXT, whose text the ICCCM allows no
# control but tab and newline, carry '?' for it; TEXT, the owner's choice,
# comes as COMPOUND_TEXT, as Latin-1 cannot hold the text. So does the
# window's class.
row_copy_odd_bytes() {
    [[ -n $OTHERCLIENT ]] || { fail "no --otherclient program given"; return; }
    local name=$'bl\xfce-\x01\xd0\xb6' shown=$'bl\xef\xbf\xbde-\x01\xd0\xb6' type
    cp "$NOFORM" "$WORK/$name" || { fail "cannot copy $NOFORM"; return; }
    launch "$ROW" "$WORK/$name"
    local pid=$LAUNCHED box
    if ! poll "$APPEAR" window_of "$pid"; then
        fail "no box of the program appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    box=$FOUND
    press "$box" ctrl+c
    copy_of_box "$shown" >"$WORK/odd.utf8"
    poll "$WAIT" converted UTF8_STRING UTF8_STRING "$WORK/odd.utf8" ||
        fail "as UTF8_STRING the clipboard holds ($TYPE) $(printf %q "$(<"$WORK/odd.got")")"
    sed 's/\xef\xbf\xbd/?/; s/\x01/?/; s/\xd0\xb6/?/' "$WORK/odd.utf8" | iconv -f UTF-8 -t LATIN1 >"$WORK/odd.latin1"
    converted STRING STRING "$WORK/odd.latin1" || fail "as STRING the clipboard holds ($TYPE) $(printf %q "$(<"$WORK/odd.got")")"
    converted TEXT COMPOUND_TEXT || fail "as TEXT the clipboard holds $TYPE, expected COMPOUND_TEXT"
    grep -q $'\x01' "$WORK/odd.got" && fail "TEXT carries the control character: $(printf %q "$(<"$WORK/odd.got")")"
    grep -q '?' "$WORK/odd.got" || fail "TEXT lost the control character's place: $(printf %q "$(<"$WORK/odd.got")")"
    grep -q 'Cancel' "$WORK/odd.got" || fail "TEXT is not the box's text: $(printf %q "$(<"$WORK/odd.got")")"
    type=$(xprop -id "$box" WM_CLASS 2>&1)
    [[ $type == *$'\x01'* || $type == *'\001'* ]] && fail "WM_CLASS carries the control character: $type"
    answered_with "$pid" 0 "Escape" press "$box" Escape
}
# window_of PID: a window PID shows, into FOUND.
window_of() {
    FOUND=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1)
    [[ -n $FOUND ]]
}
# converted TARGET TYPE [FILE]: the clipboard as TARGET comes as TYPE (into
# TYPE), its bytes (into odd.got) FILE's when given.
converted() {
    TYPE=$("$OTHERCLIENT" convert "$1" "$WORK/odd.got" 2>&1)
    [[ $TYPE == "$2" ]] && { [[ -z ${3:-} ]] || cmp -s "$WORK/odd.got" "$3"; }
}

# Another client destroys the window while exposures for it are queued (as
# when it is uncovered just before): the paints for them meet a window that
# is gone, which is no failure; the program ends with status 0, without
# Xlib's error report.
row_destroyed_painting() {
    [[ -n $OTHERCLIENT ]] || { fail "no --otherclient program given"; return; }
    launch "$ROW" "$PROGRAM"
    local pid=$LAUNCHED
    if ! poll "$APPEAR" find_window Form1 "$pid"; then
        fail "no window named \"Form1\" appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    expect_blue "$FOUND" "first paint"
    "$OTHERCLIENT" destroy-painting "$FOUND" >/dev/null 2>"$WORK/$ROW-other.err" ||
        fail "the other client failed: $(excerpt "$WORK/$ROW-other.err")"
    if ! finish "$pid" "$WAIT"; then
        fail "still running $WAIT s after its window was destroyed"
        stop "$pid"
        return
    fi
    ((STATUS == 0)) || fail "exit status $STATUS, expected 0; stderr: $(excerpt "$WORK/$ROW.err" 300)"
    [[ ! -s $WORK/$ROW.err ]] || fail "stderr: $(excerpt "$WORK/$ROW.err" 300)"
}

# DirectColor with every cell of the colormap taken by another client: what
# cannot be allocated falls back to black or white, whichever is nearer, so
# the box's captions and text stay dark on a light ground.
row_colormap_full() {
    [[ -n $OTHERCLIENT ]] || { fail "no --otherclient program given"; return; }
    start_xserver 1024x768x24 -cc 5 || { fail "could not start a DirectColor Xvfb"; return; }
    local server=$XSERVER_PID hog pid hold
    local -x DISPLAY=$XSERVER_DISPLAY
    mkfifo "$WORK/hog.in"
    "$OTHERCLIENT" fill-colormap <"$WORK/hog.in" >"$WORK/hog.out" 2>&1 &
    hog=$!
    started "$hog"
    exec {hold}>"$WORK/hog.in"
    if poll "$WAIT" grep -q full "$WORK/hog.out"; then
        launch "$ROW" "$NOFORM"
        pid=$LAUNCHED
        if poll "$APPEAR" find_window blueform-noform "$pid"; then
            poll "$WAIT" box_readable "$FOUND" any || { keep_screenshot box; fail "with the colormap full: $PIXELS"; }
        else
            fail "no box named \"blueform-noform\" appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        fi
        stop "$pid"
    else
        fail "the other client could not fill the colormap: $(excerpt "$WORK/hog.out")"
    fi
    exec {hold}>&-
    stop "$hog"
    stop "$server"
}

# Xft.dpi as a desktop may hold it, sane or not: the box at 0, 1, -96 and
# 10000 is the size it has at 96 and legible; at 192 it is larger.
row_xft_dpi() {
    start_xserver || { fail "could not start Xvfb"; return; }
    local server=$XSERVER_PID dpi size base='' pid
    local -x DISPLAY=$XSERVER_DISPLAY
    for dpi in 96 0 1 -96 10000 192; do
        xrdb -nocpp -load <<<"Xft.dpi: $dpi" || { fail "xrdb could not set Xft.dpi"; break; }
        launch "$ROW-$dpi" "$NOFORM"
        pid=$LAUNCHED
        if poll "$APPEAR" find_window blueform-noform "$pid"; then
            geometry "$FOUND"
            size=${GW}x$GH
            if [[ $dpi == 96 ]]; then
                base=$size
            elif [[ $dpi == 192 ]]; then
                ((GW > ${base%x*})) || fail "at Xft.dpi 192 the box is $size, no larger than at 96 ($base)"
            else
                [[ $size == "$base" ]] || fail "at Xft.dpi $dpi the box is $size, at 96 $base"
                box_readable "$FOUND" || { keep_screenshot "dpi-$dpi"; fail "at Xft.dpi $dpi: $PIXELS"; }
            fi
        else
            fail "no box at Xft.dpi $dpi; stderr: $(excerpt "$WORK/$ROW-$dpi.err" 300)"
        fi
        stop "$pid"
    done
    stop "$server"
}

# A libX11 without a function the program looks up late: where the program
# must not throw (the box's buffer freed after Cancel, the answer to a ping
# while the box is up) it ends with status 1 and one line naming the
# function, as for a lost display, not with a wrong answer.
row_xlib_missing() {
    [[ -n $MISSING_XLIB && -n $WMPING ]] || { fail "no --missing-xlib or --wmping given"; return; }
    local pid lines
    BLUEFORM_MISSING_FUNCTION=XFreePixmap LD_PRELOAD=$MISSING_XLIB launch "$ROW-pixmap" "$NOFORM"
    pid=$LAUNCHED
    if poll "$APPEAR" find_window blueform-noform "$pid"; then
        if answer "$pid" press "$FOUND" Escape; then
            missing_reported "$ROW-pixmap" XFreePixmap "Cancel"
        else
            fail "still running $WAIT s after Escape without XFreePixmap"
        fi
    else
        fail "no box named \"blueform-noform\" appeared; stderr: $(excerpt "$WORK/$ROW-pixmap.err" 300)"
    fi
    stop "$pid"
    # Without a window manager, which the box would ask for the focus by XSendEvent too.
    start_xserver || { fail "could not start Xvfb"; return; }
    local server=$XSERVER_PID
    local -x DISPLAY=$XSERVER_DISPLAY
    BLUEFORM_MISSING_FUNCTION=XSendEvent LD_PRELOAD=$MISSING_XLIB launch "$ROW-ping" "$NOFORM"
    pid=$LAUNCHED
    if poll "$APPEAR" find_window blueform-noform "$pid"; then
        "$WMPING" "$FOUND" 2 >/dev/null
        if finish "$pid" "$WAIT"; then
            missing_reported "$ROW-ping" XSendEvent "a ping to the box"
        else
            fail "still running $WAIT s after a ping without XSendEvent"
        fi
    else
        fail "no box named \"blueform-noform\" appeared; stderr: $(excerpt "$WORK/$ROW-ping.err" 300)"
    fi
    stop "$pid"
    stop "$server"
}
missing_reported() {
    local lines
    lines=$(grep -c . "$WORK/$1.err")
    ((STATUS == 1)) || fail "$3 without $2: exit status $STATUS, expected 1; stderr: $(excerpt "$WORK/$1.err" 300)"
    ((lines == 1)) && grep -q "$2" "$WORK/$1.err" ||
        fail "$3 without $2: stderr holds $lines lines, expected one naming $2: $(excerpt "$WORK/$1.err" 300)"
}

# ---- The box among other programs ------------------------------------------
# stacking: the client windows from the bottom up, as the window manager keeps them.
stacking() { xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed -n 's/.*window id # //p' | tr -d ' '; }
active_window() { xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*window id # //p'; }
# on_top_with_focus WID: WID is the top client and the active one.
on_top_with_focus() {
    local top active
    top=$(stacking)
    top=${top##*,}
    active=$(active_window)
    [[ -n $top && -n $active ]] && (($(printf '%d' "$top") == $1 && $(printf '%d' "$active") == $1))
}
# holds SECONDS CMD...: CMD succeeds now and at every look for SECONDS.
holds() {
    local end=$(($(now_ms) + $1 * 1000))
    shift
    while (($(now_ms) < end)); do
        "$@" || return 1
        sleep 0.1
    done
}

# The box is its form's dialog: a click on the form leaves the box above it
# and focused, so the Escape typed next answers it.
row_box_above() {
    launch "$ROW" "$PAINTFAIL"
    local pid=$LAUNCHED form box transient
    box_beside_form "$pid" blueform-paintfail || return
    transient=$(xprop -id "$box" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p')
    [[ -n $transient ]] && (($(printf '%d' "$transient") == form)) ||
        fail "WM_TRANSIENT_FOR of the box is \"$transient\", not the form"
    net_wm_state_has "$box" _NET_WM_STATE_MODAL || fail "the box's _NET_WM_STATE lacks _NET_WM_STATE_MODAL"
    poll "$WAIT" on_top_with_focus "$box" || fail "before the click the box is not on top and focused"
    geometry "$form"
    xdotool mousemove $((GX + 20)) $((GY + 20)) click 1
    holds 2 on_top_with_focus "$box" ||
        fail "after a click on the form the stack is $(stacking) (box $(printf '0x%x' "$box")) and the active window $(active_window)"
    answered_with "$pid" 0 "Escape typed with the box in front" xdotool key Escape
}

# monitors_case WM: on a screen of two RandR monitors side by side, with the
# pointer on the right one, the box of the form (at (5,5), on the left one)
# comes up on the left monitor, and the box of a start-up failure, which has
# no owner, on the pointer's; with openbox running when WM is set. Centred on
# the whole screen, the box would straddle the join.
row_monitors() { monitors_case ''; }
row_monitors_wm() { monitors_case wm; }
monitors_case() {
    start_xserver 1600x600x24 || { fail "could not start a 1600x600 Xvfb"; return; }
    local server=$XSERVER_PID
    local -x DISPLAY=$XSERVER_DISPLAY
    if ! xrandr --setmonitor blueform-left 800/211x600/158+0+0 screen >/dev/null 2>&1 ||
        ! xrandr --setmonitor blueform-right 800/211x600/158+800+0 none >/dev/null 2>&1; then
        fail "xrandr could not make two monitors: $(xrandr --listmonitors 2>&1 | tr '\n' ' ')"
        stop "$server"
        return
    fi
    if [[ -n $1 ]] && ! start_openbox; then
        fail "openbox did not take over $DISPLAY"
        stop "$server"
        return
    fi
    xdotool mousemove 1200 300
    box_on_monitor "$PAINTFAIL" blueform-paintfail 0 "the form's"
    box_on_monitor "$NOFORM" blueform-noform 800 "the pointer's"
    xdotool mousemove 300 300
    box_on_moved_form
    [[ -n $1 ]] && stop "$OPENBOX_PID"
    stop "$server"
}
# box_on_monitor EXE TITLE LEFT WHAT: EXE's box lies within the 800x600
# monitor at (LEFT,0), and stays there.
box_on_monitor() {
    launch "$ROW" "$1"
    local pid=$LAUNCHED box
    if ! poll "$APPEAR" find_window "$2" "$pid"; then
        fail "no box named \"$2\" appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    box=$FOUND
    poll "$WAIT" within_monitor "$box" "$3" && holds 1 within_monitor "$box" "$3" ||
        fail "the box of $2 (${GW}x$GH at $GX,$GY) is not within $4 monitor, 800x600 at ($3,0)"
    stop "$pid"
}
# The form moved onto the right monitor, where its failing paint puts the box.
box_on_moved_form() {
    [[ -n $RESIZED ]] || { fail "no --paintfail-resized program given"; return; }
    launch "$ROW-moved" "$RESIZED"
    local pid=$LAUNCHED form box
    if ! poll "$APPEAR" find_window Form1 "$pid"; then
        fail "no window named \"Form1\" appeared; stderr: $(excerpt "$WORK/$ROW-moved.err" 300)"
        stop "$pid"
        return
    fi
    form=$FOUND
    xdotool windowmove "$form" 1000 100
    poll "$WAIT" placed_within "$form" 800 || fail "the form did not move onto the right monitor (it is at $GX,$GY)"
    xdotool windowsize "$form" 320 210
    if poll "$APPEAR" find_window blueform-paintfail-resized "$pid"; then
        box=$FOUND
        poll "$WAIT" within_monitor "$box" 800 && holds 1 within_monitor "$box" 800 ||
            fail "the box of the form moved to the right monitor (${GW}x$GH at $GX,$GY) is not on that monitor"
    else
        fail "no box came up after the paint at the new size"
    fi
    stop "$pid"
}
placed_within() { geometry "$1" && ((GX >= $2)); }
within_monitor() { geometry "$1" && ((GX >= $2 && GY >= 0 && GX + GW <= $2 + 800 && GY + GH <= 600)); }

# Another program destroys the window (XDestroyWindow, not a close request):
# the program ends with status 0, as after a close.
row_form_destroyed() {
    launch "$ROW" "$PROGRAM"
    local pid=$LAUNCHED
    if ! poll "$APPEAR" find_window Form1 "$pid"; then
        fail "no window named \"Form1\" appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    expect_destroyed_end "$pid" "$FOUND" "the window"
}
# expect_destroyed_end PID WID WHAT: destroys WID from here; PID ends with status 0.
expect_destroyed_end() {
    if ! answer "$1" xdotool windowclose "$2"; then
        fail "still running $WAIT s after $3 was destroyed by another program"
        stop "$1"
        return
    fi
    ((STATUS == 0)) || fail "$3 destroyed: exit status $STATUS, expected 0; stderr: $(excerpt "$WORK/$ROW.err" 300)"
}

# The window destroyed while the box is up: the box stays for its answer, and
# after OK the program ends with status 0, as after a close.
row_form_gone_under_box() {
    launch "$ROW" "$PAINTFAIL"
    local pid=$LAUNCHED title=blueform-paintfail form box
    box_beside_form "$pid" "$title" || return
    xdotool windowclose "$form"
    poll "$WAIT" window_gone "$form" || fail "the window is still on screen after XDestroyWindow"
    sleep 1
    alive "$pid" || { reap "$pid"; fail "the program ended with the box up (status $STATUS)"; return; }
    find_window "$title" "$pid" || fail "the box went away with the window"
    answer_box "$title" "$pid" || { fail "the box did not go away after Return"; stop "$pid"; return; }
    if ! finish "$pid" "$WAIT"; then
        fail "still running $WAIT s after OK, with its window destroyed"
        stop "$pid"
        return
    fi
    ((STATUS == 0)) || fail "OK after the window was destroyed: exit status $STATUS, expected 0"
}

# The box destroyed by another program counts as closed: Cancel, status 0.
row_box_destroyed() {
    noform_box || { stop "$NOFORM_PID"; return; }
    expect_destroyed_end "$NOFORM_PID" "$BOX" "the box"
}

# A window manager set to give new windows no focus: with another program's
# window focused, the box comes up without the focus and asks for attention
# (the urgency hint); a key typed for the other program does not answer it.
NOFOCUS_RC=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/openbox-focus-new-off.xml
row_focus_new_off() {
    start_xserver || { fail "could not start a second Xvfb"; return; }
    local server=$XSERVER_PID other_pid
    local -x DISPLAY=$XSERVER_DISPLAY
    start_openbox "$NOFOCUS_RC" || { fail "openbox did not take over $DISPLAY"; stop "$server"; return; }
    xmessage -title blueform-ui-other -geometry 300x100+600+400 other >/dev/null 2>&1 &
    other_pid=$!
    started "$other_pid"
    if poll "$WAIT" find_window blueform-ui-other; then
        focus_new_off_box "$FOUND"
    else
        fail "the other program's window did not appear"
    fi
    stop "$other_pid"
    stop "$OPENBOX_PID"
    stop "$server"
}
focus_new_off_box() {
    timeout 10 xdotool windowactivate --sync "$1" 2>/dev/null
    geometry "$1" && xdotool mousemove $((GX + 10)) $((GY + 10))
    launch "$ROW" "$PAINTFAIL"
    local pid=$LAUNCHED box
    if ! poll "$APPEAR" find_window blueform-paintfail "$pid"; then
        fail "no box named \"blueform-paintfail\" appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    box=$FOUND
    poll "$WAIT" urgent "$box" ||
        fail "the box without the focus did not set the urgency hint: $(xprop -id "$box" WM_HINTS 2>&1 | tr '\n' ' ')"
    xdotool key space
    sleep 1
    if ! alive "$pid"; then
        reap "$pid"
        fail "a space typed for another program answered the box (status $STATUS)"
        return
    fi
    find_window blueform-paintfail "$pid" || fail "the box went away after a space typed for another program"
    answered_with "$pid" 0 "Escape in the box" press "$box" Escape
}
urgent() { xprop -id "$1" WM_HINTS 2>/dev/null | grep -q 'urgency hint bit is set'; }

# A request whose refusal is expected, sent as the box sends its own focus
# request (here for a window that is not viewable, which X refuses with
# BadMatch), brings up no box: the window paints blue and closes as usual.
row_focus_refused() {
    [[ -n $FOCUSREFUSED ]] || { fail "no --focusrefused program given"; return; }
    launch "$ROW" "$FOCUSREFUSED"
    local pid=$LAUNCHED form
    if ! poll "$APPEAR" find_window Form1 "$pid"; then
        fail "no window named \"Form1\" appeared; stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    form=$FOUND
    expect_blue "$form" "first paint"
    sleep 1
    ! find_window blueform-focusrefused "$pid" || fail "an error box came up for a refused focus request"
    close_expecting_0 "$pid" "$form"
}

# ---- Boxes that cannot be shown, ends around a failure, show states (Windows)

# A window of ours that another program has cut loose from its object (the
# user data any process may write) still ends the program on a close.
row_cut_loose() { close_from_outside cut-loose; }

# managed_window NAME: the window titled NAME that the window manager manages,
# viewable or not (a minimized one is not), in FOUND.
managed_window() {
    local w
    FOUND=''
    for w in $(xdotool search --name "^$1\$" 2>/dev/null); do
        [[ -n $(wm_state "$w") ]] && { FOUND=$w; return 0; }
    done
    return 1
}

# launched_as STATE CHECK: the program started by the launcher with a show
# state; the first show takes it (CHECK holds), and back in the normal state
# the window has the described size and is blue, and closes with status 0.
launched_as() {
    [[ -n $LAUNCHER ]] || { fail "no --launcher program given"; return; }
    launch "$ROW" "$LAUNCHER" "$1" "$PROGRAM"
    local pid=$LAUNCHED form
    if ! poll "$APPEAR" managed_window Form1; then
        fail "no window named \"Form1\" appeared; the launcher $(alive "$pid" && echo "is still running" || echo "has ended"); stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    form=$FOUND
    if ! poll "$WAIT" "$2" "$form"; then
        fail "started $1: the window state is \"$(wm_state "$form")\", _NET_WM_STATE $(xprop -id "$form" _NET_WM_STATE 2>/dev/null | sed 's/.*= //')"
    fi
    case $1 in
    minimized) xdotool windowactivate "$form" 2>/dev/null ;;
    maximized) expect_blue "$form" "started maximized"; wmctrl -i -r "$form" -b remove,maximized_vert,maximized_horz ;;
    esac
    poll "$WAIT" restored "$form" && poll "$WAIT" size_is "$form" 300 200 ||
        fail "restored: the state is \"$(wm_state "$form")\", the client ${GW}x${GH}, expected 300x200"
    expect_blue "$form" "restored"
    close_expecting_0 "$pid" "$form"
}
started_minimized() { state_is "$1" Iconic; }
started_maximized() { viewable "$1" && net_wm_state_has "$1" _NET_WM_STATE_MAXIMIZED_HORZ && net_wm_state_has "$1" _NET_WM_STATE_MAXIMIZED_VERT; }
row_start_minimized() { launched_as minimized started_minimized; }
row_start_maximized() { launched_as maximized started_maximized; }

# ended_with_217 PID WHAT TEXT: PID ends by itself, with status 217 and TEXT on stderr.
ended_with_217() {
    if ! poll "$APPEAR" ended "$1"; then
        fail "$2: still running $APPEAR s after its start; windows it shows: $(xdotool search --onlyvisible --pid "$1" getwindowname %@ 2>/dev/null | tr '\n' ' ')"
        stop "$1"
        return 1
    fi
    reap "$1"
    ((STATUS == 217)) || fail "$2: exit status $STATUS, expected 217; stderr: $(excerpt "$WORK/$ROW.err" 300)"
    grep -a -q -- "$3" "$WORK/$ROW.err" || fail "$2: \"$3\" is not on stderr: $(excerpt "$WORK/$ROW.err" 300)"
}

# With no X display Wine can make no window, the error box neither: a box that
# cannot be shown is no answer (Wine's MessageBoxW returns -1, Windows' 0), so
# the failure goes to stderr and the program ends with the runtime error status.
# NOTE: the first program of a prefix starts Wine's desktop process, whose
# display the later ones share; one started without a display would leave the
# prefix without one. So a program with a display runs meanwhile.
row_box_no_display() {
    launch "$ROW-keeper" "$PROGRAM"
    local keeper=$LAUNCHED
    if ! poll "$APPEAR" find_window Form1 "$keeper"; then
        fail "no window named \"Form1\" appeared; stderr: $(excerpt "$WORK/$ROW-keeper.err" 300)"
        stop "$keeper"
        return
    fi
    DISPLAY='' launch "$ROW" "$PROGRAM"
    ended_with_217 "$LAUNCHED" "the program without a display" 'cannot create the window "Form1"'
    DISPLAY='' launch "$ROW" "$NOFORM"
    ended_with_217 "$LAUNCHED" "the program without its description and a display" 'Form resource TForm1 not found'
    close_expecting_0 "$keeper" "$FOUND"
}

# A handler whose every paint fails, in a program whose message boxes cannot
# open: the first failure ends the program with 217, its text on stderr,
# rather than repainting and failing for ever or ending as if Cancel was chosen.
row_box_refused() {
    [[ -n $BOXREFUSED ]] || { fail "no --boxrefused program given"; return; }
    launch "$ROW" "$BOXREFUSED"
    ended_with_217 "$LAUNCHED" "the failing paint with no box" 'every paint fails on purpose' || return
    grep -a -q 'cannot show the error dialog' "$WORK/$ROW.err" ||
        fail "stderr does not say the box could not be shown: $(excerpt "$WORK/$ROW.err" 300)"
}

# A failure after Run puts up a box with the window closed: the window is off
# the screen, and a close sent to it or the session's end ends the program
# with status 0, box and all, the failure's text on stderr.
row_after_run_end() {
    [[ -n $CLOSER && -n $AFTERRUN ]] || { fail "no --closer or --failafterrun program given"; return; }
    local how pid form box title=blueform-failafterrun
    for how in close session-end; do
        launch "$ROW-$how" "$AFTERRUN"
        pid=$LAUNCHED box=''
        if ! poll "$APPEAR" find_window Form1 "$pid"; then
            fail "$how: no window named \"Form1\" appeared; stderr: $(excerpt "$WORK/$ROW-$how.err" 300)"
            stop "$pid"
            continue
        fi
        form=$FOUND
        wmctrl -i -c "$form"
        if ! poll "$WAIT" paint_box_or_end "$pid" "$title" || [[ -z $box ]]; then
            fail "$how: no box named \"$title\" came up after the close"
            stop "$pid"
            continue
        fi
        poll "$WAIT" window_gone "$form" || fail "$how: the closed window is still on screen while the program works on"
        closer_ends "$pid" "$WORK/$ROW-$how.err" "$how" "$SOON" 'the work after Run fails on purpose' \
            "$how with the box up after Run"
    done
}

# The session's end with a box up, then the process ended at once, as Windows
# may and Wine's logoff does: the box's text is on stderr all the same.
row_logoff_text() {
    [[ -n $CLOSER ]] || { fail "no --closer program given"; return; }
    launch "$ROW" "$PAINTFAIL"
    local pid=$LAUNCHED form box out rc=0
    box_beside_form "$pid" blueform-paintfail || return
    out=$(cd "$WORK" && timeout $((3 * WAIT)) "${WINE_RUN[@]}" "$WINE" "$CLOSER" logoff "$WAIT" 2>&1) || rc=$?
    ((rc == 0)) || fail "the closer (logoff) ended with status $rc: $out"
    poll "$SOON" ended "$pid" || { fail "still running after the closer ended it: $out"; stop "$pid"; return; }
    reap "$pid"
    grep -a -q 'the first paint fails on purpose' "$WORK/$ROW.err" ||
        fail "the box's text did not reach stderr before the process was ended: $(excerpt "$WORK/$ROW.err" 300)"
}

# A close sent while a handler runs that then fails (here the first paint,
# which waits for the message to be sent) ends the program with status 0, its
# failure on stderr, and is not held up until someone answers a box.
row_close_in_fail() {
    [[ -n $CLOSER && -n $SENTCLOSE ]] || { fail "no --closer or --sentclose program given"; return; }
    launch "$ROW" "$SENTCLOSE"
    closer_ends "$LAUNCHED" "$WORK/$ROW.err" close "$APPEAR" 'fails on purpose once a message was sent' \
        "a close sent while the failing paint ran"
}

# A box that comes up while the form is minimized is on screen and owned by
# the form, so that restored, the form stays below it; OK then ends the
# failed start with 217.
row_box_minimized() {
    [[ -n $MINIMIZED ]] || { fail "no --minimized program given"; return; }
    launch "$ROW" "$MINIMIZED"
    local pid=$LAUNCHED title=blueform-minimized form box
    if ! poll "$APPEAR" paint_box_or_end "$pid" "$title" || [[ -z $box ]]; then
        fail "no box named \"$title\" came up; the program $(alive "$pid" && echo "is still running" || echo "has ended"); stderr: $(excerpt "$WORK/$ROW.err" 300)"
        stop "$pid"
        return
    fi
    managed_window Form1 || { fail "no window named \"Form1\""; stop "$pid"; return; }
    form=$FOUND
    poll "$WAIT" state_is "$form" Iconic || fail "the form is not minimized under the box: \"$(wm_state "$form")\""
    box_owned_by "$box" "$form"
    xdotool windowactivate "$form" 2>/dev/null
    poll "$WAIT" restored "$form" || fail "the form was not restored: \"$(wm_state "$form")\""
    poll "$WAIT" stacked_above "$box" "$form" || fail "restored, the form is above its box: $(stacking | tr '\n' ' ')"
    viewable "$box" || fail "the box is not on screen once the form is restored"
    answered_with "$pid" 217 "OK" press "$box" Return
}
# stacked_above A B: A is above B in the window manager's stacking order.
stacked_above() {
    local w n=0 a='' b=''
    for w in $(stacking | tr ',' ' '); do
        n=$((n + 1))
        (($(printf '%d' "$w") == $1)) && a=$n
        (($(printf '%d' "$w") == $2)) && b=$n
    done
    [[ -n $a && -n $b ]] && ((a > b))
}

# ---- The box among other programs, under each window manager ---------------
# The user types into another program (an xterm) while the box comes up: once
# at start-up, with no window of the program on screen, and once over the
# form, which the user had left. Each time the box must leave the keyboard to
# the other program (it is mapped with _NET_WM_USER_TIME 0, as EWMH says) and
# ask for attention (the urgency hint) instead: a space or an Escape typed
# there must not answer it, and it is not modal before it has the keyboard. A
# click on the box then gives it the keyboard, its hints kept but for the
# urgency; a click on the form while the box is up hands the keyboard to the
# box, and so does bringing back the minimised program by its form, which
# brings the box back too. Each manager in its stock settings.
row_wm_openbox() { wm_matrix openbox; }
row_wm_fluxbox() { wm_matrix fluxbox; }
row_wm_icewm() { wm_matrix icewm; }
row_wm_xfwm4() { wm_matrix xfwm4; }
row_wm_metacity() { wm_matrix metacity; }
row_wm_mutter() { wm_matrix mutter; }
# twm names itself nowhere (no EWMH), but runs all the same.
row_wm_twm() { wm_matrix twm; }
wm_matrix() {
    start_xserver || { fail "could not start Xvfb"; return; }
    local server=$XSERVER_PID other_pid
    local -x DISPLAY=$XSERVER_DISPLAY
    if ! start_manager "$1" "$OTHERCLIENT"; then
        skip_row "$1 cannot run here: $MANAGER_WHY"
        stop "$server"
        return
    fi
    MANAGER=$1
    xterm -title blueform-ui-other -geometry 60x6+560+560 >/dev/null 2>&1 &
    other_pid=$!
    started "$other_pid"
    if poll "$WAIT" find_window blueform-ui-other; then
        OTHER=$FOUND
        wm_startup_box
        wm_paint_box
    else
        fail "the other program's window did not appear"
    fi
    stop "$other_pid"
    # A manager ends at once when its display goes (fluxbox takes seconds over a SIGTERM).
    stop "$server"
    stop "$MANAGER_PID"
}
# focused WID: the keyboard goes to WID, as the server says.
focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
focus_name() { local w; w=$(xdotool getwindowfocus 2>/dev/null) && printf '0x%x %s' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)"; }
# to_other: the user turns to the other program, clicking into it.
to_other() {
    geometry "$OTHER" && xdotool mousemove $((GX + 20)) $((GY + 20)) click 1
    poll "$WAIT" focused "$OTHER" || fail "$1: the other program did not get the keyboard (it went to $(focus_name))"
}
# user_time_0 WID: WID carries _NET_WM_USER_TIME 0, which tells an EWMH manager
# that the user did not ask for it, so that it leaves the keyboard where it is.
user_time_0() { [[ $(xprop -id "$1" _NET_WM_USER_TIME 2>&1) == *' = 0' ]]; }
# click_on WID: a click 10 pixels into WID's client area.
click_on() { geometry "$1" && xdotool mousemove $((GX + 10)) $((GY + 10)) click 1; }
# hints_kept WID: the box's WM_HINTS still take input and start it normal, urgency cleared.
hints_kept() {
    HINTS=$(xprop -id "$1" WM_HINTS 2>&1 | tr '\n' ' ')
    [[ $HINTS == *'accepts input or input focus: True'* && $HINTS == *'Initial state is Normal State'* &&
        $HINTS != *'urgency hint bit is set'* ]]
}
# typed_elsewhere PID KEY WHAT: KEY typed into the other program leaves PID running.
typed_elsewhere() {
    xdotool key "$2"
    sleep 0.5
    alive "$1" && return 0
    reap "$1"
    fail "$3: $2 typed into the other program answered the box (status $STATUS)"
    return 1
}

# box_left_aside BOX WHAT: BOX came up without taking the keyboard from the
# other program: it asks for the user's attention instead.
box_left_aside() {
    poll "$WAIT" urgent "$1" || fail "$2: the box without the keyboard did not set the urgency hint"
    user_time_0 "$1" || fail "$2: the box came up with $(xprop -id "$1" _NET_WM_USER_TIME 2>&1), not 0"
    focused "$OTHER" || fail "$2: the box took the keyboard from the other program (it went to $(focus_name))"
}

# The start-up failure's box, with no window of the program on screen.
wm_startup_box() {
    to_other "before start-up"
    launch "$ROW-startup" "$NOFORM"
    local pid=$LAUNCHED box
    if ! poll "$APPEAR" find_window blueform-noform "$pid" || ! poll "$WAIT" viewable "$FOUND"; then
        fail "start-up: no box named \"blueform-noform\" appeared; stderr: $(excerpt "$WORK/$ROW-startup.err" 300)"
        stop "$pid"
        return
    fi
    box=$FOUND
    box_left_aside "$box" start-up
    typed_elsewhere "$pid" space start-up || return
    click_on "$box"
    poll "$WAIT" focused "$box" || fail "start-up: a click on the box did not give it the keyboard (it went to $(focus_name))"
    poll "$WAIT" hints_kept "$box" || fail "start-up: with the keyboard the box's WM_HINTS are: $HINTS"
    answered_with "$pid" 0 "Escape typed into the box at start-up" xdotool key Escape
}

# A paint failure's box over the form, which the user has left.
wm_paint_box() {
    launch "$ROW-paint" "$RESIZED"
    local pid=$LAUNCHED form box title=blueform-paintfail-resized
    if ! poll "$APPEAR" find_window Form1 "$pid"; then
        fail "paint: no window named \"Form1\" appeared; stderr: $(excerpt "$WORK/$ROW-paint.err" 300)"
        stop "$pid"
        return
    fi
    form=$FOUND
    poll "$WAIT" viewable "$form" || fail "paint: the form is not on screen"
    to_other "paint"
    xdotool windowsize "$form" 320 210
    if ! poll "$WAIT" find_window "$title" "$pid" || ! poll "$WAIT" viewable "$FOUND"; then
        fail "paint: no box came up after the failed paint; stderr: $(excerpt "$WORK/$ROW-paint.err" 300)"
        stop "$pid"
        return
    fi
    box=$FOUND
    box_left_aside "$box" paint
    ! net_wm_state_has "$box" _NET_WM_STATE_MODAL || fail "paint: the box is modal before it has the keyboard"
    typed_elsewhere "$pid" Escape paint || return
    # The user comes back to the program by its form.
    click_on "$form"
    poll "$WAIT" focused "$box" || fail "paint: a click on the form left the keyboard with $(focus_name), not the box"
    # fluxbox keeps a modal state to itself, twm knows none.
    [[ $MANAGER == fluxbox || $MANAGER == twm ]] || poll "$WAIT" net_wm_state_has "$box" _NET_WM_STATE_MODAL ||
        fail "paint: the box with the keyboard is not modal"
    # The user minimises the program and brings it back by its form: from the
    # task bar, or under twm, which has none, from the form's icon, which maps
    # it again, and the pointer then taken onto it.
    xdotool windowminimize "$form"
    poll "$WAIT" state_is "$form" Iconic || fail "paint: the form could not be minimised (its state is \"$(wm_state "$form")\")"
    if [[ $MANAGER == twm ]]; then
        xdotool windowmap "$form"
        poll "$WAIT" viewable "$form" && xdotool mousemove $((GX + 10)) $((GY + 10))
    else
        xdotool windowactivate "$form" 2>/dev/null
    fi
    poll "$WAIT" viewable "$box" && poll "$WAIT" focused "$box" ||
        fail "paint: the form brought back left the box $GMAP and the keyboard with $(focus_name)"
    xdotool key Return
    if ! poll "$WAIT" box_gone "$title" "$pid"; then
        fail "paint: the box did not go away after Return"
        stop "$pid"
        return
    fi
    alive "$pid" || { reap "$pid"; fail "paint: OK ended the program (status $STATUS)"; return; }
    stop "$pid"
}

# ---- Main ---------------------------------------------------------------
START=$(now_ms)
echo "blueform UI checks: table \"$TABLE_NAME\", $([[ -n $WINE ]] && echo "under $WINE" || echo "${EMULATE:+under }${EMULATE:-native}"), program $PROGRAM"
start_table
case $TABLE_NAME in
window) run_window_table ;;
errors | managers) run_rows ;;
esac
echo "run time $(($(now_ms) - START)) ms"
if [[ ${#FAILED[@]} -gt 0 ]]; then
    echo "FAILED rows: ${FAILED[*]}"
    exit 1
fi
if [[ ${#SKIPPED[@]} -gt 0 ]]; then
    echo "SKIP: rows that cannot run here: ${SKIPPED[*]}"
    exit 77
fi
echo "all rows passed"
