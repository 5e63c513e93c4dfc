#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tazu::server {

class Database;

// The life of a stored file: the record outlives the file, so that a
// removed one answers "gone" and its size and hash stay known.
namespace MediaState {
inline const QString present = QStringLiteral("present");
inline const QString deleted = QStringLiteral("deleted"); // by its uploader
inline const QString cleared = QStringLiteral("cleared"); // by the owner's clean-up
inline const QString purged = QStringLiteral("purged");   // by retention
} // namespace MediaState

struct MediaRow {
    QString id;
    std::optional<qint64> chatId; // none for public media
    qint64 uploaderUser = 0;
    qint64 uploaderDevice = 0;
    qint64 size = 0;
    QString sha256; // lower-case hex
    qint64 createdAt = 0;
    QString state;

    [[nodiscard]] bool isPublic() const { return !chatId.has_value(); }
    [[nodiscard]] bool isPresent() const { return state == MediaState::present; }
};

struct MediaUsage {
    qint64 bytes = 0;
    qint64 files = 0;
};

// Stored media records.
class MediaStore final {
public:
    explicit MediaStore(Database &db) : _db(db) {}

    void create(const MediaRow &row);
    [[nodiscard]] std::optional<MediaRow> byId(const QString &mediaId);
    void setState(const QString &mediaId, const QString &state);
    // A public file that is still held: the only kind a profile may show.
    [[nodiscard]] bool isPublicPresent(const QString &mediaId);
    // The files still held, chat and public.
    [[nodiscard]] MediaUsage usage();
    // Held chat files created in [from, until).
    [[nodiscard]] QList<MediaRow> chatMediaCreated(qint64 from, qint64 until);

private:
    Database &_db;
};

} // namespace tazu::server
