#include "app/ui/lock/lock_gate.h"

#include "app/lock/app_lock.h"
#include "app/state/tazu_client.h"
#include "app/ui/appearance/view/tazu_logo.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr double kLogoSize = 88;

} // namespace

LockGate::LockGate(AppLock &lock, TazuClient &client, const Appearance *appearance, QWidget *child,
                   QWidget *parent)
    : QWidget(parent), _lock(lock), _client(client), _child(child), _lockScreen(new QWidget(this)),
      _stack(new QStackedLayout(this)) {
    // The passcode pad comes with the lock settings; the gate already keeps the content hidden.
    auto *column = new QVBoxLayout(_lockScreen);
    column->addWidget(new TazuLogo(kLogoSize, appearance, _lockScreen), 0, Qt::AlignCenter);
    _stack->addWidget(child);
    _stack->addWidget(_lockScreen);
    connect(&_lock, &AppLock::changed, this, &LockGate::_update);
    connect(&_client, &TazuClient::changed, this, &LockGate::_update);
    _update();
}

bool LockGate::showsLock() const {
    return _lock.locked() && _client.status() == AuthStatus::loggedIn;
}

void LockGate::_update() {
    _stack->setCurrentWidget(showsLock() ? _lockScreen : _child);
}

} // namespace tazu
