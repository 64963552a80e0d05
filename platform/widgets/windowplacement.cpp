#include "platform/widgets/windowplacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace zarn {

namespace {

const QScreen *screenOf(const QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::screenAt(window->frameGeometry().center()))
        return screen;
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// True when the window had to be moved.
bool moveOntoScreen(QWidget *window)
{
    const QScreen *screen = screenOf(window);
    if (!screen)
        return false;
    const QRect frame = window->frameGeometry();
    const QPoint placed = placedOnScreen(frame, screen->availableGeometry());
    if (placed == frame.topLeft())
        return false;
    window->move(placed);
    return true;
}

// Places its window when it is shown and again as the window system frames
// it, until it stays where it is put (a window manager may put the frame a
// pixel off the position asked for), at most a few times.
class ScreenKeeper final : public QObject
{
public:
    explicit ScreenKeeper(QWidget *window)
        : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("ScreenKeeper"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            m_checks = kChecks;
            moveOntoScreen(m_window);
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate: // the frame may become known without a move
            if (m_checks > 0 && m_window->isVisible() && m_window->frameGeometry() != m_window->geometry())
                m_checks = moveOntoScreen(m_window) ? m_checks - 1 : 0;
            break;
        default:
            break;
        }
        return false;
    }

private:
    static constexpr int kChecks = 3;
    QWidget *m_window;
    int m_checks = 0;
};

} // namespace

QPoint placedOnScreen(const QRect &frame, const QRect &available)
{
    if (!available.isValid())
        return frame.topLeft();
    const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
    const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
    return QPoint(x, y);
}

void keepOnScreen(QWidget *window)
{
    if (!window->findChild<ScreenKeeper *>(QStringLiteral("ScreenKeeper"), Qt::FindDirectChildrenOnly))
        new ScreenKeeper(window);
    if (window->isVisible())
        moveOntoScreen(window);
}

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->geometry().center());
    window->move(placedOnScreen(frame, screen->availableGeometry()));
    keepOnScreen(window);
}

} // namespace zarn
