/*
 * Gives the tray the icon of the chosen style: the night style clears any custom icon, another
 * style is rendered to PNG, written to a file of its own and passed on by path. Errors thrown on
 * the way end in applyAppIcon, where they are printed.
 */
#include "app/ui/root/apply_app_icon.h"

#include "app/look/app_icon.h"
#include "app/ui/shell/desktop_shell.h"
#include "util/error.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>
#include <exception>

namespace tazu {

namespace {

QString writeIcon(AppIconStyle style, const QByteArray &png) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) {
        throw StateError(QStringLiteral("нет папки данных программы"));
    }
    const QString directory = base + QLatin1String("/icons");
    if (!QDir().mkpath(directory)) {
        throw StateError(QStringLiteral("не создаётся папка ") + directory);
    }
    const QString path = directory + QLatin1String("/tazu-") + enumName(style) + QLatin1String(".png");
    // Written whole or not at all: the tray never reads half a picture.
    QSaveFile file(path);
    // The three steps run in order and stop at the first failure; a short write counts as one.
    // Without a successful commit QSaveFile leaves an earlier icon at this path untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        throw StateError(QStringLiteral("не записывается ") + path + QStringLiteral(": ") + file.errorString());
    }
    return path;
}

} // namespace

QCoro::Task<void> applyAppIcon(AppIconStyle style) {
    try {
        if (style == AppIconStyle::night) {
            co_await DesktopShell::setAppIcon(std::nullopt);
            co_return;
        }
        const QByteArray png = co_await renderAppIcon(style);
        const QString path = writeIcon(style, png);
        co_await DesktopShell::setAppIcon(path);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "значок приложения: %s\n", e.what());
    }
}

} // namespace tazu
