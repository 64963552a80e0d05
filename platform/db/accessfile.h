#pragma once

#include <QByteArray>
#include <QString>

namespace zarn {

// Whether a file's first bytes are those of an Access database (Jet 3,
// Jet 4 or ACE): the format's name after the first page's first four bytes.
bool isAccessHead(const QByteArray &head);
bool isAccessFile(const QString &path);

} // namespace zarn
