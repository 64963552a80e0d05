#pragma once

#include <optional>

namespace zarn {

// The application's own options, looked at before the toolkit starts: the
// exit code when the run ends here (--help, --version), or nothing when the
// application goes on. --ledger-folder moves into the clerk's ledger folder.
std::optional<int> handleCommandLine(int argc, char **argv);

} // namespace zarn
