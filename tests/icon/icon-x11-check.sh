#!/usr/bin/env bash
# The window icon, checked for real on a private Xvfb with openbox:
#   property   the program's window carries _NET_WM_ICON with the images of
#              res/icon that window managers draw, 16 to 64, smallest first,
#              every pixel as in the PNGs, from the moment it is mapped
#   class      WM_CLASS names the class the desktop entry's StartupWMClass
#              gives, so a dock matches the window with the entry's icon
#   titlebar   openbox draws our icon in the title bar (blue in the icon slot)
#   noicon     the variant without the icon paints its blue window and sets
#              no icon: _NET_WM_ICON holds at most the default image openbox
#              puts there, and the title bar shows that one
#
#   icon-x11-check.sh --program EXE --noicon EXE --icons DIR --desktop FILE
#                     --openbox-config FILE [--screenshot PNG]
#
# --screenshot saves the window with its title bar, as the docs show it.
# The display is taken as tests/lib/x-session.sh says (BLUEFORM_X_DISPLAYS).
# Exit status: 0 passed, 1 failed, 77 a tool is missing.

set -uo pipefail

usage() {
    echo "usage: $0 --program EXE --noicon EXE --icons DIR --desktop FILE --openbox-config FILE [--screenshot PNG]" >&2
    exit 2
}
PROGRAM='' NOICON='' ICONS='' DESKTOP='' OBCONFIG='' SCREENSHOT=''
while [[ $# -gt 0 ]]; do
    case $1 in
    --program) PROGRAM=$2 ;;
    --noicon) NOICON=$2 ;;
    --icons) ICONS=$2 ;;
    --desktop) DESKTOP=$2 ;;
    --openbox-config) OBCONFIG=$2 ;;
    --screenshot) SCREENSHOT=$2 ;;
    *) usage ;;
    esac
    shift 2 || usage
done
[[ -n $PROGRAM && -n $NOICON && -n $ICONS && -n $DESKTOP && -n $OBCONFIG ]] || usage

LIB=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../lib
# shellcheck source=SCRIPTDIR/../lib/x-session.sh
source "$LIB/x-session.sh"
# shellcheck source=SCRIPTDIR/../lib/x-window.sh
source "$LIB/x-window.sh"

require_tools xdotool xprop xwininfo "$CONVERT" "$IMPORT" /usr/bin/python3
for exe in "$PROGRAM" "$NOICON"; do
    [[ -x $exe ]] || setup_failed "no program at $exe"
done
# The programs run from the temp folder.
PROGRAM=$(realpath "$PROGRAM") NOICON=$(realpath "$NOICON")

session_begin icon
start_desktop "$OBCONFIG"

failures=0
fail() {
    echo "FAIL $1: $2" >&2
    failures=$((failures + 1))
}
pass() { echo "ok   $1"; }

# ---- Looking at a window -------------------------------------------------
# start EXE: starts the program and waits for its window; sets PID and WID.
start() {
    launch program "$1"
    PID=$LAUNCHED WID=''
    if poll 10 find_window Form1 "$PID"; then
        WID=$FOUND
        return 0
    fi
    if alive "$PID"; then
        LAUNCH_ERROR="$1 runs but shows no window titled Form1"
    else
        reap "$PID"
        LAUNCH_ERROR="$1 ended with status $STATUS before showing its window"
    fi
    [[ -s $WORK/program.err ]] && LAUNCH_ERROR+=$'; its output:\n'$(<"$WORK/program.err")
    return 1
}

blue_at_size() { all_blue "$1" && [[ $GW == "$2" && $GH == "$3" ]]; }
# Moves the window down so that its title bar is on the screen: at (5,5)
# the frame's top lies above it.
reveal_title_bar() {
    xdotool windowmove "$1" 60 60
    poll 10 placed "$1" 60 60
}
# icon_slot_blue WID: the number of strongly blue pixels in the left 40 pixels
# of the title bar, where the N of the layout puts the icon.
icon_slot_blue() {
    frame_extents "$1" && geometry "$1" && screenshot || return 1
    colours "$((GX - FL))" "$((GY - FT))" 40 "$FT" |
        sed -n 's/^ *\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3 \4/p' |
        awk '$2 < 64 && $3 < 64 && $4 > 192 { n += $1 } END { print n + 0 }'
}

icon_is_ours() { [[ $(icon_images "$1" "$ICONS" | tr '\n' ' ') == "$OURS" ]]; }
OURS=''
for n in 16 32 48 64; do OURS+="${n}x$n same "; done

# ---- property, class, titlebar --------------------------------------------
if ! start "$PROGRAM"; then
    fail property "$LAUNCH_ERROR"
    exit 1
fi
# The program sets the icon before it maps the window, so it is there as soon
# as the window is: openbox, which gives a window without an icon its own
# 48x48 one, never replaces it. Once the window shows blue it is mapped, so
# the icon is checked then, once.
if ! poll 10 all_blue "$WID"; then
    fail property "the client area is not all blue"
elif icon_is_ours "$WID"; then
    pass "property: four images, 16 to 64, every pixel as in the PNGs"
else
    fail property "_NET_WM_ICON is not the images 16 to 64 of res/icon:
$(icon_images "$WID" "$ICONS")"
fi

class=$(xprop -id "$WID" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
wanted=$(sed -n 's/^StartupWMClass=//p' "$DESKTOP")
[[ -n $class && $class == "$wanted" ]] && pass "class: $class" || fail class "WM_CLASS class is \"$class\", the desktop entry says \"$wanted\""

if ! reveal_title_bar "$WID"; then
    fail titlebar "the window did not move to (60,60)"
else
    # openbox redraws the title bar when the property changes; the count is
    # polled until the icon shows.
    blue=0
    slot_has_icon() { blue=$(icon_slot_blue "$WID") && ((blue >= 20)); }
    if poll 10 slot_has_icon; then pass "titlebar: $blue blue pixels in the icon slot"; else fail titlebar "$blue blue pixels in the icon slot"; fi
    if [[ -n $SCREENSHOT ]]; then
        frame_extents "$WID" && "$CONVERT" "$WORK/root.png" -crop "$((GW + FL + FR + 16))x$((GH + FT + FB + 16))+$((GX - FL - 8))+$((GY - FT - 8))" \
            +repage "$SCREENSHOT" && echo "screenshot: $SCREENSHOT"
    fi
fi
stop "$PID"

# ---- noicon ---------------------------------------------------------------
if ! start "$NOICON"; then
    fail noicon "$LAUNCH_ERROR"
else
    # An icon would be set before the window is mapped; after a resize and
    # a repaint, a missing property is missing for good.
    if ! poll 10 all_blue "$WID"; then
        fail noicon "the client area is not all blue"
    elif ! { xdotool windowsize "$WID" 320 240 && poll 10 blue_at_size "$WID" 320 240; }; then
        fail noicon "the resized client area is not all blue"
    elif images=$(icon_images "$WID" "$ICONS") && grep -q ' same$' <<<"$images"; then
        fail noicon "_NET_WM_ICON holds images of res/icon: $images"
    elif ! reveal_title_bar "$WID"; then
        fail noicon "the window did not move to (60,60)"
    elif ! blue=$(icon_slot_blue "$WID"); then
        fail noicon "could not look at the title bar"
    elif ((blue != 0)); then
        fail noicon "$blue blue pixels in the icon slot of a window without an icon"
    else
        images=$(sed 's/ .*//' <<<"$images" | tr '\n' ' ')
        pass "noicon: blue window, _NET_WM_ICON holds ${images:-nothing}from openbox, its default in the title bar"
    fi
fi

((failures == 0))
