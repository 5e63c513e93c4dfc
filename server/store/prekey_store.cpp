/*
 * Keeps one signed pre-key per device in its devices row and a stock of one-time keys in a
 * separate table. setSignedPreKey overwrites the current key, while putOneTime adds to the stock.
 * trimOneTime and takeOneTime both remove from the low end of the ids, so the keys with the
 * largest ids last longest. unregisterUser clears both kinds for a whole user.
 */
#include "store/prekey_store.h"

#include "store/database.h"

namespace tazu::server {

void DevicePreKeyStore::setSignedPreKey(qint64 deviceId, const StoredSignedPreKey &key, qint64 now) {
    _db.run(QStringLiteral("UPDATE devices SET spk_id = ?, spk_key = ?, spk_sig = ?, spk_at = ? WHERE id = ?"),
            {key.id, key.key, key.signature, now, deviceId});
}

std::optional<StoredSignedPreKey> DevicePreKeyStore::signedPreKey(qint64 deviceId) {
    // Yields nothing for a revoked device, even if its key columns are still filled, nor for one
    // that has no signed key since unregisterUser.
    auto q = _db.run(QStringLiteral("SELECT spk_id, spk_key, spk_sig FROM devices"
                                    " WHERE id = ? AND spk_id IS NOT NULL AND revoked_at IS NULL"),
                     {deviceId});
    if (!q.next()) {
        return std::nullopt;
    }
    return StoredSignedPreKey{q.value(0).toLongLong(), q.value(1).toByteArray(), q.value(2).toByteArray()};
}

void DevicePreKeyStore::putOneTime(qint64 deviceId, const QList<OneTimeKey> &keys) {
    Database::Transaction tx(_db);
    for (const auto &key : keys) {
        _db.run(QStringLiteral("INSERT OR REPLACE INTO one_time_keys (device_id, key_id, key) VALUES (?, ?, ?)"),
                {deviceId, key.id, key.key});
    }
    tx.commit();
}

void DevicePreKeyStore::clearOneTime(qint64 deviceId) {
    _db.run(QStringLiteral("DELETE FROM one_time_keys WHERE device_id = ?"), {deviceId});
}

void DevicePreKeyStore::trimOneTime(qint64 deviceId, int keep) {
    // The inner query needs its own device filter, or other devices' larger ids would take up the
    // places to keep. With ids 1 to 5 and keep 2, ids 4 and 5 remain. A keep of 0 removes all; a
    // negative one removes none, since SQLite reads a negative LIMIT as no limit.
    _db.run(QStringLiteral("DELETE FROM one_time_keys WHERE device_id = ? AND key_id NOT IN"
                           " (SELECT key_id FROM one_time_keys WHERE device_id = ? ORDER BY key_id DESC LIMIT ?)"),
            {deviceId, deviceId, keep});
}

qint64 DevicePreKeyStore::oneTimeCount(qint64 deviceId) {
    return _db.scalar(QStringLiteral("SELECT COUNT(*) FROM one_time_keys WHERE device_id = ?"), {deviceId})
        .value_or(QVariant(0))
        .toLongLong();
}

std::optional<OneTimeKey> DevicePreKeyStore::takeOneTime(qint64 deviceId) {
    auto q =
        _db.run(QStringLiteral("SELECT key_id, key FROM one_time_keys WHERE device_id = ? ORDER BY key_id LIMIT 1"),
                {deviceId});
    // An empty stock is an ordinary result; signedPreKey may still have a key for the device.
    if (!q.next()) {
        return std::nullopt;
    }
    OneTimeKey key{q.value(0).toLongLong(), q.value(1).toByteArray()};
    _db.run(QStringLiteral("DELETE FROM one_time_keys WHERE device_id = ? AND key_id = ?"), {deviceId, key.id});
    return key;
}

void DevicePreKeyStore::unregisterUser(qint64 userId) {
    Database::Transaction tx(_db);
    _db.run(QStringLiteral("DELETE FROM one_time_keys WHERE device_id IN (SELECT id FROM devices WHERE user_id = ?)"),
            {userId});
    // The devices rows stay, and signedPreKey answers nothing for them until setSignedPreKey is
    // called again.
    _db.run(QStringLiteral("UPDATE devices SET spk_id = NULL, spk_key = NULL, spk_sig = NULL, spk_at = NULL"
                           " WHERE user_id = ?"),
            {userId});
    tx.commit();
}

} // namespace tazu::server
