#include "store/server_meta.h"

#include "crypto/bytes.h"
#include "store/database.h"

namespace tazu::server {

namespace {
constexpr int kSecretBytes = 32;
}

ServerMeta::ServerMeta(Database &db, std::optional<QString> ownerName) : _db(db), _ownerName(std::move(ownerName)) {
    if (auto stored = _db.scalar(QStringLiteral("SELECT secret FROM meta WHERE id = 1"))) {
        _secret = stored->toByteArray();
        return;
    }
    _secret = randomBytes(kSecretBytes);
    _db.run(QStringLiteral("INSERT INTO meta (id, secret) VALUES (1, ?)"), {_secret});
}

std::optional<qint64> ServerMeta::ownerUserId() {
    if (_ownerName) {
        return optInt(_db.scalar(QStringLiteral("SELECT id FROM users WHERE username_lc = ?"), {_ownerName->toLower()})
                          .value_or(QVariant()));
    }
    return optInt(_db.scalar(QStringLiteral("SELECT owner_user_id FROM meta WHERE id = 1")).value_or(QVariant()));
}

void ServerMeta::noteRegistered(qint64 userId) {
    _db.run(QStringLiteral("UPDATE meta SET owner_user_id = ? WHERE id = 1 AND owner_user_id IS NULL"), {userId});
}

void ServerMeta::setOwner(qint64 userId) {
    _db.run(QStringLiteral("UPDATE meta SET owner_user_id = ? WHERE id = 1"), {userId});
    _ownerName.reset();
}

} // namespace tazu::server
