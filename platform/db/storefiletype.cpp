#include "platform/db/storefiletype.h"

#include "platform/db/errors.h"

#include <QDir>
#include <QFile>
#include <filesystem>
#include <system_error>

namespace zarn {

void checkLedgerFileType(const QString &path)
{
    namespace fs = std::filesystem;
    const QString shown = QDir::toNativeSeparators(path);
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(QFile::encodeName(path).toStdString()), error);
    if (error == std::errc::too_many_symbolic_link_levels)
        throw ProviderError(QStringLiteral("'%1' 是循环的符号链接，不是账本文件").arg(shown));
    switch (status.type()) {
    case fs::file_type::regular:
        return;
    case fs::file_type::directory:
        throw ProviderError(QStringLiteral("'%1' 是文件夹，不是账本文件").arg(shown));
    case fs::file_type::fifo:
        throw ProviderError(QStringLiteral("'%1' 是管道，不是账本文件").arg(shown));
    case fs::file_type::socket:
        throw ProviderError(QStringLiteral("'%1' 是套接字，不是账本文件").arg(shown));
    case fs::file_type::block:
    case fs::file_type::character:
        throw ProviderError(QStringLiteral("'%1' 是设备，不是账本文件").arg(shown));
    case fs::file_type::not_found:
        throw ProviderError(QStringLiteral("找不到文件 '%1'").arg(shown));
    default:
        if (error == std::errc::permission_denied)
            throw ProviderError(QStringLiteral("没有访问 '%1' 的权限").arg(shown));
        throw ProviderError(QStringLiteral("'%1' 不是账本文件").arg(shown));
    }
}

} // namespace zarn
