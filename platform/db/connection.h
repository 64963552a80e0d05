#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace zarn {

class StoreAccess;

// The connection to the ledger's store, chosen when the connection opens
// (storelocation.h): by default the database file named without a directory
// in the working directory, opened read-write and shared and never created;
// or the PostgreSQL server that zarn.ini names.
class Connection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Connection)

public:
    Connection(const QString &objectName, const QString &fileName, QObject *parent);
    ~Connection() override;

    void open(); // throws ProviderError with the store's reason
    void close();
    bool isOpen() const { return m_store != nullptr; }
    QString fileName() const { return m_fileName; }
    // Opens this file or server from now on, whatever zarn.ini says.
    void setLocation(const QString &location) { m_location = location; }

    // Whether the open store refuses every write.
    bool isReadOnly() const;

    // The open store; raises when the connection is closed.
    StoreAccess &store() const;

signals:
    void aboutToClose();

private:
    QString m_fileName;
    QString m_location;
    QString m_openLocation; // what the open store was opened from
    std::unique_ptr<StoreAccess> m_store;
};

} // namespace zarn
