#!/usr/bin/env bash
# Builds the program again from a copy of the sources in another folder, and
# checks that the executable is byte for byte the one of the build under test.
#
# usage: repro.sh SOURCE_DIR PRESET BUILT_EXECUTABLE
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 SOURCE_DIR PRESET BUILT_EXECUTABLE" >&2; exit 2; }
source_dir=$1 preset=$2 built=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/blueform-repro.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
copy=$scratch/elsewhere
mkdir "$copy"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 cp --parents -t "$copy" 2>/dev/null || true)
else
    tar -C "$source_dir" --exclude=./build -cf - . | tar -C "$copy" -xf -
fi

(cd "$copy" && cmake --preset "$preset" -DBLUEFORM_TESTS=OFF) >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log"; exit 1; }
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
nice cmake --build "$copy/build/$preset" --target blueform -j "$jobs" >"$scratch/build.log" 2>&1 ||
    { cat "$scratch/build.log"; exit 1; }

again=$copy/build/$preset/src/$(basename "$built")
if cmp "$built" "$again"; then
    echo "$(basename "$built") ($preset): the same $(stat -c %s "$built") bytes from $copy"
    exit 0
fi
echo "$built and $again differ:"
cmp -l "$built" "$again" | head -20
exit 1
