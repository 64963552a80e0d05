#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace zarn {

class QueryDataset;

// "导入数据…": brings the rows of a workbook, CSV file or Access database
// into the ledger. A pending row is settled first; the file is checked
// whole and summed up (rows to add, duplicates, refused rows with their
// reasons, ignored columns) before anything is written; the rows are then
// added in one transaction and the view shows the whole ledger. Long files
// show their progress with "取消".
class TImportCommand final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TImportCommand)

public:
    TImportCommand(QueryDataset *view, QWidget *window);

    // The menu command: asks for the file, then imports it.
    void run();
    // Checks `path`, shows the summary and imports when the user agrees;
    // returns the rows added.
    qint64 importFrom(const QString &path);

    // How long reading runs before its progress is shown, in ms.
    int progressDelay = 1000;

private:
    QString askFile();

    QueryDataset *m_view = nullptr;
    QWidget *m_window = nullptr;
};

} // namespace zarn
