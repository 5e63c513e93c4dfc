#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class QSystemTrayIcon;
class QWidget;

namespace tazu {

class Prefs;
class WindowControl;

// The program's window and tray on the desktop.
class DesktopShell final {
public:
    DesktopShell() = delete;

    // Once per process: sets up the tray icon with its menu where the
    // desktop has a tray. Failures are printed, never passed on.
    static QCoro::Task<void> init(Prefs &prefs);
    // The program's window: its close request hides it to the tray while the
    // close-to-tray setting is on and a tray icon shows, and quits otherwise.
    static void watch(QWidget &window);
    // Brings the watched window forward: restored, shown, raised, active.
    static void show();
    // Ends the program: the tray icon goes, the window closes for good and
    // the event loop ends with status 0.
    static void quit();
    // The watched window as the notifications reach it.
    [[nodiscard]] static WindowControl &windowControl();
    // The title bar of the program's window, kept for a window watched later.
    static void setTitle(const QString &title);

    // The tray icon the shell shows; until one is set up the shell has none.
    static void attachTray(QSystemTrayIcon *tray);
    // The bundle's own tray picture, in the program's data folder.
    [[nodiscard]] static QString defaultTrayIcon();
    // Shows the PNG at `path`, or the bundle's tray picture for none, as the
    // tray icon; without a tray it does nothing. Never fails: a failure is
    // printed and the icon stays as it was.
    static QCoro::Task<void> setAppIcon(std::optional<QString> path);

private:
    static QPointer<QSystemTrayIcon> _tray;
    static QPointer<QWidget> _window;
    static std::optional<QString> _title;
    static Prefs *_prefs;
    static bool _quitting;
};

} // namespace tazu
