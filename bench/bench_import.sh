#!/usr/bin/env bash
# Imports a generated card file of ROWS rows (300,000 unless given) into a new database and
# prints the peak memory and time of trxdb import beside reading the input plus copying the
# result (cat + cp + sync). Usage: bench/bench_import.sh BUILD_DIR [ROWS]
set -euo pipefail
build="$(cd "$1" && pwd)"
rows="${2:-300000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

for t in $(seq 1 40); do echo "Topic $t"; done >names.txt
"$build/trxdb" template datafile.exp names.txt
"$build/trxdb" create db datafile.exp
# Quoted fields with separators and line breaks, a character to replace, and varied lengths.
awk -v n="$rows" 'BEGIN {
    for (i = 1; i <= n; i++)
        printf "\"Wort %d, das\";\"word %d\nline two ə %s\";%d\n", i, i, substr("abcdefghijklmnopqrstuvwxyz", 1, i % 26), i % 40 + 1
}' >cards.csv
ls -l cards.csv | awk '{print "input: " $5 " bytes"}'

/usr/bin/time -f "import: %e s, peak memory %M KB" "$build/trxdb" import --replace db cards.csv \
    2>&1 | tail -1
"$build/trxdb" count db | awk '{print "Q/As: " $1}'
start=$(date +%s.%N)
cat cards.csv >/dev/null
cp db/datafile.dat copy.dat
sync
end=$(date +%s.%N)
echo "cat + cp + sync: $(echo "$end - $start" | bc) s"
