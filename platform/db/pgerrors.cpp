/*
 * Turns libpq and PostgreSQL failures into the user's words, holding no state beyond its constant
 * tables. pgReason strips libpq's severity markers and line breaks from a message.
 * pgStatementErrorText picks a fixed text by the result's SQLSTATE, adding the server's reason in
 * parentheses when that helps. Without a known state, it gives a connection-lost text if the
 * session is gone, and otherwise the bare reason. pgConnectErrorText looks for known fragments of
 * libpq's connect messages and puts the first matching text before the reason.
 */
#include "platform/db/pgerrors.h"

#include "platform/db/storeaccess.h"

#include <QRegularExpression>
#include <libpq-fe.h>

namespace zarn {

namespace {

QString withDetail(const QString &text, const QString &detail)
{
    // An empty detail returns the text alone, so no empty parentheses follow it.
    return detail.isEmpty() ? text : QStringLiteral("%1（%2）").arg(text, detail);
}

const QString kLost = QStringLiteral("与数据库服务器的连接已断开");

// The Chinese text for an SQLSTATE a user can meet, and whether the
// server's words add to it; empty for the others.
struct StateText
{
    QString text;
    bool withReason = false;
};

// Exact codes are tested before the class prefixes that contain them: "53100" must come before the
// "53" prefix test, or a full disk would read as a shortage of resources. An empty state matches
// nothing and gives an empty text.
StateText stateText(const QByteArray &state)
{
    // These three codes share the store-locked text, without the server's words.
    if (state == "55P03" || state == "40001" || state == "40P01")
        return {kStoreLocked.toString()};
    if (state == "57P01" || state == "57P02")
        return {QStringLiteral("数据库服务器已关闭或重新启动，操作没有完成，请再试一次")};
    if (state == "57P03")
        return {QStringLiteral("数据库服务器正在启动或关闭，请稍后再试")};
    if (state == "53100")
        return {QStringLiteral("数据库服务器的磁盘已满，无法写入")};
    if (state.startsWith("53"))
        return {QStringLiteral("数据库服务器资源不足"), true};
    if (state == "25006")
        return {QStringLiteral("不能更新。数据库或对象为只读")};
    if (state == "42501")
        return {QStringLiteral("没有访问数据库对象的权限"), true};
    if (state == "57014")
        return {QStringLiteral("操作已被取消")};
    if (state.startsWith("08"))
        return {kLost, true};
    if (state.startsWith("28"))
        return {QStringLiteral("用户名或密码错误"), true};
    if (state == "3D000")
        return {QStringLiteral("数据库不存在"), true};
    if (state == "XX001" || state == "XX002")
        return {QStringLiteral("数据库服务器上的数据已损坏"), true};
    return {};
}

} // namespace

QString pgReason(const char *text)
{
    // A null text reads as empty.
    QString reason = QString::fromUtf8(text ? text : "");
    // libpq puts the severity at the start of each of the server's messages,
    // also after its own words ("connection to server … failed: FATAL:  …").
    static const QRegularExpression severity(QStringLiteral("\\b(?:FATAL|ERROR|PANIC):\\s*"));
    // For example, "connection to server … failed: FATAL:  too many clients" becomes "connection
    // to server … failed: too many clients".
    reason.remove(severity);
    reason.replace(u'\n', u' ');
    // Collapses the whitespace runs left by the removals and trims both ends.
    return reason.simplified();
}

QString pgStatementErrorText(const PGresult *result, const char *connectionText, bool connectionLost)
{
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // The result's primary message is preferred; with no result or no primary field, libpq's
    // connection message supplies the reason.
    const QString reason = pgReason(primary ? primary : connectionText);
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const StateText known = stateText(QByteArray(state ? state : ""));
    // For example, state "42501" gives the permission text with the reason in parentheses, while
    // "57014" gives the cancel text alone.
    if (!known.text.isEmpty())
        return known.withReason ? withDetail(known.text, reason) : known.text;
    // libpq's own failures carry no state: a session gone is said so.
    if (connectionLost)
        return withDetail(kLost, reason);
    // With no known state on a live session, the server's own words stand unchanged.
    return reason;
}

QString pgConnectErrorText(const char *connectionText)
{
    const QString reason = pgReason(connectionText);
    struct Known
    {
        const char *contains;
        const char *text;
    };
    static const Known known[] = {
        {"password authentication failed", "用户名或密码错误"},
        {"no password supplied", "没有提供密码"},
        {"no pg_hba.conf entry", "服务器不允许此计算机或用户登录"},
        {"does not exist", "数据库或用户不存在"},
        {"Connection refused", "服务器拒绝连接，服务器可能没有运行"},
        {"No such file or directory", "服务器没有运行"},
        {"could not translate host name", "找不到服务器"},
        {"timeout expired", "连接服务器超时"},
        {"the database system is starting up", "数据库服务器正在启动，请稍后再试"},
        {"the database system is shutting down", "数据库服务器正在关闭"},
        {"too many clients", "连接服务器的用户太多"},
    };
    // The first fragment found wins, and the cleaned reason follows as a detail; with no match the
    // reason stands alone.
    for (const Known &k : known)
        if (reason.contains(QLatin1String(k.contains)))
            return withDetail(QString::fromUtf8(k.text), reason);
    return reason;
}

} // namespace zarn
