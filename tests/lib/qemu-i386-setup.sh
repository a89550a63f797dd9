#!/usr/bin/env bash
# Finds or fetches, once, a static qemu-i386 to run i386 Linux test programs,
# since the kernel runs no 32-bit code. One on PATH is used as it is; else the
# one from qemu-user in bookworm-backports (static, as tests/lib/wine32-setup.sh
# takes it) lands in DIR through a private apt, leaving the host's packages and
# binfmt table as they are.
#
#   qemu-i386-setup.sh DIR    prints the emulator's path
#
# Exit status: 0 found, 1 the fetch failed, 77 this machine cannot fetch it.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 DIR" >&2; exit 2; }
DIR=$(realpath -m "$1")
ARCHIVE=http://deb.debian.org/debian
SUITE=bookworm-backports

for name in qemu-i386-static qemu-i386; do
    if found=$(command -v "$name"); then
        echo "$found"
        exit 0
    fi
done
if [[ -x $DIR/qemu-i386 ]]; then
    echo "$DIR/qemu-i386"
    exit 0
fi
for tool in apt-get dpkg-deb flock; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing" >&2; exit 77; }
done

mkdir -p "$DIR"
exec {lock}>"$DIR/lock"
flock "$lock"
if [[ ! -x $DIR/qemu-i386 ]]; then
    APT=$DIR/apt
    mkdir -p "$APT/lists/partial" "$APT/archives/partial" "$APT/cache"
    : >"$APT/status"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $ARCHIVE $SUITE main" >"$APT/sources.list"
    apt_opts=(
        -o Dir::Etc::SourceList="$APT/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
        -o Dir::State::Lists="$APT/lists" -o Dir::State::status="$APT/status"
        -o Dir::Cache="$APT/cache" -o Dir::Cache::Archives="$APT/archives"
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root -q
    )
    {
        apt-get "${apt_opts[@]}" update &&
            (cd "$APT/archives" && apt-get "${apt_opts[@]}" download "qemu-user/$SUITE")
    } >"$DIR/apt.log" 2>&1 || { echo "qemu-i386-setup: fetching qemu-user failed: $(tail -n5 "$DIR/apt.log")" >&2; exit 1; }
    dpkg-deb --fsys-tarfile "$APT"/archives/qemu-user_*.deb | tar -x -O ./usr/bin/qemu-i386 >"$DIR/qemu-i386.new" ||
        { echo "qemu-i386-setup: no qemu-i386 in $(ls "$APT"/archives/qemu-user_*.deb)" >&2; exit 1; }
    chmod +x "$DIR/qemu-i386.new"
    mv "$DIR/qemu-i386.new" "$DIR/qemu-i386"
    rm -rf "$APT"
fi
echo "$DIR/qemu-i386"
