#!/usr/bin/env bash
# Measures the ledger on a large file against sqlite3 running the same
# statements in the same run:
#   open ratio   = time to open the ledger view / time of sqlite3 "select * from xmb"
#   memory ratio = peak resident memory of the open / size of the file
#   open/loop    = time to open the ledger view / a plain C loop stepping
#                  sqlite3 over the same rows and reading every column
#   search ratio = the main window's search for one contract / sqlite3 with that condition
#   all ratio    = "全部" (reload every row) / sqlite3 "select * from xmb"
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${ROWS:-1000000}
WORK=${WORK:-/tmp/zarn-bench-$ROWS}

scripts/install-deps.sh
scripts/build.sh >/dev/null

mkdir -p "$WORK"
if [ ! -e "$WORK/zarn.mdb" ]; then
    echo "creating $ROWS rows in $WORK/zarn.mdb"
    build/tools/zarn-db init "$WORK/zarn.mdb" --rows "$ROWS" --seed 7
fi
file_bytes=$(stat -c %s "$WORK/zarn.mdb")

best() { sort -g | head -n 1; }
now() { date +%s.%N; }

# Warm the page cache once so that both sides read from memory.
cat "$WORK/zarn.mdb" >/dev/null

reference=$(for i in 1 2 3; do
    t0=$(now); sqlite3 "$WORK/zarn.mdb" "select * from xmb" >/dev/null; t1=$(now)
    echo "$t1 - $t0" | bc -l
done | best)

