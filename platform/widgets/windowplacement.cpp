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

void moveOntoScreen(QWidget *window)
{
    const QScreen *screen = screenOf(window);
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    const QPoint placed = placedOnScreen(frame, screen->availableGeometry());
    if (placed != frame.topLeft())
        window->move(placed);
}

// Places its window when it is shown and once more when the frame the window
// system put around it is first known.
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
            m_framed = m_window->frameGeometry() != m_window->geometry();
            moveOntoScreen(m_window);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (!m_framed && m_window->isVisible() && m_window->frameGeometry() != m_window->geometry()) {
                m_framed = true;
                moveOntoScreen(m_window);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_framed = false;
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
