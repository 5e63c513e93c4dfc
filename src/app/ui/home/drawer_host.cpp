/*
 * Slides a panel in and out and fades the scrim with it, both driven by the single fraction
 * _shown, from 0 (away) to 1 (fully out). Opening and closing start an animation whose steps store
 * the fraction and call _place, which moves the panel and repaints the scrim. A resize runs the
 * same placement, so the panel keeps its share of the new width.
 */
#include "app/ui/home/drawer_host.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"

#include <QKeyEvent>
#include <QPainter>

namespace tazu {

namespace {

using namespace std::chrono_literals;

constexpr auto kSlide = 250ms;
constexpr double kScrimOpacity = 0.4;
constexpr double kWidthShare = 0.85;

// The drawer's surface.
class Panel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), QColor::fromRgba(ThemeManager::of(this).scheme.surfaceContainerLow));
    }
};

} // namespace

DrawerHost::DrawerHost(QWidget *parent) : QWidget(parent), _panel(new Panel(this)), _animation(new Animation(this)) {
    _animation->setObjectName(QStringLiteral("drawerSlide"));
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

// The geometry is copied from the parent on each opening, so a parent widget is required. The
// focus is taken so that Escape reaches keyPressEvent.
void DrawerHost::open() {
    if (_open) {
        return;
    }
    _open = true;
    setGeometry(parentWidget()->rect());
    show();
    raise();
    setFocus();
    _animation->start(_shown, 1, kSlide, Curve::decelerate, [this](double t) {
        _shown = t;
        _place();
    });
}

// isOpen turns false at once, while the widget stays visible until the slide ends and hides it.
// Starting from _shown rather than 1 lets a half-finished opening turn back without a jump.
void DrawerHost::close() {
    if (!_open) {
        return;
    }
    _open = false;
    _animation->start(
        _shown, 0, kSlide, Curve::accelerate,
        [this](double t) {
            _shown = t;
            _place();
        },
        [this] { hide(); });
}

void DrawerHost::_place() {
    const int width = std::min(kMaxWidth, static_cast<int>(this->width() * kWidthShare));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The part of the panel still past the edge. A host 1000 wide gives a panel of 304; at _shown
    // 0.5, 152 is hidden, so x is -152, or 848 in a right-to-left layout.
    const int hidden = qRound(width * (1 - _shown));
    _panel->setGeometry(rtl ? this->width() - width + hidden : -hidden, 0, width, height());
    update();
}

void DrawerHost::resizeEvent(QResizeEvent *) {
    _place();
}

void DrawerHost::paintEvent(QPaintEvent *) {
    QColor scrim = QColor::fromRgba(ThemeManager::of(this).scheme.scrim);
    scrim.setAlphaF(static_cast<float>(kScrimOpacity * _shown));
    QPainter(this).fillRect(rect(), scrim);
}

void DrawerHost::mousePressEvent(QMouseEvent *) {
    close();
}

void DrawerHost::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tazu
