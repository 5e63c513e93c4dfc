#include "app/ui/kit/modal_layer.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/focus_cycle.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <QLayout>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

constexpr int kShadowSpread = 8;
// A dialog's panel rises this far into place as it appears.
constexpr int kRise = 24;
constexpr double kLayerShadowOpacity = 0.04;

// The surface the content stands on, with its own corner radii.
class Panel final : public QWidget {
public:
    Panel(double top, double bottom, QWidget *parent) : QWidget(parent), _top(top), _bottom(bottom) {
        // Clicks on the panel's own background stay in the panel.
        setAttribute(Qt::WA_NoMousePropagation);
    }

    [[nodiscard]] QPainterPath shape() const {
        const QRectF r = rect();
        QPainterPath path;
        path.moveTo(r.left(), r.top() + _top);
        path.arcTo(QRectF(r.left(), r.top(), 2 * _top, 2 * _top), 180, -90);
        path.lineTo(r.right() - _top, r.top());
        path.arcTo(QRectF(r.right() - 2 * _top, r.top(), 2 * _top, 2 * _top), 90, -90);
        path.lineTo(r.right(), r.bottom() - _bottom);
        path.arcTo(QRectF(r.right() - 2 * _bottom, r.bottom() - 2 * _bottom, 2 * _bottom, 2 * _bottom), 0, -90);
        path.lineTo(r.left() + _bottom, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * _bottom, 2 * _bottom, 2 * _bottom), 270, -90);
        path.closeSubpath();
        return path;
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape(), kit::colour(ThemeManager::of(this).scheme.surface));
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    double _top;
    double _bottom;
};

} // namespace

ModalLayer::ModalLayer(QWidget *host, Corners corners, bool scrim)
    : QWidget(host), _host(host), _panel(new Panel(corners.top, corners.bottom, this)), _animation(new Animation(this)),
      _scrim(scrim) {
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::NoFocus);
    hide();
    host->installEventFilter(this);
    // Content that changes its size (a list arriving, a step of a dialog) moves the panel with it.
    _panel->installEventFilter(this);
}

ModalLayer::~ModalLayer() {
    // A layer deleted before its choice counts as dismissed.
    _done.complete(std::nullopt);
}

void ModalLayer::present() {
    if (!_host) {
        return;
    }
    _previousFocus = QApplication::focusWidget();
    setGeometry(_host->rect());
    raise();
    show();
    _place();
    // The first control of the panel takes the keyboard.
    if (const QList<QWidget *> chain = focusChain(*_panel); !chain.isEmpty()) {
        chain.first()->setFocus(Qt::PopupFocusReason);
    }
    _animation->start(_shown, 1, kit::kMedium, Curve::decelerate, [this](double t) {
        _shown = t;
        _place();
        update();
    });
}

QCoro::Task<std::optional<int>> ModalLayer::open() {
    auto done = result();
    present();
    co_return co_await done;
}

void ModalLayer::finish(std::optional<int> choice) {
    if (_done.isCompleted()) {
        return;
    }
    _done.complete(choice);
    emit chosen(choice.value_or(-1));
    // Only to a widget still on screen: the page behind may be on its way out (hidden, then deleted, as on signing
    // out), and focus given to a widget in its destructor outlives it in the application.
    if (_previousFocus && _previousFocus->isVisible()) {
        _previousFocus->setFocus(Qt::PopupFocusReason);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _animation->start(_shown, 0, kit::kQuick, Curve::accelerate,
                      [this](double t) {
                          _shown = t;
                          _place();
                          update();
                      },
                      [this] {
                          hide();
                          deleteLater();
                      });
}

void ModalLayer::_place() {
    _panel->setGeometry(_panelRect(_shown));
}

QRect ModalLayer::_centred(QSize most, bool fill, double t) const {
    const int roomW = std::max(0, width() - 2 * kit::kDialogMargin);
    const int roomH = std::max(0, height() - 2 * kit::kDialogMargin);
    const QLayout &layout = *_panel->layout();
    const int wanted = fill ? most.width() : std::max(kit::kDialogMinWidth, layout.sizeHint().width());
    const int w = std::min({wanted, most.width(), roomW});
    const int needed = fill                         ? most.height()
                       : layout.hasHeightForWidth() ? layout.heightForWidth(w)
                                                    : layout.sizeHint().height();
    const int h = std::min({needed, most.height(), roomH});
    const int rise = static_cast<int>(std::lround(kRise * (1 - t)));
    return {(width() - w) / 2, (height() - h) / 2 + rise, w, h};
}

void ModalLayer::paintEvent(QPaintEvent *) {
    const ColorScheme &s = ThemeManager::of(this).scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_scrim) {
        painter.fillRect(rect(), kit::colour(s.scrim, kit::kScrimOpacity * _shown));
    }
    // A soft shadow round the panel.
    const QRectF panel = _panel->geometry();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::colour(s.shadow, kLayerShadowOpacity * _shown));
    for (int i = 1; i <= kShadowSpread; i += 2) {
        painter.drawRoundedRect(panel.adjusted(-i / 2.0, 0, i / 2.0, i), kit::kDialogRadius, kit::kDialogRadius);
    }
}

void ModalLayer::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (_dismissible && !_panel->geometry().contains(event->position().toPoint())) {
        dismiss();
    }
}

void ModalLayer::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        if (_dismissible) {
            dismiss();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ModalLayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _host && event->type() == QEvent::Resize) {
        setGeometry(_host->rect());
        _place();
    }
    if (watched == _panel && event->type() == QEvent::LayoutRequest && isVisible()) {
        _place();
    }
    return QWidget::eventFilter(watched, event);
}

bool ModalLayer::focusNextPrevChild(bool next) {
    // Tab walks the panel's controls round and round, never out of it.
    cycleFocus(*_panel, next);
    return true;
}

} // namespace tazu
