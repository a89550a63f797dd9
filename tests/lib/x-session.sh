# shellcheck shell=bash disable=SC2034  # the variables set here are for the drivers
# The fixture of the checks that run the program for real: a temp folder, the
# processes started from it and their clean-up, polls with a deadline, a
# private Xvfb with openbox on it, and programs started natively, under
# wine64, under the i386 Wine run by qemu, in a fresh prefix, or as Linux
# programs of another CPU under qemu. Sourced by the drivers, never run.
#
#   session_begin NAME         $WORK, a temp folder, and the clean-up trap; first
#   require_tools TOOL...      exits 77 naming the missing ones
#   start_desktop [RC]         Xvfb and openbox (with that rc file); exports DISPLAY
#   start_openbox [RC]         openbox on $DISPLAY, once it handles requests; sets OPENBOX_PID
#   start_manager NAME OTHER   a window manager in its stock settings on $DISPLAY; sets MANAGER_PID
#   start_xserver [WxHxD [ARG...]]  one more Xvfb (1024x768x24; ARGs go to Xvfb); sets XSERVER_PID, XSERVER_DISPLAY
#   use_wine WINE64            from here on launch runs programs under wine64 ...
#   use_wine32 DIR             ... or under the emulated i386 Wine set up in DIR ...
#   wine_prefix                ... in a fresh prefix in $WORK, built here
#   use_emulator CMD ARG...    from here on launch runs programs under CMD ARG... (qemu-user)
#   launch NAME EXE ARG...     starts a program, output in $WORK/NAME.out/.err; sets LAUNCHED
#   poll SECONDS CMD...        runs CMD until it succeeds or the time is up
#   alive/ended PID, stop PID, finish PID SECONDS (sets STATUS)
#
# Displays are taken from BLUEFORM_X_DISPLAYS (first-last, default 400-999).

# ImageMagick by full path: an unrelated convert may come first on PATH.
CONVERT=/usr/bin/convert
IMPORT=/usr/bin/import

X_SESSION_LIB=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

# A run that must not skip (CI, which has every tool) sets SKIP_FAILS to say why.
skip() {
    [[ -n ${SKIP_FAILS:-} ]] && setup_failed "$* ($SKIP_FAILS, so this cannot be skipped)"
    echo "SKIP: $*" >&2
    exit 77
}

setup_failed() {
    echo "FAIL setup: $*" >&2
    exit 1
}

