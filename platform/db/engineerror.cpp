/*
 * Turns SQLite failures into the texts users see. engineErrorCode reads the connection's extended
 * code and turns I/O errors the system reported as lack of room into SQLITE_FULL; engineErrorText
 * maps the primary code to a message, and engineError joins the two with the engine's own text.
 */
#include "platform/db/engineerror.h"

#include "platform/db/storeaccess.h"

#include <cerrno>
#include <sqlite3.h>

namespace zarn {

QString engineErrorText(int code, const QString &engineText)
{
    // The low byte is the primary code, so extended codes such as SQLITE_IOERR_WRITE still reach
    // their primary case.
    const int primary = code & 0xff;
    QString text;
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = kStoreLocked.toString();
        break;
    case SQLITE_READONLY:
        text = QStringLiteral("不能更新。数据库或对象为只读");
        break;
    case SQLITE_FULL:
        text = QStringLiteral("磁盘已满, 无法写入数据库");
        break;
    case SQLITE_CORRUPT:
        text = QStringLiteral("数据库文件已损坏");
        break;
    case SQLITE_NOTADB:
        text = QStringLiteral("不可识别的数据库格式");
        break;
    case SQLITE_IOERR:
        // A refused write is most often a full disk (the engine says so
        // itself only when the system says "no space").
        text = code == SQLITE_IOERR_WRITE ? QStringLiteral("无法写入数据库文件，磁盘可能已满")
                                          : QStringLiteral("读写数据库文件时发生磁盘或网络错误");
        break;
    case SQLITE_CANTOPEN:
        text = QStringLiteral("无法打开数据库文件");
        break;
    case SQLITE_PERM:
        text = QStringLiteral("没有访问数据库文件的权限");
        break;
    case SQLITE_ERROR: {
        static const QString noTable = QStringLiteral("no such table: ");
        // Only a missing table is translated; a "main." prefix is dropped, so "main.T" is reported
        // as "T".
        if (engineText.startsWith(noTable)) {
            QString table = engineText.mid(noTable.size());
            if (table.startsWith(QStringLiteral("main.")))
                table = table.mid(5);
            return QStringLiteral("找不到输入表或查询 '%1'").arg(table);
        }
        return engineText;
    }
    default:
        return engineText;
    }
    // The engine's generic text for the code adds nothing; a text of its own does.
    if (!engineText.isEmpty() && engineText != QString::fromUtf8(sqlite3_errstr(primary)))
        text += QStringLiteral(" (%1)").arg(engineText);
    return text;
}

int engineErrorCode(sqlite3 *db)
{
    const int code = sqlite3_extended_errcode(db);
    if ((code & 0xff) != SQLITE_IOERR)
        return code;
    // The system errno of the last failure decides: ENOSPC, EFBIG and, where defined, EDQUOT
    // become SQLITE_FULL, so the full-disk text is shown.
    switch (sqlite3_system_errno(db)) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return SQLITE_FULL;
    default:
        return code;
    }
}

ProviderError engineError(sqlite3 *db)
{
    return ProviderError(engineErrorText(engineErrorCode(db), QString::fromUtf8(sqlite3_errmsg(db))));
}

} // namespace zarn
