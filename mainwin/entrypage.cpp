/*
 * Holds the ledger's entry controls laid out by ui_entrypage. bind gives one DataSource to every
 * DBEdit on the frame, the button accessors let the main window link dataset actions to the
 * buttons, and releasing BitBtn5 copies the card number of the current record into DBEdit1.
 */
#include "mainwin/entrypage.h"

#include "platform/widgets/bitbtn.h"
#include "platform/widgets/connecthandler.h"
#include "platform/widgets/datasource.h"
#include "platform/widgets/dbedit.h"
#include "platform/db/field.h"
#include "platform/db/querydataset.h"

#include "ui_entrypage.h"

namespace zarn {

TEntryPage::TEntryPage(QWidget *parent)
    : QFrame(parent), ui(std::make_unique<Ui::TEntryPage>())
{
    ui->setupUi(this);
    // Labels take the size of their text.
    for (QLabel *label : findChildren<QLabel *>()) {
        // Each label is shrunk to its text and then held at 13 pixels high, so only the width
        // follows the text.
        label->adjustSize();
        label->setFixedHeight(13);
    }
    connectHandler(ui->BitBtn5, &BitBtn::mouseReleased, this, &TEntryPage::BitBtn5MouseUp);
}

TEntryPage::~TEntryPage() = default;

void TEntryPage::bind(DataSource *source)
{
    m_source = source;
    // findChildren searches at every depth, so nested editors are bound too; m_source is kept for
    // BitBtn5MouseUp.
    for (DBEdit *editor : findChildren<DBEdit *>())
        editor->setDataSource(source);
}

QPushButton *TEntryPage::BitBtn1() const { return ui->BitBtn1; }
QPushButton *TEntryPage::BitBtn2() const { return ui->BitBtn2; }
QPushButton *TEntryPage::BitBtn3() const { return ui->BitBtn3; }
QPushButton *TEntryPage::BitBtn4() const { return ui->BitBtn4; }
BitBtn *TEntryPage::BitBtn5() const { return ui->BitBtn5; }
BitBtn *TEntryPage::BitBtn10() const { return ui->BitBtn10; }

void TEntryPage::BitBtn5MouseUp()
{
    // With no source, no dataset or no 卡号 field, DBEdit1 gets an empty text instead.
    const Field *card = m_source && m_source->dataset() ? m_source->dataset()->findField(QStringLiteral("卡号")) : nullptr;
    ui->DBEdit1->assignText(card ? card->displayText() : QString());
    ui->DBEdit4->setFocus();
}

} // namespace zarn
