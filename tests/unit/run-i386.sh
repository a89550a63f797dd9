#!/usr/bin/env bash
# Runs an i386 test program under qemu-i386, fetched into DIR when the host
# has none. Off CI a machine that cannot run it skips (77) and says why; on CI
# that is a failure, since the 32-bit checks would silently vanish.
#
#   run-i386.sh DIR PROGRAM [ARG...]    PROGRAM "" means it could not be built
set -uo pipefail

dir=$1 program=$2
shift 2
skip() {
    echo "SKIP: $*" >&2
    [[ -n ${CI:-} ]] && exit 1
    exit 77
}
[[ -n $program ]] || skip "no i386 build: the compiler cannot link -m32 -static (apt-get install g++-multilib)"
qemu=$(bash "$(dirname "$0")/../lib/qemu-i386-setup.sh" "$dir")
case $? in
    0) ;;
    77) skip "no qemu-i386 on this machine and none can be fetched" ;;
    *) exit 1 ;;
esac
exec "$qemu" "$program" "$@"
