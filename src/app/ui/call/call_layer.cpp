#include "app/ui/call/call_layer.h"

#include "app/calls/call_session.h"
#include "app/ui/call/call_bar.h"
#include "app/ui/call/call_manager_host.h"
#include "app/ui/call/call_screen.h"
#include "app/ui/call/call_style.h"
#include "app/ui/kit/menu.h"
#include "app/ui/nav/providers.h"

#include <QApplication>

namespace tazu {

CallLayer::CallLayer(Providers &providers, QWidget *child, QWidget *parent)
    : CallLayer(*new CallManagerHost(providers.calls()), providers, child, parent) {
    // Owned by the layer, which deletes the views that use it first.
    _host.setParent(this);
}

CallLayer::CallLayer(CallViewHost &host, Providers &providers, QWidget *child, QWidget *parent)
    : QWidget(parent), _host(host), _providers(providers), _child(child) {
    child->setParent(this);
    child->show();
    connect(&_host, &CallViewHost::changed, this, &CallLayer::_update);
    _update();
}

CallLayer::~CallLayer() {
    delete _screen;
    delete _bar;
}

CallScreen *CallLayer::screen() const {
    return _screen && !_screen->isHidden() ? _screen.data() : nullptr;
}

CallBar *CallLayer::bar() const {
    return _bar && !_bar->isHidden() ? _bar.data() : nullptr;
}

void CallLayer::_update() {
    const CallSession *session = _host.session();
    if (!session || session->callId != _callId) {
        // A new call starts with fresh views: its own fit choice and animations.
        delete _screen;
        delete _bar;
        _callId = session ? session->callId : QString();
    }
    const bool screenShown = session && !session->minimized;
    const bool covering = screenShown && !screen();
    if (session && session->minimized) {
        if (!_bar) {
            _bar = new CallBar(_host, this);
        }
        _bar->setSession(*session);
        _bar->show();
    } else if (_bar) {
        _bar->hide();
    }
    if (screenShown) {
        if (!_screen) {
            _screen = new CallScreen(_host, _providers, this);
        }
        _screen->setSession(*session);
        _screen->show();
        _screen->raise();
    } else if (_screen) {
        _screen->hide();
    }
    if (covering) {
        _dismissMenus();
    }
    // Under the screen the app takes no keys; its state stays as it is.
    if (screenShown && _child->isAncestorOf(QApplication::focusWidget())) {
        _screen->setFocus();
    }
    _child->setEnabled(!screenShown);
    _arrange();
}

void CallLayer::_dismissMenus() {
    // A menu of the app stands over the whole window, above the screen too;
    // its tooltips close as the app is disabled below.
    for (Menu *menu : window()->findChildren<Menu *>()) {
        if (!_screen->isAncestorOf(menu)) {
            menu->dismiss();
        }
    }
}

void CallLayer::_arrange() {
    const bool barShown = _bar && !_bar->isHidden();
    const int top = barShown ? call_style::kBarHeight : 0;
    if (barShown) {
        _bar->setGeometry(0, 0, width(), top);
    }
    _child->setGeometry(0, top, width(), height() - top);
    if (_screen) {
        _screen->setGeometry(rect());
    }
}

void CallLayer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _arrange();
}

} // namespace tazu
