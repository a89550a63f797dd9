#!/usr/bin/env bash
# Regenerates the application icon renderings and res/icon/mainicon.ico from
# the SVG sources in res/icon/. The generated files are committed, so a normal
# build needs none of the tools used here (rsvg-convert, icotool).
#
#   mainicon.svg      drawing for 256, 128 and 64 pixels
#   mainicon-48.svg   hand-tuned, pixel-aligned drawing for 48 pixels
#   mainicon-32.svg   hand-tuned, pixel-aligned drawing for 32 pixels
#   mainicon-16.svg   hand-tuned, pixel-aligned drawing for 16 pixels
#
# mainicon.ico holds six 32-bit images in this order: 256 (stored as PNG),
# then 128, 64, 48, 32 and 16 (stored as BMP/DIB with an AND mask).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=$(cd "$here/../res/icon" && pwd)
cd "$dir"

for tool in rsvg-convert icotool; do
  command -v "$tool" >/dev/null || { echo "make-icons.sh: $tool not found" >&2; exit 1; }
done

sizes=(256 128 64 48 32 16)

for s in "${sizes[@]}"; do
  src=mainicon.svg
  [[ -f mainicon-$s.svg ]] && src=mainicon-$s.svg
  # rsvg-convert (cairo) writes an 8-bit RGBA PNG with no time stamp or
  # other metadata, so the output depends on the drawing alone.
  rsvg-convert --format=png --width="$s" --height="$s" --keep-aspect-ratio \
    "$src" --output="mainicon-$s.png.tmp"
  mv -f "mainicon-$s.png.tmp" "mainicon-$s.png"
done

# The argument order gives the order of the directory entries.
icotool --create --output=mainicon.ico.tmp \
  --raw=mainicon-256.png \
  --bit-depth=32 mainicon-128.png mainicon-64.png mainicon-48.png mainicon-32.png mainicon-16.png
mv -f mainicon.ico.tmp mainicon.ico

# Check the icon directory: six entries, 256 first (width/height byte 0),
# each with one plane and 32 bits per pixel.
check_icondir() {
  local hex expect=(256 128 64 48 32 16) i w h planes bpp
  hex=$(od -An -v -tu1 -N$((6 + 16 * 6)) mainicon.ico | tr -s ' \n' ' ')
  read -r -a b <<<"$hex"
  [[ ${b[0]} == 0 && ${b[1]} == 0 && ${b[2]} == 1 && ${b[3]} == 0 && ${b[4]} == 6 && ${b[5]} == 0 ]] \
    || { echo "make-icons.sh: bad ICONDIR header" >&2; return 1; }
  for i in 0 1 2 3 4 5; do
    local o=$((6 + 16 * i))
    w=${b[o]}; h=${b[o + 1]}
    planes=$((b[o + 4] + 256 * b[o + 5])); bpp=$((b[o + 6] + 256 * b[o + 7]))
    [[ $w == 0 ]] && w=256
    [[ $h == 0 ]] && h=256
    if [[ $w != "${expect[i]}" || $h != "${expect[i]}" || $planes != 1 || $bpp != 32 ]]; then
      echo "make-icons.sh: entry $i is ${w}x${h} planes=$planes bpp=$bpp" >&2
      return 1
    fi
  done
}
check_icondir
echo "make-icons.sh: wrote ${#sizes[@]} PNGs and mainicon.ico in $dir"
