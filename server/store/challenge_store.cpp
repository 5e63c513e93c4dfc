/*
 * Keeps e-mailed code steps as rows of the challenges table, from creation through counted
 * attempts to being used. The store only records: expiry, the attempt count and the used flag are
 * for the caller to judge from the row byId() returns.
 */
#include "store/challenge_store.h"

#include "store/database.h"

namespace tazu::server {

// attempts and used are not part of the INSERT, so their values in the row are ignored and the
// table's defaults apply.
void ChallengeStore::create(const ChallengeRow &row) {
    _db.run(QStringLiteral("INSERT INTO challenges (id, purpose, user_id, email, code_hash, created_at, expires_at,"
                           " device_name, device_platform) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {row.id, row.purpose, row.userId, row.email, row.codeHash, row.createdAt, row.expiresAt, row.deviceName,
             row.devicePlatform});
}

std::optional<ChallengeRow> ChallengeStore::byId(const QString &id) {
    auto q = _db.run(QStringLiteral("SELECT id, purpose, user_id, email, code_hash, created_at, expires_at, attempts,"
                                    " used, device_name, device_platform FROM challenges WHERE id = ?"),
                     {id});
    if (!q.next()) {
        return std::nullopt;
    }
    ChallengeRow row;
    row.id = q.value(0).toString();
    row.purpose = q.value(1).toString();
    row.userId = q.value(2).toLongLong();
    row.email = q.value(3).toString();
    row.codeHash = q.value(4).toByteArray();
    row.createdAt = q.value(5).toLongLong();
    row.expiresAt = q.value(6).toLongLong();
    row.attempts = q.value(7).toInt();
    row.used = q.value(8).toBool();
    row.deviceName = q.value(9).toString();
    row.devicePlatform = q.value(10).toString();
    return row;
}

// The addition happens inside the statement, so no stale count can be written back. An unknown id
// changes nothing and raises no error.
void ChallengeStore::countAttempt(const QString &id) {
    _db.run(QStringLiteral("UPDATE challenges SET attempts = attempts + 1 WHERE id = ?"), {id});
}

void ChallengeStore::markUsed(const QString &id) {
    _db.run(QStringLiteral("UPDATE challenges SET used = 1 WHERE id = ?"), {id});
}

} // namespace tazu::server
