#!/usr/bin/env bash
# Builds the program (and the shipped 32-bit Windows executable) and starts it.
# Without a display it runs on a virtual one: waits for the first paint, saves
# a screenshot, closes the window as a user would and prints the exit status.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh run
cmake --preset linux >/dev/null
cmake --build --preset linux --target blueform
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target blueform
echo "Windows executable (i686): $PWD/build/win32/src/blueform.exe"

program=build/linux/src/blueform
if [ -n "${DISPLAY:-}" ]; then
    exec "$program"
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 & pids+=($!)

"$program" & app=$!
window=$(timeout 10 xdotool search --sync --name '^Form1$' | head -n 1)
# The first paint has landed once the client area's corner pixel is blue.
shot=$PWD/build/screenshot.png
for _ in $(seq 100); do
    /usr/bin/import -window root -crop 310x210+0+0 +repage "$shot" 2>/dev/null
    [ "$(/usr/bin/convert "$shot" -format '%[pixel:p{155,105}]' info:-)" = "srgb(0,0,255)" ] && break
    sleep 0.05
done
echo "Screenshot: $shot"
wmctrl -i -c "$window"
status=0
wait "$app" || status=$?
echo "Exit status: $status"
