/*
 * Fills the summary dialog from an ImportSummary. The heading and the 导入 button depend on whether
 * any row was refused, Details lists the problems up to kMaxListedProblems, and SaveProblems
 * writes the refusals to a CSV file the user picks. The dialog keeps a reference to the summary,
 * so the summary must outlive it.
 */
#include "mainwin/importsummary.h"

#include "data/import/ledgerimport.h"
#include "platform/widgets/connecthandler.h"
#include "ui_importsummary.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace zarn {

TImportSummary::TImportSummary(const QString &fileName, const ImportSummary &summary, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TImportSummary>()), m_summary(summary)
{
    ui->setupUi(this);
    // Only the file name, without its folder, goes into the heading.
    const QString name = QFileInfo(fileName).fileName();
    if (summary.refusedRows > 0)
        ui->Heading->setText(QStringLiteral("%1 有 %2 行不能导入，请改正后再导入。不会写入任何行。")
                                 .arg(name).arg(summary.refusedRows));
    else
        ui->Heading->setText(QStringLiteral("从 %1 导入 %2 行？").arg(name).arg(summary.rows));
    ui->Details->setPlainText(describeImport(summary, kMaxListedProblems));
    // The duplicate choice is offered only when there are duplicates and no row is refused.
    ui->SkipDuplicates->setVisible(summary.duplicates > 0 && summary.refusedRows == 0);
    ui->SkipDuplicates->setText(QStringLiteral("跳过与已有的行完全相同的 %1 行").arg(summary.duplicates));
    ui->SaveProblems->setVisible(!summary.refusals.empty());
    // With refused rows, 导入 is disabled and 取消 becomes the default button, so Enter closes the
    // dialog.
    ui->ImportButton->setEnabled(summary.refusedRows == 0);
    if (summary.refusedRows > 0)
        ui->CancelButton->setDefault(true);
    connect(ui->ImportButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connectHandler(ui->SaveProblems, &QPushButton::clicked, this, &TImportSummary::saveProblems);
}

TImportSummary::~TImportSummary() = default;

bool TImportSummary::skipDuplicates() const
{
    return ui->SkipDuplicates->isChecked();
}

void TImportSummary::saveProblems()
{
    QFileDialog dialog(this, QStringLiteral("保存错误清单"), QDir::currentPath());
    dialog.setObjectName(QStringLiteral("ProblemsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("CSV 文件 (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // A cancelled dialog saves nothing; when a file is chosen, every refusal is saved, not only
    // those listed in Details.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        saveImportProblems(m_summary.refusals, dialog.selectedFiles().first());
}

} // namespace zarn
