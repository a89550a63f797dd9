#!/usr/bin/env bash
# cmake --workflow for one preset, from the folder that holds the presets,
# then why each skipped test was skipped: ctest names skipped tests in its
# output but keeps what they printed in its log only.
#
#   workflow.sh PRESET BUILD_DIR
#
# Exit status: the workflow's, or 1 if the reasons cannot be printed.
set -uo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 PRESET BUILD_DIR" >&2; exit 2; }
preset=$1 build=$2

output=$(mktemp) || exit 1
trap 'rm -f "$output"' EXIT
cmake --workflow --preset "$preset" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
python3 "$(dirname "$0")/skip-reasons.py" "$output" "$build/Testing/Temporary/LastTest.log" || status=1
exit "$status"
