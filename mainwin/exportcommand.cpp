/*
 * Runs the export menu command. askFile asks for a target in a save dialog, and exportTo then
 * checks the target against the ledger's database file, picks the grid whose columns are written,
 * and passes the view, the columns, the path and a progress callback to exportLedgerView. When a
 * complete export cut some texts, tellCutRows lists the affected rows in a message box. The
 * columns follow the grid's visual order and leave out hidden columns and those without a field.
 */
#include "mainwin/exportcommand.h"

#include "data/dm.h"
#include "data/ledgerexport.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/db/pendingfile.h"
#include "platform/db/querydataset.h"
#include "platform/widgets/application.h"
#include "platform/db/storelocation.h"
#include "platform/widgets/datasetmodel.h"
#include "platform/widgets/dbgrid.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace zarn {

namespace {

// filterSelected hands back these exact strings, so comparing against kCsvFilter is enough to
// switch the suffix.
const QString kXlsxFilter = QStringLiteral("Excel 工作簿 (*.xlsx)");
const QString kCsvFilter = QStringLiteral("CSV 文件 (*.csv)");

// The grid's columns in their order, each as wide as the grid shows it.
std::vector<ExportColumn> columnsOf(const DBGrid *grid)
{
    std::vector<ExportColumn> columns;
    const DatasetModel *model = grid->datasetModel();
    // Widths are counted in digit widths, the unit a spreadsheet column uses; the max of 1 rules
    // out a division by zero. Example: a 140-pixel column with 7-pixel digits gives a width of 20.
    const double digitWidth = std::max(1, grid->fontMetrics().horizontalAdvance(u'0'));
    const QHeaderView *header = grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        // The visual position is turned into the logical column, so the export keeps any order the
        // user dragged the headers into.
        const int column = header->logicalIndex(visual);
        const Field *field = model->fieldAt(column);
        if (!field || header->isSectionHidden(column))
            continue;
        // Each column holds the field's own index, the caption the header shows, the field's type
        // and the width in digits.
        columns.push_back({field->index(), model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                           field->type(), grid->columnWidth(column) / digitWidth});
    }
    return columns;
}

} // namespace

TExportCommand::TExportCommand(QueryDataset *view, QList<DBGrid *> grids, QWidget *window)
    : QObject(window), m_view(view), m_grids(std::move(grids)), m_window(window)
{
    setObjectName(QStringLiteral("ExportCommand"));
}

void TExportCommand::run()
{
    const QString path = askFile();
    if (!path.isEmpty())
        exportTo(path);
}

QString TExportCommand::askFile()
{
    QFileDialog dialog(m_window, QStringLiteral("导出数据"), QDir::currentPath());
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    // The toolkit's own dialog, so that it speaks Chinese on every platform.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({kXlsxFilter, kCsvFilter});
    dialog.selectNameFilter(kXlsxFilter);
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    // Switching the filter also switches the suffix added to a name typed without one: "ledger"
    // becomes ledger.csv under the CSV filter.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        dialog.setDefaultSuffix(filter == kCsvFilter ? QStringLiteral("csv") : QStringLiteral("xlsx"));
    });
    // Cancelling, or accepting with no file, returns an empty string, which run takes as nothing
    // to do.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

bool TExportCommand::exportTo(const QString &path)
{
    // The target is checked only when the data module exists.
    if (dm2)
        refuseLedgerAsTarget(path, storeLocation(dm2->ADOConnection1->fileName()));
    // The first grid is the fallback and the loop lets the last visible one win. With no grid
    // visible, the first grid's columns are used; with an empty list, value(0) gives null and the
    // ledger's own grid columns are used.
    DBGrid *grid = m_grids.value(0);
    for (DBGrid *candidate : m_grids)
        if (candidate->isVisible())
            grid = candidate;
    const std::vector<ExportColumn> columns = grid ? columnsOf(grid) : ledgerGridColumns(*m_view);

    QProgressDialog progress(QStringLiteral("正在导出数据…"), QStringLiteral("取消"), 0, 1, m_window);
    progress.setObjectName(QStringLiteral("ExportProgress"));
    progress.setWindowTitle(QStringLiteral("导出数据"));
    progress.setWindowModality(Qt::WindowModal);
    // Exports shorter than progressDelay never show the dialog.
    progress.setMinimumDuration(progressDelay);
    // With auto close and auto reset off, reaching the maximum neither hides the dialog nor clears
    // wasCanceled while the export is still running.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    const ExportResult result = exportLedgerView(*m_view, columns, path, [&progress](qint64 written, qint64 total) {
        // total may be 0, so the maximum is kept at 1 or more.
        progress.setMaximum(int(std::max<qint64>(total, 1)));
        progress.setValue(int(written));
        // A false return asks exportLedgerView to stop because 取消 was pressed.
        return !progress.wasCanceled();
    });
    // The dialog is hidden before any message box appears.
    progress.reset();
    // Cut rows are reported only after a complete export; a cancelled export reports nothing.
    if (result.complete && !result.cutRows.empty())
        tellCutRows(result.cutRows);
    return result.complete;
}

void TExportCommand::tellCutRows(const std::vector<qint64> &rows)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("导出数据"),
                    QStringLiteral("数据已导出。%1").arg(cutRowsMessage(rows)), QMessageBox::Ok, m_window);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    emit Application::instance()->messageBoxAboutToShow(&box);
    box.exec();
}

} // namespace zarn
