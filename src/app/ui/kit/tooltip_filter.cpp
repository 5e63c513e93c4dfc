#include "app/ui/kit/tooltip_filter.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/tooltip_bubble.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace tazu {

namespace {

constexpr int kWindowMargin = 4;

} // namespace

TooltipFilter::TooltipFilter(QObject *parent) : QObject(parent), _timer(new QTimer(this)) {
    _timer->setSingleShot(true);
    _timer->setInterval(kit::kTooltipDelay);
    connect(_timer, &QTimer::timeout, this, &TooltipFilter::_show);
}

TooltipFilter::~TooltipFilter() {
    delete _bubble;
}

bool TooltipFilter::eventFilter(QObject *watched, QEvent *event) {
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget == _bubble) {
        return false;
    }
    switch (event->type()) {
    case QEvent::ToolTip:
        // The platform's own tooltip never shows.
        return true;
    case QEvent::Enter:
    case QEvent::HoverMove:
    case QEvent::MouseMove:
        if (!widget->toolTip().isEmpty() && (widget != _target || widget->toolTip() != _text)) {
            _arm(widget);
        } else if (widget == _target && widget->toolTip().isEmpty()) {
            _hide();
        }
        break;
    case QEvent::Leave:
        if (widget == _target) {
            _hide();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        if (_target) {
            _hide();
        }
        break;
    case QEvent::Hide:
        if (widget == _target) {
            _hide();
        }
        break;
    case QEvent::EnabledChange:
        // Disabled under something that covers it, as the call screen does.
        if (widget == _target && !widget->isEnabled()) {
            _hide();
        }
        break;
    default:
        break;
    }
    return false;
}

void TooltipFilter::_arm(QWidget *widget) {
    _hide();
    _target = widget;
    _text = widget->toolTip();
    _timer->start();
}

void TooltipFilter::_hide() {
    _timer->stop();
    _target = nullptr;
    _text.clear();
    // A window that hides walks a copy of its children, the bubble among
    // them, and tells each it hides: freed in the middle of that walk, the
    // bubble would be read after it is gone.
    if (_bubble && !_bubble->parentWidget()->isVisible()) {
        std::exchange(_bubble, nullptr)->deleteLater();
        return;
    }
    delete _bubble;
}

void TooltipFilter::_show() {
    if (!_target || !_target->isVisible() || _text.isEmpty()) {
        return;
    }
    QWidget *window = _target->window();
    auto *bubble = new TooltipBubble(_text, window);
    // Under the widget and centred on it, kept inside the window; above it when there is no room below.
    const QPoint origin = _target->mapTo(window, QPoint(0, 0));
    int x = origin.x() + (_target->width() - bubble->width()) / 2;
    int y = origin.y() + _target->height() + kit::kTooltipGap;
    if (y + bubble->height() > window->height() - kWindowMargin) {
        y = origin.y() - kit::kTooltipGap - bubble->height();
    }
    x = std::clamp(x, kWindowMargin, std::max(kWindowMargin, window->width() - kWindowMargin - bubble->width()));
    bubble->move(x, std::max(kWindowMargin, y));
    bubble->show();
    bubble->raise();
    _bubble = bubble;
}

} // namespace tazu
