/*
 * Stores a record for each uploaded file and answers lookups on it; the file's bytes are not
 * handled here. No record is deleted: setState moves it out of 'present', after which usage,
 * isPublicPresent and chatMediaCreated skip it while byId still finds it.
 */
#include "store/media_store.h"

#include "store/database.h"

namespace tazu::server {

namespace {

// readMedia takes these by position, 0 for id up to 7 for state, so both must change together. The
// public column is left out because MediaRow derives it from chatId.
const QString kMediaColumns =
    QStringLiteral("id, chat_id, uploader_user, uploader_device, size, sha256, created_at, state");

MediaRow readMedia(const QSqlQuery &q) {
    MediaRow row;
    row.id = q.value(0).toString();
    row.chatId = optInt(q.value(1));
    row.uploaderUser = q.value(2).toLongLong();
    row.uploaderDevice = q.value(3).toLongLong();
    row.size = q.value(4).toLongLong();
    row.sha256 = q.value(5).toString();
    row.createdAt = q.value(6).toLongLong();
    row.state = q.value(7).toString();
    return row;
}

} // namespace

// The public column is computed from chatId, so the two agree from the start: a row with a chat
// stores 0, one without stores 1.
void MediaStore::create(const MediaRow &row) {
    _db.run(QStringLiteral("INSERT INTO media (id, chat_id, public, uploader_user, uploader_device, size, sha256,"
                           " created_at, state) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {row.id, orNull(row.chatId), row.isPublic() ? 1 : 0, row.uploaderUser, row.uploaderDevice, row.size,
             row.sha256, row.createdAt, row.state});
}

std::optional<MediaRow> MediaStore::byId(const QString &mediaId) {
    auto q = _db.run(QStringLiteral("SELECT ") + kMediaColumns + QStringLiteral(" FROM media WHERE id = ?"), {mediaId});
    if (!q.next()) {
        return std::nullopt;
    }
    return readMedia(q);
}

void MediaStore::setState(const QString &mediaId, const QString &state) {
    _db.run(QStringLiteral("UPDATE media SET state = ? WHERE id = ?"), {state, mediaId});
}

bool MediaStore::isPublicPresent(const QString &mediaId) {
    return _db
        .scalar(QStringLiteral("SELECT 1 FROM media WHERE id = ? AND public = 1 AND state = 'present'"), {mediaId})
        .has_value();
}

MediaUsage MediaStore::usage() {
    // SUM over no rows is NULL, which COALESCE turns into 0, so an empty store reports 0 bytes and
    // 0 files.
    auto q = _db.run(QStringLiteral("SELECT COALESCE(SUM(size), 0), COUNT(*) FROM media WHERE state = 'present'"));
    if (!q.next()) {
        return {};
    }
    return MediaUsage{q.value(0).toLongLong(), q.value(1).toLongLong()};
}

QList<MediaRow> MediaStore::chatMediaCreated(qint64 from, qint64 until) {
    // The upper bound is exclusive so that adjacent ranges neither overlap nor leave a gap: a file
    // created at 200 is in [200, 300) and not in [100, 200).
    auto q = _db.run(QStringLiteral("SELECT ") + kMediaColumns
                         + QStringLiteral(" FROM media WHERE state = 'present' AND public = 0 AND created_at >= ?"
                                          " AND created_at < ? ORDER BY created_at, id"),
                     {from, until});
    QList<MediaRow> rows;
    while (q.next()) {
        rows.append(readMedia(q));
    }
    return rows;
}

} // namespace tazu::server
