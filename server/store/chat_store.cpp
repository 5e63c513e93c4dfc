/*
 * Reads and writes chats, their members and each member's read progress through the shared
 * Database. Membership rows answer who is in a chat and who shares one with whom; a direct chat is
 * found by a key built from its two user ids. Read progress lives in two places that change
 * together: the current mark in members and a log of its moves in read_events, which firstReadAt()
 * searches.
 */
#include "store/chat_store.h"

#include "store/database.h"

#include <algorithm>

namespace tazu::server {

namespace {

// readMember() picks these columns by index, so a change of order here must be made there too.
const QString kMemberColumns =
    QStringLiteral("user_id, role, joined_at, silenced_until, muted_until, last_read_id, seen_from");

// Puts the smaller id first, so both orders of a pair give one key: (7, 3) and (3, 7) become
// "3:7". A user alone gets "7:7".
QString directKey(qint64 a, qint64 b) {
    return QStringLiteral("%1:%2").arg(std::min(a, b)).arg(std::max(a, b));
}

MemberRow readMember(const QSqlQuery &q) {
    return MemberRow{q.value(0).toLongLong(), q.value(1).toString(),   q.value(2).toLongLong(),
                     q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toLongLong(),
                     q.value(6).toLongLong()};
}

} // namespace

std::optional<ChatRow> ChatStore::byId(qint64 chatId) {
    auto q = _db.run(QStringLiteral("SELECT id, kind, title, about, face_json, policy_json, invite, created_by,"
                                    " created_at FROM chats WHERE id = ?"),
                     {chatId});
    if (!q.next()) {
        return std::nullopt;
    }
    ChatRow row;
    row.id = q.value(0).toLongLong();
    row.kind = q.value(1).toString();
    row.title = q.value(2).toString();
    row.about = q.value(3).toString();
    row.faceJson = optText(q.value(4));
    row.policyJson = optText(q.value(5));
    row.invite = optText(q.value(6));
    row.createdBy = q.value(7).toLongLong();
    row.createdAt = q.value(8).toLongLong();
    return row;
}

// A missing row becomes a null QVariant, which optInt() turns into an empty result.
std::optional<qint64> ChatStore::directChat(qint64 a, qint64 b) {
    return optInt(_db.scalar(QStringLiteral("SELECT id FROM chats WHERE direct_key = ?"), {directKey(a, b)})
                      .value_or(QVariant()));
}

// Chat and member rows are written in one transaction, so an error on the way leaves no chat
// without its members. It does not look for an existing chat; directChat() does that.
qint64 ChatStore::createDirect(qint64 a, qint64 b, qint64 now) {
    Database::Transaction tx(_db);
    auto q = _db.run(QStringLiteral("INSERT INTO chats (kind, direct_key, created_by, created_at)"
                                    " VALUES ('direct', ?, ?, ?)"),
                     {directKey(a, b), a, now});
    const qint64 chatId = q.lastInsertId().toLongLong();
    // A direct chat shows its whole history to both: nothing is hidden.
    const QString addMember =
        QStringLiteral("INSERT INTO members (chat_id, user_id, role, joined_at) VALUES (?, ?, 'member', ?)");
    _db.run(addMember, {chatId, a, now});
    // For saved messages both ids are the same user, who gets a single member row.
    if (b != a) {
        _db.run(addMember, {chatId, b, now});
    }
    tx.commit();
    return chatId;
}

bool ChatStore::isMember(qint64 chatId, qint64 userId) {
    return _db.scalar(QStringLiteral("SELECT 1 FROM members WHERE chat_id = ? AND user_id = ?"), {chatId, userId})
        .has_value();
}

std::optional<MemberRow> ChatStore::member(qint64 chatId, qint64 userId) {
    auto q = _db.run(QStringLiteral("SELECT ") + kMemberColumns
                         + QStringLiteral(" FROM members WHERE chat_id = ? AND user_id = ?"),
                     {chatId, userId});
    if (!q.next()) {
        return std::nullopt;
    }
    return readMember(q);
}

QList<MemberRow> ChatStore::members(qint64 chatId) {
    auto q = _db.run(QStringLiteral("SELECT ") + kMemberColumns
                         + QStringLiteral(" FROM members WHERE chat_id = ? ORDER BY rowid"),
                     {chatId});
    QList<MemberRow> rows;
    while (q.next()) {
        rows.append(readMember(q));
    }
    return rows;
}

QList<qint64> ChatStore::memberIds(qint64 chatId) {
    auto q = _db.run(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? ORDER BY rowid"), {chatId});
    QList<qint64> ids;
    while (q.next()) {
        ids.append(q.value(0).toLongLong());
    }
    return ids;
}

QList<qint64> ChatStore::chatsOf(qint64 userId) {
    auto q = _db.run(QStringLiteral("SELECT chat_id FROM members WHERE user_id = ? ORDER BY chat_id"), {userId});
    QList<qint64> ids;
    while (q.next()) {
        ids.append(q.value(0).toLongLong());
    }
    return ids;
}

// Joins the user's memberships to all the members of the same chats. If user 1 is in chats {1, 2}
// and {1, 2, 3}, the result is {2, 3}: DISTINCT drops the second 2 and the last condition drops
// user 1.
QSet<qint64> ChatStore::contactsOf(qint64 userId) {
    auto q = _db.run(QStringLiteral("SELECT DISTINCT other.user_id FROM members mine"
                                    " JOIN members other ON other.chat_id = mine.chat_id"
                                    " WHERE mine.user_id = ? AND other.user_id <> ?"),
                     {userId, userId});
    QSet<qint64> ids;
    while (q.next()) {
        ids.insert(q.value(0).toLongLong());
    }
    return ids;
}

// One common chat is enough, hence LIMIT 1. With a equal to b it is true if that user is in any
// chat.
bool ChatStore::shareChat(qint64 a, qint64 b) {
    return _db
        .scalar(QStringLiteral("SELECT 1 FROM members mine JOIN members other ON other.chat_id = mine.chat_id"
                               " WHERE mine.user_id = ? AND other.user_id = ? LIMIT 1"),
                {a, b})
        .has_value();
}

void ChatStore::setMuted(qint64 chatId, qint64 userId, qint64 until) {
    _db.run(QStringLiteral("UPDATE members SET muted_until = ? WHERE chat_id = ? AND user_id = ?"),
            {until, chatId, userId});
}

bool ChatStore::advanceRead(qint64 chatId, qint64 userId, qint64 upTo, qint64 now) {
    Database::Transaction tx(_db);
    // The comparison sits in the UPDATE, so the mark can only grow. From mark 10, upTo 15 changes
    // one row and logs an event; upTo 10 changes none, and neither does a user who is not a
    // member, so both return false.
    auto q = _db.run(QStringLiteral("UPDATE members SET last_read_id = ? WHERE chat_id = ? AND user_id = ?"
                                    " AND last_read_id < ?"),
                     {upTo, chatId, userId, upTo});
    if (q.numRowsAffected() == 0) {
        return false;
    }
    _db.run(QStringLiteral("INSERT INTO read_events (chat_id, user_id, up_to, at) VALUES (?, ?, ?, ?)"),
            {chatId, userId, upTo, now});
    tx.commit();
    return true;
}

// The earliest event at or past the message counts, as marks can skip ids. With events up to 5 at
// time 100 and up to 9 at time 200, message 7 gives 200 and message 3 gives 100. For message 10,
// MIN over no rows yields one NULL row, which optInt() makes empty.
std::optional<qint64> ChatStore::firstReadAt(qint64 chatId, qint64 userId, qint64 messageId) {
    return optInt(_db.scalar(QStringLiteral("SELECT MIN(at) FROM read_events WHERE chat_id = ? AND user_id = ?"
                                            " AND up_to >= ?"),
                             {chatId, userId, messageId})
                      .value_or(QVariant()));
}

} // namespace tazu::server
