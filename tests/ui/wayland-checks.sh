#!/usr/bin/env bash
# UI checks of the Wayland back end, run for real on headless compositors
# without a GPU, those people run: weston 10 (pixman; weston-screenshooter,
# and its protocol log for what the program asked for), sway 1.7 (pixman, in
# a user namespace; grim, and swaymsg for the tree, resizes and closes),
# mutter 43 (GNOME's; frames through its screen cast, input through its
# remote desktop), KWin 5.27 (KDE's; its scripts for its windows, input
# through its fake-input protocol) and cage 0.1 (kiosks; grim). Where a
# picture adds nothing, the program's own protocol log (WAYLAND_DEBUG=1)
# says what it committed. The rows carry the names of the X11 table's rows
# where they check the same thing.
#
#   wayland-checks.sh TABLE --program EXE [--noform EXE] [--paintfail EXE] [--kwin-input EXE]
#     TABLE: weston (window rows on weston), sway (window rows on sway),
#            backend (which back end BLUEFORM_BACKEND, DISPLAY and WAYLAND_DISPLAY choose),
#            errors (the error box, on sway), mutter, kwin, cage (the form and the box on
#            GNOME's and KDE's compositors, the program in a kiosk)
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
PROGRAM='' NOFORM='' PAINTFAIL='' KWIN_INPUT=''
while (($#)); do
    case $1 in
    --program) PROGRAM=$(realpath "$2"); shift ;;
    --kwin-input) KWIN_INPUT=$(realpath "$2"); shift ;;
    --noform) NOFORM=$(realpath "$2"); shift ;;
    --paintfail) PAINTFAIL=$(realpath "$2"); shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
[[ -x $PROGRAM ]] || { echo "usage: $0 weston|sway|backend|errors|mutter|kwin|cage --program EXE ..." >&2; exit 2; }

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
        [[ -f $WORK/screen.png && -n ${ARTIFACTS:-} ]] && cp "$WORK/screen.png" "$ARTIFACTS/$ROW.png"
        printf 'FAIL %-20s (%d ms)\n' "$1" $(($(now_ms) - start))
    else
        printf 'ok   %-20s (%d ms)\n' "$1" $(($(now_ms) - start))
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
# PATTERN, besides the note that the compositor draws no frames and the
# protocol log of a program run with WAYLAND_DEBUG=1.
one_line() {
    local lines
    lines=$(own_lines "$1" | grep -v 'does not draw window frames' | grep -c .)
    ((lines == 1)) && [[ $(own_lines "$1") =~ $2 ]] && return 0
    fail "$3: expected one line matching /$2/ on stderr, got $lines: $(own_lines "$1" | head -c 400 | tr '\n' ' ')"
}
own_lines() { grep -v '^\[ *[0-9.]*\] ' "$1"; }
# says_nothing NAME: the program run as NAME wrote nothing of its own on stderr.
says_nothing() {
    local said
    said=$(own_lines "$WORK/$1.err" | head -c 400 | tr '\n' ' ')
    [[ -z $said ]] || fail "the program says: $said"
}

# logged NAME EXE: the program with its protocol log (WAYLAND_DEBUG=1) in
# $WORK/NAME.err, which LOG names; PROG_PID.
logged() {
    WAYLAND_DEBUG=1 launch "$1" "$2"
    PROG_PID=$LAUNCHED LOG=$WORK/$1.err
}
# requested PATTERN: the program's protocol log has a request matching PATTERN.
requested() { grep -Eq -- "-> $1" "$LOG" 2>/dev/null; }
# last_buffer TITLE W H SCALE DEST: the last buffer the top-level TITLE committed.
last_buffer() { [[ $(buffers "$1" 2>/dev/null | tail -n 1) == "$2 $3 $4 $5" ]]; }
# expect_buffer TITLE W H SCALE DEST WHAT: polls until it is so.
expect_buffer() {
    poll "$WAIT" last_buffer "$@" && return 0
    fail "$6: the last buffer of \"$1\" is $(buffers "$1" 2>&1 | tail -n 1 || true) (width height scale viewport), expected $2 $3 $4 $5"
}
# expect_frame TITLE WHO WHAT: server, or client (libdecor's subsurfaces).
expect_frame() {
    local frame
    frame=$(buffers "$1" frame 2>&1)
    [[ $frame == "$2"* ]] || fail "$3: the frame of \"$1\" is ${frame:-unknown}, expected $2"
}
# keyboard_in: the program has the keyboard (its log shows the enter), or has ended.
keyboard_in() { grep -Eq 'wl_keyboard@[0-9]+\.enter\(' "$LOG" 2>/dev/null || ended "$PROG_PID"; }
# expect_end STATUS WHAT: the program ends by itself with STATUS.
expect_end() {
    if ! finish "$PROG_PID" "$WAIT"; then
        fail "$2: still running"
        stop "$PROG_PID"
        return
    fi
    ((STATUS == $1)) || fail "$2: exit status $STATUS, expected $1; stderr: $(own_lines "$LOG" | head -c 300 | tr '\n' ' ')"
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
    row box_frame
    row no_plugin
    row killed
    # On an output of scale 2 the buffer has twice the pixels each way.
    start_weston 2
    logged blueform-2 "$PROGRAM"
    row scale
    row box_scale
}
row_scale() {
    expect_buffer Form1 600 400 2 - "on an output of scale 2"
    expect_blue 600 400 "on an output of scale 2"
}

