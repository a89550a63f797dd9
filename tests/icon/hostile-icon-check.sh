#!/usr/bin/env bash
# The build's resource embedder on hostile icon files. It decodes the icon
# into the Linux program's window icon, so a file that makes it allocate what
# the file claims, or run for as long, would stall or break the build:
#   claims     a PNG whose text, profile or palette chunk declares 2 GiB - 1
#              bytes, beside a good 16x16 image: the good image is embedded
#   many       64 images of 256x256: one is embedded
# Each run has 60 s and may peak at 128 MiB resident (it needs under 40).
#
#   hostile-icon-check.sh EMBEDRES PNG16
set -euo pipefail
EMBEDRES=$1 PNG16=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL $1: $2"; failures=$((failures + 1)); }

python3 - "$WORK" "$PNG16" <<'PY'
import struct, sys, zlib
work, png16 = sys.argv[1], open(sys.argv[2], "rb").read()

def chunk(kind, data, declared=None):
    body = kind + data
    return struct.pack(">I", len(data) if declared is None else declared) + body + struct.pack(">I", zlib.crc32(body))

def icon(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    at = 6 + 16 * len(images)
    for image in images:
        out += struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), at)
        at += len(image)
    return out + b"".join(images)

signature = b"\x89PNG\r\n\x1a\n"
header = chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0))
for kind in (b"tEXt", b"zTXt", b"iTXt", b"sPLT", b"iCCP"):
    claim = signature + header + chunk(kind, b"x" * 42, 0x7FFFFFFF)[:-4]
    assert len(claim) == 83
    open(f"{work}/claims-{kind.decode()}.ico", "wb").write(icon([claim, png16]))

rows = b"".join(b"\0" + b"\x80" * 1024 for _ in range(256))
big = signature + chunk(b"IHDR", struct.pack(">IIBBBBB", 256, 256, 8, 6, 0, 0, 0)) + \
    chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(f"{work}/many.ico", "wb").write(icon([big] * 64))
PY

# embed ICO: the generated source, from a script naming only that icon.
embed() {
    printf 'MAINICON ICON "%s"\n' "$1" >"$WORK/script.rc"
    local peak
    peak=$(python3 -c 'import resource, subprocess, sys
status = subprocess.run(sys.argv[1:], timeout=60).returncode
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(status)' "$EMBEDRES" "$WORK/script.rc" "$WORK/out.cpp") || return
    ((peak <= 131072)) || { echo "peak resident set $peak KiB"; return 1; }
}
# first_image: the width and height the embedded value starts with.
first_image() {
    local w h
    IFS=', ' read -r w h _ < <(sed -n '/Data0\[\]/{n;p}' "$WORK/out.cpp")
    printf '%dx%d' "${w%u}" "${h%u}"
}
# values: how many values the embedded array holds.
values() { sed -n '/Data0\[\]/,/^};/p' "$WORK/out.cpp" | grep -o '0x[0-9A-F]*u' | wc -l; }

for ico in "$WORK"/claims-*.ico; do
    name=${ico##*/}
    if ! embed "$ico"; then
        fail "$name" "embedres failed"
    elif [[ $(first_image) != 16x16 || $(values) != $((2 + 16 * 16)) ]]; then
        fail "$name" "embedded $(first_image), $(values) values; expected the 16x16 image alone"
    else
        echo "ok   $name: the 16x16 image, the hostile one dropped"
    fi
done

if ! embed "$WORK/many.ico"; then
    fail many "embedres failed"
elif [[ $(first_image) != 256x256 || $(values) != $((2 + 256 * 256)) ]]; then
    fail many "embedded $(first_image), $(values) values; expected one 256x256 image"
else
    echo "ok   many: one 256x256 image of 64"
fi
((failures == 0))
