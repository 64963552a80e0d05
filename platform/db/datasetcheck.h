#pragma once

#include <QString>

class QObject;

namespace zarn {

// The refusals every dataset raises, named after the dataset's object name.
[[noreturn]] void raiseDatasetError(const QObject &dataset, const QString &message); // "name: message"
void checkDatasetActive(const QObject &dataset, bool active);

} // namespace zarn
