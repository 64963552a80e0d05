#pragma once

#include <QString>

namespace zarn {

// The company that owns the system, as the main window's status bar, the
// about box, the report's title band and the report's PDF files name it.
inline QString ownerName()
{
    return QStringLiteral("Kestrune");
}

} // namespace zarn
