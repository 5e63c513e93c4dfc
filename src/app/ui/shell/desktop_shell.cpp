#include "app/ui/shell/desktop_shell.h"

#include "app/notify/tray_picture.h"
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

void showWindow(QWidget *window) {
    if (window) {
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

// Turns the window's close request into hiding or quitting.
class CloseVeto final : public QObject {
public:
    using QObject::QObject;

    std::function<bool()> hideToTray;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Close || !watched->isWidgetType()) {
            return false;
        }
        event->ignore();
        if (hideToTray()) {
            static_cast<QWidget *>(watched)->hide();
        } else {
            QCoreApplication::quit();
        }
        return true;
    }
};

} // namespace

QPointer<QSystemTrayIcon> DesktopShell::_tray;
QPointer<QWidget> DesktopShell::_window;
std::optional<QString> DesktopShell::_title;
Prefs *DesktopShell::_prefs = nullptr;

QCoro::Task<void> DesktopShell::init(Prefs &prefs) {
    if (_prefs) {
        co_return;
    }
    _prefs = &prefs;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        std::fprintf(stderr, "трей: на этом рабочем столе нет трея\n");
        co_return;
    }
    auto *tray = new QSystemTrayIcon(QIcon(defaultTrayIcon()), qApp);
    auto *menu = new QMenu();
    QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
    menu->addAction(kOpen, [] { showWindow(_window); });
    menu->addSeparator();
    menu->addAction(kQuit, [] { QCoreApplication::quit(); });
    tray->setContextMenu(menu);
    tray->setToolTip(QStringLiteral("Tazu"));
    QObject::connect(tray, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            showWindow(_window);
        }
    });
    tray->show();
    attachTray(tray);
}

void DesktopShell::watch(QWidget &window) {
    _window = &window;
    auto *veto = new CloseVeto(&window);
    veto->hideToTray = [] { return _prefs && _prefs->closeToTray() && _tray && _tray->isVisible(); };
    window.installEventFilter(veto);
    if (_title) {
        window.setWindowTitle(*_title);
    }
}

void DesktopShell::setTitle(const QString &title) {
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
    if (image.isNull()) {
        std::fprintf(stderr, "значок трея: %s: %s\n", qUtf8Printable(file), qUtf8Printable(reader.errorString()));
        co_return;
    }
    _tray->setIcon(QIcon(QPixmap::fromImage(image)));
}

} // namespace tazu
