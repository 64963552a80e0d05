#pragma once

#include <QString>

namespace zarn::tools {

// A new password for the user table, never from the command line: the first
// line of standard input when `fromStandardInput`, else typed twice on the
// terminal without echo. Raises Error with the reason when there is none (an
// empty one, two that differ, no terminal to ask on).
QString readNewPassword(bool fromStandardInput);

} // namespace zarn::tools
