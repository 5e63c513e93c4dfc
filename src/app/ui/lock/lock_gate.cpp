/*
 * Swaps a content widget for the lock screen while the lock is closed and the client is logged in,
 * and swaps it back afterwards. Both change signals lead to one comparison of the wanted state
 * with whether a screen exists, so repeated signals do nothing. Covering puts popups, animations
 * and keyboard focus aside, and uncovering gives them back in step, with one release for the hold
 * taken.
 */
#include "app/ui/lock/lock_gate.h"

#include "app/lock/app_lock.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/animation.h"
#include "app/ui/lock/lock_screen.h"
#include "app/ui/lock/popup_hold.h"

#include <QApplication>
#include <QStackedLayout>

namespace tazu {

LockGate::LockGate(AppLock &lock, TazuClient &client, const Appearance *appearance, PopupHold &popups,
                   QWidget *child, QWidget *parent)
    : QWidget(parent), _lock(lock), _client(client), _appearance(appearance), _child(child),
      _stack(new QStackedLayout(this)), _popups(popups) {
    _stack->addWidget(child);
    connect(&_lock, &AppLock::changed, this, &LockGate::_update);
    connect(&_client, &TazuClient::changed, this, &LockGate::_update);
    _update();
}

LockGate::~LockGate() {
    // Destroyed while covered, the gate still has to give back its hold, or the count in PopupHold
    // stays above zero.
    if (_screen) {
        _uncover();
    }
}

LockScreen *LockGate::lockScreen() const {
    return _screen;
}

bool LockGate::showsLock() const {
    return _lock.locked() && _client.status() == AuthStatus::loggedIn;
}

void LockGate::_update() {
    const bool cover = showsLock();
    if (cover == !_screen.isNull()) {
        return;
    }
    if (cover) {
        _cover();
    } else {
        _uncover();
    }
}

void LockGate::_cover() {
    QWidget *focus = QApplication::focusWidget();
    _popups.hold();
    // Asked after hold(), because holds() knows only the popups already taken.
    _appFocus = focus && (_child->isAncestorOf(focus) || _popups.holds(*focus)) ? focus : nullptr;
    Animation::setPausedUnder(*_child, true);
    _screen = new LockScreen(_lock, _client, _appearance, LockScreen::kTimings, this);
    _stack->addWidget(_screen);
    _stack->setCurrentWidget(_screen);
}

void LockGate::_uncover() {
    if (LockScreen *screen = _screen) {
        _screen = nullptr;
        _stack->removeWidget(screen);
        screen->hide();
        // The change may come from the screen's own running action, so its deletion waits for the
        // event loop.
        screen->deleteLater();
    }
    _stack->setCurrentWidget(_child);
    Animation::setPausedUnder(*_child, false);
    // Signed out behind the lock, what the account had open goes with it.
    _popups.release(_client.status() == AuthStatus::loggedIn ? PopupHold::End::unlocked : PopupHold::End::signedOut);
    // Comes last: a widget that is still hidden or disabled could not take the focus.
    if (QWidget *focus = std::exchange(_appFocus, nullptr); focus && focus->isVisible()) {
        focus->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace tazu
