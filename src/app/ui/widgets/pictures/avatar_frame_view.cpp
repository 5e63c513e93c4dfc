#include "app/ui/widgets/pictures/avatar_frame_view.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/pictures/look_clock.h"

#include <QEvent>
#include <QPainter>

#include <chrono>
#include <cmath>

namespace tazu {

namespace {

constexpr std::chrono::milliseconds kTurn{6000};

} // namespace

// Paints the frame, and again only when what it draws changes.
class AvatarFrameView::Layer final : public QWidget {
public:
    Layer(AvatarFramePainter painter, bool themed, QWidget *parent)
        : QWidget(parent), _painter(painter), _themed(themed) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("avatar-frame"));
    }

    // Where the canvas lies within the layer: the layer covers whole pixels.
    void setCanvas(const QRectF &canvas) {
        _canvas = canvas;
        update();
    }

    void show(const AvatarFramePainter &painter, bool themed) {
        _themed = themed;
        if (painter.shouldRepaint(_painter)) {
            _painter = painter;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.translate(_canvas.topLeft());
        if (_themed) {
            // The theme may have changed since: its primary colour is read now.
            _painter = _painter.withColour(QColor::fromRgba(ThemeManager::of(this).scheme.primary));
        }
        _painter.paint(painter, _canvas.size());
    }

private:
    AvatarFramePainter _painter;
    bool _themed;
    QRectF _canvas;
};

AvatarFrameView::AvatarFrameView(AvatarFrame frame, double size, QWidget *child, bool animate,
                                 std::optional<QColor> colour, bool rounded, QWidget *parent)
    : QWidget(parent), _frame(frame), _size(size), _child(child), _animate(animate), _colour(std::move(colour)),
      _rounded(rounded) {
    const int edge = static_cast<int>(std::ceil(size));
    setFixedSize(edge, edge);
    _child->setParent(this);
    _child->setGeometry(rect());
    _child->show();
    connect(&Animation::motionSwitch(), &MotionSwitch::changed, this, &AvatarFrameView::_build);
    _build();
    _attach();
}

AvatarFrameView::~AvatarFrameView() {
    _dropLayer();
}

void AvatarFrameView::_dropLayer() {
    // The layer is a child of an ancestor that may be walking its children
    // right now (an avatar rebuilds on its first show): it goes on the next
    // turn, hidden until then.
    if (_layer) {
        _layer->hide();
        _layer->deleteLater();
        _layer.clear();
    }
}

QWidget *AvatarFrameView::layer() const {
    return _layer.data();
}

bool AvatarFrameView::isMoving() const {
    return _clock && _clock->isRunning();
}

QColor AvatarFrameView::colour() const {
    return _colour.value_or(QColor::fromRgba(ThemeManager::of(this).scheme.primary));
}

void AvatarFrameView::setRounded(bool rounded) {
    _rounded = rounded;
    _show(_progress);
}

void AvatarFrameView::_build() {
    _running = _animate && !Animation::reducedMotion();
    if (_running && !_clock) {
        _clock = new LookClock(kTurn, [this](double value) {
            if (_running) {
                _show(value);
            }
        }, this);
    }
    if (_clock) {
        _clock->keepRunning(_running);
    }
    if (!_running) {
        _show(kStill);
    }
}

void AvatarFrameView::_show(double progress) {
    _progress = progress;
    if (_layer) {
        _layer->show(AvatarFramePainter(_frame, progress, colour(), _rounded), !_colour);
    }
}

void AvatarFrameView::_attach() {
    for (const QPointer<QWidget> &w : std::as_const(_watched)) {
        if (w) {
            w->removeEventFilter(this);
        }
    }
    _watched.clear();
    // A child draws only within its parent: the layer goes to the nearest
    // ancestor that holds the whole canvas, else to the outermost one.
    QWidget *host = parentWidget();
    while (host) {
        _watched.append(host);
        host->installEventFilter(this);
        if (!host->parentWidget() || host->rect().contains(_canvasIn(host).toAlignedRect())) {
            break;
        }
        host = host->parentWidget();
    }
    if (!host) {
        _dropLayer();
        return;
    }
    if (!_layer) {
        _layer = new Layer(AvatarFramePainter(_frame, _progress, colour(), _rounded), !_colour, host);
    } else if (_layer->parentWidget() != host) {
        _layer->setParent(host);
    }
    _place();
}

QRectF AvatarFrameView::_canvasIn(QWidget *ancestor) const {
    const QPointF avatar(mapTo(ancestor, QPoint(0, 0)));
    return {avatar - QPointF(_frame.sideInset() * _size, _frame.top() * _size),
            AvatarFramePainter::canvasFor(_frame, _size)};
}

void AvatarFrameView::_place() {
    if (!_layer) {
        return;
    }
    QWidget *host = _layer->parentWidget();
    const QRectF exact = _canvasIn(host);
    const double reach = AvatarFramePainter::reach(_frame) * _size;
    // Whole pixels around the canvas; a hair of rounding error adds no pixel.
    const QRectF grown = exact.adjusted(-reach, -reach, reach, reach);
    const auto snap = [](double v) { return std::round(v * 1e6) / 1e6; };
    const QRect covered = QRectF(QPointF(snap(grown.left()), snap(grown.top())),
                                 QPointF(snap(grown.right()), snap(grown.bottom())))
                              .toAlignedRect();
    _layer->setGeometry(covered);
    _layer->setCanvas(exact.translated(-QPointF(covered.topLeft())));
    _layer->setVisible(isVisibleTo(host));
    _layer->raise();
}

void AvatarFrameView::_follow(QEvent::Type type) {
    switch (type) {
    case QEvent::ParentChange:
    case QEvent::Resize:
        // Where the layer belongs may change with the sizes around it.
        _attach();
        break;
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        _place();
        break;
    default:
        break;
    }
}

bool AvatarFrameView::event(QEvent *event) {
    const bool result = QWidget::event(event);
    _follow(event->type());
    return result;
}

bool AvatarFrameView::eventFilter(QObject *watched, QEvent *event) {
    _follow(event->type());
    return QWidget::eventFilter(watched, event);
}

} // namespace tazu
