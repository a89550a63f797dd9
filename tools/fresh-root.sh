#!/usr/bin/env bash
# Tries the README's commands as a new user would: in a fresh Debian 12
# (debootstrap --variant=minbase, no display, root) holding a clean clone of
# this repository's committed HEAD, runs the steps in order and times each.
# Takes minutes; not part of CI. Needs root, debootstrap and util-linux.
#
#   tools/fresh-root.sh [STEP...]        default: run test
#     run    tools/run.sh
#     test   CI=true tools/test.sh, so a test that would skip fails instead:
#            the emulated i686 runs must happen here, not just be tried
#     deb    builds the .deb in this root, then installs it in a second fresh
#            root, starts the program there under Xvfb and checks a pixel of
#            its window, and purges it, checking that no file is left behind
#
# Each step enters the root as the root of a mount namespace and a PID
# namespace of its own (the root bound onto itself, /proc, /sys and /dev
# mounted in it, pivot_root into it, the old root unmounted), not by chroot:
# the kernel refuses a user namespace to a chrooted process, and the emulated
# Wine of the tests runs in one with a binfmt_misc table of its own. The
# mounts are never seen outside the step and go when it ends, with any process
# it left behind (a wineserver lingers for a while).
#
# BLUEFORM_FRESH_DIR (default /var/tmp/blueform-fresh) keeps the minbase tree
# as bookworm-minbase.tar, built once from the archive this machine uses, and
# the logs of each run. BLUEFORM_FRESH_KEEP=1 leaves the roots in place.
#
# The root shares this machine's network namespace (apt needs it), and with it
# the abstract X sockets of every display on the machine, while its /tmp, where
# the tests look for displays in use, is its own. So the tests take their
# displays from BLUEFORM_X_DISPLAYS, by default a block of a hundred above 2000
# that no socket on the machine uses when the run starts, chosen by the PID so
# that two runs started together differ; run.sh has Xvfb pick a free one.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

[ "$(id -u)" -eq 0 ] || { echo "fresh-root.sh: needs root (mount, pivot_root)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "fresh-root.sh: apt-get install debootstrap" >&2; exit 2; }
if ! command -v unshare >/dev/null || ! command -v pivot_root >/dev/null; then
    echo "fresh-root.sh: needs unshare and pivot_root (util-linux)" >&2; exit 2
fi
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(run test)
for step in "${steps[@]}"; do
    case $step in run | test | deb) ;; *) echo "usage: $0 [run|test|deb]..." >&2; exit 2 ;; esac
done

dir=${BLUEFORM_FRESH_DIR:-/var/tmp/blueform-fresh}
mkdir -p "$dir/logs"
stamp=$(date +%Y%m%d-%H%M%S)

# The archive this machine installs from, so the root sees the same packages.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

base=$dir/bookworm-minbase.tar
if [ ! -s "$base" ]; then
    echo "debootstrap --variant=minbase bookworm from $mirror"
    rm -rf "$dir/base-root"
    debootstrap --variant=minbase bookworm "$dir/base-root" "$mirror" >"$dir/logs/debootstrap-$stamp.log"
    tar -C "$dir/base-root" -cf "$base.part" . && mv "$base.part" "$base"
    rm -rf "$dir/base-root"
fi

if [ -z "${BLUEFORM_X_DISPLAYS:-}" ]; then
    for ((i = 0; i < 40; i++)); do
        first=$((2000 + ($$ + i) % 40 * 100))
        grep -Eq "/tmp/\.X11-unix/X${first:0:2}[0-9]{2}\$" /proc/net/unix || break
    done
    BLUEFORM_X_DISPLAYS=$first-$((first + 99))
fi

roots=()

# new_root NAME: a fresh copy of the minbase tree with the machine's apt
# sources and resolver; sets ROOT.
new_root() {
    ROOT=$dir/$1-$stamp
    mkdir "$ROOT"
    roots+=("$ROOT")
    tar -C "$ROOT" -xf "$base"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        cp /etc/apt/sources.list.d/debian.sources "$ROOT/etc/apt/sources.list.d/"
        rm -f "$ROOT/etc/apt/sources.list"
    fi
    cp -L /etc/resolv.conf "$ROOT/etc/resolv.conf"
}

# Run by the first process of a step's new namespaces: makes ROOT ($1) the
# root of the mount namespace, with the file systems programs expect, and
# runs the shell command $2 there as a new login would have it.
enter_root='
    mount --bind "$1" "$1"
    mount -t proc proc "$1/proc"
    mount -t sysfs sysfs "$1/sys"
    mount --bind /dev "$1/dev"
    mount --bind /dev/pts "$1/dev/pts"
    mount -t tmpfs shm "$1/dev/shm"
    cd "$1"
    pivot_root . .
    umount -l .
    cd /
    exec /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        BLUEFORM_X_DISPLAYS="$BLUEFORM_X_DISPLAYS" \
        /bin/bash -euo pipefail -c "$2"'

# in_root COMMAND: runs a shell command in ROOT, in mount and PID namespaces
# that end with it (and with unshare, should that be killed).
in_root() {
    BLUEFORM_X_DISPLAYS=$BLUEFORM_X_DISPLAYS \
        unshare --mount --propagation private --pid --fork --kill-child \
        /bin/bash -euc "$enter_root" enter_root "$ROOT" "$1"
}

