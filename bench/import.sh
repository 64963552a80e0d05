#!/usr/bin/env bash
# Measures zarn-db import against references in the same run:
#   csv ratio    = zarn-db import of ROWS rows of CSV (every value checked, one
#                  transaction) / sqlite3's .import of the same file into a
#                  table of the same columns (target <= 2)
#   xlsx rate    = rows / second of zarn-db import of an XLSX of XROWS rows,
#                  against soffice --headless --convert-to csv of the same
#                  workbook (ratio of rates; above 1: faster than LibreOffice)
#   memory       = peak resident memory importing ROWS rows / a tenth of them
#                  (flat in the row count: about 1; the duplicate check keeps
#                  8 bytes a row)
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${ROWS:-1000000}
XROWS=${XROWS:-100000}
# The rows of the workbooks whose memory is measured, against a tenth of them.
MROWS=${MROWS:-$ROWS}
WORK=${WORK:-/tmp/zarn-bench-import}
RUNS=${RUNS:-2}

scripts/install-deps.sh
scripts/build.sh >/dev/null
zarn_db=$PWD/build/tools/zarn-db
mkdir -p "$WORK"
cd "$WORK"

make_export() { # rows file
    local source=source-$1.mdb
    [ -e "$source" ] || "$zarn_db" init "$source" --rows "$1" --seed 7 >/dev/null 2>&1
    [ -e "$2" ] || "$zarn_db" export "$2" --database "$source" >/dev/null 2>&1
}
make_export "$ROWS" big.csv
make_export $((ROWS / 10)) small.csv
make_export "$XROWS" sheet.xlsx
make_export "$MROWS" big.xlsx
make_export $((MROWS / 10)) small.xlsx
cat big.csv small.csv sheet.xlsx big.xlsx small.xlsx >/dev/null

best() { sort -g | head -n 1; }
# Prints "seconds peak_kib" of one run of a command.
measure() {
    /usr/bin/time -f '%e %M' -o time.txt "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    cat time.txt
}
ours() { # file
    rm -f into.mdb
    "$zarn_db" init into.mdb >/dev/null
    measure "$zarn_db" import "$1" --database into.mdb --add-duplicates
}

columns=$(sqlite3 "source-$ROWS.mdb" "select group_concat(quote(name) || ' ' || type, ', ') from pragma_table_info('xmb')")
reference=$(for _ in $(seq "$RUNS"); do
    rm -f ref.db
    sqlite3 ref.db "create table xmb ($columns)"
    measure sqlite3 ref.db -cmd '.mode csv' ".import --skip 1 big.csv xmb" | cut -d' ' -f1
done | best)
csv_runs=$(for _ in $(seq "$RUNS"); do ours big.csv; done)
csv_seconds=$(echo "$csv_runs" | cut -d' ' -f1 | best)
big_kib=$(echo "$csv_runs" | cut -d' ' -f2 | sort -n | tail -n 1)
small_kib=$(ours small.csv | cut -d' ' -f2)

libreoffice=$(for _ in $(seq "$RUNS"); do
    rm -rf lo && mkdir lo
    measure soffice --headless "-env:UserInstallation=file://$WORK/lo-profile" --convert-to csv --outdir lo sheet.xlsx \
        | cut -d' ' -f1
done | best)
xlsx_seconds=$(for _ in $(seq "$RUNS"); do ours sheet.xlsx | cut -d' ' -f1; done | best)
big_xlsx_kib=$(ours big.xlsx | cut -d' ' -f2)
small_xlsx_kib=$(ours small.xlsx | cut -d' ' -f2)

echo "load: $(uptime)"
printf 'csv  %d rows: zarn-db import %.2f s, sqlite3 .import %.2f s, ratio %.2f (target <= 2)\n' \
    "$ROWS" "$csv_seconds" "$reference" "$(echo "$csv_seconds / $reference" | bc -l)"
printf 'xlsx %d rows: zarn-db import %.0f rows/s, soffice --convert-to csv %.0f rows/s, ratio %.2f (above 1: faster than LibreOffice)\n' \
    "$XROWS" "$(echo "$XROWS / $xlsx_seconds" | bc -l)" "$(echo "$XROWS / $libreoffice" | bc -l)" \
    "$(echo "$libreoffice / $xlsx_seconds" | bc -l)"
printf 'memory csv:  %d KiB on %d rows, %d KiB on %d rows, ratio %.2f (target <= 1.2)\n' \
    "$big_kib" "$ROWS" "$small_kib" $((ROWS / 10)) "$(echo "$big_kib / $small_kib" | bc -l)"
printf 'memory xlsx: %d KiB on %d rows, %d KiB on %d rows, ratio %.2f (target <= 1.2)\n' \
    "$big_xlsx_kib" "$MROWS" "$small_xlsx_kib" $((MROWS / 10)) "$(echo "$big_xlsx_kib / $small_xlsx_kib" | bc -l)"
