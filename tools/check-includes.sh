#!/usr/bin/env bash
# Checks the toolkit's #include graph and file sizes:
#   - no circle among the toolkit's files;
#   - the core includes no platform header and nothing of a back end;
#   - a core layer includes only its own layer and those below it;
#   - a back end includes of the core only the seam and what lies under it;
#   - code the back ends share (SHARED) includes no back end;
#   - no toolkit file reaches MAX_LINES lines.
# Usage: check-includes.sh [TOOLKIT_DIR]. Exit status 0 when all hold.

set -uo pipefail
TOOLKIT=${1:-$(dirname "$(realpath "$0")")/../toolkit}
cd "$TOOLKIT" || exit 2

# The core's layers, lowest first.
LAYERS=(SysUtils Utf8 Streaming Classes Graphics WidgetSet Controls Forms)
# What a back end may include of the core: the seam and its foundations.
SEAM=(SysUtils Utf8 Graphics WidgetSet)
PLATFORM_HEADERS='^(windows|windowsx|dlfcn|unistd|png|X11/.*)\.h$'
# Folders of code that several back ends share; any back end may include them.
SHARED=(dialog unix chooser atspi)
MAX_LINES=400

status=0
problem() { echo "$*"; status=1; }
rank() { local i; for i in "${!LAYERS[@]}"; do [[ ${LAYERS[i]} == "$1" ]] && { echo "$i"; return; }; done; echo -1; }
module() { local f=${1##*/}; echo "${f%.*}"; }

# The file a quoted include names: beside the includer, else in the core,
# else in a shared folder.
resolve() {
    local dir=${1%/*} shared
    if [[ -f $dir/$2 ]]; then echo "$dir/$2"; return; fi
    if [[ -f core/$2 ]]; then echo "core/$2"; return; fi
    for shared in "${SHARED[@]}"; do [[ -f $shared/$2 ]] && { echo "$shared/$2"; return; }; done
}
is_shared() { [[ " ${SHARED[*]} " == *" ${1%%/*} "* ]]; }

edges=()
while IFS= read -r file; do
    while IFS= read -r line; do
        if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
            header=${BASH_REMATCH[1]}
            [[ $file == core/* && $header =~ $PLATFORM_HEADERS ]] && problem "$file: the core includes the platform header <$header>"
            continue
        fi
        [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
        target=$(resolve "$file" "${BASH_REMATCH[1]}")
        [[ -n $target ]] || { problem "$file: includes \"${BASH_REMATCH[1]}\", which is no toolkit file"; continue; }
        [[ $target == "$file" ]] && continue
        edges+=("$file $target")
        from=$(module "$file") to=$(module "$target")
        if [[ $file == core/* ]]; then
            [[ $target == core/* ]] || { problem "$file: the core includes the back end's $target"; continue; }
            ((r_from = $(rank "$from"), r_to = $(rank "$to")))
            ((r_from >= 0)) || { problem "$file: $from is in no layer"; continue; }
            ((r_to >= 0)) || { problem "$target: $to is in no layer"; continue; }
            ((r_to <= r_from)) || problem "$file: layer $from includes $to, a higher layer"
        elif [[ $target == core/* ]]; then
            [[ " ${SEAM[*]} " == *" $to "* ]] || problem "$file: a back end includes $to; only ${SEAM[*]} are open to it"
        elif [[ ${file%%/*} != "${target%%/*}" ]]; then
            if is_shared "$file"; then
                is_shared "$target" || problem "$file: shared code includes the back end's $target"
            else
                is_shared "$target" || problem "$file: one back end includes another's $target"
            fi
        fi
    done <"$file"
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)

# tsort names a loop when the edges hold one.
loops=$(printf '%s\n' "${edges[@]}" | tsort 2>&1 >/dev/null)
[[ -z $loops ]] || problem "the include graph has a circle: $(tr '\n' ' ' <<<"$loops")"

while read -r lines file; do
    [[ $file == total ]] && continue
    ((lines < MAX_LINES)) || problem "$file: $lines lines, at most $((MAX_LINES - 1)) allowed"
done < <(find . -name '*.h' -o -name '*.cpp' | xargs wc -l)

((status == 0)) && echo "include graph: no circle, layers kept, back ends behind the seam; every file under $MAX_LINES lines"
exit $status
