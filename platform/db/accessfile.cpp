/*
 * Recognises an Access database by the format name at bytes 4 to 18; unreadable or shorter files
 * yield false.
 */
#include "platform/db/accessfile.h"

#include <QFile>

namespace zarn {

bool isAccessHead(const QByteArray &head)
{
    const QByteArray format = head.mid(4, 15);
    return format == "Standard Jet DB" || format == "Standard ACE DB";
}

bool isAccessFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && isAccessHead(file.read(19));
}

} // namespace zarn
