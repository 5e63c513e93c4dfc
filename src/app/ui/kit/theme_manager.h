#pragma once

#include "app/look/app_theme.h"
#include "app/look/theme_mode.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tazu {

class Animation;

// Keeps the application theme on screen: the light or the dark one by the
// theme mode (the desktop's preference for the system mode), and a change
// of either faded over 200 ms by interpolating every colour. Kit widgets
// read the colours of the manager attached to their window.
class ThemeManager final : public QObject {
    Q_OBJECT

public:
    // Whether the desktop prefers dark windows; none when it does not say.
    using DarkProbe = std::function<QCoro::Task<std::optional<bool>>()>;

    // Asks the desktop through gsettings now and whenever the program comes back to the front.
    explicit ThemeManager(QObject *parent = nullptr);
    explicit ThemeManager(DarkProbe probe, QObject *parent = nullptr);
    ~ThemeManager() override;

    // `root` and everything inside it, its dialogs, menus and sheets
    // included, paint with this manager's theme.
    void attach(QWidget &root);
    // A window of its own that a widget opens (a file picker) takes the
    // theme of the widget's manager, when it has one.
    static void attachOwned(QWidget &window);
    // The colours a kit widget paints with: those of the manager attached to
    // its window, or the fixed light theme outside any.
    [[nodiscard]] static const AppTheme &of(const QWidget *widget);
    // Whether `widget` paints with a dark theme.
    [[nodiscard]] static bool isDark(const QWidget *widget) { return of(widget).brightness == Brightness::dark; }

    void setThemes(const AppTheme &light, const AppTheme &dark);
    void setMode(ThemeMode mode);
    [[nodiscard]] ThemeMode mode() const { return _mode; }
    // The desktop's preference, as the system mode follows it.
    void setSystemDark(bool dark);
    [[nodiscard]] bool systemDark() const { return _systemDark; }
    QCoro::Task<void> refreshSystemDark();

    // The theme being changed to, or shown.
    [[nodiscard]] const AppTheme &target() const { return _target; }
    // The colours on screen now: between two themes while a change runs.
    [[nodiscard]] const AppTheme &current() const { return _current; }

signals:
    void changed();

private:
    [[nodiscard]] static ThemeManager *_managerOf(const QWidget *widget);
    void _retarget();
    void _show(const AppTheme &theme);

    DarkProbe _probe;
    Animation *_animation;
    AppTheme _light;
    AppTheme _dark;
    ThemeMode _mode = ThemeMode::system;
    bool _systemDark = false;
    AppTheme _target;
    AppTheme _current;
    QList<QPointer<QWidget>> _roots;
};

} // namespace tazu
