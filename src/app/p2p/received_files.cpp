#include "app/p2p/received_files.h"

#include "util/completer.h"
#include "util/error.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace tazu {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kObject = QStringLiteral("/org/freedesktop/FileManager1");
const QString kNoFolder = QStringLiteral("Не удалось открыть папку с файлом");
const QString kNoApp = QStringLiteral("Нет приложения, которое открывает этот файл");
// A file manager that hangs must not hold the caller for long.
constexpr int kCallMs = 3000;

// Asks the file manager on the session bus; true when it answered without an error.
QCoro::Task<bool> showItems(QUrl file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kService, QStringLiteral("ShowItems"));
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    Completer<bool> done;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done](QDBusPendingCallWatcher *w) mutable {
        done.complete(!w->isError());
        w->deleteLater();
    });
    co_return co_await done;
}

} // namespace

UrlOpener desktopUrlOpener() {
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

QCoro::Task<void> revealReceived(QString path, UrlOpener opener) {
    const QFileInfo file(path);
    if (co_await showItems(QUrl::fromLocalFile(file.absoluteFilePath()))) {
        co_return;
    }
    // Never through a shell: the folder goes to the desktop as a URL.
    if (!opener || !opener(QUrl::fromLocalFile(file.absolutePath()))) {
        throw StateError(kNoFolder);
    }
}

QCoro::Task<void> openReceived(QString path, QString mime, UrlOpener opener) {
    Q_UNUSED(mime);
    if (!opener || !opener(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()))) {
        throw StateError(kNoApp);
    }
    co_return;
}

} // namespace tazu
