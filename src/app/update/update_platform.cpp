#include "app/update/update_platform.h"

#include <QDir>
#include <QFile>

namespace tazu {

namespace {

const QString kPlain = QStringLiteral("linux");
const QString kPackagePrefix = QStringLiteral("linux-");
// The file names one word; anything longer is not ours.
constexpr qint64 kMaxKindBytes = 64;

} // namespace

QString updatePlatform(const QString &folder) {
    QFile file(QDir(folder).filePath(QStringLiteral("package-kind")));
    if (!file.open(QIODevice::ReadOnly)) {
        return kPlain;
    }
    const QString kind = QString::fromUtf8(file.read(kMaxKindBytes)).trimmed();
    if (kind == QLatin1String("deb") || kind == QLatin1String("rpm") || kind == QLatin1String("arch")) {
        return kPackagePrefix + kind;
    }
    return kPlain;
}

QString downloadKind(const QString &platform) {
    if (platform == kPlain) {
        return QStringLiteral("tar");
    }
    QString kind = platform;
    if (kind.startsWith(kPackagePrefix)) {
        kind.remove(0, kPackagePrefix.size());
    }
    return kind;
}

} // namespace tazu
