/*
 * Wraps an identifier in double quotes, doubling each quote inside it.
 */
#include "platform/db/sqlidentifier.h"

namespace zarn {

QString sqlQuoted(const QString &identifier)
{
    QString inner = identifier;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

} // namespace zarn
