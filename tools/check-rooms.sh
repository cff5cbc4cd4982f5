#!/usr/bin/env bash
# Checks that every room of src/ includes only itself and rooms of lower layers, so that the
# arrows between rooms run down. Prints each include that points up or sideways; exits 1 then.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"

declare -A layer=(
    [base]=0
    [db]=1 [platform]=1
    [archive]=2 [review]=2
    [state]=3
    [quiz]=4 [manage]=4 [print]=4 [net]=4
    [app]=5
    [launcher]=9
)

bad=0
for dir in "$src"/*/; do
    room=$(basename "$dir")
    if [[ -z "${layer[$room]+x}" ]]; then
        echo "room $room has no layer in $0"
        bad=1
        continue
    fi
    while IFS= read -r hit; do
        target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$hit")
        [[ "$target" == "$room" ]] && continue
        if [[ "$room" == launcher || -z "${layer[$target]+x}" || ${layer[$target]} -ge ${layer[$room]} ]]; then
            echo "$hit"
            bad=1
        fi
    done < <(grep -rnE '#include "[a-z]+/' "$dir" || true)
done
exit $bad
