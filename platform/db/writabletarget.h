#pragma once

#include <QString>

namespace zarn {

// Why a file cannot be written at `path`, in the user's words and naming
// it; empty when its folder takes a new file. Asked before long work, so
// that a wrong target is refused at once rather than after it.
QString unwritableTarget(const QString &path);

} // namespace zarn
