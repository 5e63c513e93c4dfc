/*
 * Moves a window once, as soon as its frame can be measured, so that window and frame fit the
 * screen. The event filter waits for a move or resize with a visible frame, removes itself and
 * applies the computed rectangle.
 */
#include "app/ui/root/screen_fit.h"

#include <QEvent>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tazu {

QRect fitToScreen(const QRect &current, const QMargins &frame, const QRect &available) {
    const QRect room = available.marginsRemoved(frame);
    QRect window(current.topLeft(), current.size().boundedTo(room.size()));
    // QRect::right() is left + width - 1, hence the + 1: in a room from 0 to 999, a window 400
    // wide may start at 600 at most. The size was bounded first, so the upper limit is never below
    // the lower one.
    window.moveLeft(std::clamp(window.left(), room.left(), room.right() - window.width() + 1));
    window.moveTop(std::clamp(window.top(), room.top(), room.bottom() - window.height() + 1));
    return window;
}

ScreenFit::ScreenFit(QWidget &window) : QObject(&window), _window(window) {
    window.installEventFilter(this);
}

bool ScreenFit::eventFilter(QObject *, QEvent *event) {
    // The frame arrives with the window manager's first move or resize after showing.
    if (event->type() != QEvent::Move && event->type() != QEvent::Resize) {
        return false;
    }
    const QRect inner = _window.geometry();
    const QRect outer = _window.frameGeometry();
    if (outer == inner || !_window.isVisible() ||
        (_window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        return false;
    }
    // Removed before setGeometry(), whose own move and resize events would otherwise come back
    // here.
    _window.removeEventFilter(this);
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const QRect target = fitToScreen(inner, frame, _window.screen()->availableGeometry());
    if (target != inner) {
        _window.setGeometry(target);
    }
    return false;
}

} // namespace tazu
