#pragma once

#include "platform/db/storeaccess.h"

#include <QString>
#include <memory>

namespace zarn {

// Where the ledger lives: a database file (the default, `zarn.mdb` in the
// working directory) or a PostgreSQL server named by a libpq connection URI
// or key=value string. A file `zarn.ini` in the working directory may name
// the server:
//     [database]
//     url=postgresql://clerk@ledger-host:5432/zarn
// The tools' --database option takes precedence over both.

// True for a libpq connection string rather than a file name.
bool isServerLocation(const QString &location);

// The store to open: the tools' choice, else zarn.ini's url in the working
// directory, else `defaultFile`. A zarn.ini that cannot be read or names no
// server raises SettingsError: nothing is opened in its place.
QString storeLocation(const QString &defaultFile);

// Raises SettingsError now when zarn.ini cannot be used.
void checkStoreSettings();

// Set by a tool's --database option for the rest of the process.
void setStoreLocationOverride(const QString &location);

// The location as messages may show it: a server's password is left out.
QString displayedLocation(const QString &location);

// Opens the store at `location`; raises ProviderError with the store's reason.
std::unique_ptr<StoreAccess> openStore(const QString &location);

} // namespace zarn