cleanup() {
    local r
    [ "${BLUEFORM_FRESH_KEEP:-}" = 1 ] && return
    for r in "${roots[@]}"; do
        # Never delete through a mount: the steps' are private, but one made
        # by hand on the root may bind the machine's /dev.
        if grep -q " $r/" /proc/mounts; then
            echo "fresh-root.sh: $r still has mounts; left in place" >&2
        else
            rm -rf "$r"
        fi
    done
}
trap cleanup EXIT

# check_installed_program: run in the root where the .deb was installed. The
# program from PATH shows its window on Xvfb with openbox, blue from corner to
# corner of the client area, and ends with status 0 when the window is closed.
check_installed_program() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        xvfb openbox x11-utils xdotool wmctrl imagemagick >/dev/null
    local work pids=() app window shot i status=0 blue=no
    work=$(mktemp -d)
    trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null & pids+=($!)
    for i in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
    export DISPLAY=:$(head -n 1 "$work/display")
    openbox --sm-disable --startup "touch $work/openbox-ready" >/dev/null 2>&1 & pids+=($!)
    for i in $(seq 200); do [ -e "$work/openbox-ready" ] && break; sleep 0.05; done
    blueform & app=$!
    window=$(timeout 10 xdotool search --sync --name '^Form1$' | head -n 1)
    shot=$work/shot.png
    for i in $(seq 100); do
        import -window root -crop 310x210+0+0 +repage "$shot" 2>/dev/null
        [ "$(convert "$shot" -format '%[pixel:p{5,5}] %[pixel:p{155,105}] %[pixel:p{304,204}]' info:-)" = \
          "srgb(0,0,255) srgb(0,0,255) srgb(0,0,255)" ] && { blue=yes; break; }
        sleep 0.05
    done
    echo "client area blue: $blue"
    cp "$shot" ~/screenshot.png
    wmctrl -i -c "$window"
    wait "$app" || status=$?
    echo "exit status: $status"
    [ $blue = yes ] && [ $status -eq 0 ]
}

failed=0
# timed NAME COMMAND: runs a command in ROOT, its output in a log, and reports its time.
timed() {
    local log=$dir/logs/$stamp-${1//[^A-Za-z0-9.]/-}.log start status=0
    start=$(date +%s)
    in_root "$2" >"$log" 2>&1 || status=$?
    printf '%-22s %4d s  exit %d  (log: %s)\n' "$1" $(($(date +%s) - start)) $status "$log"
    if [ $status -ne 0 ]; then
        tail -n 30 "$log" | sed 's/^/    /'
        failed=1
    fi
}

new_root build
git clone -q --no-local --no-hardlinks "$repo" "$ROOT/root/blueform"
echo "Root: $ROOT, a clone of $(git -C "$repo" rev-parse --short HEAD); test displays $BLUEFORM_X_DISPLAYS"
for step in "${steps[@]}"; do
    case $step in
    run)
        timed tools/run.sh 'cd ~/blueform && tools/run.sh'
        cp "$ROOT/root/blueform/build/screenshot.png" "$dir/logs/$stamp-run-screenshot.png" 2>/dev/null || true
        ;;
    test) timed tools/test.sh 'cd ~/blueform && CI=true tools/test.sh' ;;
    deb)
        # From the tree an earlier step left, or a new one without the tests.
        timed cpack 'cd ~/blueform && tools/deps.sh run
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq dpkg-dev file lintian >/dev/null
            [ -f build/linux/CMakeCache.txt ] || cmake --preset linux -DBLUEFORM_TESTS=OFF >/dev/null
            cmake --build --preset linux --target blueform
            cpack --preset linux
            lintian --fail-on error build/linux/blueform_*.deb'
        deb=$(ls "$ROOT"/root/blueform/build/linux/blueform_*.deb 2>/dev/null | head -n 1)
        [ -n "$deb" ] || { echo "no .deb was made" >&2; failed=1; continue; }
        build_root=$ROOT
        new_root install
        cp "$deb" "$ROOT/root/"
        timed 'apt-get install .deb' 'cd ~ && apt-get update -qq
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./blueform_*.deb >/dev/null
            if ldd /usr/bin/blueform | grep "not found"; then exit 1; fi
            # The library it opens on first use came with the dependencies.
            ldconfig -p | grep -q "libXft.so.2 "'
        timed 'start from .deb' "$(declare -f check_installed_program); check_installed_program"
        cp "$ROOT/root/screenshot.png" "$dir/logs/$stamp-deb-screenshot.png" 2>/dev/null || true
        timed 'apt-get purge' 'dpkg -L blueform >~/files
            DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq blueform >/dev/null
            if dpkg -s blueform >/dev/null 2>&1; then echo "still installed"; exit 1; fi
            left=$(while read -r f; do [ ! -f "$f" ] || echo "$f"; done <~/files)
            [ -z "$left" ] || { echo "left behind: $left"; exit 1; }
            if [ -e /usr/share/doc/blueform ]; then echo "left behind: /usr/share/doc/blueform"; exit 1; fi'
        ROOT=$build_root
        ;;
    esac
done
exit $failed
