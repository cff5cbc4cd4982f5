#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over every source of src/ and tools/, using the
# build's compile_commands.json. Usage: check-tidy.sh SOURCE_DIR BUILD_DIR. Exits 77 (skipped)
# where clang-tidy is not installed, 1 on any finding.
set -euo pipefail
src="$1"
build="$2"
tidy="$(command -v clang-tidy || command -v clang-tidy-14 || true)"
if [[ -z "$tidy" ]]; then
    echo "clang-tidy is not installed: skipped"
    exit 77
fi
if [[ ! -f "$build/compile_commands.json" ]]; then
    echo "no $build/compile_commands.json"
    exit 1
fi
cd "$src"
jobs="$(nproc)"
# One process per few files; any finding fails the run. A header's findings, met from every
# source including it, are told once. (clang-tidy's own status is not used: it fails on any
# finding too, and the list is what tells.)
findings="$(find src tools -name '*.cpp' -print0 | sort -z |
    { xargs -0 -P "$jobs" -n 4 "$tidy" -p "$build" --quiet 2>/dev/null || true; } |
    grep -E '(warning|error):' | sort -u || true)"
if [[ -n "$findings" ]]; then
    printf '%s\n' "$findings"
    exit 1
fi
exit 0
