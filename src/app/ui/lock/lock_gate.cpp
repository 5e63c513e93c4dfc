#include "app/ui/lock/lock_gate.h"

#include "app/lock/app_lock.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/modal_layer.h"
#include "app/ui/lock/lock_screen.h"

#include <QApplication>
#include <QStackedLayout>

namespace tazu {

LockGate::LockGate(AppLock &lock, TazuClient &client, const Appearance *appearance, QWidget *child,
                   QWidget *parent)
    : QWidget(parent), _lock(lock), _client(client), _appearance(appearance), _child(child),
      _stack(new QStackedLayout(this)) {
    _stack->addWidget(child);
    connect(&_lock, &AppLock::changed, this, &LockGate::_update);
    connect(&_client, &TazuClient::changed, this, &LockGate::_update);
    _update();
}

LockGate::~LockGate() {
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
    _appFocus = focus && _child->isAncestorOf(focus) ? focus : nullptr;
    // The app's dialogs stand over the whole window; they wait hidden under the cover.
    if (QWidget *top = window(); top != this) {
        for (ModalLayer *layer : top->findChildren<ModalLayer *>(Qt::FindDirectChildrenOnly)) {
            if (layer->isVisible()) {
                if (layer->isAncestorOf(focus)) {
                    _appFocus = focus;
                }
                layer->hide();
                Animation::setPausedUnder(*layer, true);
                _held.append(layer);
            }
        }
    }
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
        screen->deleteLater();
    }
    _stack->setCurrentWidget(_child);
    Animation::setPausedUnder(*_child, false);
    for (const QPointer<QWidget> &layer : std::exchange(_held, {})) {
        if (layer) {
            Animation::setPausedUnder(*layer, false);
            layer->show();
            layer->raise();
        }
    }
    if (QWidget *focus = std::exchange(_appFocus, nullptr); focus && focus->isVisible()) {
        focus->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace tazu
