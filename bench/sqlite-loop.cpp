// The floor for opening a ledger file: a plain loop stepping sqlite3 over
// every row of xmb in the zarn.mdb of the working directory, reading each
// column as the engine holds it into a checksum and nothing else. Prints
//   seconds=<time of the loop> rows=<rows> peak_kib=<peak resident memory> checksum=<sum>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

int main()
{
    const auto start = std::chrono::steady_clock::now();
    sqlite3 *db = nullptr;
    // The connection the application opens: no mutexes, its own page cache.
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2("file:zarn.mdb?mode=ro", &db, flags, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select rowid, * from xmb", -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    const int columns = sqlite3_column_count(stmt);
    std::uint64_t checksum = 0;
    long rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                checksum += std::uint64_t(sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT: {
                const double value = sqlite3_column_double(stmt, c);
                std::uint64_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                checksum += bits;
                break;
            }
            case SQLITE_TEXT: {
                const unsigned char *text = sqlite3_column_text(stmt, c);
                const int size = sqlite3_column_bytes(stmt, c);
                checksum += std::uint64_t(size) + (size > 0 ? text[0] : 0);
                break;
            }
            case SQLITE_BLOB:
                sqlite3_column_blob(stmt, c);
                checksum += std::uint64_t(sqlite3_column_bytes(stmt, c));
                break;
            default:
                ++checksum;
                break;
            }
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f rows=%ld peak_kib=%ld checksum=%llu\n", seconds, rows, usage.ru_maxrss,
                static_cast<unsigned long long>(checksum));
    return 0;
}
