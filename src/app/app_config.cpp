#include "app/app_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tazu {

QString AppConfig::version() {
    return QStringLiteral("0.39.0");
}

namespace {

constexpr auto kDevCaPath = "assets/certs/tazu-dev-ca.crt";
// A certificate is a few KiB; anything far larger is not one.
constexpr qint64 kDevCaMaxBytes = 1 << 20;

} // namespace

QString AppConfig::defaultServer() {
    return QStringLiteral(TAZU_DEFAULT_SERVER);
}

QString AppConfig::initialServer(const std::optional<QString> &saved) {
    return saved ? *saved : defaultServer();
}

QString AppConfig::normalizeServer(const QString &text) {
    QString url = text.trimmed();
    if (url.isEmpty()) {
        return defaultServer();
    }
    if (!url.contains(QLatin1String("://"))) {
        url.prepend(QLatin1String("https://"));
    }
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    url.remove(trailingSlashes);
    return url;
}

QString AppConfig::dataFolder(const QString &programFolder) {
    const QDir program(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder);
    if (QFileInfo(program.filePath(QStringLiteral("assets"))).isDir()) {
        return program.path();
    }
    return QDir::cleanPath(program.filePath(QStringLiteral("../share/tazu")));
}

std::optional<QByteArray> AppConfig::loadDevCa(const QString &folder) {
    const QString dir = folder.isEmpty() ? dataFolder() : folder;
    const QFileInfo info(dir + QLatin1Char('/') + QLatin1String(kDevCaPath));
    if (!info.isFile() || info.size() > kDevCaMaxBytes) {
        return std::nullopt;
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(kDevCaMaxBytes + 1);
    if (bytes.size() > kDevCaMaxBytes || file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace tazu
