/*
 * Raises DatabaseError prefixed with the dataset's object name; checkDatasetActive does so only
 * for an inactive dataset.
 */
#include "platform/db/datasetcheck.h"

#include "platform/db/errors.h"

#include <QObject>

namespace zarn {

void raiseDatasetError(const QObject &dataset, const QString &message)
{
    throw DatabaseError(dataset.objectName() + QStringLiteral(": ") + message);
}

void checkDatasetActive(const QObject &dataset, bool active)
{
    if (!active)
        raiseDatasetError(dataset, QStringLiteral("无法在关闭的数据集上执行该操作"));
}

} // namespace zarn
