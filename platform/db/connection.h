#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace zarn {

class StoreAccess;

// The connection to the ledger's store. For now the store is a database
// file named without a directory, looked up in the working directory when
// the connection opens; it is opened read-write and shared and never created.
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

    // The open store; raises when the connection is closed.
    StoreAccess &store() const;

signals:
    void aboutToClose();

private:
    QString m_fileName;
    std::unique_ptr<StoreAccess> m_store;
};

} // namespace zarn
