/*
 * Keeps groups in the chats, members and bans tables, with one SQL statement per call except in
 * dissolve, which runs three in a transaction. create returns the id that the other calls take as
 * chatId, and it writes no members row, so the creator has to be added through addMember.
 * Membership and bans are independent: removing a member does not ban them, and a ban leaves the
 * members row in place. The updates do not report whether a row matched, so an unknown chat or
 * user changes nothing and the caller is not told.
 */
#include "store/group_store.h"

#include "store/database.h"

namespace tazu::server {

qint64 GroupStore::create(const QString &title, qint64 createdBy, qint64 now) {
    auto q =
        _db.run(QStringLiteral("INSERT INTO chats (kind, title, created_by, created_at) VALUES ('group', ?, ?, ?)"),
                {title, createdBy, now});
    return q.lastInsertId().toLongLong();
}

void GroupStore::addMember(qint64 chatId, qint64 userId, const QString &role, qint64 now, qint64 seenFrom) {
    _db.run(QStringLiteral("INSERT INTO members (chat_id, user_id, role, joined_at, seen_from) VALUES (?, ?, ?, ?, ?)"),
            {chatId, userId, role, now, seenFrom});
}

void GroupStore::removeMember(qint64 chatId, qint64 userId) {
    // The role, seen_from and silenced_until live in this row and go with it, so someone who
    // returns starts from what addMember is given.
    _db.run(QStringLiteral("DELETE FROM members WHERE chat_id = ? AND user_id = ?"), {chatId, userId});
}

void GroupStore::setRole(qint64 chatId, qint64 userId, const QString &role) {
    _db.run(QStringLiteral("UPDATE members SET role = ? WHERE chat_id = ? AND user_id = ?"), {role, chatId, userId});
}

void GroupStore::setSilenced(qint64 chatId, qint64 userId, qint64 until) {
    _db.run(QStringLiteral("UPDATE members SET silenced_until = ? WHERE chat_id = ? AND user_id = ?"),
            {until, chatId, userId});
}

void GroupStore::setTitle(qint64 chatId, const QString &title) {
    _db.run(QStringLiteral("UPDATE chats SET title = ? WHERE id = ?"), {title, chatId});
}

void GroupStore::setAbout(qint64 chatId, const QString &about) {
    _db.run(QStringLiteral("UPDATE chats SET about = ? WHERE id = ?"), {about, chatId});
}

void GroupStore::setFace(qint64 chatId, const std::optional<QString> &faceJson) {
    _db.run(QStringLiteral("UPDATE chats SET face_json = ? WHERE id = ?"), {orNull(faceJson), chatId});
}

void GroupStore::setPolicy(qint64 chatId, const std::optional<QString> &policyJson) {
    _db.run(QStringLiteral("UPDATE chats SET policy_json = ? WHERE id = ?"), {orNull(policyJson), chatId});
}

void GroupStore::setInvite(qint64 chatId, const std::optional<QString> &invite) {
    _db.run(QStringLiteral("UPDATE chats SET invite = ? WHERE id = ?"), {orNull(invite), chatId});
}

std::optional<qint64> GroupStore::byInvite(const QString &invite) {
    // The kind check keeps a link from resolving to a chat that is not a group. SQL equality never
    // matches NULL, so a group whose link was cleared by dissolve cannot be found here.
    return optInt(_db.scalar(QStringLiteral("SELECT id FROM chats WHERE invite = ? AND kind = 'group'"), {invite})
                      .value_or(QVariant()));
}

void GroupStore::ban(qint64 chatId, qint64 userId, qint64 now) {
    // A ban that collides with a stored one is dropped instead of overwriting it, so the first
    // time stays and with it the user's place in banned().
    _db.run(QStringLiteral("INSERT OR IGNORE INTO bans (chat_id, user_id, at) VALUES (?, ?, ?)"),
            {chatId, userId, now});
}

void GroupStore::unban(qint64 chatId, qint64 userId) {
    _db.run(QStringLiteral("DELETE FROM bans WHERE chat_id = ? AND user_id = ?"), {chatId, userId});
}

bool GroupStore::isBanned(qint64 chatId, qint64 userId) {
    return _db.scalar(QStringLiteral("SELECT 1 FROM bans WHERE chat_id = ? AND user_id = ?"), {chatId, userId})
        .has_value();
}

QList<qint64> GroupStore::banned(qint64 chatId) {
    // Bans with the same time fall back to rowid, which keeps the order fixed between calls.
    auto q = _db.run(QStringLiteral("SELECT user_id FROM bans WHERE chat_id = ? ORDER BY at, rowid"), {chatId});
    QList<qint64> ids;
    while (q.next()) {
        ids.append(q.value(0).toLongLong());
    }
    return ids;
}

void GroupStore::dissolve(qint64 chatId) {
    // Messages and members rows are not touched here; MessageStore::eraseChat is the call that
    // removes the messages.
    Database::Transaction tx(_db);
    _db.run(QStringLiteral("DELETE FROM bans WHERE chat_id = ?"), {chatId});
    _db.run(QStringLiteral("DELETE FROM read_events WHERE chat_id = ?"), {chatId});
    _db.run(QStringLiteral("UPDATE chats SET invite = NULL WHERE id = ?"), {chatId});
    tx.commit();
}

} // namespace tazu::server
