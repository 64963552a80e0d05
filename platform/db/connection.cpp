/*
 * Opens the ledger store on open(), from the location set by setLocation or else the one derived
 * from the file name, and remembers that location so close() forgets the same ledger it noted.
 */
#include "platform/db/connection.h"

#include "platform/db/errors.h"
#include "platform/db/pendingfile.h"
#include "platform/db/storeaccess.h"
#include "platform/db/storelocation.h"

namespace zarn {

Connection::Connection(const QString &objectName, const QString &fileName, QObject *parent)
    : QObject(parent), m_fileName(fileName)
{
    setObjectName(objectName);
}

Connection::~Connection()
{
    close();
}

void Connection::open()
{
    if (isOpen())
        return;
    const QString location = m_location.isEmpty() ? storeLocation(m_fileName) : m_location;
    // If openStore throws, nothing after it runs, so the connection stays closed and the ledger is
    // not noted.
    m_store = openStore(location);
    m_openLocation = location;
    noteOpenLedger(location);
}

void Connection::close()
{
    if (!isOpen())
        return;
    // Emitted while the store is still open, so listeners can finish with it before it is
    // released.
    emit aboutToClose();
    m_store.reset();
    forgetOpenLedger(m_openLocation);
}

bool Connection::isReadOnly() const
{
    return m_store && m_store->isReadOnly();
}

StoreAccess &Connection::store() const
{
    if (!m_store)
        throw ProviderError(QStringLiteral("连接未打开"));
    return *m_store;
}

} // namespace zarn
