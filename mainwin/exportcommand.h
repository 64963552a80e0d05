#pragma once

#include <QObject>
#include <QString>
#include <vector>

namespace zarn {

class DBGrid;
class QueryDataset;

// "导出数据…": writes the rows the grids show, with the grids' columns and
// captions, to an Excel workbook or a CSV file the user picks. A long export
// shows its progress with "取消"; a cancelled or failed one leaves no file
// behind and an existing file as it was; texts cut to what a cell holds are
// told when it finishes. Errors go to the application's error handler like
// those of any other command.
class TExportCommand final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TExportCommand)

public:
    // `grids`: the grids whose columns are exported; the visible one gives
    // the widths, the first when none is visible.
    TExportCommand(QueryDataset *view, QList<DBGrid *> grids, QWidget *window);

    // The menu command: asks for the file, then exports.
    void run();
    // Exports to `path` (the format by its suffix); false when cancelled.
    bool exportTo(const QString &path);

    // How long an export runs before its progress is shown, in ms.
    int progressDelay = 1000;

private:
    QString askFile();
    void tellCutRows(const std::vector<qint64> &rows);

    QueryDataset *m_view = nullptr;
    QList<DBGrid *> m_grids;
    QWidget *m_window = nullptr;
};

} // namespace zarn