runs=$(cd "$WORK" && for i in 1 2 3; do "$OLDPWD/build/bench/zarn-bench-open"; done)
open_seconds=$(echo "$runs" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' | best)
peak_kib=$(echo "$runs" | sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p' | sort -n | tail -n 1)
rows=$(echo "$runs" | sed -n 's/.*rows=\([0-9]*\).*/\1/p' | head -n 1)
# The raw read loop, run alternately with the open so that both see the same load.
loop_runs=$(cd "$WORK" && for i in 1 2 3; do
    "$OLDPWD/build/bench/zarn-bench-sqlite-loop"
    "$OLDPWD/build/bench/zarn-bench-open" | sed 's/^/open /'
done)
loop_seconds=$(echo "$loop_runs" | grep -v '^open ' | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' | best)
open_beside_loop=$(echo "$loop_runs" | sed -n 's/^open .*seconds=\([0-9.]*\).*/\1/p' | best)

contract=$(sqlite3 "$WORK/zarn.mdb" "select \"合同号\" from xmb where rowid = $((ROWS / 2 + 1))")
search_reference=$(for i in 1 2 3; do
    t0=$(now); sqlite3 "$WORK/zarn.mdb" "select * from xmb where \"合同号\" = '$contract'" >/dev/null; t1=$(now)
    echo "$t1 - $t0" | bc -l
done | best)
queries=$(cd "$WORK" && for i in 1 2 3; do "$OLDPWD/build/bench/zarn-bench-queries" "$contract" 2>/dev/null; done)
search_seconds=$(echo "$queries" | sed -n 's/.*search_seconds=\([0-9.]*\).*/\1/p' | best)
found=$(echo "$queries" | sed -n 's/.* rows=\([0-9]*\).*/\1/p' | head -n 1)
all_seconds=$(echo "$queries" | sed -n 's/.*all_seconds=\([0-9.]*\).*/\1/p' | best)

printf 'rows                 %d\n' "$rows"
printf 'file size            %.1f MiB\n' "$(echo "$file_bytes / 1048576" | bc -l)"
printf 'sqlite3 select *     %.3f s\n' "$reference"
printf 'open ledger view     %.3f s\n' "$open_seconds"
printf 'peak memory          %.1f MiB\n' "$(echo "$peak_kib / 1024" | bc -l)"
printf 'open ratio           %.2f   (target <= 1.0)\n' "$(echo "$open_seconds / $reference" | bc -l)"
printf 'memory ratio         %.2f   (target <= 2.0)\n' "$(echo "$peak_kib * 1024 / $file_bytes" | bc -l)"
printf 'sqlite3 C loop       %.3f s; open beside it %.3f s\n' "$loop_seconds" "$open_beside_loop"
printf 'open/loop ratio      %.2f   (goal <= 1.10)\n' "$(echo "$open_beside_loop / $loop_seconds" | bc -l)"
printf 'memory/file ratio    %.2f   (goal <= 1.25)\n' "$(echo "$peak_kib * 1024 / $file_bytes" | bc -l)"
printf 'search %-13s %.4f s for %d rows; sqlite3 %.4f s\n' "$contract" "$search_seconds" "$found" "$search_reference"
printf 'search ratio         %.2f\n' "$(echo "$search_seconds / $search_reference" | bc -l)"
printf '全部 (all rows)      %.3f s\n' "$all_seconds"
printf 'all ratio            %.2f\n' "$(echo "$all_seconds / $reference" | bc -l)"

# The report to PDF: pages per second against the naive QPdfWriter loop
# (the report is written by as many processes as cores, at most 2, and
# joined), and the memory of one writing process for 100 and for 2,000 pages
# of the same ledger: flat in the page count.
if [ "${REPORT:-1}" = 1 ]; then
    t0=$(now); report_said=$(cd "$WORK" && /usr/bin/time -f 'peak_kib=%M' "$OLDPWD/build/tools/zarn-report" -o "$WORK/report.pdf" 2>&1 >/dev/null | tr '\r' '\n'); t1=$(now)
    # The largest of the parent (its wait and the join) and its parts.
    report_peak=$(echo "$report_said" | sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p')
    report_seconds=$(echo "$t1 - $t0" | bc -l)
    # The page count the report itself works out from its template.
    expected_pages=$(echo "$report_said" | sed -n 's/^\([0-9]*\) 页.*/\1/p' | tail -n 1)
    report_pages=$(pdfinfo "$WORK/report.pdf" | sed -n 's/^Pages: *//p')
    peak_of() {
        (cd "$WORK" && /usr/bin/time -f 'peak_kib=%M' "$OLDPWD/build/tools/zarn-report" -o "$WORK/part.pdf" \
            --jobs 1 --pages "$1") 2>&1 | sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p'
    }
    peak_100=$(peak_of 1-100)
    peak_2000=$(peak_of 1-2000)
    naive=$(cd "$WORK" && "$OLDPWD/build/bench/zarn-bench-naive-pdf" "$WORK/naive.pdf" 2>/dev/null)
    naive_pages=$(echo "$naive" | sed -n 's/.*pages=\([0-9]*\).*/\1/p')
    naive_seconds=$(echo "$naive" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')
    printf 'report pages         %d in the PDF (expected %d)\n' "$report_pages" "$expected_pages"
    printf 'report               %.1f s, %.0f pages/s (target >= 500)\n' "$report_seconds" "$(echo "$report_pages / $report_seconds" | bc -l)"
    printf 'naive QPdfWriter     %.0f pages/s\n' "$(echo "$naive_pages / $naive_seconds" | bc -l)"
    printf 'report/naive ratio   %.2f\n' "$(echo "($report_pages / $report_seconds) / ($naive_pages / $naive_seconds)" | bc -l)"
    printf 'report peak          %.1f MiB for %d pages, any process (target: no more than for 2000 pages below)\n' \
        "$(echo "$report_peak / 1024" | bc -l)" "$report_pages"
    printf 'report memory        %.1f MiB for 100 pages, %.1f MiB for 2000 pages (one process; the ledger open alone %.1f MiB)\n' \
        "$(echo "$peak_100 / 1024" | bc -l)" "$(echo "$peak_2000 / 1024" | bc -l)" "$(echo "$peak_kib / 1024" | bc -l)"
fi

# Each process of a report in two parts, on a tenth of the ledger and on all
# of it (about 3,700 and 37,000 pages at 100,000 and 1,000,000 rows): the two
# part processes, and the join of their pieces as the parent makes it. Goal:
# every process flat in the page count.
if [ "${REPORT:-1}" = 1 ]; then
    tenth=$WORK/tenth
    mkdir -p "$tenth"
    [ -e "$tenth/zarn.mdb" ] || build/tools/zarn-db init "$tenth/zarn.mdb" --rows $((ROWS / 10)) --seed 7 >/dev/null
    peak_mib() { echo "$(sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p' | tail -n 1) / 1024" | bc -l; }
    part_peaks=()
    join_peaks=()
    for dir in "$tenth" "$WORK"; do
        # Asked for a page past the end, the report says how many it has.
        pages=$( (cd "$dir" && "$OLDPWD/build/tools/zarn-report" -o "$dir/probe.pdf" --pages 999999999-999999999 2>&1 || true) |
            sed -n 's/.*报表只有 \([0-9]*\) 页.*/\1/p')
        half=$(((pages + 1) / 2))
        rm -f "$dir"/part*.pdf "$dir"/part*.pdf.glyphs
        part1=$(cd "$dir" && /usr/bin/time -f 'peak_kib=%M' "$OLDPWD/build/tools/zarn-report" -o "$dir/part0" --part \
            --jobs 1 --pages "1-$half" 2>&1 | peak_mib)
        part2=$(cd "$dir" && /usr/bin/time -f 'peak_kib=%M' "$OLDPWD/build/tools/zarn-report" -o "$dir/part1" --part \
            --jobs 1 --pages "$((half + 1))-$pages" 2>&1 | peak_mib)
        mapfile -t pieces < <(ls "$dir"/part0-*.pdf | sort -V; ls "$dir"/part1-*.pdf | sort -V)
        joined=$(build/bench/zarn-bench-join "$dir/joined.pdf" "${pieces[@]}")
        join_mib=$(echo "$joined" | peak_mib)
        part_peaks+=("$(echo "if ($part1 > $part2) $part1 else $part2" | bc -l)")
        join_peaks+=("$join_mib")
        printf 'report processes     %d pages: part 1 %.1f MiB, part 2 %.1f MiB, join %.1f MiB in %.2f s (%d pages joined from %d pieces)\n' \
            "$pages" "$part1" "$part2" "$join_mib" "$(echo "$joined" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')" \
            "$(pdfinfo "$dir/joined.pdf" | sed -n 's/^Pages: *//p')" "${#pieces[@]}"
        rm -f "$dir"/part*.pdf "$dir"/part*.pdf.glyphs "$dir/joined.pdf"
    done
    printf 'part peak ratio      %.2f   (all pages / a tenth; goal 1.0, flat)\n' "$(echo "${part_peaks[1]} / ${part_peaks[0]}" | bc -l)"
    printf 'join peak ratio      %.2f   (all pages / a tenth; goal 1.0, flat)\n' "$(echo "${join_peaks[1]} / ${join_peaks[0]}" | bc -l)"
fi

# The preview's run: the whole layout into the page model, handling window
# messages before every row; what the page model holds.
if [ "${REPORT:-1}" = 1 ]; then
    preview=$(cd "$WORK" && "$OLDPWD/build/bench/zarn-bench-preview" 2>/dev/null)
    printf 'preview layout       %s s for %s pages; page model %.1f MiB (%.0f bytes a row)\n' \
        "$(echo "$preview" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')" \
        "$(echo "$preview" | sed -n 's/.*pages=\([0-9]*\).*/\1/p')" \
        "$(echo "$(echo "$preview" | sed -n 's/.*model_kib=\([0-9]*\).*/\1/p') / 1024" | bc -l)" \
        "$(echo "$(echo "$preview" | sed -n 's/.*model_kib=\([0-9]*\).*/\1/p') * 1024 / $ROWS" | bc -l)"
fi

# The preview in the running application: the real main window (offscreen),
# "打印数据" pressed, until the preview reads "Page 1 of N", against
# zarn-report laying out and writing the same rows in one process.
if [ "${REPORT:-1}" = 1 ]; then
    t0=$(now); (cd "$WORK" && "$OLDPWD/build/tools/zarn-report" -o "$WORK/single.pdf" --jobs 1 2>/dev/null); t1=$(now)
    single_seconds=$(echo "$t1 - $t0" | bc -l)
    window=$(cd "$WORK" && "$OLDPWD/build/bench/zarn-bench-preview-window" 2>/dev/null)
    window_seconds=$(echo "$window" | sed -n 's/.*seconds=\([0-9.]*\) first.*/\1/p')
    printf 'preview window       %.2f s to "Page 1 of %s"; zarn-report --jobs 1 %.2f s\n' \
        "$window_seconds" "$(echo "$window" | sed -n 's/.*pages=\([0-9]*\).*/\1/p')" "$single_seconds"
    printf 'preview ratio        %.2f   (target <= 2.0)\n' "$(echo "$window_seconds / $single_seconds" | bc -l)"
    printf 'first page on screen %s s (target <= 0.3)\n' "$(echo "$window" | sed -n 's/.*first_page_seconds=\([0-9.]*\).*/\1/p')"
    printf 'preview memory       %.1f MiB peak\n' "$(echo "$(echo "$window" | sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p') / 1024" | bc -l)"
fi
