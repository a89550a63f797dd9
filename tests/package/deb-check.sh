#!/usr/bin/env bash
# Makes the .deb from the build tree, as `cpack --preset linux` does but into
# a temporary folder, and checks it: exactly the expected files, a stripped
# program, the control fields (the dependencies dpkg-shlibdeps computes plus
# the libraries opened on first use), a changelog whose version is the
# package's, and no lintian errors.
#
#   deb-check.sh CPACK BUILD_DIR VERSION [ARCH]
# ARCH, the package's Debian architecture, is the build machine's unless given.
# Exit status: 0 passed, 1 failed, 77 a tool is missing.

set -uo pipefail
[[ $# -eq 3 || $# -eq 4 ]] || { echo "usage: $0 CPACK BUILD_DIR VERSION [ARCH]" >&2; exit 2; }
CPACK=$1 BUILD=$2 VERSION=$3 ARCH=${4:-$(dpkg --print-architecture)}

for tool in dpkg-deb dpkg-shlibdeps dpkg-parsechangelog file lintian; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not found (apt-get install dpkg-dev file lintian)" >&2; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/blueform-deb.XXXXXX") || exit 2
trap 'rm -rf "$WORK"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! "$CPACK" --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK" >"$WORK/cpack.log" 2>&1; then
    cat "$WORK/cpack.log" >&2
    echo "FAIL: cpack failed" >&2
    exit 1
fi
deb=$WORK/blueform_${VERSION}_$ARCH.deb
[[ -f $deb ]] || { ls "$WORK" >&2; echo "FAIL: cpack made no $(basename "$deb")" >&2; exit 1; }

expected=(bin/blueform share/applications/blueform.desktop share/metainfo/blueform.metainfo.xml
          share/icons/hicolor/scalable/apps/blueform.svg
          share/doc/blueform/copyright share/doc/blueform/changelog.gz share/man/man1/blueform.1.gz)
for n in 256 128 64 48 32 16; do expected+=("share/icons/hicolor/${n}x${n}/apps/blueform.png"); done
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)
wanted=$(printf 'usr/%s\n' "${expected[@]}" | sort)
[[ $files == "$wanted" ]] || fail "the package's files differ from the expected layout:
$(diff <(echo "$wanted") <(echo "$files") | sed -n 's/^[<>]/  &/p')"

mkdir "$WORK/tree"
dpkg-deb -x "$deb" "$WORK/tree"
[[ $(file -b "$WORK/tree/usr/bin/blueform") == *", stripped"* ]] || fail "usr/bin/blueform is not stripped"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == blueform ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$VERSION" ]] || fail "Version: $(field Version), the project is $VERSION"
[[ $(field Architecture) == "$ARCH" ]] || fail "Architecture: $(field Architecture), expected $ARCH"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
# libc and Xlib from the binary; Xft (error dialog) is opened on first use
# and must be named by hand. The icon comes decoded in the binary, so the
# program needs no libpng.
depends=$(field Depends)
for dep in libc6 libx11-6 libxft2; do
    grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
grep -Eq "(^|, )libdbus" <<<"$depends" && fail "Depends names libdbus, which only a screen reader's session needs: $depends"
grep -Eq "(^|, )libdbus-1-3( |,|$)" <<<"$(field Recommends)" || fail "Recommends lacks libdbus-1-3: $(field Recommends)"
grep -Eq "(^|, )libpng" <<<"$depends" && fail "Depends names libpng, which the program no longer uses: $depends"
# The Wayland back end opens its libraries when it is chosen: on an X11
# desktop the program runs without them, so they are recommended, not
# required (fontconfig and FreeType come with Xft).
recommends=$(field Recommends)
for dep in libwayland-client0 libxkbcommon0 libdecor-0-0 fonts-dejavu-core; do
    grep -Eq "(^|, )$dep( |,|$)" <<<"$recommends" || fail "Recommends lacks $dep: $recommends"
done
grep -Eq "(^|, )(libwayland|libxkbcommon|libdecor)" <<<"$depends" &&
    fail "Depends names a library only the Wayland back end opens: $depends"

changelog_version=$(zcat "$WORK/tree/usr/share/doc/blueform/changelog.gz" |
    dpkg-parsechangelog -l - -S Version 2>&1)
[[ $changelog_version == "$VERSION" ]] || fail "the changelog's latest version is $changelog_version, the package's $VERSION"

if ! lintian --fail-on error "$deb" >"$WORK/lintian.log" 2>&1; then
    fail "lintian: $(grep '^E:' "$WORK/lintian.log" || cat "$WORK/lintian.log")"
fi

((failures == 0)) && echo "package layout, control fields, changelog and lintian: OK"
((failures == 0))
