#!/usr/bin/env bash
# Installs the build into a temporary root, as a package build would, and
# checks the desktop integration there: exactly the expected files, the icons
# byte for byte from res/icon in the folders their sizes name, a desktop entry
# that validates and whose Exec= and Icon= resolve, a software-centre entry
# (AppStream metainfo) that validates and names that desktop entry and
# program, and a program that does not link the libraries it opens on first use.
#
#   install-check.sh CMAKE BUILD_DIR SOURCE_DIR
# Exit status: 0 passed, 1 failed, 77 a tool is missing.

set -uo pipefail
[[ $# -eq 3 ]] || { echo "usage: $0 CMAKE BUILD_DIR SOURCE_DIR" >&2; exit 2; }
CMAKE=$1 BUILD=$2 SOURCE=$3
IDENTIFY=/usr/bin/identify

for tool in desktop-file-validate readelf "$IDENTIFY" appstreamcli python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not found (apt-get install desktop-file-utils binutils imagemagick appstream python3)" >&2; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/blueform-install.XXXXXX") || exit 2
trap 'rm -rf "$WORK"' EXIT
ROOT=$WORK/root
PREFIX=/usr

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! DESTDIR=$ROOT "$CMAKE" --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1; then
    cat "$WORK/install.log" >&2
    echo "FAIL: cmake --install failed" >&2
    exit 1
fi
TOP=$ROOT$PREFIX

SIZES=(256 128 64 48 32 16)
expected=(bin/blueform share/applications/blueform.desktop share/metainfo/blueform.metainfo.xml
          share/icons/hicolor/scalable/apps/blueform.svg)
for n in "${SIZES[@]}"; do expected+=("share/icons/hicolor/${n}x${n}/apps/blueform.png"); done

installed=$(cd "$ROOT" && find . -type f -printf '%P\n' | sort)
wanted=$(printf "${PREFIX#/}/%s\n" "${expected[@]}" | sort)
[[ $installed == "$wanted" ]] || fail "installed files differ from the expected layout:
$(diff <(echo "$wanted") <(echo "$installed") | sed -n 's/^[<>]/  &/p')"

[[ -x $TOP/bin/blueform ]] || fail "bin/blueform is not executable"
for n in "${SIZES[@]}"; do
    icon=$TOP/share/icons/hicolor/${n}x${n}/apps/blueform.png
    [[ -f $icon ]] || continue
    cmp -s "$icon" "$SOURCE/res/icon/mainicon-$n.png" || fail "${n}x${n}/apps/blueform.png is not res/icon/mainicon-$n.png"
    size=$("$IDENTIFY" -format '%wx%h' "$icon" 2>&1)
    [[ $size == "${n}x${n}" ]] || fail "${n}x${n}/apps/blueform.png is $size"
done
svg=$TOP/share/icons/hicolor/scalable/apps/blueform.svg
[[ ! -f $svg ]] || cmp -s "$svg" "$SOURCE/res/icon/mainicon.svg" || fail "scalable/apps/blueform.svg is not res/icon/mainicon.svg"

entry=$TOP/share/applications/blueform.desktop
if [[ -f $entry ]]; then
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
    [[ -z $out ]] || fail "desktop-file-validate has remarks: $out"
    key() { sed -n "s/^$1=//p" "$entry" | head -n1; }
    exec_name=$(key Exec)
    exec_name=${exec_name%% *}
    [[ -x $TOP/bin/$exec_name ]] || fail "Exec=$exec_name is not an installed program"
    icon_name=$(key Icon)
    for n in "${SIZES[@]}"; do
        [[ -f $TOP/share/icons/hicolor/${n}x${n}/apps/$icon_name.png ]] || fail "Icon=$icon_name has no ${n}x${n} image"
    done
fi

# The software-centre entry. NOTE: AppStream wants a reverse-DNS id for new
# desktop applications and warns otherwise; this one is the desktop entry's
# name, blueform, which it must match, so that one warning is lowered to a note.
metainfo=$TOP/share/metainfo/blueform.metainfo.xml
if [[ -f $metainfo ]]; then
    out=$(appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$metainfo" 2>&1) ||
        fail "appstreamcli validate: $out"
    # id, launchable, program and name, one to a line.
    names=$(python3 - "$metainfo" <<'PY'
import sys
import xml.etree.ElementTree as ET
c = ET.parse(sys.argv[1]).getroot()
for path in ("id", "launchable[@type='desktop-id']", "provides/binary", "name", "project_license"):
    print(c.findtext(path, "").strip())
PY
)
    { read -r id; read -r launchable; read -r binary; read -r name; read -r licence; } <<<"$names"
    [[ $launchable == "$id.desktop" ]] || fail "the metainfo's id $id does not match its launchable $launchable"
    [[ -f $TOP/share/applications/$launchable ]] || fail "the metainfo launches $launchable, which is not installed"
    [[ -x $TOP/bin/$binary ]] || fail "the metainfo provides the program \"$binary\", which is not installed"
    [[ -f $entry && $name == "$(key Name)" ]] || fail "the metainfo's name \"$name\" is not the desktop entry's"
    [[ $licence == MIT ]] || fail "the metainfo's project licence is \"$licence\", expected MIT"
fi

# Xft is opened when the error dialog first needs it, and the icon is decoded
# when the program is built; a program linked against them, or libpng, would
# pay for loading them at start.
needed=$(readelf -d "$TOP/bin/blueform" 2>&1 | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -Eq '^lib(png|Xft|freetype|fontconfig)' <<<"$needed" && fail "bin/blueform links $(grep -E '^lib(png|Xft|freetype|fontconfig)' <<<"$needed" | tr '\n' ' ')"

((failures == 0)) && echo "install layout, icons, desktop entry and metainfo: OK"
((failures == 0))
