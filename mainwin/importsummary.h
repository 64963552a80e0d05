#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TImportSummary;
}

namespace zarn {

struct ImportSummary;

// What an import will do, shown before anything is written: rows to add,
// duplicates (skipped or added as the clerk chooses), refused rows with
// their reasons (which can be saved as a CSV file), ignored columns.
// "导入" is offered only when no row is refused.
class TImportSummary final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TImportSummary)

public:
    TImportSummary(const QString &fileName, const ImportSummary &summary, QWidget *parent);
    ~TImportSummary() override;

    bool skipDuplicates() const;

private:
    void saveProblems();

    std::unique_ptr<Ui::TImportSummary> ui;
    const ImportSummary &m_summary;
};

} // namespace zarn
