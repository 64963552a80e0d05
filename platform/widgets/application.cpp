/*
 * Sets up the application and ends its runs. It points the program's error handler at an error
 * box, loads the toolkit's Chinese translations, and ends runs through a posted custom event. An
 * exception thrown out of event delivery lands in notify, which logs it and passes it to
 * handleException. handleException first lets offerStoredRow take the error and otherwise shows a
 * critical box. terminate posts kQuitRequest to the application itself; event sets the flag and
 * exits when that event arrives, and resetTerminateRequest undoes both. Every box is passed
 * through messageBoxAboutToShow just before exec.
 */
#include "platform/widgets/application.h"

#include "platform/db/errorhandler.h"
#include "platform/db/errors.h"
#include "platform/fonts/fonts.h"
#include "platform/widgets/stalerow.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <memory>
#include <typeinfo>

namespace zarn {

namespace {
constexpr QStringView kOk = u"确定";
// The event type is registered once, so the quit request cannot collide with any other event type.
const QEvent::Type kQuitRequest = QEvent::Type(QEvent::registerEventType());
}

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // The login dialog ends the run itself; hiding it must not.
    setQuitOnLastWindowClosed(false);
    loadTranslations();
    installFontSubstitutions();
    setStyle(QStringLiteral("Fusion")); // the flat look of every window
    // The handler captures this, so the destructor clears it before the object is gone.
    setErrorHandler([this](const std::exception &error) { handleException(error); });
}

Application::~Application()
{
    setErrorHandler({});
}

Application *Application::instance()
{
    return static_cast<Application *>(QCoreApplication::instance());
}

void Application::loadTranslations()
{
    // The toolkit's own texts the user meets (buttons, context menus) are
    // Chinese whatever the system's language.
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *name : {"qtbase_zh_CN", "qt_zh_CN"}) {
        auto translator = std::make_unique<QTranslator>();
        // A translator that fails to load is deleted by the unique_ptr. One that loads is owned by
        // the application through its parent.
        if (translator->load(QString::fromLatin1(name), directory)) {
            translator->setParent(this);
            installTranslator(translator.release());
        }
    }
}

QString Application::titleFromProgramPath(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    // For "/opt/ZARN.bin.x" the name is cut to "ZARN" and becomes "Zarn". The first character
    // keeps its case.
    const auto dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString Application::title() const
{
    return titleFromProgramPath(applicationFilePath());
}

QString Application::withFullStop(const QString &message)
{
    // Codes at or below U+002E include '.', ',', '!', '-' and the space. So "Saved!" stays as it
    // is, while "Failed" becomes "Failed.".
    if (message.isEmpty() || message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}

void Application::handleException(const std::exception &error)
{
    // When offerStoredRow reports the error as dealt with, no box is shown.
    if (offerStoredRow(error))
        return;
    QMessageBox box(QMessageBox::Critical, title(), withFullStop(messageOf(error)), QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(kOk.toString());
    emit messageBoxAboutToShow(&box);
    box.exec();
}

bool Application::confirm(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(kOk.toString());
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    emit messageBoxAboutToShow(&box);
    return box.exec() == QMessageBox::Ok;
}

QString Application::lastResortText(const std::exception &error, const QString &programName)
{
    const auto *own = dynamic_cast<const Error *>(&error);
    const QString kind = own ? QString::fromLatin1(own->kind()) : QStringLiteral("Exception");
    const QString message = messageOf(error);
    // The address of the exception's type_info, written in upper-case hex and padded to eight
    // digits.
    const QString position = QStringLiteral("%1").arg(qulonglong(quintptr(&typeid(error))), 8, 16, QChar(u'0')).toUpper();
    return QStringLiteral("异常 %1 发生在模块 %2 中的 %3 位置.\n%4%5")
        .arg(kind, programName, position, message,
             !message.isEmpty() && !message.endsWith(u'.') ? QStringLiteral(".") : QString());
}

void Application::showLastResortError(const std::exception &error)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("应用程序错误"),
                    lastResortText(error, QFileInfo(applicationFilePath()).fileName()), QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(kOk.toString());
    box.setWindowModality(Qt::ApplicationModal);
    emit messageBoxAboutToShow(&box);
    box.exec();
}

void Application::terminate()
{
    // The request is only posted, so the caller's code runs to its end first. The flag is set only
    // when the event loop delivers the event.
    postEvent(this, new QEvent(kQuitRequest));
    emit terminateRequested();
}

void Application::resetTerminateRequest()
{
    // This drops a quit request that was posted but not yet delivered.
    removePostedEvents(this, kQuitRequest);
    m_terminated = false;
}

void Application::registerForm(QWidget *form)
{
    // Only the first form is kept. The QPointer turns null when that form is destroyed, and then
    // the next registered form takes its place.
    if (!m_mainForm)
        m_mainForm = form;
}

bool Application::event(QEvent *event)
{
    if (event->type() == kQuitRequest) {
        m_terminated = true;
        exit(0);
        return true;
    }
    return QApplication::event(event);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        // The last net: handlers catch their own where Qt calls them
        // (guarded, connectHandler), as Qt does not carry exceptions. One
        // that got here went through Qt's code, which may not have cleaned up.
        qWarning().noquote() << "zarn: an error went through Qt to the top of an event:" << messageOf(error);
        handleException(error);
    }
    // After a caught exception the event is reported as not handled.
    return false;
}

} // namespace zarn
