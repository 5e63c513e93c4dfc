/*
 * Hosts one MessageBubble in a widget: the bubble supplies layout, look and gestures, while the
 * view gives it a width, paints it and sets child widgets into its live slots. Pointer input
 * arrives by two roads, the view's own mouse handlers and an event filter on the children, and
 * both end in _pointer. _filtered records the last event from the filter so that one passed up by
 * a child is not handled twice. A resize rebuilds the children; a changed look rebuilds the bubble
 * as well.
 */
#include "app/ui/chat/feed/bubble_view.h"

#include "app/ui/chat/feed/bubble_painter.h"
#include "app/ui/chat/feed/live_bodies.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/bubble/message_bubble.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QTextDocument>
#include <QToolTip>
#include <QtMath>

namespace tazu {

namespace {

constexpr int kPreferredWidth = 480;

} // namespace

// Members are initialised in the order of their declaration, and the overlay is built from
// _bubble, so _bubble has to stay declared before it.
BubbleView::BubbleView(Providers &providers, const BubbleFields &fields, BubbleActions &actions, QWidget *parent)
    : QWidget(parent), _providers(providers), _actions(actions),
      _bubble(std::make_unique<MessageBubble>(fields, actions, BubbleLook::of(ThemeManager::of(parent)))),
      _overlay(new BubbleOverlay(_bubble, this)), _longPress(new QTimer(this)) {
    _bubble->setRepaint([this] { update(); });
    setAccessibleName(MessageBubble::bodyTextOf(fields).first);
    _longPress->setSingleShot(true);
    _longPress->setInterval(kit::kLongPress);
    connect(_longPress, &QTimer::timeout, this, [this] { _bubble->longPress(); });
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // on hover.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Defined here because the header only forward-declares MessageBubble, and unique_ptr needs the
// full type to delete it.
BubbleView::~BubbleView() = default;

QSize BubbleView::sizeHint() const {
    return {kPreferredWidth, heightForWidth(kPreferredWidth)};
}

// Rounds up so that a fractional last pixel row is not cut off: 40.2 becomes 41.
int BubbleView::heightForWidth(int width) const {
    return qCeil(_bubble->layout(width).size.height());
}

void BubbleView::resizeEvent(QResizeEvent *) {
    _place();
}

// Throws away all live bodies and makes new ones for the current width, so pointers taken from
// liveBodies() do not outlive a resize or a change of look.
void BubbleView::_place() {
    const BubbleLayout &layout = _bubble->layout(width());
    _live.clear();
    for (const LiveSlot &slot : layout.live) {
        std::unique_ptr<QWidget> body = makeLiveBody(_providers, *_bubble, slot, this);
        body->setGeometry(slot.rect.toRect());
        body->installEventFilter(this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        body->show();
        _live.push_back(std::move(body));
    }
    _overlay->place({});
    update();
}

void BubbleView::_follow(const BubbleLook &look) {
    if (look == _bubble->look()) {
        return;
    }
    // The new bubble is complete before the assignment destroys the old one, so the old fields can
    // still be read here. The repaint callback belongs to the bubble and has to be set again.
    _bubble = std::make_unique<MessageBubble>(_bubble->fields(), _actions, look);
    _bubble->setRepaint([this] { update(); });
    _place();
}

void BubbleView::changeEvent(QEvent *event) {
    // The theme manager hands every window a new palette when the theme changes.
    if (event->type() == QEvent::PaletteChange) {
        _follow(BubbleLook::of(ThemeManager::of(this)));
    }
    QWidget::changeEvent(event);
}

void BubbleView::paintEvent(QPaintEvent *event) {
    // sizeHint and heightForWidth may have laid the bubble out for another width, and paintBubble
    // uses the layout as it finds it.
    _bubble->layout(width());
    QPainter painter(this);
    paintBubble(painter, *_bubble, event->rect(), 0);
}

// Only a right press returns true, which makes the event filter keep it from the live body; the
// view's own handlers ignore the result. A left press inside the frame starts the long-press
// timer, and a release, or a move the bubble answers with false, stops it.
bool BubbleView::_pointer(QEvent::Type type, QPointF point, QPoint global, Qt::MouseButton button) {
    switch (type) {
    case QEvent::MouseButtonPress:
        _bubble->press(point, global, button);
        if (button == Qt::LeftButton && _bubble->layout().frame.contains(point)) {
            _longPress->start();
        }
        return button == Qt::RightButton;
    case QEvent::MouseMove:
        if (!_bubble->move(point)) {
            _longPress->stop();
        }
        setCursor(_bubble->cursorAt(point));
        return false;
    case QEvent::MouseButtonRelease:
        _longPress->stop();
        _bubble->release(point);
        update();
        return false;
    case QEvent::MouseButtonDblClick:
        _bubble->doubleClick(point);
        update();
        return false;
    default:
        return false;
    }
}

bool BubbleView::eventFilter(QObject *watched, QEvent *event) {
    // A live body may take presses for itself; the bubble's gestures still see them.
    auto *body = qobject_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A body that leaves the event to us passes it on again; it counts once.
        _filtered = {event->type(), mouse->timestamp(), mouse->globalPosition()};
        // The bubble works in this widget's coordinates, while the event carries the child's.
        const QPointF point = body->mapTo(this, mouse->position().toPoint());
        return _pointer(event->type(), point, mouse->globalPosition().toPoint(), mouse->button());
    }
    default:
        return false;
    }
}

// Reached by presses on the view itself and by those a live body ignored. The latter went through
// the filter already, so they are dropped; the three handlers below do the same.
void BubbleView::mousePressEvent(QMouseEvent *event) {
    if (_passedOn(*event)) {
        return;
    }
    _pointer(event->type(), event->position(), event->globalPosition().toPoint(), event->button());
}

void BubbleView::mouseMoveEvent(QMouseEvent *event) {
    if (_passedOn(*event)) {
        return;
    }
    _pointer(event->type(), event->position(), event->globalPosition().toPoint(), event->button());
}

void BubbleView::mouseReleaseEvent(QMouseEvent *event) {
    if (_passedOn(*event)) {
        return;
    }
    _pointer(event->type(), event->position(), event->globalPosition().toPoint(), event->button());
}

void BubbleView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (_passedOn(*event)) {
        return;
    }
    _pointer(event->type(), event->position(), event->globalPosition().toPoint(), event->button());
}

// Compares the global position because the local one changes as an event travels from child to
// parent.
bool BubbleView::_passedOn(const QMouseEvent &event) const {
    return _filtered.type == event.type() && _filtered.timestamp == event.timestamp() &&
           _filtered.global == event.globalPosition();
}

bool BubbleView::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = _bubble->toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            // The conversion escapes markup, so the tip appears literally, and lets long lines
            // wrap.
            QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), this);
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace tazu
