#include "app/look/media_store_files.h"

#include "app/media/local_files.h"
#include "util/error.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace tazu::media_store {

namespace {

// Larger than any file the program stores (videos stop at 60 MiB); a bigger
// one was not written by us and is not read into memory.
constexpr qint64 kMaxFileBytes = 128LL * 1024 * 1024;

bool ensureDirectory(const QString &directory) {
    if (QFileInfo(directory).isDir()) {
        return true;
    }
    // Private media: only the user reads it.
    return QDir().mkpath(directory)
        && QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray pathOf(const QString &directory, const QString &name) {
    return QFile::encodeName(directory + QLatin1Char('/') + name);
}

} // namespace

bool isValidName(const QString &name) {
    // Anchored at the very end: "$" would also let a trailing line break through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{24}\\.[a-z0-9]{2,5}")));
    return pattern.match(name).hasMatch();
}

QString directoryPath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) {
        throw TazuError(QStringLiteral("Нет папки для данных программы"));
    }
    return base + QStringLiteral("/wallpapers");
}

void putBytes(const QString &directory, const QString &name, const QByteArray &bytes) {
    if (!isValidName(name)) {
        throw TazuError(QStringLiteral("Недопустимое имя файла"));
    }
    if (!ensureDirectory(directory)) {
        throw TazuError(QStringLiteral("Не удалось создать папку %1").arg(directory));
    }
    try {
        files::writeFile(directory + QLatin1Char('/') + name, bytes, false, 0600, files::Sync::toDisk);
    } catch (const files::FileError &error) {
        throw TazuError(QStringLiteral("Не удалось сохранить файл: %1").arg(QString::fromLocal8Bit(std::strerror(error.code()))));
    }
}

std::optional<QByteArray> getBytes(const QString &directory, const QString &name) {
    if (!isValidName(name) || !ensureDirectory(directory)) {
        return std::nullopt;
    }
    // No links followed, and no wait on a FIFO planted under our name.
    try {
        return files::readRegular(directory + QLatin1Char('/') + name, files::Links::refuse, kMaxFileBytes);
    } catch (const files::FileError &) {
        return std::nullopt;
    }
}

void removeBytes(const QString &directory, const QString &name) {
    if (!isValidName(name)) {
        return;
    }
    // A missing file is what we want; any other failure leaves it for good.
    ::unlink(pathOf(directory, name).constData());
}

} // namespace tazu::media_store
