#pragma once

#include "app/state/auth_status.h"
#include "app/ui/kit/theme_manager.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace tazu {

class Navigator;
class PopupHold;
class Providers;
class UiScale;

// The program's window: its theme follows the appearance and the client's
// theme mode (a change fades over 200 ms), its scale the appearance, and
// its home screen the sign-in state: the splash while the saved session is
// read, the sign-in screen while signed out, the home shell while signed
// in. Every route is wrapped in the call layer, the lock gate and the
// Escape handling.
class TazuApp final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kInitialSize{960, 880};
    // Room left for a window manager's frame.
    static constexpr QSize kFrameAllowance{0, 40};

    // What the desktop prefers, each asked through gsettings when not given.
    struct Desktop {
        // Dark windows; the system theme mode follows it.
        ThemeManager::DarkProbe dark;
        // Animations; without them the program moves as little as it can.
        ThemeManager::DarkProbe animations;
    };

    explicit TazuApp(Providers &providers, Desktop desktop = {}, QWidget *parent = nullptr);
    ~TazuApp() override;

    // The opening size on a screen whose free area is `available`.
    [[nodiscard]] static QSize initialSize(const QSize &available);

    [[nodiscard]] ThemeManager &theme() { return *_theme; }
    [[nodiscard]] Navigator &navigator() const { return *_navigator; }
    // The home screen shown for this sign-in state.
    [[nodiscard]] std::optional<AuthStatus> shown() const { return _shown; }
    // The content of the home route, unwrapped.
    [[nodiscard]] QWidget *home() const { return _home; }

private:
    void _applyLook();
    void _applyStatus();
    [[nodiscard]] QWidget *_wrap(QWidget *content);
    QCoro::Task<void> _readDesktopMotion(ThemeManager::DarkProbe animations);

    Providers &_providers;
    ThemeManager *_theme;
    UiScale *_scale;
    Navigator *_navigator;
    // Made after the navigator, so it outlives the lock gates of its routes.
    PopupHold *_popups;
    std::optional<AuthStatus> _shown;
    QPointer<QWidget> _home;
    bool _desktopStill = false;
};

} // namespace tazu
