# shellcheck shell=bash disable=SC2034  # the variables set here are for the drivers
# Looking at windows on the session's X server: by title, their client area,
# what the screen shows there, and the icon they carry. Sourced after
# x-session.sh, never run.

# find_window NAME [PID]: the first viewable window titled exactly NAME (and
# belonging to PID, when given) into FOUND.
find_window() {
    local w
    FOUND=''
    for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
        if [[ -z ${2:-} || $(xprop -id "$w" _NET_WM_PID 2>/dev/null) == *" = $2" ]]; then
            FOUND=$w
            return 0
        fi
    done
    return 1
}

# geometry WID: sets GX GY GW GH (the client area on screen) and GMAP.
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
placed() { geometry "$1" && [[ $GX == "$2" && $GY == "$3" ]]; }
viewable() { geometry "$1" && [[ $GMAP == IsViewable ]]; }

# frame_extents WID: sets FL FR FT FB, the frame the window manager put around it.
frame_extents() {
    local extents
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
    IFS=, read -r FL FR FT FB <<<"$extents"
    [[ $FL$FR$FT$FB =~ ^[0-9]+$ ]]
}

screenshot() { "$IMPORT" -display "$DISPLAY" -window root "$WORK/root.png" 2>/dev/null; }

# colours X Y W H: the histogram of that part of the last screenshot.
colours() {
    "$CONVERT" "$WORK/root.png" -alpha off -crop "$(printf '%dx%d%+d%+d' "$3" "$4" "$1" "$2")" +repage \
        -format %c histogram:info:- 2>&1
}

# all_blue WID: true when every pixel the screen shows inside the client area is
# (0,0,255). Otherwise PIXELS says what is there instead.
all_blue() {
    local hist line count total=0 kinds=0 blue=0
    viewable "$1" || { PIXELS="the window is not viewable (map state $GMAP)"; return 1; }
    screenshot || { PIXELS="import failed"; return 1; }
    hist=$(colours "$GX" "$GY" "$GW" "$GH") || { PIXELS="convert failed: $hist"; return 1; }
    while read -r line; do
        line=${line//[[:space:]]/}
        [[ $line =~ ^([0-9]+):\(([0-9,]+)\) ]] || continue
        count=${BASH_REMATCH[1]}
        ((total += count, kinds++))
        [[ ${BASH_REMATCH[2]} == 0,0,255 ]] && blue=$count
    done <<<"$hist"
    if ((total != GW * GH)); then
        PIXELS="the client area ${GW}x${GH} at ($GX,$GY) is not wholly on the screen"
        return 1
    fi
    ((kinds == 1 && blue == total)) && return 0
    PIXELS="${GW}x${GH} client holds $kinds colours, $blue of $total pixels blue; most common: $(sort -rn <<<"$hist" | head -n3 | tr -s ' ' | tr '\n' ';')"
    return 1
}

# icon_images WID ICON_DIR [exact]: one line per image of the window's
# _NET_WM_ICON, "WxH same" when every pixel is as in ICON_DIR/mainicon-W.png,
# "WxH differs: why" otherwise; "malformed: why" for a value that is not a run
# of images. A transparent pixel's colour is never shown, so only its alpha
# counts, unless "exact" asks for every bit.
icon_images() {
    # xprop stops at 250000 bytes unless told otherwise; six images are 350 KB.
    xprop -len 4000000 -id "$1" -notype 32c _NET_WM_ICON >"$WORK/icon.txt" 2>&1
    /usr/bin/python3 - "$WORK/icon.txt" "$2" "${3:-}" <<'EOF'
import subprocess, sys
text, exact = open(sys.argv[1]).read(), sys.argv[3] == "exact"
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
        want = a << 24 | r << 16 | g << 8 | b
        got = argb
        if not exact:
            want, got = want if a else 0, argb if argb >> 24 else 0
        if got != want:
            why = f"pixel ({p % w},{p // w}) is {argb:08x}, the PNG has {want:08x}"
            break
    print(f"{w}x{h} " + (f"differs: {why}" if why else "same"))
EOF
}

# box_readable WID [any]: the toolkit's error box shows its colours and
# legible text: a white body, a grey button strip below it, and dark strokes
# that fall apart into letters, above the strip (the message) and in it (the
# captions "OK" and "Cancel"), where a caption drawn as a solid bar is one
# blot and a stroke taller than a line (a border) is none. With "any", where
# the colours can only come near, a light ground and the captions in the
# lower quarter do. Otherwise PIXELS says what was wrong.
box_readable() {
    viewable "$1" || { PIXELS="the box is not viewable (map state $GMAP)"; return 1; }
    screenshot || { PIXELS="import failed"; return 1; }
    PIXELS=$("$CONVERT" "$WORK/root.png" -alpha off -crop "$(printf '%dx%d%+d%+d' "$GW" "$GH" "$GX" "$GY")" +repage \
        -depth 8 ppm:- | /usr/bin/python3 -c '
import sys
exact = sys.argv[1] != "any"
data = sys.stdin.buffer.read()
fields, pos = [], 0
while len(fields) < 4:  # P6 width height maxval, then one whitespace byte
    while data[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
w, h, pixels = int(fields[1]), int(fields[2]), data[pos + 1:]
at = lambda x, y: tuple(pixels[3 * (y * w + x):3 * (y * w + x) + 3])
if exact and at(2, 2) != (255, 255, 255):
    sys.exit(print(f"the body is {at(2, 2)}, not white"))
if not exact and sum(at(2, 2)) < 600:
    sys.exit(print(f"the ground is {sum(at(2, 2)) // 3} grey, not light"))
strip = next((y for y in range(h) if at(1, y) == (240, 240, 240)), None) if exact else h * 3 // 4
if strip is None:
    sys.exit(print("no grey button strip"))
def letters(top, bottom):
    dark = {(x, y) for y in range(top, bottom) for x in range(w) if sum(at(x, y)) < 288}
    count = 0
    while dark:
        todo, size, ys = [dark.pop()], 0, set()
        while todo:
            x, y = todo.pop(); size += 1; ys.add(y)
            for n in ((x + i, y + j) for i in (-1, 0, 1) for j in (-1, 0, 1)):
                if n in dark: dark.remove(n); todo.append(n)
        count += size >= 3 and len(ys) < h // 8
    return count
text, captions = letters(0, strip), letters(strip, h)
if text < 20 or captions < 6:
    sys.exit(print(f"{text} dark shapes in the message (20 or more expected), {captions} in the button strip (6 or more)"))
' "${2:-exact}" 2>&1) && [[ -z $PIXELS ]]
}
