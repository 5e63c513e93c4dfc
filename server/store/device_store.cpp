/*
 * Stores the devices of users, each tied to the hash of its token. A device is live while
 * revoked_at is NULL, and registered while it is live and has spk_id set; the queries filter on
 * these two columns. revoke() clears both states at once, so the device drops out of the live and
 * registered lists together.
 */
#include "store/device_store.h"

#include "crypto/bytes.h"
#include "store/database.h"

namespace tazu::server {

namespace {

// The order matches the indexes in readDevice(). token_hash stays last, at index 8: only
// liveByTokenHash() reads it, and it never enters a DeviceRow.
const QString kDeviceColumns =
    QStringLiteral("id, user_id, name, platform, created_at, last_active_at, revoked_at, spk_id, token_hash");

DeviceRow readDevice(const QSqlQuery &q) {
    DeviceRow row;
    row.id = q.value(0).toLongLong();
    row.userId = q.value(1).toLongLong();
    row.name = q.value(2).toString();
    row.platform = q.value(3).toString();
    row.createdAt = q.value(4).toLongLong();
    row.lastActiveAt = q.value(5).toLongLong();
    // optInt() keeps NULL apart from 0, so an empty revokedAt means not revoked.
    row.revokedAt = optInt(q.value(6));
    row.signedPreKeyId = optInt(q.value(7));
    return row;
}

} // namespace

qint64 DeviceStore::create(qint64 userId, const QString &name, const QString &platform, const QByteArray &tokenHash,
                           qint64 now) {
    auto q = _db.run(QStringLiteral("INSERT INTO devices (user_id, name, platform, token_hash, created_at,"
                                    " last_active_at) VALUES (?, ?, ?, ?, ?, ?)"),
                     {userId, name, platform, tokenHash, now, now});
    return q.lastInsertId().toLongLong();
}

std::optional<DeviceRow> DeviceStore::liveByTokenHash(const QByteArray &tokenHash) {
    auto q = _db.run(QStringLiteral("SELECT ") + kDeviceColumns
                         + QStringLiteral(" FROM devices WHERE token_hash = ? AND revoked_at IS NULL"),
                     {tokenHash});
    // The order matters: the hash column can be read only after next() has moved to a row. A
    // mismatch is answered like an unknown token.
    if (!q.next() || !bytesEqual(q.value(8).toByteArray(), tokenHash)) {
        return std::nullopt;
    }
    return readDevice(q);
}

std::optional<DeviceRow> DeviceStore::byId(qint64 id) {
    auto q = _db.run(QStringLiteral("SELECT ") + kDeviceColumns + QStringLiteral(" FROM devices WHERE id = ?"), {id});
    if (!q.next()) {
        return std::nullopt;
    }
    return readDevice(q);
}

QList<qint64> DeviceStore::allOfUser(qint64 userId) {
    auto q = _db.run(QStringLiteral("SELECT id FROM devices WHERE user_id = ? ORDER BY id"), {userId});
    QList<qint64> ids;
    while (q.next()) {
        ids.append(q.value(0).toLongLong());
    }
    return ids;
}

QList<DeviceRow> DeviceStore::liveOfUser(qint64 userId) {
    auto q = _db.run(QStringLiteral("SELECT ") + kDeviceColumns
                         + QStringLiteral(" FROM devices WHERE user_id = ? AND revoked_at IS NULL ORDER BY id"),
                     {userId});
    QList<DeviceRow> rows;
    while (q.next()) {
        rows.append(readDevice(q));
    }
    return rows;
}

QList<qint64> DeviceStore::registeredOfUser(qint64 userId) {
    auto q = _db.run(QStringLiteral("SELECT id FROM devices WHERE user_id = ? AND revoked_at IS NULL"
                                    " AND spk_id IS NOT NULL ORDER BY id"),
                     {userId});
    QList<qint64> ids;
    while (q.next()) {
        ids.append(q.value(0).toLongLong());
    }
    return ids;
}

QHash<qint64, QList<qint64>> DeviceStore::registeredInChat(qint64 chatId) {
    auto q = _db.run(QStringLiteral("SELECT d.user_id, d.id FROM devices d JOIN members m ON m.user_id = d.user_id"
                                    " WHERE m.chat_id = ? AND d.revoked_at IS NULL AND d.spk_id IS NOT NULL"
                                    " ORDER BY d.id"),
                     {chatId});
    // Rows arrive sorted by device id, so each user's list is ascending though the hash itself has
    // no order. Rows (1, 4), (2, 5), (1, 9) give 1: [4, 9] and 2: [5].
    QHash<qint64, QList<qint64>> devices;
    while (q.next()) {
        devices[q.value(0).toLongLong()].append(q.value(1).toLongLong());
    }
    return devices;
}

// Activity time only moves forward: with 100 stored, a call with 90 changes nothing.
void DeviceStore::touch(qint64 id, qint64 now) {
    _db.run(QStringLiteral("UPDATE devices SET last_active_at = ? WHERE id = ? AND last_active_at < ?"),
            {now, id, now});
}

// Revocation and key removal commit together, so no revoked device is left with keys. A second
// call returns false and keeps the first revocation time, because the UPDATE matches only live
// devices.
bool DeviceStore::revoke(qint64 id, qint64 now) {
    Database::Transaction tx(_db);
    auto q = _db.run(QStringLiteral("UPDATE devices SET revoked_at = ?, spk_id = NULL, spk_key = NULL,"
                                    " spk_sig = NULL, spk_at = NULL WHERE id = ? AND revoked_at IS NULL"),
                     {now, id});
    const bool revoked = q.numRowsAffected() > 0;
    // Runs even if the UPDATE matched nothing, so one-time keys still stored for the id go too.
    _db.run(QStringLiteral("DELETE FROM one_time_keys WHERE device_id = ?"), {id});
    tx.commit();
    return revoked;
}

} // namespace tazu::server
