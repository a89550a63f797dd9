#!/usr/bin/env bash
# The core's unit tests as a 32-bit x86 program (the shipped executable's
# word size), on a 64-bit build machine. Not part of ctest: it needs
# g++-multilib and qemu-user-static, and takes minutes to build GoogleTest.
# The kernel here cannot run i386 code itself, so the static program runs
# under qemu-i386-static.
#
# usage: m32-unit-tests.sh FORM_BINARY [WORK_DIR]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 FORM_BINARY [WORK_DIR]" >&2; exit 2; }
top=$(cd "$(dirname "$0")/../.." && pwd)
form=$(realpath "$1")
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/blueform-m32.XXXXXX")}
mkdir -p "$work"
for tool in qemu-i386-static; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (apt-get install qemu-user-static)" >&2; exit 77; }
done
[ -d /usr/lib/gcc/x86_64-linux-gnu/12/32 ] || { echo "SKIP: no -m32 runtime (apt-get install g++-multilib)" >&2; exit 77; }

gtest=/usr/src/googletest/googletest
core=$top/toolkit/core
# GoogleTest from its sources, since Debian ships no i386 build of it here.
nice g++ -m32 -std=c++20 -O1 -static -pthread -I"$gtest" -I"$gtest/include" -I"$core" -I"$top/src" \
    -DFORM_BINARY="\"$form\"" \
    "$gtest/src/gtest-all.cc" "$gtest/src/gtest_main.cc" \
    "$core"/*.cpp "$top/src/unit1.cpp" \
    "$top"/tests/unit/{FakeWidgetSet,StreamingTest,FormsTest}.cpp -o "$work/unit_tests"
qemu-i386-static "$work/unit_tests"
