#!/usr/bin/env bash
# The Linux program under valgrind's memcheck for a whole life: start, first
# paint, a resize and its repaint, close by WM_DELETE_WINDOW (status 0); and
# the failed start, its error box answered with Return (217) and with Escape
# (0). Every run must end with no memory error and no block definitely lost,
# apart from the library-internal losses in the suppression file.
#
# usage: memcheck.sh PROGRAM NOFORM_PROGRAM SUPPRESSIONS
set -uo pipefail
[[ $# -eq 3 ]] || { echo "usage: $0 PROGRAM NOFORM_PROGRAM SUPPRESSIONS" >&2; exit 2; }
PROGRAM=$(realpath "$1") NOFORM=$(realpath "$2") SUPPRESSIONS=$(realpath "$3")
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=../lib/x-session.sh
source "$lib/x-session.sh"
# shellcheck source=../lib/x-window.sh
source "$lib/x-window.sh"

# The program runs some 20 to 50 times slower under memcheck.
WAIT=90
FAILED=0
fail() {
    echo "FAIL $RUN: $*"
    FAILED=1
}

session_begin memcheck
require_tools valgrind xdotool xprop xwininfo
start_desktop

# memcheck NAME EXE: launches EXE under memcheck; its report goes to $WORK/NAME.vg.
# 99 is a status the program never uses, so a memcheck error cannot pass for one.
memcheck() {
    RUN=$1
    launch "$1" valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
        --errors-for-leak-kinds=definite --track-origins=yes --num-callers=30 \
        --suppressions="$SUPPRESSIONS" --log-file="$WORK/$1.vg" "$2"
    PID=$LAUNCHED
}

# window_or_end NAME: the run's window titled NAME is up (in FOUND), or the run has ended.
window_or_end() { find_window "$1" "$PID" || ended "$PID"; }

# ended_with EXPECTED: waits for the run to end and checks its status and report.
ended_with() {
    if ! finish "$PID" "$WAIT"; then
        fail "still running $WAIT s after it was told to end"
        stop "$PID"
        return
    fi
    [[ $STATUS == 99 ]] && fail "memcheck found errors"
    [[ $STATUS == "$1" || $STATUS == 99 ]] || fail "exit status $STATUS, expected $1"
    grep -q "ERROR SUMMARY: 0 errors" "$WORK/$RUN.vg" || fail "report: $(grep -m1 "ERROR SUMMARY" "$WORK/$RUN.vg")"
    if grep -q "definitely lost: [1-9]" "$WORK/$RUN.vg"; then
        fail "$(grep -m1 "definitely lost" "$WORK/$RUN.vg" | sed 's/^==[0-9]*== *//')"
    fi
    ((FAILED)) && sed 's/^/    /' "$WORK/$RUN.vg"
}

memcheck window "$PROGRAM"
if ! poll "$WAIT" window_or_end Form1 || [[ -z $FOUND ]]; then
    fail "no window Form1 appeared; stderr: $(excerpt "$WORK/window.err" 500)"
else
    WID=$FOUND
    poll "$WAIT" all_blue "$WID" || fail "first paint: $PIXELS"
    xdotool windowsize "$WID" 400 300
    poll "$WAIT" size_is "$WID" 400 300 || fail "resize: the client stayed ${GW}x${GH}"
    poll "$WAIT" all_blue "$WID" || fail "repaint after the resize: $PIXELS"
    wmctrl -i -c "$WID"
fi
ended_with 0

for answer in Return:217 Escape:0; do
    memcheck "noform-${answer%:*}" "$NOFORM"
    if ! poll "$WAIT" window_or_end blueform-noform || [[ -z $FOUND ]]; then
        fail "no error box appeared; stderr: $(excerpt "$WORK/$RUN.err" 500)"
        ended_with "${answer#*:}"
        continue
    fi
    timeout 30 xdotool windowactivate --sync "$FOUND" 2>/dev/null
    xdotool key --clearmodifiers "${answer%:*}"
    ended_with "${answer#*:}"
done

((FAILED)) && exit 1
echo "memcheck: no errors and nothing definitely lost in the window's life and in the failed start"
