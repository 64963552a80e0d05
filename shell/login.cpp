#include "shell/login.h"

#include "platform/widgets/application.h"
#include "platform/widgets/connecthandler.h"
#include "data/dm.h"
#include "data/ledgerschema.h"
#include "data/passwordhash.h"
#include "platform/db/connection.h"
#include "platform/db/errorhandler.h"
#include "platform/db/errors.h"
#include "platform/db/storelocation.h"
#include "platform/widgets/flatskin.h"
#include "platform/fonts/fonts.h"
#include "platform/db/tabledataset.h"
#include "platform/widgets/windowplacement.h"

#include "ui_login.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>

namespace zarn {

namespace {

// The last of the start-up's boxes about a missing ledger file also says
// where the ledger is looked for and how one is made.
Error withLedgerHint(const std::exception &error)
{
    const QString message = messageOf(error);
    if (dm2->ADOConnection1->isOpen())
        return Error(message);
    QString location;
    try {
        location = storeLocation(dm2->ADOConnection1->fileName());
    } catch (const std::exception &) {
        return Error(message); // zarn.ini itself is at fault and said so
    }
    if (isServerLocation(location) || QFileInfo::exists(location))
        return Error(message);
    const QString path = QDir::toNativeSeparators(QFileInfo(location).absoluteFilePath());
    return Error(QStringLiteral("%1\n账本应在 '%2'；可用 zarn-db init 创建账本，或把账本文件放在这里")
                     .arg(message, path));
}

} // namespace

Tdenglu::Tdenglu()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::Tdenglu>())
{
    ui->setupUi(this);
    setFont(windowsFont(QStringLiteral("MS Sans Serif"), 13));
    setFixedSize(size()); // as login.ui designs it
    new FlatSkin(this);
    connectHandler(ui->BitBtn1, &QPushButton::clicked, this, &Tdenglu::BitBtn1Click);
    connectHandler(ui->BitBtn2, &QPushButton::clicked, this, &Tdenglu::BitBtn2Click);
    Application::instance()->registerForm(this);
    // An error in the creation handler is shown; the dialog is still created.
    try {
        FormCreate();
    } catch (const std::exception &error) {
        showError(withLedgerHint(error));
    }
}

Tdenglu::~Tdenglu() = default;

void Tdenglu::FormCreate()
{
    TableDataset *users = dm2->ADOTable1;
    users->open();
    users->first();
    // Names read before a failing row stay in the list, but none is selected.
    QStringList names;
    auto fillList = [&] {
        ui->ComboBox1->addItems(names);
        ui->ComboBox1->setCurrentIndex(-1);
    };
    try {
        while (!users->eof()) {
            names << users->asString(0);
            users->next();
        }
    } catch (...) {
        fillList();
        throw;
    }
    fillList();
    ui->ComboBox1->setCurrentIndex(0);
}

void Tdenglu::showEvent(QShowEvent *event)
{
    centreOnScreen(this);
    ui->BitBtn1->setFocus();
    QDialog::showEvent(event);
}

void Tdenglu::BitBtn1Click()
{
    TableDataset *users = dm2->ADOTable1;
    if (!users->locate(LedgerSchema(SqlDialect::Sqlite).userNameColumn(), ui->ComboBox1->currentText()))
        return; // an unknown name: nothing happens, the user may try again
    if (passwordhash::matches(users->value(1), ui->MaskEdit1->text())) {
        hide();
        if (m_runMainWindow)
            m_runMainWindow(this);
    }
    // Whatever the main window's run ended with, or a wrong password: the end.
    Application::instance()->terminate();
}

void Tdenglu::BitBtn2Click()
{
    Application::instance()->terminate();
}

void Tdenglu::reject()
{
    // The dialog is the application's main window: closing it ends the run.
    BitBtn2Click();
}

} // namespace zarn
