#!/usr/bin/env bash
# Installs what the tests need, then builds and tests every target: the Linux
# program, the shipped i686 Windows executable (checked as a file and run under
# the i386 Wine, which qemu emulates), its x86-64 twin (run under wine64) and
# the Linux program cross-built for 64-bit ARM (run under qemu). After each,
# every skipped test is listed with the reason it printed.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh test
status=0
for preset in linux win32 win64 linux-arm64; do
    echo "=== $preset"
    tools/workflow.sh "$preset" "build/$preset" || status=1
done
exit $status
