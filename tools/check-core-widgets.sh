#!/usr/bin/env bash
# Checks that no file of the widget-free libraries includes a widget header, directly or through
# a header of ours. Usage: check-core-widgets.sh SRC_ROOT SOURCE_LIST WIDGET_INCLUDE_DIR...
# SOURCE_LIST holds the libraries' sources, one a line, relative to the project folder (or
# absolute); a widget header is one found in a WIDGET_INCLUDE_DIR (QtWidgets, QtPrintSupport...).
# Prints each such include with the chain of files that brings it in; exits 1 then.
set -euo pipefail
root="$1"
list="$2"
shift 2
widget_dirs=("$@")
project="$(cd "$root/.." && pwd)"

is_widget_header() {
    local name="$1" dir
    case "$name" in
    QtWidgets | QtWidgets/* | QtPrintSupport | QtPrintSupport/* | QtCharts | QtCharts/*) return 0 ;;
    esac
    for dir in "${widget_dirs[@]}"; do
        [[ -f "$dir/$name" ]] && return 0
    done
    return 1
}

declare -A seen=()
bad=0
check() {
    local file="$1" chain="$2" line inc
    [[ -n "${seen[$file]+x}" ]] && return 0
    seen[$file]=1
    while IFS= read -r line; do
        if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
            inc="${BASH_REMATCH[1]}"
            if is_widget_header "$inc"; then
                echo "$chain: includes <$inc>"
                bad=1
            fi
        elif [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            inc="${BASH_REMATCH[1]}"
            if [[ -f "$root/$inc" ]]; then
                check "$root/$inc" "$chain -> $inc"
            elif [[ -f "$(dirname "$file")/$inc" ]]; then
                check "$(dirname "$file")/$inc" "$chain -> $inc"
            fi
        fi
    done <"$file"
}

while IFS= read -r src; do
    [[ -z "$src" ]] && continue
    [[ "$src" = /* ]] || src="$project/$src"
    [[ -f "$src" ]] || continue # generated files
    check "$src" "${src#"$project"/}"
done <"$list"
exit $bad