require_tools() {
    local tool missing=()
    for tool in "$@" Xvfb openbox xdpyinfo wmctrl flock; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [[ ${#missing[@]} -eq 0 ]] ||
        skip "missing ${missing[*]} (apt-get install xvfb openbox xdotool x11-utils wmctrl imagemagick)"
}

now_ms() {
    local t=${EPOCHREALTIME//[!0-9]/}
    echo $((t / 1000))
}

poll() {
    local end=$(($(now_ms) + $1 * 1000))
    shift
    while :; do
        "$@" && return 0
        (($(now_ms) >= end)) && return 1
        sleep 0.05
    done
}

# ---- Processes ------------------------------------------------------------
STARTED=() # PIDs this session started; the clean-up ends exactly these

started() { STARTED+=("$1"); }

alive() { [[ -n $1 ]] && ! ended "$1"; }

# ended PID: true once PID has finished (a zombie counts; wait collects it).
ended() {
    local stat
    { stat=$(</proc/"$1"/stat); } 2>/dev/null || return 0
    stat=${stat##*) }
    [[ $stat == Z* || $stat == X* ]]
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

# stop PID: asks PID to end, then insists. NOTE: Xvfb has been seen to sit out
# a SIGTERM that arrives while a client disconnects.
stop() {
    if alive "$1"; then
        kill "$1" 2>/dev/null
        poll 5 ended "$1" || kill -KILL "$1" 2>/dev/null
    fi
    reap "$1"
}

# finish PID SECONDS: waits for PID to end; sets STATUS, or returns 1 if it is still running.
finish() {
    poll "$2" ended "$1" || return 1
    reap "$1"
}

session_begin() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/blueform-$1.XXXXXX") || exit 2
    trap session_end EXIT
    trap 'exit 130' INT TERM HUP
}

# Wine's processes are not our children; its server ends them while the X
# server they talk to is still there. Then what we started goes, newest first.
session_end() {
    local i
    if [[ -n ${WINE_PREFIX_OURS:-} ]]; then
        WINEPREFIX=$WINE_PREFIX_OURS "$WINESERVER" -k 2>/dev/null
        WINEPREFIX=$WINE_PREFIX_OURS "$WINESERVER" -w 2>/dev/null
    fi
    for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
        stop "${STARTED[i]}"
    done
    rm -rf "$WORK"
}

# ---- The X server and the window manager ---------------------------------
display_in_use() { [[ -e /tmp/.X11-unix/X$1 || -e /tmp/.X$1-lock ]]; }

# start_xserver [WxHxD [ARG...]]: a fresh Xvfb, 1024x768 at depth 24 unless the
# screen is given (with more of Xvfb's options after it), on a display nobody uses. The flock keeps
# parallel drivers from racing for one number until the server holds its own
# lock file, which settles any race with other programs.
start_xserver() {
    local range=${BLUEFORM_X_DISPLAYS:-400-999} screen=${1:-1024x768x24} n pid lockfd
    shift $(($# > 0))
    exec {lockfd}>"${TMPDIR:-/tmp}/blueform-x-displays.lock"
    flock "$lockfd"
    for ((n = ${range%-*}; n <= ${range#*-}; n++)); do
        display_in_use "$n" && continue
        Xvfb ":$n" -screen 0 "$screen" "$@" -nolisten tcp -noreset >"$WORK/xvfb-$n.log" 2>&1 {lockfd}>&- &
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

start_desktop() {
    start_xserver || setup_failed "could not start Xvfb on a free display in ${BLUEFORM_X_DISPLAYS:-400-999}"
    export DISPLAY=$XSERVER_DISPLAY
    start_openbox "$@" || setup_failed "openbox did not take over $DISPLAY: $(<"$WORK/openbox${DISPLAY#:}.log")"
}

# NOTE: openbox names itself on the root window before it is ready, and a
# window mapped in that gap is left unmanaged and unmapped; it runs the
# --startup command only once it handles requests.
start_openbox() {
    local ready=$WORK/openbox${DISPLAY#:}-ready
    openbox --sm-disable ${1:+--config-file "$1"} --startup "touch '$ready'" >"$WORK/openbox${DISPLAY#:}.log" 2>&1 &
    OPENBOX_PID=$!
    started "$OPENBOX_PID"
    poll 20 openbox_ready "$ready"
}
openbox_ready() { [[ -e $1 ]] && wmctrl -m >/dev/null 2>&1; }

# start_manager NAME OTHERCLIENT: the window manager NAME (openbox, fluxbox,
# icewm, xfwm4, metacity, mutter or twm) in its stock settings on $DISPLAY, in a home
# of its own under $WORK so that no setting of the machine's user reaches it
# and it writes nothing outside; returns once it has taken the root window's
# substructure (OTHERCLIENT is tests/ui's blueform-otherclient) and, for all
# but twm, names itself as EWMH says. On failure MANAGER_WHY says why.
# xfwm4 reads its settings from xfconfd, on a session bus of its own, and runs
# without its compositor, which Xvfb would render in software; what it does
# with the focus does not depend on it.
start_manager() {
    local home=$WORK/home-$1 log=$WORK/$1${DISPLAY#:}.log
    mkdir -p "$home/.config"
    MANAGER_WHY=''
    local -x HOME=$home XDG_CONFIG_HOME=$home/.config GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
    if [[ $1 == openbox ]]; then
        start_openbox || { MANAGER_WHY="it did not take over $DISPLAY: $(excerpt "$log")"; return 1; }
        MANAGER_PID=$OPENBOX_PID
        return 0
    fi
    local command=("$1")
    case $1 in
    fluxbox | icewm | twm) ;;
    metacity) command+=(--sm-disable) ;;
    mutter) command+=(--x11 --sm-disable) ;;
    xfwm4)
        local xfconfd=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/xfce4/xfconf/xfconfd
        [[ -x $xfconfd ]] || { MANAGER_WHY="no xfconfd at $xfconfd (apt-get install xfconf)"; return 1; }
        dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$home/bus" >"$home/bus.log" 2>&1 &
        started "$!"
        poll 10 test -s "$home/bus" || { MANAGER_WHY="its session bus did not start: $(excerpt "$home/bus.log")"; return 1; }
        local -x DBUS_SESSION_BUS_ADDRESS
        DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$home/bus")
        "$xfconfd" >"$home/xfconfd.log" 2>&1 &
        started "$!"
        command+=(--compositor=off --sm-client-disable)
        ;;
    *) MANAGER_WHY="no such window manager here"; return 1 ;;
    esac
    command -v "$1" >/dev/null || { MANAGER_WHY="$1 is not installed (apt-get install $1)"; return 1; }
    "${command[@]}" >"$log" 2>&1 &
    MANAGER_PID=$!
    started "$MANAGER_PID"
    poll 20 manager_ready "$1" "$2" "$MANAGER_PID" && alive "$MANAGER_PID" && return 0
    MANAGER_WHY="it did not take over $DISPLAY: $(excerpt "$log")"
    return 1
}
manager_ready() {
    alive "$3" || return 0
    "$2" wm-running || return 1
    [[ $1 == twm ]] || wmctrl -m >/dev/null 2>&1
}

# ---- Programs ---------------------------------------------------------------
WINE='' WINE_ARCH=win64
WINE_RUN=() # what a Wine process starts under

use_wine() {
    [[ -x $1 ]] || skip "wine64 not found at \"$1\" (apt-get install wine64)"
    WINE=$1
    WINESERVER=$(dirname "$WINE")/wineserver
    [[ -x $WINESERVER ]] || WINESERVER=$(command -v wineserver) || skip "wineserver not found next to $WINE"
}

# use_wine32 DIR: 32-bit Windows programs under the i386 build of Wine, set up
# in DIR by wine32-setup.sh and run by qemu-i386; the host's wine64 lends its
# wineserver, which serves 32-bit clients of its own version.
use_wine32() {
    local rc=0 out root
    out=$(bash "$X_SESSION_LIB/wine32-setup.sh" "$1" 2>&1) || rc=$?
    case $rc in
    0) [[ -z $out ]] || echo "$out" ;;
    77) skip "${out#SKIP: }" ;;
    *) setup_failed "the i386 Wine could not be set up in $1: $out" ;;
    esac
    root=$(realpath "$1")/root
    WINE=$root/usr/lib/wine/wine WINE_ARCH=win32
    WINESERVER=/usr/lib/wine/wineserver64
    [[ -x $WINESERVER ]] || WINESERVER=$(command -v wineserver) || skip "no wineserver of wine64 (apt-get install wine64)"
    # Wine's helpers and the program start as new i386 processes; each must
    # reach qemu. A binfmt_misc table of a private user namespace sends them
    # there, and leaves the host's table alone. qemu finds the i386 loader,
    # libraries and ld.so.cache under QEMU_LD_PREFIX.
    export QEMU_LD_PREFIX=$root WINELOADER=$WINE WINESERVER
    WINE_RUN=(unshare --user --map-root-user --mount bash -c '
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc &&
        echo ":qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$0:F" \
            >/proc/sys/fs/binfmt_misc/register && exec "$@"' "$root/usr/bin/qemu-i386")
}

# wine_prefix: builds the prefix before any program starts, so that the checks
# see only the program's windows. Launches trace nothing unless they set
# WINEDEBUG themselves.
wine_prefix() {
    WINE_PREFIX_OURS=$WORK/wineprefix
    export WINEPREFIX=$WINE_PREFIX_OURS WINEARCH=$WINE_ARCH WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    local start
    start=$(now_ms)
    timeout 300 "${WINE_RUN[@]}" "$WINE" wineboot -i >"$WORK/wineboot.log" 2>&1
    timeout 60 "$WINESERVER" -w
    [[ -f $WINEPREFIX/system.reg ]] || setup_failed "wineboot did not create the prefix: $(<"$WORK/wineboot.log")"
    echo "Wine prefix ($WINE_ARCH) built in $(($(now_ms) - start)) ms"
}

# use_emulator CMD ARG...: Linux programs built for another CPU run under
# qemu's user mode, started explicitly (no binfmt_misc handler is needed); it
# runs the program in its own process, so the PID launch gives is the program's.
EMULATOR=()
use_emulator() {
    command -v "$1" >/dev/null || skip "the emulator $1 not found (apt-get install qemu-user-static)"
    EMULATOR=("$@")
}

# launch NAME EXE ARG...: the program runs from $WORK, under Wine after
# use_wine, under the emulator after use_emulator.
launch() {
    local name=$1
    shift
    (cd "$WORK" && exec "${WINE_RUN[@]}" ${WINE:+"$WINE"} "${EMULATOR[@]}" "$@") >"$WORK/$name.out" 2>"$WORK/$name.err" &
    LAUNCHED=$!
    started "$LAUNCHED"
}

# excerpt FILE [BYTES]: the start of a program's output, on one line.
excerpt() { head -c "${2:-300}" "$1" 2>/dev/null | tr '\n' ' '; }
