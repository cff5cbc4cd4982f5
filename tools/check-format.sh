#!/usr/bin/env bash
# Fails when a C++ source or header of the project differs from what clang-format makes of it
# with the committed .clang-format. Usage: check-format.sh SOURCE_DIR. Exits 77 (skipped) where
# clang-format is not installed.
set -euo pipefail
cd "$1"
format="$(command -v clang-format || command -v clang-format-14 || true)"
if [[ -z "$format" ]]; then
    echo "clang-format is not installed: skipped"
    exit 77
fi
bad=0
while IFS= read -r -d '' file; do
    if ! "$format" --dry-run -Werror --style=file "$file" 2>/dev/null; then
        echo "not formatted: $file (clang-format -i $file)"
        bad=1
    fi
done < <(find src tests tools bench \( -name '*.cpp' -o -name '*.h' \) -not -path '*/node_modules/*' -print0 | sort -z)
exit $bad
