/*
 * Keeps one watched window and at most one tray icon in static state shared by the whole process.
 * A filter on the window turns each close request into hiding, quitting or a real close, depending
 * on the preferences, the tray icon and whether quitting has begun. The tray menu and the
 * notification side reach the window through the same static methods. Preferences arrive with the
 * first init(); until then a close request quits.
 */
#include "app/ui/shell/desktop_shell.h"

#include "app/notify/tray_picture.h"
#include "app/notify/window_control.h"
#include "app/prefs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace tazu {

namespace {

const QString kOpen = QStringLiteral("Открыть Tazu");
const QString kQuit = QStringLiteral("Выйти из Tazu");

// What a close request of the window does.
enum class OnClose { hide, quit, close };

// Turns the window's close request into hiding or quitting.
class CloseVeto final : public QObject {
public:
    using QObject::QObject;

    std::function<OnClose()> decide;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Close || !watched->isWidgetType()) {
            // The type check also guards the cast below. Returning false lets the event go on to
            // the window as usual.
            return false;
        }
        auto *window = static_cast<QWidget *>(watched);
        switch (decide()) {
        case OnClose::close:
            return false;
        case OnClose::hide:
            window->hide();
            break;
        case OnClose::quit:
            // A window refuses to close again while it handles its close request.
            QMetaObject::invokeMethod(qApp, &DesktopShell::quit, Qt::QueuedConnection);
            break;
        }
        // Ignoring the event refuses the close, and returning true keeps the window's own handler
        // from seeing it.
        event->ignore();
        return true;
    }
};

class ShellWindow final : public WindowControl {
public:
    void show() override { DesktopShell::show(); }
    void setTitle(const QString &text) override { DesktopShell::setTitle(text); }
};

} // namespace

QPointer<QSystemTrayIcon> DesktopShell::_tray;
QPointer<QWidget> DesktopShell::_window;
std::optional<QString> DesktopShell::_title;
Prefs *DesktopShell::_prefs = nullptr;
bool DesktopShell::_quitting = false;

QCoro::Task<void> DesktopShell::init(Prefs &prefs) {
    if (_prefs) {
        co_return;
    }
    // The first call wins, and the preferences are kept even without a tray, so a tray icon
    // attached by other means still honours the close-to-tray setting.
    _prefs = &prefs;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        std::fprintf(stderr, "трей: на этом рабочем столе нет трея\n");
        co_return;
    }
    auto *tray = new QSystemTrayIcon(QIcon(defaultTrayIcon()), qApp);
    auto *menu = new QMenu();
    // A tray icon does not own its context menu, so the menu's life is tied to it here. The
    // deletion is deferred because quit() destroys the icon while this menu's own action may still
    // be running.
    QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
    menu->addAction(kOpen, [] { show(); });
    menu->addSeparator();
    menu->addAction(kQuit, [] { quit(); });
    tray->setContextMenu(menu);
    tray->setToolTip(QStringLiteral("Tazu"));
    QObject::connect(tray, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            show();
        }
    });
    tray->show();
    attachTray(tray);
}

void DesktopShell::watch(QWidget &window) {
    _window = &window;
    auto *veto = new CloseVeto(&window);
    veto->decide = [] {
        if (_quitting) {
            return OnClose::close;
        }
        // Only a shown tray icon can bring a hidden window back; without one closing quits.
        const bool trayShown = _tray && _tray->isVisible();
        return _prefs && _prefs->closeToTray() && trayShown ? OnClose::hide : OnClose::quit;
    };
    window.installEventFilter(veto);
    if (_title) {
        window.setWindowTitle(*_title);
    }
}

void DesktopShell::show() {
    if (!_window) {
        return;
    }
    if (_window->isMinimized()) {
        _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    }
    _window->show();
    _window->raise();
    _window->activateWindow();
}

void DesktopShell::quit() {
    // Must be set before close(): the filter asks decide() again, and without the flag it would
    // refuse the close and queue another quit().
    _quitting = true;
    delete _tray.data();
    if (_window) {
        _window->close();
    }
    QCoreApplication::exit(0);
}

WindowControl &DesktopShell::windowControl() {
    static ShellWindow window;
    return window;
}

void DesktopShell::setTitle(const QString &title) {
    // Remembered even with no window, so that watch() can apply the latest title.
    _title = title;
    if (_window) {
        _window->setWindowTitle(title);
    }
}

void DesktopShell::attachTray(QSystemTrayIcon *tray) {
    _tray = tray;
}

QString DesktopShell::defaultTrayIcon() {
    return bundleTrayPicture();
}

QCoro::Task<void> DesktopShell::setAppIcon(std::optional<QString> path) {
    if (!_tray) {
        co_return;
    }
    const QString file = path.value_or(defaultTrayIcon());
    QImageReader reader(file, "png");
    const QImage image = reader.read();
    // The old icon is replaced only after a successful read, so a missing or broken file leaves it
    // in place.
    if (image.isNull()) {
        std::fprintf(stderr, "значок трея: %s: %s\n", qUtf8Printable(file), qUtf8Printable(reader.errorString()));
        co_return;
    }
    _tray->setIcon(QIcon(QPixmap::fromImage(image)));
}

} // namespace tazu
