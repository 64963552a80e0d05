/*
 * Sets up the about dialog as a fixed-size box with no icon and a flat skin, showing the owner's
 * name in a larger font. Each time it is shown, it is centred and its OK button takes the focus.
 */
#include "shell/about.h"

#include "data/owner.h"
#include "platform/widgets/flatskin.h"
#include "platform/fonts/fonts.h"
#include "platform/widgets/windowplacement.h"

#include "ui_about.h"

namespace zarn {

TAboutBox::TAboutBox(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TAboutBox>())
{
    ui->setupUi(this);
    ui->ProductName->setText(ownerName());
    setFont(windowsFont(QStringLiteral("宋体"), 13));
    ui->ProductName->setFont(windowsFont(QStringLiteral("宋体"), 14));
    ui->ProductName->setStyleSheet(QStringLiteral("font-size: 14px;"));
    setFixedSize(size()); // as about.ui designs it
    setWindowIcon(QIcon()); // a dialog frame has no icon
    new FlatSkin(this, FlatSkin::Font::Window);
    connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::showEvent(QShowEvent *event)
{
    // Centring happens here rather than in the constructor, so the dialog is placed again on every
    // showing, not only the first.
    centreOnScreen(this);
    ui->OKButton->setFocus();
    QDialog::showEvent(event);
}

} // namespace zarn
