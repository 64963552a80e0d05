#!/usr/bin/env bash
# Measures zarn-db export on a large ledger against sqlite3 in the same run:
#   csv ratio    = zarn-db export out.csv / sqlite3 -csv zarn.mdb 'select * from xmb' > out.csv
#                  (target <= 1.5)
#   xlsx rate    = rows / seconds of zarn-db export out.xlsx (target >= 100,000 rows/s);
#                  also per second of processor time, which a machine shared with
#                  other work does not inflate
#   xlsx ratio   = LibreOffice's soffice --headless --convert-to xlsx of export.csv
#                  (the same rows) / zarn-db export out.xlsx (target > 1: faster
#                  than the peer); LibreOffice is installed here if missing
#   xlsx memory  = peak resident memory on ROWS rows / on a tenth of them
#                  (flat in the row count: about 1)
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${ROWS:-1000000}
WORK=${WORK:-/tmp/zarn-bench-$ROWS}
SMALL=${SMALL:-/tmp/zarn-bench-$((ROWS / 10))}
RUNS=${RUNS:-3}

scripts/install-deps.sh
# The peer for the workbook, needed by this benchmark only.
if ! command -v soffice >/dev/null; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends libreoffice-calc
fi
scripts/build.sh >/dev/null
zarn_db=$PWD/build/tools/zarn-db

for dir_rows in "$WORK:$ROWS" "$SMALL:$((ROWS / 10))"; do
    dir=${dir_rows%%:*}
    rows=${dir_rows##*:}
    mkdir -p "$dir"
    if [ ! -e "$dir/zarn.mdb" ]; then
        echo "creating $rows rows in $dir/zarn.mdb"
        "$zarn_db" init "$dir/zarn.mdb" --rows "$rows" --seed 7
    fi
done

best() { sort -g | head -n 1; }
now() { date +%s.%N; }
# Runs a command in a folder RUNS times; prints "seconds peak_kib cpu_seconds"
# of each run.
measure() {
    local dir=$1
    shift
    for _ in $(seq "$RUNS"); do
        (cd "$dir" && /usr/bin/time -f '%e %M %U %S' -o "$dir/time.txt" "$@" >/dev/null 2>&1)
        awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$dir/time.txt"
    done
}

# Warm the page cache once so that every side reads from memory.
cat "$WORK/zarn.mdb" >/dev/null

reference=$(for _ in $(seq "$RUNS"); do
    t0=$(now); (cd "$WORK" && sqlite3 -csv zarn.mdb 'select * from xmb' > out.csv); t1=$(now)
    echo "$t1 - $t0" | bc -l
done | best)

csv_runs=$(measure "$WORK" "$zarn_db" export export.csv)
csv_seconds=$(echo "$csv_runs" | cut -d' ' -f1 | best)
csv_kib=$(echo "$csv_runs" | cut -d' ' -f2 | sort -n | tail -n 1)

xlsx_runs=$(measure "$WORK" "$zarn_db" export export.xlsx)
xlsx_seconds=$(echo "$xlsx_runs" | cut -d' ' -f1 | best)
xlsx_kib=$(echo "$xlsx_runs" | cut -d' ' -f2 | sort -n | tail -n 1)
xlsx_cpu=$(echo "$xlsx_runs" | cut -d' ' -f3 | best)
small_kib=$(measure "$SMALL" "$zarn_db" export export.xlsx | cut -d' ' -f2 | sort -n | tail -n 1)

# LibreOffice converting the CSV of the same rows, once (it takes minutes),
# with a profile of its own so that no other LibreOffice running here is used.
peer_dir=$(mktemp -d)
peer_runs=$(RUNS=1 measure "$WORK" soffice "-env:UserInstallation=file://$peer_dir/profile" --headless \
    --convert-to xlsx --outdir "$peer_dir" export.csv)
peer_seconds=$(echo "$peer_runs" | cut -d' ' -f1)
peer_cpu=$(echo "$peer_runs" | cut -d' ' -f3)
[ -s "$peer_dir/export.xlsx" ] || { echo "LibreOffice wrote no workbook" >&2; exit 1; }
rm -rf "$peer_dir"

rows=$(sqlite3 "$WORK/zarn.mdb" 'select count(*) from xmb')
printf 'rows                   %d\n' "$rows"
printf 'sqlite3 -csv select *  %.2f s\n' "$reference"
printf 'export csv             %.2f s, peak %.1f MiB, %.1f MiB file\n' "$csv_seconds" \
    "$(echo "$csv_kib / 1024" | bc -l)" "$(echo "$(stat -c %s "$WORK/export.csv") / 1048576" | bc -l)"
printf 'csv ratio              %.2f   (target <= 1.5)\n' "$(echo "$csv_seconds / $reference" | bc -l)"
printf 'export xlsx            %.2f s, peak %.1f MiB, %.1f MiB file\n' "$xlsx_seconds" \
    "$(echo "$xlsx_kib / 1024" | bc -l)" "$(echo "$(stat -c %s "$WORK/export.xlsx") / 1048576" | bc -l)"
printf 'xlsx rate              %.0f rows/s   (target >= 100000)\n' "$(echo "$rows / $xlsx_seconds" | bc -l)"
printf 'xlsx processor time    %.2f s: %.0f rows per processor second\n' "$xlsx_cpu" "$(echo "$rows / $xlsx_cpu" | bc -l)"
printf 'libreoffice csv->xlsx  %.2f s (%.2f s of processor time): %.0f rows/s\n' "$peer_seconds" "$peer_cpu" \
    "$(echo "$rows / $peer_seconds" | bc -l)"
printf 'xlsx ratio             %.2f   (libreoffice / zarn-db; target > 1)\n' "$(echo "$peer_seconds / $xlsx_seconds" | bc -l)"
printf 'xlsx memory            %.1f MiB on %d rows, %.1f MiB on a tenth: ratio %.2f   (flat: about 1)\n' \
    "$(echo "$xlsx_kib / 1024" | bc -l)" "$rows" "$(echo "$small_kib / 1024" | bc -l)" \
    "$(echo "$xlsx_kib / $small_kib" | bc -l)"
