#pragma once

#include <QTextStream>
#include <cstring>
#include <optional>

namespace zarn::tools {

// --help and --version, answered alike by every tool before anything else
// starts: the exit code when one of them was asked, else nothing.
template<typename PrintUsage>
std::optional<int> answerInfoOption(int argc, char **argv, const char *program, PrintUsage printUsage)
{
    for (int i = 1; i < argc; ++i) {
        QTextStream out(stdout);
        if (std::strcmp(argv[i], "--version") == 0) {
            out << program << " " << ZARN_VERSION << "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(out);
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace zarn::tools
