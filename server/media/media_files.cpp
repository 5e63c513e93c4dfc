/*
 * Stores media as plain files in one folder, each named by its id, beside a second folder for
 * uploads still on their way. Access by id goes through _path, which checks the id before the disk
 * is touched. Content arrives by adopt, which has a spooled body moved into place, or by write,
 * from memory.
 */
#include "media/media_files.h"

#include "http/spooled_body.h"
#include "protocol/media_id.h"
#include "util/error.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tazu::server {

namespace {

QString madeDir(const QString &path) {
    if (!QDir().mkpath(path)) {
        throw StateError(QStringLiteral("не удалось создать папку %1").arg(path));
    }
    // Absolute, so a later change of working directory does not move the store.
    return QDir(path).absolutePath();
}

} // namespace

MediaFiles::MediaFiles(const QString &dataDir)
    : _mediaDir(madeDir(QDir(dataDir).filePath(QStringLiteral("media")))),
      _spoolDir(madeDir(QDir(dataDir).filePath(QStringLiteral("spool")))) {
    QDir spool(_spoolDir);
    for (const QString &name : spool.entryList(QDir::Files)) {
        spool.remove(name);
    }
}

QString MediaFiles::_path(const QString &id) const {
    // The id becomes part of a path, so a bad one throws instead of naming another place.
    if (!isMediaId(id)) {
        throw StateError(QStringLiteral("неверный идентификатор файла"));
    }
    return _mediaDir + QLatin1Char('/') + id;
}

bool MediaFiles::adopt(SpooledBody &body, const QString &id) {
    return body.moveTo(_path(id));
}

bool MediaFiles::write(const QString &id, const QByteArray &bytes) {
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // earlier file of this id as it was.
    QSaveFile file(_path(id));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool MediaFiles::remove(const QString &id) {
    const QString path = _path(id);
    return QFile::remove(path) || !QFile::exists(path);
}

std::shared_ptr<QFile> MediaFiles::open(const QString &id) const {
    auto file = std::make_shared<QFile>(_path(id));
    if (!file->open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    return file;
}

} // namespace tazu::server
