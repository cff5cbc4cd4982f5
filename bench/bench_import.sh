#!/usr/bin/env bash
# Imports a generated card file of ROWS rows (300,000 unless given) into a new database and
# prints the peak memory and time of trxdb import beside reading the input plus copying the
# result (cat + cp + sync). FORMAT is csv (the default), notes (a notes export with HTML and
# 40+ decks) or kvtml (lessons after the entries). Usage: bench/bench_import.sh BUILD_DIR [ROWS]
# [FORMAT]
set -euo pipefail
build="$(cd "$1" && pwd)"
rows="${2:-300000}"
format="${3:-csv}"
in="cards.$format"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

for t in $(seq 1 40); do echo "Topic $t"; done >names.txt
"$build/trxdb" template datafile.exp names.txt
"$build/trxdb" create db datafile.exp
case "$format" in
csv)
    # Quoted fields with separators and line breaks, a character to replace, and varied lengths.
    awk -v n="$rows" 'BEGIN {
        for (i = 1; i <= n; i++)
            printf "\"Wort %d, das\";\"word %d\nline two ə %s\";%d\n", i, i, substr("abcdefghijklmnopqrstuvwxyz", 1, i % 26), i % 40 + 1
    }' >"$in" ;;
notes)
    awk -v n="$rows" 'BEGIN {
        print "#separator:tab"; print "#html:true"; print "#deck column:3"; print "#tags column:4"
        for (i = 1; i <= n; i++)
            printf "Wort %d<br>das &amp; ə\tword %d <b>%s</b>\tDeck::%d\ttag\n", i, i, substr("abcdefghijklmnopqrstuvwxyz", 1, i % 26), i % 45
    }' >"$in" ;;
kvtml)
    awk -v n="$rows" 'BEGIN {
        print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"; print "<kvtml version=\"2.0\"><entries>"
        for (i = 0; i < n; i++)
            printf "<entry id=\"%d\"><translation id=\"0\"><text>Wort %d ə</text></translation><translation id=\"1\"><text>word %d\n%s</text></translation></entry>\n", i, i, i, substr("abcdefghijklmnopqrstuvwxyz", 1, i % 26)
        print "</entries><lessons>"
        for (l = 0; l < 40; l++) {
            printf "<container><name>Lesson %d</name>", l
            for (i = l; i < n; i += 40) printf "<entry id=\"%d\"/>", i
            print "</container>"
        }
        print "</lessons></kvtml>"
    }' >"$in" ;;
*) echo "unknown format $format" >&2; exit 2 ;;
esac
ls -l "$in" | awk '{print "input: " $5 " bytes"}'

/usr/bin/time -f "import: %e s, peak memory %M KB" "$build/trxdb" import --replace db "$in" \
    2>&1 | tail -1
"$build/trxdb" count db | awk '{print "Q/As: " $1}'
start=$(date +%s.%N)
cat "$in" >/dev/null
cp db/datafile.dat copy.dat
sync
end=$(date +%s.%N)
echo "cat + cp + sync: $(echo "$end - $start" | bc) s"
