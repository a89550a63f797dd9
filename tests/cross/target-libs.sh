#!/usr/bin/env bash
# Fetches, once, the static libraries the build's tools link (MPFR, GMP,
# libpng, zlib) for another Debian architecture, and unpacks them into DIR.
# Debian's own -dev packages, through a private apt with its own lists: the
# host's architectures and packages stay as they are (a multiarch install
# cannot follow the host's security updates for every CPU).
#
#   target-libs.sh DIR ARCH    prints the root they are unpacked in
#
# Exit status: 0 ready, 1 the fetch failed, 77 this machine cannot fetch.
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 DIR ARCH" >&2; exit 2; }
DIR=$(realpath -m "$1") ARCH=$2
ARCHIVE=http://deb.debian.org/debian
SUITE=bookworm
PACKAGES=(libmpfr-dev libgmp-dev libpng-dev zlib1g-dev)
ROOT=$DIR/root

if [[ -f $ROOT/.complete ]]; then
    echo "$ROOT"
    exit 0
fi
for tool in apt-get dpkg-deb flock; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing" >&2; exit 77; }
done

mkdir -p "$DIR"
exec {lock}>"$DIR/lock"
flock "$lock"
if [[ ! -f $ROOT/.complete ]]; then
    APT=$DIR/apt
    rm -rf "$APT" "$ROOT"
    mkdir -p "$APT/lists/partial" "$APT/archives/partial" "$APT/cache" "$ROOT"
    : >"$APT/status"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $ARCHIVE $SUITE main" >"$APT/sources.list"
    apt_opts=(
        -o APT::Architecture="$ARCH" -o APT::Architectures="$ARCH"
        -o Dir::Etc::SourceList="$APT/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
        -o Dir::State::Lists="$APT/lists" -o Dir::State::status="$APT/status"
        -o Dir::Cache="$APT/cache" -o Dir::Cache::Archives="$APT/archives"
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root -q
    )
    {
        apt-get "${apt_opts[@]}" update &&
            (cd "$APT/archives" && apt-get "${apt_opts[@]}" download "${PACKAGES[@]}")
    } >"$DIR/apt.log" 2>&1 || { echo "target-libs: fetching ${PACKAGES[*]} for $ARCH failed: $(tail -n5 "$DIR/apt.log")" >&2; exit 1; }
    for deb in "$APT"/archives/*.deb; do
        dpkg-deb -x "$deb" "$ROOT" || { echo "target-libs: cannot unpack $deb" >&2; exit 1; }
    done
    touch "$ROOT/.complete"
    rm -rf "$APT"
fi
echo "$ROOT"
