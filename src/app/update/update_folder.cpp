#include "app/update/update_folder.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace tazu {

QString updateFolderPath() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("tazu-update"));
}

bool removeUpdateFolder(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        // Gone already, or out of our reach: nothing more to do either way.
        return true;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return true;
    }
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(name.toStdString()), error);
    return !error;
}

} // namespace tazu
