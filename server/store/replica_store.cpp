/*
 * Records which device says it holds which media file and finds devices that could supply it. A
 * copy matches only when media id, hash and size all agree, so an announcement with another hash
 * is not offered. sources, anyHolds and holdersInChat join devices to leave out revoked ones,
 * while holds asks about a single device and does not check revocation.
 */
#include "store/replica_store.h"

#include "store/database.h"

namespace tazu::server {

void ReplicaStore::clearDevice(qint64 deviceId) {
    _db.run(QStringLiteral("DELETE FROM replicas WHERE device_id = ?"), {deviceId});
}

void ReplicaStore::put(qint64 deviceId, const ReplicaCopy &copy, qint64 now) {
    // A replaced row gets a new rowid, which orders announcements made in
    // the same millisecond.
    _db.run(
        QStringLiteral("INSERT OR REPLACE INTO replicas (device_id, media_id, hash, size, at) VALUES (?, ?, ?, ?, ?)"),
        {deviceId, copy.mediaId, copy.hash, copy.size, now});
}

void ReplicaStore::dropMedia(const QString &mediaId) {
    _db.run(QStringLiteral("DELETE FROM replicas WHERE media_id = ?"), {mediaId});
}

QList<ReplicaSource> ReplicaStore::sources(const ReplicaCopy &copy) {
    // Two rows with the same `at` are ordered by rowid, larger first, so of two copies put at time
    // 500 the later one leads.
    auto q = _db.run(QStringLiteral("SELECT r.device_id, d.user_id FROM replicas r JOIN devices d ON d.id = r.device_id"
                                    " WHERE r.media_id = ? AND r.hash = ? AND r.size = ? AND d.revoked_at IS NULL"
                                    " ORDER BY r.at DESC, r.rowid DESC"),
                     {copy.mediaId, copy.hash, copy.size});
    QList<ReplicaSource> found;
    while (q.next()) {
        found.append(ReplicaSource{q.value(0).toLongLong(), q.value(1).toLongLong()});
    }
    return found;
}

bool ReplicaStore::holds(qint64 deviceId, const ReplicaCopy &copy) {
    // True only for the exact copy: a device that announced the same media id with a different
    // hash or size does not count.
    return _db
        .scalar(QStringLiteral("SELECT 1 FROM replicas WHERE device_id = ? AND media_id = ? AND hash = ? AND size = ?"),
                {deviceId, copy.mediaId, copy.hash, copy.size})
        .has_value();
}

bool ReplicaStore::anyHolds(const ReplicaCopy &copy) {
    // One matching row settles the answer, so LIMIT 1 ends the search there.
    return _db
        .scalar(QStringLiteral("SELECT 1 FROM replicas r JOIN devices d ON d.id = r.device_id WHERE r.media_id = ?"
                               " AND r.hash = ? AND r.size = ? AND d.revoked_at IS NULL LIMIT 1"),
                {copy.mediaId, copy.hash, copy.size})
        .has_value();
}

int ReplicaStore::holdersInChat(qint64 chatId, const ReplicaCopy &copy) {
    // Counts devices, not people: a member with two live devices holding the copy adds 2. DISTINCT
    // keeps a device from being counted twice. The chat id is bound first because its placeholder
    // sits in the join, ahead of the WHERE clause.
    return _db
        .scalar(QStringLiteral("SELECT COUNT(DISTINCT r.device_id) FROM replicas r"
                               " JOIN devices d ON d.id = r.device_id"
                               " JOIN members m ON m.user_id = d.user_id AND m.chat_id = ?"
                               " WHERE r.media_id = ? AND r.hash = ? AND r.size = ? AND d.revoked_at IS NULL"),
                {chatId, copy.mediaId, copy.hash, copy.size})
        .value_or(QVariant(0))
        .toInt();
}

} // namespace tazu::server
