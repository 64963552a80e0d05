/*
 * Sends each ledger creation or sink opening to the server or the file implementation, by whether
 * isServerLocation accepts the location.
 */
#include "data/ledgerfile/ledgersink.h"

#include "platform/db/storelocation.h"

namespace zarn {

void createLedger(const QString &location)
{
    if (isServerLocation(location))
        detail::createServerLedger(location);
    else
        detail::createFileLedger(location);
}

std::unique_ptr<LedgerSink> openLedgerSink(const QString &location)
{
    return isServerLocation(location) ? detail::openServerSink(location) : detail::openFileSink(location);
}

} // namespace zarn
