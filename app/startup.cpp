#include "app/startup.h"

#include "platform/widgets/application.h"
#include "data/dm.h"
#include "shell/login.h"
#include "app/logosrc.h"
#include "mainwin/main.h"
#include "platform/widgets/modal.h"
#include "platform/db/errors.h"
#include "platform/db/storelocation.h"

#include <QIcon>
#include <QThread>
#include <memory>

namespace zarn {

namespace {

// What the login dialog runs after a correct password: the main window,
// owned by the dialog, shown modally.
void runMainWindow(Tdenglu *owner)
{
    auto *form = new TForm1(owner);
    form->setObjectName(QStringLiteral("Form1"));
    showModal(form);
}

} // namespace

int runApplication(int argc, char **argv)
{
    // The toolkit first: nothing else may exist before it.
    Application app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/mainicon.png")));

    // Owned by the start-up sequence in creation order and destroyed
    // last-created first: the windows before the data module.
    std::unique_ptr<Tdm2> dataModule;
    std::unique_ptr<Tdenglu> login;
    try {
        // The splash picture goes on the screen before the slow steps begin.
        auto logo = std::make_unique<Tlogo>();
        logo->showPainted();

        // A zarn.ini that names no server stops the run before anything is
        // opened in its place.
        checkStoreSettings();

        // The data module opens the connection, fetches the ledger and opens
        // the user table; a failing open is shown and start-up goes on.
        dataModule = std::make_unique<Tdm2>(nullptr);

        // The login dialog fills its user list and becomes the application's
        // main window; a correct password runs the ledger's main window.
        login = std::make_unique<Tdenglu>();
        login->setMainWindowRunner(runMainWindow);

        // The splash stays one second more, whatever the steps above took,
        // and goes before the login dialog shows.
        QThread::msleep(1000);
        logo->hide();
        logo.reset();
    } catch (const SettingsError &error) {
        app.handleException(error);
        return 1;
    } catch (const std::exception &error) {
        // An error that escapes start-up ends the process: the run loop is
        // never entered and the login dialog never shown.
        app.showLastResortError(error);
        return 1;
    }

    // The login dialog shows, centred; the loop runs until terminated.
    app.mainForm()->show();
    app.exec();

    // The login dialog with the main window and all it owns goes first, then
    // the data module, which closes both views and the connection.
    login.reset();
    dataModule.reset();
    return 0;
}

} // namespace zarn
