#!/usr/bin/env bash
# The window icon, checked for real on a private Xvfb with openbox:
#   property   the program's window carries _NET_WM_ICON with the six images
#              of res/icon, largest first, every pixel as in the PNGs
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
# Displays are taken from BLUEFORM_ICON_DISPLAYS (first-last, default 80-89).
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

# ImageMagick and python by full path: other versions may come first on PATH.
CONVERT=/usr/bin/convert
IMPORT=/usr/bin/import
PYTHON=/usr/bin/python3
for tool in Xvfb openbox xdotool xprop xwininfo xdpyinfo flock "$CONVERT" "$IMPORT" "$PYTHON"; do
    command -v "$tool" >/dev/null || {
        echo "SKIP: $tool not found (apt-get install xvfb openbox xdotool x11-utils imagemagick python3)" >&2
        exit 77
    }
done
for exe in "$PROGRAM" "$NOICON"; do
    [[ -x $exe ]] || { echo "FAIL setup: no program at $exe" >&2; exit 1; }
done
# The programs run from the temp folder.
PROGRAM=$(realpath "$PROGRAM") NOICON=$(realpath "$NOICON")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/blueform-icon.XXXXXX") || exit 2
STARTED=() # PIDs this script started; the clean-up ends exactly these
cleanup() {
    local i pid
    for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
        pid=${STARTED[i]}
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

failures=0
fail() {
    echo "FAIL $1: $2" >&2
    failures=$((failures + 1))
}
pass() { echo "ok   $1"; }

now_ms() {
    local t=${EPOCHREALTIME//[!0-9]/}
    echo $((t / 1000))
}
# poll SECONDS COMMAND...: runs COMMAND until it succeeds or the deadline passes.
poll() {
    local end=$(($(now_ms) + $1 * 1000))
    shift
    until "$@"; do
        (($(now_ms) >= end)) && return 1
        sleep 0.05
    done
}
running() { kill -0 "$1" 2>/dev/null; }
# stop PID: ends a process this script started and forgets it.
stop() {
    local i
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    for i in "${!STARTED[@]}"; do [[ ${STARTED[i]} == "$1" ]] && unset 'STARTED[i]'; done
    STARTED=("${STARTED[@]}")
}

# ---- The X server and the window manager --------------------------------
# A display from the range nobody uses: the per-number lock keeps parallel
# runs of this script apart, Xvfb's own lock file any other program.
start_xvfb() {
    local range=${BLUEFORM_ICON_DISPLAYS:-80-89} n lock pid
    for ((n = ${range%-*}; n <= ${range#*-}; n++)); do
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
        lock=${TMPDIR:-/tmp}/blueform-icon-display-$n.lock
        exec {lockfd}>"$lock" || continue
        if ! flock -n "$lockfd"; then
            exec {lockfd}>&-
            continue
        fi
        Xvfb ":$n" -screen 0 640x480x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
        pid=$!
        STARTED+=("$pid")
        if poll 10 xvfb_up "$n" "$pid" && running "$pid"; then
            export DISPLAY=:$n
            return 0
        fi
        kill "$pid" 2>/dev/null
        exec {lockfd}>&-
    done
    return 1
}
xvfb_up() { ! running "$2" || xdpyinfo -display ":$1" >/dev/null 2>&1; }

start_xvfb || { echo "FAIL setup: no free display in ${BLUEFORM_ICON_DISPLAYS:-80-89}" >&2; exit 1; }
# NOTE: openbox announces itself on the root window before it handles
# requests; a window mapped in between is never managed and stays unmapped.
# The startup command runs once it is ready.
openbox --sm-disable --config-file "$OBCONFIG" --startup "touch '$WORK/openbox-ready'" >"$WORK/openbox.log" 2>&1 &
STARTED+=("$!")
poll 20 test -e "$WORK/openbox-ready" || { echo "FAIL setup: openbox did not start on $DISPLAY" >&2; cat "$WORK/openbox.log" >&2; exit 1; }

# ---- Looking at a window -------------------------------------------------
# launch EXE: starts the program and waits for its window; sets PID and WID.
launch() {
    WID=''
    (cd "$WORK" && exec "$1") >"$WORK/program.out" 2>&1 &
    PID=$!
    STARTED+=("$PID")
    poll 10 found_window "$PID" && return 0
    if running "$PID"; then
        LAUNCH_ERROR="$1 runs but shows no window titled Form1"
    else
        wait "$PID"
        LAUNCH_ERROR="$1 ended with status $? before showing its window"
    fi
    [[ -s $WORK/program.out ]] && LAUNCH_ERROR+=$'; its output:\n'$(<"$WORK/program.out")
    return 1
}
found_window() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null); do
        [[ $(xprop -id "$w" _NET_WM_PID 2>/dev/null) == *" = $1" ]] && WID=$w && return 0
    done
    return 1
}

# client WID: sets CX CY CW CH, the client area on the screen.
client() {
    local info
    info=$(xwininfo -id "$1" 2>/dev/null) || return 1
    CX=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    CY=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    CW=$(sed -n 's/^ *Width: *//p' <<<"$info")
    CH=$(sed -n 's/^ *Height: *//p' <<<"$info")
    [[ -n $CX && -n $CY && -n $CW && -n $CH ]]
}
screenshot() { "$IMPORT" -window root "$WORK/screen.png" 2>/dev/null; }
# colours X Y W H: the histogram of that part of the last screenshot.
colours() { "$CONVERT" "$WORK/screen.png" -alpha off -crop "${3}x${4}+${1}+${2}" +repage -format %c histogram:info:-; }
all_blue() {
    client "$1" && screenshot || return 1
    local hist
    hist=$(colours "$CX" "$CY" "$CW" "$CH") || return 1
    [[ $(grep -c . <<<"$hist") == 1 && $hist == *"$((CW * CH)): (0,0,255)"* ]]
}
blue_at_size() { all_blue "$1" && [[ $CW == "$2" && $CH == "$3" ]]; }
# Moves the window down so that its title bar is on the screen: at (5,5)
# the frame's top lies above it.
reveal_title_bar() {
    xdotool windowmove "$1" 60 60
    poll 10 placed "$1" 60 60
}
placed() { client "$1" && [[ $CX == "$2" && $CY == "$3" ]]; }
# icon_slot_blue WID: the number of strongly blue pixels in the left 40 pixels
# of the title bar, where the N of the layout puts the icon.
icon_slot_blue() {
    local extents top left
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p')
    IFS=', ' read -r left _ top _ <<<"$extents"
    [[ -n $top && -n $left ]] && client "$1" && screenshot || return 1
    colours "$((CX - left))" "$((CY - top))" 40 "$top" |
        sed -n 's/^ *\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3 \4/p' |
        awk '$2 < 64 && $3 < 64 && $4 > 192 { n += $1 } END { print n + 0 }'
}

# icon_images WID: one line per image of the window's _NET_WM_ICON, "WxH same"
# when every pixel is as in res/icon's PNG of that size, "WxH differs: why"
# otherwise; "malformed: why" for a value that is not a run of images.
icon_images() {
    # xprop stops at 250000 bytes unless told otherwise; six images are 350 KB.
    xprop -len 4000000 -id "$1" -notype 32c _NET_WM_ICON >"$WORK/icon.txt" 2>&1
    "$PYTHON" - "$WORK/icon.txt" "$ICONS" <<'EOF'
import subprocess, sys
text = open(sys.argv[1]).read()
values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()] if "=" in text else []
i = 0
while i < len(values):
    w, h = values[i:i + 2] + [0] * (2 - len(values[i:i + 2]))
    if not (1 <= w <= 256 and 1 <= h <= 256) or i + 2 + w * h > len(values):
        sys.exit(print(f"malformed: {w}x{h} at {i} with {len(values) - i - 2} values left"))
    pixels, i = values[i + 2:i + 2 + w * h], i + 2 + w * h
    try:
        rgba = subprocess.run(["/usr/bin/convert", f"{sys.argv[2]}/mainicon-{w}.png", "-depth", "8", "rgba:-"],
                              check=True, capture_output=True).stdout if w == h else b""
    except subprocess.CalledProcessError:
        rgba = b""
    why = "" if len(rgba) == 4 * w * h else "no PNG of this size"
    for p, argb in enumerate(pixels if not why else []):
        r, g, b, a = rgba[4 * p:4 * p + 4]
        # A transparent pixel's colour is never shown, so only its alpha counts.
        want, got = (a << 24 | r << 16 | g << 8 | b) if a else 0, argb if argb >> 24 else 0
        if got != want:
            why = f"pixel ({p % w},{p // w}) is {argb:08x}, the PNG has {want:08x}"
            break
    print(f"{w}x{h} " + (f"differs: {why}" if why else "same"))
EOF
}
icon_is_ours() { [[ $(icon_images "$1" | tr '\n' ' ') == "$OURS" ]]; }
OURS=''
for n in 256 128 64 48 32 16; do OURS+="${n}x$n same "; done

# ---- property, class, titlebar --------------------------------------------
if ! launch "$PROGRAM"; then
    fail property "$LAUNCH_ERROR"
    exit 1
fi
# openbox gives a window without an icon its own 48x48 one when it manages
# it; the program replaces that after its first paint. Polled until ours is
# there, rather than waited for a time.
if poll 10 icon_is_ours "$WID"; then
    pass "property: six images, 256 to 16, every pixel as in the PNGs"
else
    fail property "_NET_WM_ICON is not the six images of res/icon:
$(icon_images "$WID")"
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
        extents=$(xprop -id "$WID" _NET_FRAME_EXTENTS | sed -n 's/.* = //p')
        IFS=', ' read -r left right top bottom <<<"$extents"
        "$CONVERT" "$WORK/screen.png" -crop "$((CW + left + right + 16))x$((CH + top + bottom + 16))+$((CX - left - 8))+$((CY - top - 8))" \
            +repage "$SCREENSHOT" && echo "screenshot: $SCREENSHOT"
    fi
fi
stop "$PID"

# ---- noicon ---------------------------------------------------------------
if ! launch "$NOICON"; then
    fail noicon "$LAUNCH_ERROR"
else
    # The icon would be set while the first Expose is handled. A resize makes
    # the program paint again; once the new area is blue, that handling is
    # long over, so a missing property then is missing for good.
    if ! poll 10 all_blue "$WID"; then
        fail noicon "the client area is not all blue"
    elif ! { xdotool windowsize "$WID" 320 240 && poll 10 blue_at_size "$WID" 320 240; }; then
        fail noicon "the resized client area is not all blue"
    elif images=$(icon_images "$WID") && grep -q ' same$' <<<"$images"; then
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
