#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;

namespace tazu::server {

class SpooledBody;

// The largest upload taken: the sealed form of a 200 MiB file (9 bytes of
// header and 16 per 64 KiB slice on top) with room to spare.
inline constexpr qint64 kMaxMediaBody = 220200960;

// Where media files live on disk: <data>/media/<id>, with uploads written
// to <data>/spool first. Ids are checked media ids, never outside text.
class MediaFiles final {
public:
    // Makes the folders; uploads left over from an earlier run are removed.
    explicit MediaFiles(const QString &dataDir);

    [[nodiscard]] const QString &spoolDir() const { return _spoolDir; }
    // Moves a spooled upload in as media `id`.
    [[nodiscard]] bool adopt(SpooledBody &body, const QString &id);
    [[nodiscard]] bool write(const QString &id, const QByteArray &bytes);
    // Whether the file is gone now (also when it was missing).
    bool remove(const QString &id);
    // The file opened for reading, or nothing.
    [[nodiscard]] std::shared_ptr<QFile> open(const QString &id) const;

private:
    [[nodiscard]] QString _path(const QString &id) const;

    QString _mediaDir;
    QString _spoolDir;
};

} // namespace tazu::server
