#include "app/ui/root/start_up.h"
#include "util/detached.h"
#include "util/heap_tuning.h"

#include <QApplication>

// The program takes no options: its configuration is its settings.
int main(int argc, char **argv) {
    tazu::keepLargeBuffersInHeap();
    QApplication app(argc, argv);
    // The settings and data folders are named after these, so they come first.
    QCoreApplication::setOrganizationName(QStringLiteral("Tazu"));
    QCoreApplication::setApplicationName(QStringLiteral("Tazu"));
    // Notifications and the task bar find the program by its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("tazu"));
    tazu::StartUp startUp;
    tazu::startDetached(startUp.run(), QStringLiteral("запуск"));
    return app.exec();
}
