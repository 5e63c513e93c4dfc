#include "app/app_lifecycle.h"

#include <QGuiApplication>

namespace tazu {

AppLifecycle::AppLifecycle(QObject *parent) : QObject(parent) {
    // Headless programs run a plain QCoreApplication: nothing to follow there.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        _state = gui->applicationState();
        connect(gui, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::setState);
    }
}

void AppLifecycle::setState(Qt::ApplicationState state) {
    if (state == _state) {
        return;
    }
    _state = state;
    emit changed();
}

} // namespace tazu
