#include "store/vault_store.h"

#include "store/database.h"

namespace tazu::server {

std::optional<Versioned> VaultStore::vault(qint64 userId) {
    auto q = _db.run(QStringLiteral("SELECT version, blob FROM vaults WHERE user_id = ?"), {userId});
    if (!q.next()) {
        return std::nullopt;
    }
    return Versioned{q.value(0).toLongLong(), q.value(1).toByteArray()};
}

std::optional<qint64> VaultStore::putVault(qint64 userId, qint64 expected, const QByteArray &blob) {
    Database::Transaction tx(_db);
    const qint64 stored = vault(userId).value_or(Versioned{}).version;
    if (stored != expected) {
        return std::nullopt;
    }
    _db.run(QStringLiteral("INSERT INTO vaults (user_id, version, blob) VALUES (?, ?, ?)"
                           " ON CONFLICT (user_id) DO UPDATE SET version = excluded.version, blob = excluded.blob"),
            {userId, stored + 1, blob});
    tx.commit();
    return stored + 1;
}

std::optional<Versioned> VaultStore::blob(qint64 userId, const QString &name) {
    auto q =
        _db.run(QStringLiteral("SELECT version, blob FROM user_blobs WHERE user_id = ? AND name = ?"), {userId, name});
    if (!q.next()) {
        return std::nullopt;
    }
    return Versioned{q.value(0).toLongLong(), q.value(1).toByteArray()};
}

std::optional<qint64> VaultStore::putBlob(qint64 userId, const QString &name, qint64 expected, const QByteArray &blob) {
    Database::Transaction tx(_db);
    const qint64 stored = this->blob(userId, name).value_or(Versioned{}).version;
    if (stored != expected) {
        return std::nullopt;
    }
    _db.run(QStringLiteral("INSERT INTO user_blobs (user_id, name, version, blob) VALUES (?, ?, ?, ?)"
                           " ON CONFLICT (user_id, name) DO UPDATE SET version = excluded.version,"
                           " blob = excluded.blob"),
            {userId, name, stored + 1, blob});
    tx.commit();
    return stored + 1;
}

} // namespace tazu::server
