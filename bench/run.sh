#!/usr/bin/env bash
# Measures blueform against the floor, the same window opened with nothing but
# the platform API, and prints medians and paired ratios:
#   - time from exec to the first blue frame on screen, close time, peak RSS,
#     CPU time, CPU ticks while idle (bench-host), on a bare Xvfb and under
#     openbox, the two programs alternating run by run;
#   - instructions from exec to the first frame and in total (callgrind);
#   - the x86-64 executable under wine64 against the raw Win32 program;
#   - the executables' sizes, stripped and without their resources.
#
#   bench/run.sh [--runs N] [--idle SECONDS] [--build DIR] [--no-wine] [--smoke]
#
# --build names the Linux build folder (default build/linux, built here; the
# Windows ones are its siblings). --smoke: one run, no idle wait, no wine: a
# check that the benchmark works, for CI; it leaves out mutter, whose
# libdecor path weston's run already takes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

runs=11 idle=5 wine=1 smoke=0 build=""
while (($#)); do
    case $1 in
    --runs) runs=$2; shift ;;
    --idle) idle=$2; shift ;;
    --build) build=$2; shift ;;
    --no-wine) wine=0 ;;
    --smoke) runs=1 idle=0 wine=0 smoke=1 ;;
    *) echo "usage: $0 [--runs N] [--idle SECONDS] [--build DIR] [--no-wine] [--smoke]" >&2; exit 2 ;;
    esac
    shift
done

[[ -z $build ]] || build=$(cd "$build" && pwd)
cd "$root"
if [[ -z $build ]]; then
    build=$root/build/linux
    cmake --preset linux >/dev/null
    cmake --build "$build" --target blueform floor-x11 floor-wayland bench-host
    if ((wine)); then
        for preset in win64 win32; do
            cmake --preset "$preset" >/dev/null
            cmake --build "$root/build/$preset" --target blueform floor-win32
        done
    fi
fi
build=$(cd "$build" && pwd)
win64=$(dirname "$build")/win64

# From here failures are counted, not fatal: the fixture's clean-up must run to
# its end, and one failed run should not hide the others.
set +e
failed=0

# Our Xvfbs take displays from a range of their own, apart from the tests'.
export BLUEFORM_X_DISPLAYS=${BENCH_X_DISPLAYS:-300-399}
# shellcheck source=tests/lib/x-session.sh
source "$root/tests/lib/x-session.sh"
session_begin bench
require_tools valgrind

host=$build/bench/bench-host
blueform=$build/src/blueform
floor=$build/bench/floor-x11
results=$WORK/results # lines: SETTING PROGRAM key=value...

# measure SETTING PROGRAM TIMEOUT COMMAND...: one run through bench-host.
measure() {
    local setting=$1 program=$2 timeout=$3 line
    shift 3
    if line=$("$host" --idle "$idle" --timeout "$timeout" -- "$@" 2>"$WORK/host.err"); then
        echo "$setting $program $line" >>"$results"
    else
        echo "FAIL $setting $program: $line $(excerpt "$WORK/host.err")" >&2
        failed=1
        return 1
    fi
}

# alternate SETTING TIMEOUT PREFIX...: N pairs, the order swapped every run so
# that neither program always runs on the other's warmed caches.
alternate() {
    local setting=$1 timeout=$2 i
    shift 2
    for ((i = 1; i <= runs; i++)); do
        if ((i % 2)); then
            measure "$setting" blueform "$timeout" "$@" "$blueform_cmd"
            measure "$setting" floor "$timeout" "$@" "$floor_cmd"
        else
            measure "$setting" floor "$timeout" "$@" "$floor_cmd"
            measure "$setting" blueform "$timeout" "$@" "$blueform_cmd"
        fi
    done
}

# callgrind SETTING PROGRAM FIRST-FRAME-FUNCTION COMMAND: instructions from exec
# to the first frame (a dump as the function is entered) and in total.
callgrind() {
    local setting=$1 program=$2 mark=$3 out first total
    shift 3
    out=$WORK/cg-$setting-$program
    mkdir -p "$out"
    idle=0 measure "$setting" "$program-cg" 120 valgrind --tool=callgrind \
        --callgrind-out-file="$out/cg.out" --dump-before="$mark" "$@" || return 1
    first=$(sed -n 's/^summary: //p' "$out/cg.out.1" 2>/dev/null)
    total=$(cat "$out"/cg.out* | sed -n 's/^summary: //p' | awk '{ s += $1 } END { print s }')
    echo "$setting cg:$program instr_first_frame=${first:-?} instr_total=$total" >>"$results"
}

