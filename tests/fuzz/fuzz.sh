#!/usr/bin/env bash
# fuzz.sh build FUZZ_BUILD_DIR         configures and builds the fuzz targets (clang)
# fuzz.sh run FUZZ_BUILD_DIR NAME SECONDS
#     runs one target from its seeds for that long; any finding fails, and its
#     input is kept in FUZZ_BUILD_DIR/findings/NAME/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
build)
    [ $# -eq 2 ] || { echo "usage: $0 build FUZZ_BUILD_DIR" >&2; exit 2; }
    CXX=clang++-14 cmake -S "$here" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=None >/dev/null
    nice cmake --build "$2" -j 2
    ;;
run)
    [ $# -eq 4 ] || { echo "usage: $0 run FUZZ_BUILD_DIR NAME SECONDS" >&2; exit 2; }
    dir=$2 name=$3 seconds=$4
    work=$dir/corpus/$name findings=$dir/findings/$name
    mkdir -p "$work" "$findings"
    # New inputs go to the work corpus; the seeds stay as they are.
    nice "$dir/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" "$here/corpus/$name"
    ;;
*)
    echo "usage: $0 build FUZZ_BUILD_DIR | run FUZZ_BUILD_DIR NAME SECONDS" >&2
    exit 2
    ;;
esac
