// The desktop shell around one window in a process of its own, for the tray
// tests that watch the program end: "--close-to-tray" switches the setting on.
// Prints "window <X id>" once the window shows, then "hidden", "shown" and
// "minimised" as its state changes.
#include "app/prefs.h"
#include "app/ui/shell/desktop_shell.h"
#include "support/run_sync.h"

#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

namespace {

void print(const QString &line) {
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

class StatePrinter final : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const auto *window = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Hide) {
            print(QStringLiteral("hidden"));
        } else if (event->type() == QEvent::Show) {
            print(QStringLiteral("shown"));
        } else if (event->type() == QEvent::WindowStateChange && window->isMinimized()) {
            print(QStringLiteral("minimised"));
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    tazu::Prefs prefs(std::make_unique<QSettings>(dir.filePath(QStringLiteral("tazu.ini")), QSettings::IniFormat));
    prefs.setCloseToTray(app.arguments().contains(QStringLiteral("--close-to-tray")));
    tazu::test::runSync(tazu::DesktopShell::init(prefs));
    QWidget window;
    StatePrinter printer;
    window.installEventFilter(&printer);
    tazu::DesktopShell::watch(window);
    window.show();
    print(QStringLiteral("window %1").arg(window.winId()));
    return app.exec();
}
