/*
 * Keeps one process-wide error handler in a function-local static; showError calls it when set and
 * otherwise logs the message, and messageOf prefers an Error's own message over what().
 */
#include "platform/db/errorhandler.h"

#include "platform/db/errors.h"

#include <QDebug>

namespace zarn {

namespace {
ErrorHandler &installedHandler()
{
    static ErrorHandler handler;
    return handler;
}
} // namespace

void setErrorHandler(ErrorHandler handler)
{
    installedHandler() = std::move(handler);
}

void showError(const std::exception &error)
{
    if (installedHandler()) {
        installedHandler()(error);
        return;
    }
    qWarning().noquote() << messageOf(error);
}

QString messageOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace zarn
