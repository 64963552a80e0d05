#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace zarn::ledgerfile {

// Each function takes a file name or a server's connection string.

// Creates the ledger table xmb and the user table new, and an index on the
// contract number, then lets `fill` add to it (given where to write). Refuses
// an existing file, or a database holding either table. A file is built
// under a temporary name beside `location` and appears under `location` only
// when complete, so that a killed run leaves nothing half-made under it; it
// gets the permissions of `permissionsOf` when given (a copy of a private
// ledger stays private).
void create(const QString &location, const std::function<void(const QString &building)> &fill = {},
            const QString &permissionsOf = {});

// Adds a user (name and password; a null password is stored as Null).
void addUser(const QString &location, const QString &name, const QString &password);

// A few dozen realistic rows of a metals trader's ledger, with two users.
void addDemoData(const QString &location);

// `count` deterministic synthetic rows; the same seed gives the same rows.
// `progress` is called now and then with the rows written so far.
void addSyntheticRows(const QString &location, qint64 count, quint64 seed,
                      void (*progress)(qint64 written, qint64 total) = nullptr);

// The demo users, as the README documents them.
inline constexpr const char *kDemoUser = "管理员";
inline constexpr const char *kDemoPassword = "8888";

} // namespace zarn::ledgerfile
