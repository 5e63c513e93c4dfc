#include "app/ui/appearance/view/ui_scale.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtGui/private/qhighdpiscaling_p.h>

#include <cmath>

#ifdef QT_NO_HIGHDPISCALING
#error "The interface scale needs Qt's high-DPI scaling."
#endif

namespace tazu {

namespace {

// Qt 6.4 marks its scaling active for good once any screen had a factor
// other than 1, and while active its font database draws text unhinted. The
// mark has no setter: this reaches it the one way C++ lets a template name
// a private member, by an explicit instantiation.
bool *gScreenFactorSet = nullptr;

template <bool *Flag> struct ScreenFactorSetMark final {
    static inline const bool kTaken = (gScreenFactorSet = Flag, true);
};
template struct ScreenFactorSetMark<&QHighDpiScaling::m_screenFactorSet>;

} // namespace

UiScale::UiScale(QObject *parent) : QObject(parent) {
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) { _apply(screen); });
}

void UiScale::setScale(double scale) {
    const double factor = std::abs(scale - 1) < kNone ? 1.0 : scale;
    if (factor == _factor) {
        return;
    }
    // Each window keeps its place on screen; its content gets the new logical size.
    QList<QPair<QWidget *, QSizeF>> windows;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isWindow() && window->isVisible()) {
            windows.append({window, QSizeF(window->size()) * _factor});
        }
    }
    _factor = factor;
    for (QScreen *screen : QGuiApplication::screens()) {
        _apply(screen);
    }
    if (_factor == 1.0 && gScreenFactorSet) {
        // Back to none: Qt works out again whether it scales at all, as at
        // start-up, so text is hinted as it was before any factor.
        *gScreenFactorSet = false;
        QHighDpiScaling::updateHighDpiScaling();
    }
    for (const auto &[window, device] : std::as_const(windows)) {
        window->resize((device / _factor).toSize());
    }
}

void UiScale::_apply(QScreen *screen) const {
    QHighDpiScaling::setScreenFactor(screen, _factor);
}

} // namespace tazu
