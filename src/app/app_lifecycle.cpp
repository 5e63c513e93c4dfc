#include "app/app_lifecycle.h"

#include <QGuiApplication>

namespace tazu {

AppLifecycle::AppLifecycle(QObject *parent) : QObject(parent) {
    if (qGuiApp) {
        _state = qGuiApp->applicationState();
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::setState);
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
