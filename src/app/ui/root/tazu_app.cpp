/*
 * Builds the top window and keeps it in step with the appearance and the client. Signals from
 * either run _applyLook, which recomputes the look from its sources; a client change also runs
 * _applyStatus, which replaces the home screen when the sign-in state differs from the one shown.
 * The desktop's animation preference arrives later from a detached coroutine and enters the look
 * through _desktopStill.
 */
#include "app/ui/root/tazu_app.h"

#include "app/lock/app_lock.h"
#include "app/look/appearance.h"
#include "app/look/desktop_settings.h"
#include "app/state/tazu_client.h"
#include "app/ui/appearance/view/ui_scale.h"
#include "app/ui/auth/auth_screen.h"
#include "app/ui/call/call_layer.h"
#include "app/ui/home/chat_row.h"
#include "app/ui/kit/animation.h"
#include "app/ui/lock/lock_gate.h"
#include "app/ui/lock/popup_hold.h"
#include "app/ui/nav/escape_closes_top.h"
#include "app/ui/nav/providers.h"
#include "app/ui/root/home_shell.h"
#include "app/ui/root/navigator.h"
#include "app/ui/root/splash.h"
#include "app/ui/root/start_up_marks.h"
#include "util/detached.h"

#include <QLocale>
#include <QScreen>
#include <QVBoxLayout>

namespace tazu {

TazuApp::TazuApp(Providers &providers, Desktop desktop, QWidget *parent)
    : QWidget(parent), _providers(providers),
      _theme(desktop.dark ? new ThemeManager(desktop.dark, this) : new ThemeManager(this)),
      _scale(new UiScale(this)), _navigator(new Navigator(this)), _popups(new PopupHold(*this, *_navigator)) {
    setWindowTitle(QStringLiteral("Tazu"));
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    resize(initialSize(screen()->availableGeometry().size()));
    _theme->attach(*this);
    if (desktop.dark) {
        startDetached(_theme->refreshSystemDark(), QStringLiteral("тема системы"));
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator);
    _navigator->setWrap([this](QWidget *content) { return _wrap(content); });

    connect(&_providers.appearance(), &Appearance::changed, this, &TazuApp::_applyLook);
    connect(&_providers.client(), &TazuClient::changed, this, [this] {
        _applyLook();
        _applyStatus();
    });
    // The signals report later changes, so the present state is applied once by hand.
    _applyLook();
    _applyStatus();
    if (!desktop.animations) {
        desktop.animations = readSystemAnimations;
    }
    // The constructor does not wait for the answer: until it comes, _desktopStill is false and the
    // appearance alone decides about motion.
    startDetached(_readDesktopMotion(std::move(desktop.animations)), QStringLiteral("анимации системы"));
}

TazuApp::~TazuApp() = default;

// On a free area of 1366x728 the allowance leaves 1366x688, so the window opens at 960x688; on
// 1920x1040 the whole 960x880 fits.
QSize TazuApp::initialSize(const QSize &available) {
    // Within what the desktop leaves free, its panels and the window frame's title bar aside.
    return kInitialSize.boundedTo(available - kFrameAllowance);
}

void TazuApp::_applyLook() {
    Appearance &appearance = _providers.appearance();
    _theme->setThemes(appearance.lightData(), appearance.darkData());
    _theme->setMode(_providers.client().themeMode());
    _scale->setScale(appearance.uiScale());
    Animation::setReducedMotion(appearance.reduceMotion() || _desktopStill);
}

void TazuApp::_applyStatus() {
    const AuthStatus status = _providers.client().status();
    // The client signals for other reasons too; returning here keeps the open home screen and what
    // the user has in it. On the first call _shown is empty and equals no status, so a home is
    // set.
    if (_shown == status) {
        return;
    }
    if (_shown == AuthStatus::loggedIn) {
        // What the account had open goes with it, wherever the sign-out came from.
        _popups->dismissAll();
    }
    _shown = status;
    Appearance &appearance = _providers.appearance();
    QWidget *home = nullptr;
    const char *mark = nullptr;
    switch (status) {
    case AuthStatus::starting:
        home = new Splash(&appearance);
        mark = "splash";
        break;
    case AuthStatus::loggedOut:
        home = new AuthScreen(_providers.client(), &appearance);
        mark = "signIn";
        break;
    case AuthStatus::loggedIn:
        home = new HomeShell(_providers);
        mark = "home";
        // The list is drawn once its first row is.
        startUpMarks::watch(*home, "chatList",
                            [](const QWidget &part) { return qobject_cast<const ChatRow *>(&part) != nullptr; });
        break;
    }
    // Watched before the navigator gets the screen, so that its first paint is not missed. This
    // mark counts a paint of the screen or of any widget inside it.
    startUpMarks::watch(*home, mark);
    _home = home;
    _navigator->setHome(home);
}

// Each layer takes the one below as its content, so a null content is replaced by an empty widget
// to give the Escape layer something to hold.
QWidget *TazuApp::_wrap(QWidget *content) {
    // Outermost first: the interface scale applies to the whole window (UiScale).
    auto *escape = new EscapeClosesTop(*_navigator, content ? content : new QWidget());
    auto *gate = new LockGate(_providers.lock(), _providers.client(), &_providers.appearance(), *_popups, escape);
    return new CallLayer(_providers, gate);
}

QCoro::Task<void> TazuApp::_readDesktopMotion(ThemeManager::DarkProbe probe) {
    const QPointer<TazuApp> self(this);
    const std::optional<bool> animations = co_await probe();
    // The window may be gone once the probe answers, so the pointer is tested before any member is
    // touched. A probe without an answer leaves the motion setting as it was.
    if (self && animations) {
        _desktopStill = !*animations;
        _applyLook();
    }
}

} // namespace tazu
