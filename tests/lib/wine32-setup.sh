#!/usr/bin/env bash
# Builds, once, what runs 32-bit Windows programs on a 64-bit-only kernel: the
# i386 build of Wine, of the same version as the host's wine64 (whose native
# wineserver serves it), and a static qemu-i386 to run it. Everything lands in
# DIR; the host's packages, dpkg architectures and binfmt table stay as they
# are, since a host with wine32 installed runs its 32-bit loader for the wine64
# tests too.
#
#   wine32-setup.sh DIR
#
# Afterwards DIR/root holds the i386 tree (QEMU_LD_PREFIX), with Wine's loader
# at usr/lib/wine/wine and the emulator at usr/bin/qemu-i386; DIR/ready names
# the versions. A second run with the same versions does nothing.
# Exit status: 0 ready, 1 the set-up failed, 77 this machine cannot run it.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 DIR" >&2; exit 2; }
DIR=$(realpath -m "$1")
ROOT=$DIR/root
# qemu-user before 8.1 ignores MAP_FIXED_NOREPLACE, and Wine's reservation of
# the low address space then retries for minutes; the backported one is static.
QEMU_SUITE=bookworm-backports
QEMU_MIN=1:8.1
ARCHIVE=http://deb.debian.org/debian

cannot() {
    echo "SKIP: $*" >&2
    exit 77
}
failed() {
    echo "wine32-setup: $*" >&2
    exit 1
}

for tool in apt-get dpkg dpkg-deb ldconfig unshare flock; do
    command -v "$tool" >/dev/null || cannot "$tool is missing"
done
WINE_VERSION=$(dpkg-query -W -f='${Version}' libwine:amd64 2>/dev/null) ||
    cannot "no wine64 installed (apt-get install wine64); its wineserver serves the 32-bit Wine"
[[ -n $WINE_VERSION ]] || cannot "no wine64 installed (apt-get install wine64)"

# Each user namespace has its own binfmt_misc table from Linux 6.7 on; before
# that, registering qemu would change the whole machine's.
unshare --user --map-root-user --mount \
    sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc' 2>/dev/null ||
    cannot "this kernel ($(uname -r)) gives a user namespace no binfmt_misc of its own (Linux 6.7 or later does)"

mkdir -p "$DIR"
exec {lock}>"$DIR/lock"
flock "$lock"

if [[ -f $DIR/ready && $(<"$DIR/ready") == "wine32 $WINE_VERSION"* && -x $ROOT/usr/bin/qemu-i386 ]]; then
    exit 0
fi
start=$SECONDS
echo "wine32-setup: fetching the i386 build of Wine $WINE_VERSION and qemu-i386 into $DIR"
rm -rf "$DIR/ready" "$ROOT" "$ROOT.new"

# A private apt: its own sources, lists, cache and an empty dpkg status, so that
# the whole dependency closure is fetched and nothing of the host's changes.
APT=$DIR/apt
mkdir -p "$APT/lists/partial" "$APT/archives/partial" "$APT/cache"
: >"$APT/status"
cat >"$APT/sources.list" <<EOF
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $ARCHIVE bookworm main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $ARCHIVE $QEMU_SUITE main
EOF
apt_opts=(
    -o Dir::Etc::SourceList="$APT/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
    -o Dir::State::Lists="$APT/lists" -o Dir::State::status="$APT/status"
    -o Dir::Cache="$APT/cache" -o Dir::Cache::Archives="$APT/archives"
    -o APT::Architecture=i386 -o APT::Architectures::=i386 -o APT::Architectures::=amd64
    -o Debug::NoLocking=1 -o APT::Sandbox::User=root -q
)
apt-get "${apt_opts[@]}" update >"$DIR/apt.log" 2>&1 || failed "apt-get update failed: $(tail -n5 "$DIR/apt.log")"
# The X libraries Wine's X driver loads at run time are only recommended.
x_libs=(libxcomposite1 libxcursor1 libxfixes3 libxi6 libxinerama1 libxrandr2 libxrender1 libxxf86vm1)
apt-get "${apt_opts[@]}" install -y -d --no-install-recommends "wine32=$WINE_VERSION" "${x_libs[@]}" \
    >>"$DIR/apt.log" 2>&1 || failed "fetching wine32 $WINE_VERSION failed: $(tail -n5 "$DIR/apt.log")"
qemu_version=$(apt-cache "${apt_opts[@]}" madison qemu-user:amd64 2>/dev/null |
    awk -F' *[|] *' -v suite="$QEMU_SUITE" '$3 ~ suite { print $2; exit }')
[[ -n $qemu_version ]] || failed "no qemu-user in $QEMU_SUITE"
dpkg --compare-versions "$qemu_version" ge "$QEMU_MIN" || failed "qemu-user $qemu_version in $QEMU_SUITE is older than $QEMU_MIN"
(cd "$APT/archives" && apt-get "${apt_opts[@]}" download "qemu-user:amd64=$qemu_version") \
    >>"$DIR/apt.log" 2>&1 || failed "fetching qemu-user $qemu_version failed: $(tail -n5 "$DIR/apt.log")"

mkdir -p "$ROOT.new"
for deb in "$APT"/archives/*_i386.deb "$APT"/archives/*_all.deb; do
    dpkg-deb -x "$deb" "$ROOT.new" || failed "could not unpack $deb"
done
# Of qemu-user only the one emulator is needed (the package holds them all).
dpkg-deb --fsys-tarfile "$APT"/archives/qemu-user_*_amd64.deb |
    tar -x -C "$ROOT.new" ./usr/bin/qemu-i386 || failed "no qemu-i386 in qemu-user $qemu_version"

# What libwine's maintainer script does: user32 needs zlib, which Wine takes
# from the mingw build, marked as one of its own builtin DLLs.
zlib=$ROOT.new/usr/i686-w64-mingw32/lib/zlib1.dll
[[ -f $zlib ]] || failed "libz-mingw-w64 brought no $zlib"
{
    head -c 64 "$zlib"
    printf 'Wine builtin DLL'
    head -c 16 /dev/zero
    tail -c +97 "$zlib"
} >"$ROOT.new/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll"
# The i386 loader reads its cache through qemu's prefix; without one of its
# own it takes the host's cache, which names the host's /lib32.
echo 'include /etc/ld.so.conf.d/*.conf' >"$ROOT.new/etc/ld.so.conf"
ldconfig -r "$ROOT.new" || failed "ldconfig -r $ROOT.new failed"
rm -rf "$ROOT.new/usr/share/doc" "$ROOT.new/usr/share/man" "$ROOT.new/usr/share/locale"

mv "$ROOT.new" "$ROOT"
rm -f "$APT"/archives/*.deb
echo "wine32 $WINE_VERSION, qemu-user $qemu_version" >"$DIR/ready"
echo "wine32-setup: ready in $((SECONDS - start)) s"
