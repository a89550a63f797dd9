#!/usr/bin/env bash
# Makes the .zip from the build tree, as `cpack --preset win32` does but into
# a temporary folder, and checks it: exactly the expected files, and a
# LICENSE.txt that Notepad shows as lines (CR LF) holding the project's
# licence and those of the runtime linked into the executable.
#
#   zip-check.sh CPACK BUILD_DIR SOURCE_DIR NAME
# NAME is the package's file name without .zip (blueform-1.0.0-win32).
# Exit status: 0 passed, 1 failed, 77 a tool is missing.

set -uo pipefail
[[ $# -eq 4 ]] || { echo "usage: $0 CPACK BUILD_DIR SOURCE_DIR NAME" >&2; exit 2; }
CPACK=$1 BUILD=$2 SOURCE=$3 NAME=$4

command -v unzip >/dev/null || { echo "SKIP: unzip not found (apt-get install unzip)" >&2; exit 77; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/blueform-zip.XXXXXX") || exit 2
trap 'rm -rf "$WORK"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! "$CPACK" --config "$BUILD/CPackConfig.cmake" -G ZIP -B "$WORK" >"$WORK/cpack.log" 2>&1; then
    cat "$WORK/cpack.log" >&2
    echo "FAIL: cpack failed" >&2
    exit 1
fi
zip=$WORK/$NAME.zip
[[ -f $zip ]] || { ls "$WORK" >&2; echo "FAIL: cpack made no $NAME.zip" >&2; exit 1; }

files=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
wanted=$(printf "$NAME/%s\n" bin/blueform.exe README.txt LICENSE.txt | sort)
[[ $files == "$wanted" ]] || fail "the package's files differ from the expected layout:
$(diff <(echo "$wanted") <(echo "$files") | sed -n 's/^[<>]/  &/p')"

unzip -p "$zip" "$NAME/LICENSE.txt" >"$WORK/LICENSE.txt" 2>/dev/null
licence=$WORK/LICENSE.txt
if [[ -s $licence ]]; then
    lines=$(wc -l <"$licence")
    crlf=$(grep -c $'\r$' "$licence")
    ((lines > 0 && crlf == lines)) || fail "LICENSE.txt: $crlf of $lines lines end in CR LF"
    tr -d '\r' <"$licence" | head -n "$(wc -l <"$SOURCE/LICENSE")" | cmp -s - "$SOURCE/LICENSE" ||
        fail "LICENSE.txt does not begin with the project's LICENSE"
    for what in "GCC Runtime Library Exception" "mingw-w64" "ZPL-2.1" "Redistributions in binary form"; do
        grep -q "$what" "$licence" || fail "LICENSE.txt does not name $what"
    done
else
    fail "no LICENSE.txt in the package"
fi

((failures == 0)) && echo "package layout and licence: OK"
((failures == 0))
