#!/usr/bin/env bash
# Runs a test program built for another CPU under qemu-user, named here
# explicitly: no binfmt handler is registered. qemu-<cpu>-static comes from
# qemu-user-static; for i386 a qemu-i386 is fetched into DIR when the host has
# none. The programs are static, so the emulator needs no libraries of theirs.
# Off CI a machine that cannot run it skips (77) and says why; on CI that is
# a failure, since the checks on that CPU would silently vanish.
#
#   run.sh DIR CPU PROGRAM [ARG...]    PROGRAM "" means it could not be built
#   run.sh DIR CPU --emulator          prints the emulator's path
set -uo pipefail

[[ $# -ge 3 ]] || { echo "usage: $0 DIR CPU PROGRAM [ARG...] | DIR CPU --emulator" >&2; exit 2; }
dir=$1 cpu=$2 program=$3
shift 3
skip() {
    echo "SKIP: $*" >&2
    [[ -n ${CI:-} ]] && exit 1
    exit 77
}
[[ -n $program ]] || skip "no $cpu build of it here (its cross compiler or the target's libraries are missing: tools/deps.sh test)"
if [[ $cpu == i386 ]]; then
    qemu=$(bash "$(dirname "$0")/../lib/qemu-i386-setup.sh" "$dir")
    case $? in
        0) ;;
        77) skip "no qemu-i386 on this machine and none can be fetched" ;;
        *) exit 1 ;;
    esac
else
    name=$cpu
    [[ $cpu == arm64 ]] && name=aarch64
    qemu=$(command -v "qemu-$name-static") || skip "no qemu-$name-static (apt-get install qemu-user-static)"
fi
if [[ $program == --emulator ]]; then
    echo "$qemu"
    exit 0
fi
exec "$qemu" "$program" "$@"
