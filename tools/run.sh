#!/usr/bin/env bash
# Builds the program (and the shipped 32-bit Windows executable) and starts it.
# Without a display it runs on a virtual one: waits for the first paint, saves
# a screenshot, closes the window as a user would and prints the exit status.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh run

# A new build tree is set up without the tests, whose dependencies running
# does not need; a tree the test command set up keeps them, so that neither
# command undoes what the other built.
configure() {
    local cache=build/$1/CMakeCache.txt tests=''
    [ -f "$cache" ] && tests=$(sed -n 's/^BLUEFORM_TESTS:BOOL=//p' "$cache")
    cmake --preset "$1" -DBLUEFORM_TESTS="${tests:-OFF}" >/dev/null
}
configure linux
cmake --build --preset linux --target blueform
configure win32
cmake --build --preset win32 --target blueform
echo "Windows executable (i686): $PWD/build/win32/src/blueform.exe"

program=build/linux/src/blueform
if [ -n "${DISPLAY:-}" ]; then
    exec "$program"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/blueform-run.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a display that is free for every client, also one that
# shares the network namespace (and so the abstract sockets) but not /tmp.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 & pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
# NOTE: openbox names itself on the root window before it manages windows, and
# one mapped in that gap stays unmapped; its --startup command runs once it is ready.
openbox --sm-disable --startup "touch '$work/openbox-ready'" >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 200); do [ -e "$work/openbox-ready" ] && break; sleep 0.05; done

"$program" & app=$!
window=$(timeout 10 xdotool search --sync --name '^Form1$' | head -n 1)
# The first paint has landed once the client area's corner pixel is blue.
shot=$PWD/build/screenshot.png
painted=no
for _ in $(seq 100); do
    /usr/bin/import -window root -crop 310x210+0+0 +repage "$shot" 2>/dev/null
    if [ "$(/usr/bin/convert "$shot" -format '%[pixel:p{155,105}]' info:-)" = "srgb(0,0,255)" ]; then
        painted=yes
        break
    fi
    sleep 0.05
done
echo "Screenshot: $shot"
wmctrl -i -c "$window"
status=0
wait "$app" || status=$?
echo "Exit status: $status"
if [ $painted = no ]; then
    echo "The window was not painted blue within 5 seconds" >&2
    exit 1
fi
exit "$status"
