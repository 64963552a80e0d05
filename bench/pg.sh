#!/usr/bin/env bash
# Measures the ledger on a PostgreSQL server against psql on the same
# server in the same run. Starts a throwaway cluster of its own (Unix socket
# only, in a temporary folder; run as postgres when started as root) and
# stops it at the end.
#   open ratio   = time to open the ledger view / psql -At -c 'select * from xmb' > /dev/null
#                  (goal <= 1.0); the two take turns, so that a machine whose load
#                  changes meanwhile weighs on both, and the best of each counts
#   memory       = peak resident memory of the open / the same rows opened from a
#                  file (goal <= 1.0)
#   search ratio = the main window's search for one contract / psql with that condition
# The machine's load (uptime) is printed with the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${ROWS:-1000000}
WORK=$(mktemp -d /tmp/zarn-pgbench-XXXXXX)

scripts/install-deps.sh
scripts/build.sh >/dev/null

bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_server=()
if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$WORK"
    as_server=(runuser -u postgres --)
fi
stop() {
    "${as_server[@]}" "$bin/pg_ctl" -D "$WORK/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap stop EXIT
"${as_server[@]}" "$bin/initdb" -D "$WORK/data" -U zarn -E UTF8 --locale=C.UTF-8 --auth=trust >/dev/null
"${as_server[@]}" "$bin/pg_ctl" -D "$WORK/data" -l "$WORK/server.log" -w \
    -o "-k $WORK -c listen_addresses= -c shared_buffers=256MB" start >/dev/null
url="postgresql://zarn@/postgres?host=$WORK"

echo "creating $ROWS rows on the server"
build/tools/zarn-db init "$url" --rows "$ROWS" --seed 7 2>/dev/null
psql "$url" -qc 'vacuum analyze xmb'
mkdir -p "$WORK/server" "$WORK/file"
printf '[database]\nurl=%s\n' "$url" > "$WORK/server/zarn.ini"
echo "creating the same rows in a file"
build/tools/zarn-db init "$WORK/file/zarn.mdb" --rows "$ROWS" --seed 7 2>/dev/null

best() { sort -g | head -n 1; }
now() { date +%s.%N; }

turns=$(cd "$WORK/server" && for i in 1 2 3 4 5; do
    t0=$(now); psql "$url" -At -c 'select * from xmb' >/dev/null; t1=$(now)
    echo "psql=$(echo "$t1 - $t0" | bc -l)"
    "$OLDPWD/build/bench/zarn-bench-open"
done)
reference=$(echo "$turns" | sed -n 's/^psql=\([0-9.]*\)$/\1/p' | best)
runs=$(echo "$turns" | grep '^seconds=')
open_seconds=$(echo "$runs" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' | best)
peak_kib=$(echo "$runs" | sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p' | sort -n | tail -n 1)
rows=$(echo "$runs" | sed -n 's/.*rows=\([0-9]*\).*/\1/p' | head -n 1)
file_runs=$(cd "$WORK/file" && for i in 1 2; do "$OLDPWD/build/bench/zarn-bench-open"; done)
file_peak_kib=$(echo "$file_runs" | sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p' | sort -n | tail -n 1)

contract=$(psql "$url" -At -c "select \"合同号\" from xmb where zarn_id = $((ROWS / 2 + 1))")
search_reference=$(for i in 1 2 3; do
    t0=$(now); psql "$url" -At -c "select * from xmb where \"合同号\" = '$contract'" >/dev/null; t1=$(now)
    echo "$t1 - $t0" | bc -l
done | best)
plan=$(psql "$url" -At -c "explain select * from xmb where \"合同号\" = '$contract'" | head -n 1)
queries=$(cd "$WORK/server" && for i in 1 2 3; do "$OLDPWD/build/bench/zarn-bench-queries" "$contract" 2>/dev/null; done)
search_seconds=$(echo "$queries" | sed -n 's/.*search_seconds=\([0-9.]*\).*/\1/p' | best)
found=$(echo "$queries" | sed -n 's/.* rows=\([0-9]*\).*/\1/p' | head -n 1)

printf 'rows                 %d\n' "$rows"
printf 'psql select *        %.3f s\n' "$reference"
printf 'open ledger view     %.3f s\n' "$open_seconds"
printf 'open ratio           %.2f   (goal <= 1.0)\n' "$(echo "$open_seconds / $reference" | bc -l)"
printf 'peak memory          %.1f MiB (the same rows from a file: %.1f MiB)\n' \
    "$(echo "$peak_kib / 1024" | bc -l)" "$(echo "$file_peak_kib / 1024" | bc -l)"
printf 'peak ratio           %.2f   (goal <= 1.0)\n' "$(echo "$peak_kib / $file_peak_kib" | bc -l)"
printf 'search %-13s %.4f s for %d rows; psql %.4f s\n' "$contract" "$search_seconds" "$found" "$search_reference"
printf 'search ratio         %.2f\n' "$(echo "$search_seconds / $search_reference" | bc -l)"
printf 'search plan          %s\n' "$plan"
printf 'load                 %s\n' "$(uptime | sed 's/.*load average/load average/')"