# The box is framed as the form is: libdecor draws its title bar.
BOX_SIZE=''
row_box_frame() {
    local form=$PROG_PID
    logged box-frame "$NOFORM"
    poll "$WAIT" last_buffer_any blueform-noform || fail "the box committed no buffer"
    expect_frame blueform-noform client "the box on weston"
    BOX_SIZE=$(buffers blueform-noform | tail -n 1 | cut -d' ' -f1,2)
    stop "$PROG_PID"
    PROG_PID=$form
}
last_buffer_any() { [[ -n $(buffers "$1" 2>/dev/null) ]]; }

# Without a libdecor plugin (libdecor itself "succeeds", drawing nothing)
# the program says once what the user gets.
row_no_plugin() {
    local form=$PROG_PID
    mkdir -p "$WORK/no-plugins"
    LIBDECOR_PLUGIN_DIR=$WORK/no-plugins logged no-plugin "$PROGRAM"
    poll "$WAIT" last_buffer_any Form1 || fail "the form committed no buffer"
    grep -q 'does not draw window frames, nor can libdecor: it has no plugin in' "$LOG" ||
        fail "no note that the window has no frame: $(own_lines "$LOG" | head -c 300 | tr '\n' ' ')"
    [[ $(own_lines "$LOG" | grep -c .) == 1 ]] || fail "expected the note once: $(own_lines "$LOG" | head -c 400 | tr '\n' ' ')"
    stop "$PROG_PID"
    PROG_PID=$form
}

# The box's text is drawn at the output's scale, as the form's blue is: at 2
# and 3 its buffer has as many times the pixels of the box at 1 each way, and
# says so (wl_surface.set_buffer_scale). The outputs have the size of the
# first one in surface units, so that the box is laid out alike.
row_box_scale() {
    [[ -n $BOX_SIZE ]] || { fail "no size of the box at scale 1 (row box_frame)"; return; }
    local scale w h form=$PROG_PID
    read -r w h <<<"$BOX_SIZE"
    for scale in 2 3; do
        start_weston "$scale" "$((1024 * scale))x$((768 * scale))"
        logged "box-$scale" "$NOFORM"
        expect_buffer blueform-noform $((w * scale)) $((h * scale)) "$scale" - "at scale $scale"
        stop "$PROG_PID"
        stop "$COMPOSITOR_PID"
    done
    PROG_PID=$form
}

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
    ((STATUS == 0)) || fail "exit status $STATUS, expected 0; stderr: $(own_lines "$WORK/blueform.err" | head -c 500 | tr '\n' ' ')"
}

# Many resizes leave the program as big as before: the compositor gives each
# buffer back, and buffers of an old size go.
row_memory() {
    local before after buffers i w h
    before=$(rss_kb "$PROG_PID")
    # The steps do not wait for each other: the program paints as many as it sees.
    for ((i = 0; i < 50; i++)); do
        w=$((300 + i % 10 * 20)) h=$((200 + i % 7 * 15))
        swaymsg "[pid=$PROG_PID] resize set $((w + 4)) $((h + 4))" >/dev/null
        sleep 0.02
    done
    swaymsg "[pid=$PROG_PID] resize set 304 204" >/dev/null
    expect_blue 300 200 "after 50 resizes"
    after=$(rss_kb "$PROG_PID")
    buffers=$(grep -c 'memfd:blueform-buffer' "/proc/$PROG_PID/maps")
    ((buffers <= 3)) || fail "$buffers buffers mapped after 50 resizes, expected at most 3"
    ((after - before < 8192)) || fail "resident memory grew from $before kB to $after kB over 50 resizes"
}
rss_kb() { sed -n 's/^VmRSS: *\([0-9]*\) kB/\1/p' "/proc/$1/status"; }

