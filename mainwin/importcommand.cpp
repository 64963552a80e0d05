/*
 * Runs the import menu command as two passes over one LedgerImport. check reads the whole file
 * under a progress dialog, the summary dialog shows the result and asks how to treat duplicates,
 * and write adds the rows under a second progress dialog. Both passes use showProgress and follow,
 * which build a dialog and a callback that scales a fraction from 0 to 1 onto 0 to 1000. After
 * writing, the view shows the whole ledger, and the number of added rows is shown and returned.
 */
#include "mainwin/importcommand.h"

#include "data/dmdescription.h"
#include "data/import/ledgerimport.h"
#include "data/ledgerqueries.h"
#include "mainwin/importsummary.h"
#include "platform/db/errors.h"
#include "platform/db/querydataset.h"
#include "platform/db/storelocation.h"
#include "platform/widgets/application.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressDialog>

namespace zarn {

TImportCommand::TImportCommand(QueryDataset *view, QWidget *window)
    : QObject(window), m_view(view), m_window(window)
{
    setObjectName(QStringLiteral("ImportCommand"));
}

void TImportCommand::run()
{
    m_view->settle();
    const QString path = askFile();
    if (!path.isEmpty())
        importFrom(path);
}

QString TImportCommand::askFile()
{
    QFileDialog dialog(m_window, QStringLiteral("导入数据"), QDir::currentPath());
    dialog.setObjectName(QStringLiteral("ImportDialog"));
    // The toolkit's own dialog, so that it speaks Chinese on every platform.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Every readable kind first, so that a CSV or Access file is not hidden
    // behind the Excel filter.
    dialog.setNameFilters({QStringLiteral("所有支持的文件 (*.xlsx *.xls *.csv *.mdb *.accdb)"),
                           QStringLiteral("Excel 工作簿 (*.xlsx *.xls)"), QStringLiteral("CSV 文件 (*.csv)"),
                           QStringLiteral("Access 数据库 (*.mdb *.accdb)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

qint64 TImportCommand::importFrom(const QString &path)
{
    // importFrom settles the view again because it can also be called without run.
    m_view->settle();
    // The ledger's database location comes from the data module description, not from an open
    // connection.
    LedgerImport import(path, {}, storeLocation(loadDataModuleDescription().databaseFile));
    auto showProgress = [this](const QString &label) {
        // Each pass builds its own dialog, which is destroyed when its block ends and before the
        // next dialog opens.
        auto progress = std::make_unique<QProgressDialog>(label, QStringLiteral("取消"), 0, 1000, m_window);
        progress->setObjectName(QStringLiteral("ImportProgress"));
        progress->setWindowTitle(QStringLiteral("导入数据"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(progressDelay);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        return progress;
    };
    auto follow = [](QProgressDialog &progress) {
        return [&progress](double done) {
            // done is a fraction: 0.25 becomes 250 of 1000.
            progress.setValue(int(done * 1000));
            // A false return asks the pass to stop.
            return !progress.wasCanceled();
        };
    };

    std::optional<ImportSummary> checked;
    {
        auto progress = showProgress(QStringLiteral("正在检查数据…"));
        checked = import.check(follow(*progress));
        // Cancelling the check returns 0 before any summary is shown.
        if (progress->wasCanceled())
            return 0;
    }
    TImportSummary summary(path, *checked, m_window);
    summary.setObjectName(QStringLiteral("ImportSummary"));
    // Closing the summary without pressing 导入 writes nothing.
    if (summary.exec() != QDialog::Accepted)
        return 0;

    std::optional<ImportSummary> written;
    {
        auto progress = showProgress(QStringLiteral("正在导入数据…"));
        // The summary's checkbox decides whether rows identical to existing ones are skipped or
        // added.
        written = import.write(summary.skipDuplicates() ? Duplicates::Skip : Duplicates::Add, follow(*progress));
    }
    // When write gives no result, the command returns 0 and leaves the view unchanged.
    if (!written)
        return 0;
    // Refusals at write time after a clean check mean the file changed in between; the error says
    // that no row was written.
    if (written->refusedRows > 0)
        throw Error(QStringLiteral("文件在检查之后变了，有 %1 行不能导入：没有写入任何行").arg(written->refusedRows));
    // The view is reset to the whole ledger so that the new rows are visible.
    showWholeLedger(m_view);
    QMessageBox box(QMessageBox::Information, QStringLiteral("导入数据"),
                    QStringLiteral("已导入 %1 行。").arg(written->added), QMessageBox::Ok, m_window);
    box.setObjectName(QStringLiteral("ImportDone"));
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    // Listeners of messageBoxAboutToShow get the box before it opens.
    emit Application::instance()->messageBoxAboutToShow(&box);
    box.exec();
    return written->added;
}

} // namespace zarn
