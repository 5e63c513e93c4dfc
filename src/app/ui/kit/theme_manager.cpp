#include "app/ui/kit/theme_manager.h"

#include "app/look/argb.h"
#include "app/look/desktop_settings.h"
#include "app/look/tazu_theme.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/tooltip_filter.h"
#include "util/detached.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <array>

namespace tazu {

namespace {

// The widget property through which a window finds its manager.
constexpr auto kManagerProperty = "tazuThemeManager";
constexpr auto kTooltipsProperty = "tazuTooltips";

constexpr std::array kSchemeRoles{
    &ColorScheme::primary,          &ColorScheme::onPrimary,
    &ColorScheme::primaryContainer, &ColorScheme::onPrimaryContainer,
    &ColorScheme::secondary,        &ColorScheme::onSecondary,
    &ColorScheme::secondaryContainer, &ColorScheme::onSecondaryContainer,
    &ColorScheme::tertiary,         &ColorScheme::onTertiary,
    &ColorScheme::tertiaryContainer, &ColorScheme::onTertiaryContainer,
    &ColorScheme::error,            &ColorScheme::onError,
    &ColorScheme::errorContainer,   &ColorScheme::onErrorContainer,
    &ColorScheme::surface,          &ColorScheme::onSurface,
    &ColorScheme::surfaceDim,       &ColorScheme::surfaceBright,
    &ColorScheme::surfaceContainerLowest, &ColorScheme::surfaceContainerLow,
    &ColorScheme::surfaceContainer, &ColorScheme::surfaceContainerHigh,
    &ColorScheme::surfaceContainerHighest, &ColorScheme::onSurfaceVariant,
    &ColorScheme::outline,          &ColorScheme::outlineVariant,
    &ColorScheme::shadow,           &ColorScheme::scrim,
    &ColorScheme::inverseSurface,   &ColorScheme::inverseOnSurface,
    &ColorScheme::inversePrimary,   &ColorScheme::surfaceTint,
};
static_assert(sizeof(ColorScheme) == kSchemeRoles.size() * sizeof(QRgb), "every role of the scheme is interpolated");

AppTheme between(const AppTheme &from, const AppTheme &to, double t) {
    AppTheme theme = to;
    for (const auto role : kSchemeRoles) {
        theme.scheme.*role = argb::lerp(from.scheme.*role, to.scheme.*role, t);
    }
    theme.colors = from.colors.lerp(to.colors, t);
    return theme;
}

// The standard widgets inside kit components (line edits, scroll areas)
// take their colours from the palette.
QPalette paletteOf(const AppTheme &theme) {
    const ColorScheme &s = theme.scheme;
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, QRgb argb) { p.setColor(role, QColor::fromRgba(argb)); };
    set(QPalette::Window, s.surface);
    set(QPalette::WindowText, s.onSurface);
    set(QPalette::Base, s.surface);
    set(QPalette::AlternateBase, s.surfaceContainerLow);
    set(QPalette::Text, s.onSurface);
    set(QPalette::Button, s.surface);
    set(QPalette::ButtonText, s.onSurface);
    set(QPalette::BrightText, s.onPrimary);
    set(QPalette::Highlight, s.primary);
    set(QPalette::HighlightedText, s.onPrimary);
    set(QPalette::PlaceholderText, theme.colors.muted);
    set(QPalette::Link, theme.colors.link);
    set(QPalette::LinkVisited, theme.colors.link);
    set(QPalette::ToolTipBase, kit::kTooltipBackground);
    set(QPalette::ToolTipText, argb::kWhite);
    set(QPalette::Mid, theme.colors.divider);
    p.setColor(QPalette::Disabled, QPalette::Text, kit::colour(s.onSurface, kit::kDisabledOpacity));
    p.setColor(QPalette::Disabled, QPalette::WindowText, kit::colour(s.onSurface, kit::kDisabledOpacity));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, kit::colour(s.onSurface, kit::kDisabledOpacity));
    return p;
}

} // namespace