# The output's scale changes while the program runs: its buffer follows (the
# compositor would show a buffer of the old scale enlarged, blurred).
row_scale_change() {
    swaymsg output HEADLESS-1 scale 2 >/dev/null
    # The output is half as large now: the window goes where it fits.
    swaymsg "[pid=$PROG_PID] move position 0 0" >/dev/null
    expect_buffer Form1 600 400 2 - "after the output's scale went to 2"
    expect_blue 600 400 "after the output's scale went to 2"
    swaymsg output HEADLESS-1 scale 1 >/dev/null
    expect_buffer Form1 300 200 1 - "after the output's scale went back to 1"
    expect_blue 300 200 "after the output's scale went back to 1"
}

run_sway() {
    start_sway
    logged blueform "$PROGRAM"
    row sway_title
    row geometry
    row sway_pixels
    row resize
    row memory
    row scale_change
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

# Forced, X11 does not fall back to Wayland, though the compositor is there.
row_forced_x11() {
    env_run forced-x11 DISPLAY=":$(dead_display)" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" BLUEFORM_BACKEND=x11
    ends_with forced-x11 1 'cannot open X display'
}
# A display number no server has.
dead_display() {
    local n=399
    while display_in_use "$n"; do ((n--)); done
    echo "$n"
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
row_box_kp_enter() { box box-kp-enter "$NOFORM" && answer_box KP_Enter 217; }
row_box_tab() { box box-tab "$NOFORM" && answer_box Tab Return 0; }
row_box_space() { box box-space "$NOFORM" && answer_box Right Left space 217; }

# A screen reader's Insert held as the keyboard comes to a box is still held
# there: Return with it is the reader's command. Insert goes down in one box,
# the focus moves to another, Return is typed; neither box answers.
row_box_held_insert() {
    local pids=() i typist
    for i in 0 1; do
        launch "box-held-insert-$i" "$NOFORM"
        pids+=("$LAUNCHED")
        poll "$WAIT" two_boxes "$((i + 1))" && continue
        fail "box $i did not appear; stderr: $(excerpt "$WORK/box-held-insert-$i.err" 300)"
        for i in "${pids[@]}"; do stop "$i"; done
        return
    done
    swaymsg "[pid=${pids[0]}] focus" >/dev/null
    wtype -P Insert -s 3000 -k Return -p Insert &
    typist=$!
    sleep 1.5
    swaymsg "[pid=${pids[1]}] focus" >/dev/null
    wait "$typist"
    for i in 0 1; do
        ! finish "${pids[i]}" 1 || fail "box $i answered Return typed with Insert held (status $STATUS)"
    done
    for i in 1 0; do
        alive "${pids[i]}" || continue
        swaymsg "[pid=${pids[i]}] focus" >/dev/null
        BOX_PID=${pids[i]}
        answer_box Escape 0
    done
}
two_boxes() { [[ $(sway_count blueform-noform) == "$1" ]]; }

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
    row box_kp_enter
    row box_tab
    row box_space
    row box_close
    row box_held_insert
    row paintfail
}


# ---- GNOME: mutter ----------------------------------------------------------
# The monitor is large enough for mutter to offer scale 2 on it.
MUTTER_MONITOR=1600x1200

# The form as on the other compositors, in libdecor's frame: its title bar
# sits on the client area, as wide as it.
row_mutter_form() {
    logged form "$PROGRAM"
    poll "$WAIT" requested 'xdg_toplevel@[0-9]+\.set_title\("Form1"\)' || fail "no xdg_toplevel.set_title(\"Form1\")"
    requested 'xdg_toplevel@[0-9]+\.set_app_id\("blueform"\)' || fail "no xdg_toplevel.set_app_id(\"blueform\")"
    expect_blue 300 200 "first paint"
    expect_frame Form1 client "on mutter"
    if title_bar; then
        ((TW == 300 && TY + TH == BY && TX == BX)) ||
            fail "the title bar is ${TW}x$TH at $TX,$TY; the client area 300x200 at $BX,$BY"
    else
        fail "no title bar on the screen"
    fi
    says_nothing form
}

# Each round trip to fullscreen or maximised and back leaves the client area
# as it was; libdecor alone adds a title bar's height each time.
row_mutter_fullscreen() {
    local round keys
    for round in 1 2 3; do
        for keys in Super_L+f Alt_L+F10; do
            remote key "$keys" || { fail "$keys: $REPLY"; return; }
            poll "$WAIT" screen_centre_blue || { fail "$keys did not fill the screen"; return; }
            remote key "$keys" || { fail "$keys: $REPLY"; return; }
            expect_blue 300 200 "round trip $round through $keys" || return
        done
    done
}
screen_centre_blue() {
    screen_shot && [[ $(/usr/bin/convert "$WORK/screen.png" -format '%[pixel:p{800,800}]' info:) == *'(0,0,255'* ]]
}

# The frame's close button ends the program, as closing the window does.
row_mutter_close() {
    poll "$WAIT" title_bar_settled || { fail "no title bar to close the window by"; stop "$PROG_PID"; return; }
    press_close
    expect_end 0 "the frame's close button"
}
# press_close: a click on libdecor's close button, at the right end of the
# title bar found last.
press_close() {
    remote move $((TX + TW - 17)) $((TY + TH / 2)) && remote click || fail "the click: $REPLY"
}

# box_on_mutter NAME: the box up, framed, with the keyboard; sets LOG.
box_on_mutter() {
    logged "$1" "$NOFORM"
    poll "$WAIT" keyboard_in && poll "$WAIT" title_bar_settled && alive "$PROG_PID" && return 0
    fail "no box with a title bar and the keyboard came up; stderr: $(own_lines "$LOG" | head -c 300 | tr '\n' ' ')"
    stop "$PROG_PID"
    return 1
}

# The box in libdecor's frame, its title in the title bar, its text under it;
# Return answers OK.
row_mutter_box() {
    box_on_mutter mutter-box || return
    expect_frame blueform-noform client "the box"
    local title text
    title=$(bar_text)
    [[ $title == *blueform-noform* ]] || fail "the title bar reads (OCR) \"$title\", expected blueform-noform"
    /usr/bin/convert "$WORK/screen.png" -crop "${TW}x300+$TX+$((TY + TH))" +repage -scale 200% "$WORK/box.png"
    text=$(tesseract "$WORK/box.png" - 2>/dev/null | tr -s ' \n' '  ')
    [[ $text == *"Press Cancel to kill the program."* ]] || fail "the box reads (OCR) \"$text\""
    remote key Return
    expect_end 217 "after Return"
}

# text_share WIDTH: how much of the box's WIDTH pixels (left edge at the
# last title bar's) its first lines of text span, in thousandths; the icon at
# the left is left out.
text_share() {
    local left=$((TX + $1 * 11 / 100)) ink
    ink=$(/usr/bin/convert "$WORK/screen.png" -crop "$(($1 * 89 / 100))x$(($1 / 5))+$left+$((TY + TH))" +repage \
        -colorspace gray -threshold 30% -negate -bordercolor black -border 1 -trim -format %w info:)
    echo $((ink * 1000 / $1))
}

# scaled_share_is W H SHARE: at scale 2, with the pointer on Cancel (60 x 27
# units in from the box's bottom right, put there again wherever the window
# now is), the box's first lines of text span SHARE/1000 of it, give or take
# 30; sets after. A frame from before the box's new buffer shows the old one
# enlarged, and mutter may place the window anew once the scale changes: the
# lit Cancel, seen in the same place twice, is a frame of the new buffer.
scaled_share_is() {
    local x y
    title_bar && x=$TX y=$TY && remote move $((TX + 2 * ($1 - 60))) $((TY + TH + 2 * ($2 - 27))) &&
        title_bar && ((TX == x && TY == y)) && has_colour 'rgb(229,241,251)' && after=$(text_share $((2 * $1))) &&
        ((after > $3 - 30 && after < $3 + 30))
}
# has_colour COLOUR: the last screenshot has a pixel of that colour (a lit button: clButtonHot).
has_colour() {
    [[ $(/usr/bin/convert "$WORK/screen.png" -alpha off -fill black +opaque "$1" -format '%[fx:maxima]' info:) != 0 ]]
}

row_mutter_box_escape() { box_on_mutter mutter-escape && remote key Escape && expect_end 0 "after Escape"; }

row_mutter_box_close() {
    box_on_mutter mutter-box-close || return
    press_close
    expect_end 0 "the close button of the box's frame"
}

# The output's scale goes to 2 under the box: it is drawn again with twice
# the pixels each way, its text at twice the size, crisp, as the form would be.
row_mutter_scale() {
    box_on_mutter mutter-scale || return
    local w h before after=''
    poll "$WAIT" last_buffer_any blueform-noform && read -r w h _ <<<"$(buffers blueform-noform | tail -n 1)"
    before=$(text_share "$w")
    if remote scale 2; then
        expect_buffer blueform-noform $((w * 2)) $((h * 2)) 2 - "at scale 2"
        poll "$WAIT" scaled_share_is "$w" "$h" "$before" ||
            fail "the first lines of text span ${after:-?}/1000 of the box at scale 2, $before/1000 at 1"
    else
        fail "mutter did not take scale 2: $REPLY"
    fi
    remote scale 1
    remote key Escape
    expect_end 0 "after Escape"
}

run_mutter() {
    [[ -x $NOFORM ]] || { echo "mutter needs --noform" >&2; exit 2; }
    start_mutter "$MUTTER_MONITOR"
    row mutter_form
    row mutter_fullscreen
    row mutter_close
    row mutter_box
    row mutter_box_escape
    row mutter_box_close
    row mutter_scale
}

# ---- KDE: KWin -------------------------------------------------------------
# kwin_window TITLE: KWin's window of that title: KCLASS KPID, KW KH (its
# client area), KFW KFH (with its frame), KNOBORDER, KFULL.
kwin_window() {
    local found
    remote windows || return 1
    found=$(/usr/bin/python3 -c '
import json, sys
text, title = sys.argv[1], sys.argv[2]
decoder, i = json.JSONDecoder(), 0
while i < len(text):
    if text[i] != "{":
        i += 1
        continue
    w, i = decoder.raw_decode(text, i)
    if w["caption"] == title:
        b, f = w["buffer"], w["frame"]
        print(w["class"], w["pid"], b["width"], b["height"], f["width"], f["height"], json.dumps(w["noBorder"]),
              json.dumps(w["fullScreen"]))
        break' "$REPLY" "$1") || return 1
    [[ -n $found ]] || return 1
    read -r KCLASS KPID KW KH KFW KFH KNOBORDER KFULL <<<"$found"
}
kwin_size() { kwin_window "$1" && [[ $KW == "$2" && $KH == "$3" ]]; }

# The form on KDE: KWin's frame (xdg-decoration) around a 300 x 200 client.
row_kwin_form() {
    logged form "$PROGRAM"
    poll "$WAIT" kwin_window Form1 || { fail "KWin has no window titled \"Form1\""; return; }
    [[ $KCLASS == blueform ]] || fail "its class (app id) is \"$KCLASS\", expected blueform"
    [[ $KPID == "$PROG_PID" ]] || fail "it belongs to process $KPID, the program is $PROG_PID"
    poll "$WAIT" kwin_size Form1 300 200 || fail "client size ${KW}x$KH, expected 300x200"
    ((KFH > KH)) && [[ $KNOBORDER == false ]] || fail "KWin draws no frame: ${KFW}x$KFH around ${KW}x$KH"
    expect_frame Form1 server "on KWin"
    # KWin offers fractional scales: every buffer goes through a viewport.
    expect_buffer Form1 300 200 1 300x200 "first paint"
    says_nothing form
}

row_kwin_fullscreen() {
    remote fullscreen Form1 on || { fail "fullscreen: $REPLY"; return; }
    poll "$WAIT" kwin_size Form1 1024 768 || fail "fullscreen: the client is ${KW}x$KH"
    expect_buffer Form1 1024 768 1 1024x768 "fullscreen"
    remote fullscreen Form1 off
    poll "$WAIT" kwin_size Form1 300 200 || fail "back from fullscreen: the client is ${KW}x$KH"
    expect_buffer Form1 300 200 1 300x200 "back from fullscreen"
}

row_kwin_close() {
    remote close Form1 || fail "close: $REPLY"
    expect_end 0 "closed by KWin"
}

# box_on_kwin NAME: the box up in KWin's frame, with the keyboard.
box_on_kwin() {
    logged "$1" "$NOFORM"
    poll "$WAIT" keyboard_in && kwin_window blueform-noform && alive "$PROG_PID" && return 0
    fail "no box with the keyboard came up; stderr: $(own_lines "$LOG" | head -c 300 | tr '\n' ' ')"
    stop "$PROG_PID"
    return 1
}

row_kwin_box() {
    box_on_kwin kwin-box || return
    ((KFH > KH)) && [[ $KNOBORDER == false ]] || fail "KWin draws no frame around the box: ${KFW}x$KFH around ${KW}x$KH"
    remote key Return
    expect_end 217 "after Return"
}
row_kwin_box_escape() { box_on_kwin kwin-escape && remote key Escape && expect_end 0 "after Escape"; }
row_kwin_box_close() { box_on_kwin kwin-box-close && remote close blueform-noform && expect_end 0 "closed by KWin"; }

# Fractional scales (wp_fractional_scale_v1): the box's buffer has the
# output's pixels, shown at its size through a viewport.
row_kwin_fractional() {
    box_on_kwin kwin-fractional || return
    local w h scale per120
    poll "$WAIT" last_buffer_any blueform-noform && read -r w h _ <<<"$(buffers blueform-noform | tail -n 1)"
    for scale in 1.5:180 1.25:150; do
        per120=${scale#*:} scale=${scale%:*}
        remote scale "$scale" || { fail "kscreen-doctor: $REPLY"; continue; }
        expect_buffer blueform-noform $(((w * per120 + 60) / 120)) $(((h * per120 + 60) / 120)) 1 "${w}x$h" \
            "at scale $scale"
    done
    remote scale 1
    remote key Escape
    expect_end 0 "after Escape"
}

run_kwin() {
    [[ -x $NOFORM ]] || { echo "kwin needs --noform" >&2; exit 2; }
    [[ -x $KWIN_INPUT ]] || skip "no blueform-kwin-input: the build found no fake-input.xml (apt-get install plasma-wayland-protocols)"
    start_kwin "$KWIN_INPUT"
    row kwin_form
    row kwin_fullscreen
    row kwin_close
    row kwin_box
    row kwin_box_escape
    row kwin_box_close
    row kwin_fractional
}

# ---- Kiosks: cage ----------------------------------------------------------
# cage sets DISPLAY for an Xwayland that may never start; here it names a
# display no server has. The program starts on Wayland and says so once.
row_cage_display() {
    local dead
    dead=$(dead_display)
    LOG=$WORK/cage.log
    if ! start_cage env WAYLAND_DEBUG=1 DISPLAY=":$dead" "$PROGRAM" || ended "$CAGE_PID"; then
        reap "$CAGE_PID"
        fail "the program ended: $(grep '^blueform' "$LOG" | head -c 300 | tr '\n' ' ')"
        return
    fi
    # cage fills its output with the window, below libdecor's title bar.
    poll "$WAIT" cage_blue || fail "no blue client filling the output: ${PIXELS:-the blue part is ${BW}x$BH}"
    alive "$CAGE_PID" || fail "the program ended: $(own_lines "$LOG" | head -c 300 | tr '\n' ' ')"
    [[ $(grep '^blueform' "$LOG") == "blueform: cannot open X display \":$dead\"; running on the Wayland compositor \""* ]] ||
        fail "no line saying so: $(grep -v '^\[' "$LOG" | head -c 300 | tr '\n' ' ')"
}
cage_blue() { PIXELS=''; blue_region && ((BW == 1280 && BH > 600)); }

# cage answers "client side" to xdg-decoration: libdecor frames the window.
# NOTE: cage 0.1.4 puts the surface's corner, not the window's, at the
# output's: libdecor's title bar lies above the screen.
row_cage_frame() {
    expect_frame Form1 client "in cage"
    grep -q 'does not draw window frames' "$LOG" && fail "the program says it has no frame"
}

# cage ends with its program; a program ended under it leaves it to end cleanly.
cage_end() {
    local child
    child=$(cat /proc/"$CAGE_PID"/task/*/children 2>/dev/null)
    for child in $child; do kill "$child" 2>/dev/null; done
    finish "$CAGE_PID" 10 || stop "$CAGE_PID"
}

run_cage() {
    row cage_display
    row cage_frame
    cage_end
}

case $TABLE_NAME in
weston) require_wayland_tools weston weston-screenshooter; run_weston ;;
sway) require_wayland_tools sway swaymsg grim unshare; run_sway ;;
backend) require_wayland_tools weston weston-screenshooter; run_backend ;;
errors) require_wayland_tools sway swaymsg grim wtype unshare tesseract wl-paste; run_errors ;;
mutter) require_wayland_tools mutter dbus-daemon pipewire wireplumber tesseract; run_mutter ;;
kwin) require_wayland_tools kwin_wayland dbus-daemon kscreen-doctor; run_kwin ;;
cage) require_wayland_tools cage grim unshare; run_cage ;;
*) echo "unknown table $TABLE_NAME" >&2; exit 2 ;;
esac

if ((${#FAILED[@]})); then
    echo "${#FAILED[@]} row(s) failed: ${FAILED[*]}"
    exit 1
fi