blueform_cmd=$blueform floor_cmd=$floor

start_xserver || setup_failed "no free display in $BLUEFORM_X_DISPLAYS"
export DISPLAY=$XSERVER_DISPLAY
alternate bare 30
callgrind bare blueform '*FirstPainted*' "$blueform"
callgrind bare floor floor_first_frame "$floor"

start_desktop
alternate openbox 30
callgrind openbox blueform '*FirstPainted*' "$blueform"
callgrind openbox floor floor_first_frame "$floor"

# ---- Wayland: headless weston, sway and mutter ------------------------------
# Instructions from exec to the first frame, blueform against the raw
# libwayland floor, each run once under callgrind until the first frame's
# function is entered. The runs are not closed, so there is no whole-run
# count here. weston and mutter (GNOME) draw no frames, so there blueform's
# count includes libdecor and its plugin; sway draws them (xdg-decoration).
# The floor draws none anywhere.
floor_wayland=$build/bench/floor-wayland
# callgrind_wayland PROGRAM FIRST-FRAME-FUNCTION EXE
callgrind_wayland() {
    local out=$WORK/cg-$COMPOSITOR-$1 pid first
    mkdir -p "$out"
    env -u DISPLAY valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" --dump-before="$2" "$3" \
        >"$out/log" 2>&1 &
    pid=$!
    started "$pid"
    poll 60 test -s "$out/cg.out.1" || { echo "FAIL $COMPOSITOR $1: no first frame under callgrind" >&2; failed=1; }
    sleep 0.5 # the dump is written as the file appears
    stop "$pid"
    first=$(sed -n 's/^summary: //p' "$out/cg.out.1" 2>/dev/null)
    echo "$COMPOSITOR cg:$1 instr_first_frame=${first:-?}" >>"$results"
}
if command -v weston >/dev/null && [[ -x $floor_wayland ]]; then
    (
        # The session's clean-up runs in the parent shell, which never sees
        # what this subshell starts (compositors, sway's idle keyboard): the
        # subshell ends its own on the way out.
        first_own=${#STARTED[@]}
        trap 'for ((i = ${#STARTED[@]} - 1; i >= first_own; i--)); do stop "${STARTED[i]}"; done' EXIT
        # shellcheck source=tests/lib/wl-session.sh
        source "$root/tests/lib/wl-session.sh"
        start_weston
        callgrind_wayland blueform '*FirstPainted*' "$blueform"
        callgrind_wayland floor floor_first_frame "$floor_wayland"
        stop "$COMPOSITOR_PID"
        if command -v sway >/dev/null; then
            start_sway
            callgrind_wayland blueform '*FirstPainted*' "$blueform"
            callgrind_wayland floor floor_first_frame "$floor_wayland"
            stop "$COMPOSITOR_PID"
        fi
        if ((!smoke)) && command -v mutter >/dev/null; then
            start_mutter
            callgrind_wayland blueform '*FirstPainted*' "$blueform"
            callgrind_wayland floor floor_first_frame "$floor_wayland"
        fi
    )
fi

if ((wine)) && [[ -f $win64/src/blueform.exe && -f $win64/bench/floor-win32.exe ]]; then
    use_wine "${WINE64:-/usr/lib/wine/wine64}"
    wine_prefix
    # A server that stays up between runs, as on a desktop where it is always there.
    "$WINESERVER" -p
    blueform_cmd=$win64/src/blueform.exe floor_cmd=$win64/bench/floor-win32.exe
    # The first run of each warms the prefix and the page cache; it is not counted.
    idle=0 runs=1 results=/dev/null alternate wine64 120 "$WINE"
    alternate wine64 120 "$WINE"
fi

# ---- Sizes ------------------------------------------------------------------
# size_elf FILE / size_pe STRIP FILE: bytes of a stripped copy, and of it
# without its resources. On Linux those are the blueform_res records (type,
# name, data, size: 32 bytes on x86-64) and the data they point to.
size_elf() {
    local copy=$WORK/size.elf
    strip -o "$copy" "$1"
    objcopy -O binary --only-section=blueform_res "$copy" "$WORK/res.bin" 2>/dev/null || : >"$WORK/res.bin"
    python3 - "$copy" "$WORK/res.bin" <<'PY'
import os, struct, sys
table = open(sys.argv[2], "rb").read()
data = sum(struct.unpack_from("<Q", table, at + 24)[0] for at in range(0, len(table) - 31, 32))
size = os.path.getsize(sys.argv[1])
print(size, size - len(table) - data)
PY
}
size_pe() {
    local copy=$WORK/size.exe
    "$1" -o "$copy" "$2"
    python3 - "$copy" <<'PY'
import os, struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections, optional = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
table = pe + 24 + optional
rsrc = 0
for i in range(sections):
    name, _, _, raw = struct.unpack_from("<8sIII", data, table + 40 * i)[:4]
    if name.rstrip(b"\0") == b".rsrc":
        rsrc = raw
print(len(data), len(data) - rsrc)
PY
}
{
    echo "linux blueform $(size_elf "$blueform")"
    echo "linux floor $(size_elf "$floor")"
    for arch in win32:i686 win64:x86_64; do
        dir=$(dirname "$build")/${arch%:*}
        [[ -f $dir/src/blueform.exe && -f $dir/bench/floor-win32.exe ]] || continue
        echo "${arch#*:} blueform $(size_pe "${arch#*:}-w64-mingw32-strip" "$dir/src/blueform.exe")"
        echo "${arch#*:} floor $(size_pe "${arch#*:}-w64-mingw32-strip" "$dir/bench/floor-win32.exe")"
    done
} >"$WORK/sizes"

# ---- Report -------------------------------------------------------------------
awk -v runs="$runs" '
function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
FNR == 1 { file++ }
file == 1 {
    for (i = 3; i <= NF; i++) {
        split($i, kv, "=")
        key = $1 SUBSEP kv[1]
        if ($2 == "blueform" || $2 == "floor") {
            n[$1, $2, kv[1]]++
            values[$1, $2, kv[1]] = values[$1, $2, kv[1]] " " kv[2]
            # Pairs are the k-th run of each program in a setting.
            pair[$1, $2, kv[1], n[$1, $2, kv[1]]] = kv[2]
            keys[$1, kv[1]] = 1
            settings[$1] = 1
        } else if ($2 ~ /^cg:/) {
            cg[$1, substr($2, 4), kv[1]] = kv[2]
            cgsettings[$1] = 1
        }
    }
}
file == 2 { size[$1, $2] = $3; bare[$1, $2] = $4; arch[$1] = 1 }
END {
    printf "%-8s %-18s %12s %12s %9s\n", "setting", "measure (median)", "blueform", "floor", "ratio"
    split("first_frame_ms close_ms cpu_ms maxrss_kb idle_ticks", order, " ")
    split("bare openbox weston sway mutter wine64", sorder, " ")
    for (s = 1; s <= 6; s++) {
        st = sorder[s]
        if (!(st in settings) && !(st in cgsettings)) continue
        for (k = 1; k <= 5; k++) {
            key = order[k]
            if (!((st, key) in keys)) continue
            ratios = ""
            m = n[st, "blueform", key] < n[st, "floor", key] ? n[st, "blueform", key] : n[st, "floor", key]
            # Idle ticks are mostly 0: a ratio of them says nothing.
            for (i = 1; i <= m && key != "idle_ticks"; i++)
                if (pair[st, "floor", key, i] + 0 > 0)
                    ratios = ratios " " pair[st, "blueform", key, i] / pair[st, "floor", key, i]
            printf "%-8s %-18s %12s %12s %9s\n", st, key, median(values[st, "blueform", key]),
                median(values[st, "floor", key]), ratios == "" ? "-" : sprintf("%.2f", median(ratios))
        }
        for (k = 1; k <= 2; k++) {
            key = k == 1 ? "instr_first_frame" : "instr_total"
            if (!((st, "blueform", key) in cg)) continue
            b = cg[st, "blueform", key]; f = cg[st, "floor", key]
            printf "%-8s %-18s %12s %12s %9s\n", st, key, b, f, (f + 0 > 0 ? sprintf("%.2f", b / f) : "-")
        }
    }
    for (a in arch) {
        printf "%-8s %-18s %12s %12s %9s\n", a, "bytes stripped", size[a, "blueform"], size[a, "floor"],
            sprintf("%.1f", size[a, "blueform"] / size[a, "floor"])
        printf "%-8s %-18s %12s %12s %9s\n", a, "bytes - resources", bare[a, "blueform"], bare[a, "floor"],
            sprintf("%.1f", bare[a, "blueform"] / bare[a, "floor"])
    }
    printf "(%d paired runs per setting; ratio = median of blueform/floor over the pairs)\n", runs
}' "$results" "$WORK/sizes"

if [[ -n ${BENCH_KEEP:-} ]]; then cp "$results" "$WORK/sizes" "$BENCH_KEEP"/; fi
exit $failed