ThemeManager::ThemeManager(QObject *parent) : ThemeManager(DarkProbe(readSystemDark), parent) {
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                startDetached(refreshSystemDark(), QStringLiteral("тема системы"));
            }
        });
    }
    startDetached(refreshSystemDark(), QStringLiteral("тема системы"));
}

ThemeManager::ThemeManager(DarkProbe probe, QObject *parent)
    : QObject(parent), _probe(std::move(probe)), _animation(new Animation(this)), _light(TazuTheme::light()),
      _dark(TazuTheme::dark()), _target(_light), _current(_light) {}

ThemeManager::~ThemeManager() = default;

void ThemeManager::attach(QWidget &root) {
    // Fusion draws the standard widgets from the palette alone.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
        QApplication::style()->name() != QLatin1String("fusion")) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    // One tooltip style for the whole program.
    if (QCoreApplication *app = QCoreApplication::instance(); app && !app->property(kTooltipsProperty).isValid()) {
        auto *tooltips = new TooltipFilter(app);
        app->installEventFilter(tooltips);
        app->setProperty(kTooltipsProperty, true);
    }
    root.setProperty(kManagerProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    _roots.removeIf([](const QPointer<QWidget> &gone) { return gone.isNull(); });
    _roots.append(QPointer<QWidget>(&root));
    root.setPalette(paletteOf(_current));
}

ThemeManager *ThemeManager::_managerOf(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kManagerProperty);
        if (value.isValid()) {
            if (auto *manager = qobject_cast<ThemeManager *>(value.value<QObject *>())) {
                return manager;
            }
        }
    }
    return nullptr;
}

const AppTheme &ThemeManager::of(const QWidget *widget) {
    if (const ThemeManager *manager = _managerOf(widget)) {
        return manager->_current;
    }
    static const AppTheme fallback = TazuTheme::light();
    return fallback;
}

void ThemeManager::attachOwned(QWidget &window) {
    if (ThemeManager *manager = _managerOf(window.parentWidget())) {
        manager->attach(window);
    }
}

void ThemeManager::setThemes(const AppTheme &light, const AppTheme &dark) {
    _light = light;
    _dark = dark;
    _retarget();
}

void ThemeManager::setMode(ThemeMode mode) {
    _mode = mode;
    _retarget();
}

void ThemeManager::setSystemDark(bool dark) {
    _systemDark = dark;
    _retarget();
}

QCoro::Task<void> ThemeManager::refreshSystemDark() {
    const QPointer<ThemeManager> self(this);
    const std::optional<bool> dark = co_await _probe();
    if (self && dark) {
        setSystemDark(*dark);
    }
}

void ThemeManager::_retarget() {
    const bool dark = _mode == ThemeMode::dark || (_mode == ThemeMode::system && _systemDark);
    const AppTheme &next = dark ? _dark : _light;
    if (next == _target) {
        return;
    }
    _target = next;
    // Nothing on screen to fade from: the first theme of a starting window
    // shows at once instead of flashing the light one.
    const bool onScreen = std::any_of(_roots.cbegin(), _roots.cend(),
                                      [](const QPointer<QWidget> &root) { return root && root->isVisible(); });
    if (!onScreen) {
        _animation->stop();
        _show(_target);
        return;
    }
    const AppTheme from = _current;
    _animation->start(0, 1, kit::kThemeChange, Curve::linear,
                      [this, from](double t) { _show(between(from, _target, t)); });
}

void ThemeManager::_show(const AppTheme &theme) {
    _current = theme;
    const QPalette palette = paletteOf(theme);
    for (const QPointer<QWidget> &root : std::as_const(_roots)) {
        if (root) {
            root->setPalette(palette);
            // Kit widgets paint the theme's own colours, which the palette does not carry.
            root->update();
        }
    }
    emit changed();
}

} // namespace tazu
