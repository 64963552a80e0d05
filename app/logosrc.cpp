#include "app/logosrc.h"

#include "ui_logosrc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace zarn {

Tlogo::Tlogo(QWidget *parent)
    // A plain frameless window: not kept above the others, as a splash screen would be.
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), ui(std::make_unique<Ui::Tlogo>())
{
    ui->setupUi(this);
    // The window takes the size of its picture.
    ui->Image1->adjustSize();
    setFixedSize(ui->Image1->size());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

Tlogo::~Tlogo() = default;

void Tlogo::showPainted()
{
    show();
    raise();
    constexpr int kMaxWaitMs = 2000;
    QElapsedTimer waited;
    waited.start();
    while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < kMaxWaitMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 20);
    repaint();
    // Hand the painted picture to the window system now, before the slow steps.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace zarn
