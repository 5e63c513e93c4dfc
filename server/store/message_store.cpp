/*
 * Stores sealed messages with their envelopes per device, history records per user and reactions,
 * and builds the view that one device of one user gets. Writes that span several tables share a
 * transaction, so a new body is not left beside old envelopes. page and last read through _views,
 * which joins in the viewer's envelope and record and then has _attachReactions add the reactions.
 * An erased message keeps its row: page and unread skip it, while last and newestId still see it.
 */
#include "store/message_store.h"

#include "store/database.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace tazu::server {

namespace {

// readRow takes these by position, 0 to 8, and _views adds the envelope and the history record as
// 9 and 10. A column added here shifts those two as well. Queries using the list must alias
// messages as m.
const QString kMessageColumns = QStringLiteral("m.id, m.chat_id, m.sender_id, m.sender_device, m.client_id, m.body,"
                                        " m.created_at, m.edited_at, m.deleted");

MessageRow readRow(const QSqlQuery &q) {
    MessageRow row;
    row.id = q.value(0).toLongLong();
    row.chatId = q.value(1).toLongLong();
    row.senderId = q.value(2).toLongLong();
    row.senderDevice = q.value(3).toLongLong();
    row.clientId = q.value(4).toString();
    // An erased message has a NULL body, which arrives as an empty array; the deleted flag is what
    // tells it apart.
    row.body = q.value(5).toByteArray();
    row.createdAt = q.value(6).toLongLong();
    row.editedAt = optInt(q.value(7));
    row.deleted = q.value(8).toBool();
    return row;
}

// Keeps a missing envelope or record apart from a stored empty one, which toByteArray alone would
// turn into the same value.
std::optional<QByteArray> optBytes(const QVariant &value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toByteArray();
}

} // namespace

qint64 MessageStore::lastIssuedId() {
    // SQLite keeps the highest id used here even after rows are deleted. If ids reach 120 and
    // eraseChat removes 118 to 120, this still gives 120, where MAX(id) would fall to 117.
    return _db.scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'messages'"))
        .value_or(QVariant(0))
        .toLongLong();
}

std::optional<MessageRow> MessageStore::byId(qint64 messageId) {
    auto q = _db.run(QStringLiteral("SELECT ") + kMessageColumns + QStringLiteral(" FROM messages m WHERE m.id = ?"),
                     {messageId});
    if (!q.next()) {
        return std::nullopt;
    }
    return readRow(q);
}

std::optional<MessageRow> MessageStore::byClientId(qint64 chatId, qint64 senderId, const QString &clientId) {
    // A client id counts only within one chat and sender, so two senders may use the same one.
    // Erased messages match too, since their rows remain.
    auto q = _db.run(QStringLiteral("SELECT ") + kMessageColumns
                         + QStringLiteral(" FROM messages m WHERE m.chat_id = ? AND m.sender_id = ?"
                                          " AND m.client_id = ?"),
                     {chatId, senderId, clientId});
    if (!q.next()) {
        return std::nullopt;
    }
    return readRow(q);
}

// The content is taken from `version`; the id, body, editedAt and deleted fields of `row` are
// ignored.
qint64 MessageStore::insert(const MessageRow &row, const SealedVersion &version) {
    Database::Transaction tx(_db);
    auto q = _db.run(QStringLiteral("INSERT INTO messages (chat_id, sender_id, sender_device, client_id, body,"
                                    " created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                     {row.chatId, row.senderId, row.senderDevice, row.clientId, version.body, row.createdAt});
    // Read before the envelopes are inserted, because SQLite tracks the last inserted row id per
    // connection and the next INSERT would change it.
    const qint64 id = q.lastInsertId().toLongLong();
    for (auto it = version.keys.cbegin(); it != version.keys.cend(); ++it) {
        _db.run(QStringLiteral("INSERT INTO envelopes (message_id, device_id, envelope) VALUES (?, ?, ?)"),
                {id, it.key(), it.value()});
    }
    putHistory(id, row.senderId, version.history);
    tx.commit();
    return id;
}

void MessageStore::replace(qint64 messageId, const Caller &editor, const SealedVersion &version, qint64 editedAt) {
    Database::Transaction tx(_db);
    // The new envelopes were sealed by the editing device's sessions, so
    // readers must open them with that device's.
    _db.run(QStringLiteral("UPDATE messages SET body = ?, edited_at = ?, sender_device = ? WHERE id = ?"),
            {version.body, editedAt, editor.deviceId, messageId});
    // The new version may name fewer devices. If the old one had envelopes for 1, 2 and 3 and the
    // new one for 1 and 3, overwriting alone would leave device 2 with an envelope that belongs to
    // the old body.
    _db.run(QStringLiteral("DELETE FROM envelopes WHERE message_id = ?"), {messageId});
    for (auto it = version.keys.cbegin(); it != version.keys.cend(); ++it) {
        _db.run(QStringLiteral("INSERT INTO envelopes (message_id, device_id, envelope) VALUES (?, ?, ?)"),
                {messageId, it.key(), it.value()});
    }
    // Must come before putHistory, or the editor's new record would be deleted along with the old
    // ones.
    _db.run(QStringLiteral("DELETE FROM history WHERE message_id = ?"), {messageId});
    _db.run(QStringLiteral("DELETE FROM reactions WHERE message_id = ?"), {messageId});
    putHistory(messageId, editor.userId, version.history);
    tx.commit();
}

void MessageStore::erase(qint64 messageId) {
    Database::Transaction tx(_db);
    _db.run(QStringLiteral("UPDATE messages SET body = NULL, deleted = 1 WHERE id = ?"), {messageId});
    _db.run(QStringLiteral("DELETE FROM envelopes WHERE message_id = ?"), {messageId});
    _db.run(QStringLiteral("DELETE FROM history WHERE message_id = ?"), {messageId});
    _db.run(QStringLiteral("DELETE FROM reactions WHERE message_id = ?"), {messageId});
    tx.commit();
}

void MessageStore::eraseChat(qint64 chatId) {
    Database::Transaction tx(_db);
    // The dependent rows are found through messages, so the messages themselves have to go last;
    // otherwise this subquery would match nothing and leave the other tables' rows behind.
    const QString ofChat = QStringLiteral(" WHERE message_id IN (SELECT id FROM messages WHERE chat_id = ?)");
    _db.run(QStringLiteral("DELETE FROM envelopes") + ofChat, {chatId});
    _db.run(QStringLiteral("DELETE FROM history") + ofChat, {chatId});
    _db.run(QStringLiteral("DELETE FROM reactions") + ofChat, {chatId});
    _db.run(QStringLiteral("DELETE FROM messages WHERE chat_id = ?"), {chatId});
    tx.commit();
}

// `where` and `order` are pasted into the SQL, so they must be fixed text from this class, with
// values passed in whereArgs. Binding is by position: the two join values, then whereArgs, then
// the limit. Device 3 of user 7 asking for chat 9 with seenFrom 10, before 50 and limit 50 binds
// 3, 7, 9, 10, 50, 51.
QList<MessageView> MessageStore::_views(const QString &where, const QVariantList &whereArgs, const QString &order,
                                        int limit, const Caller &viewer) {
    QVariantList args{viewer.deviceId, viewer.userId};
    args += whereArgs;
    args.append(limit);
    // LEFT JOIN keeps a message for which this device has no envelope or this user no record; the
    // field is then nullopt instead of the message vanishing from the page.
    auto q = _db.run(QStringLiteral("SELECT ") + kMessageColumns
                         + QStringLiteral(", e.envelope, h.record FROM messages m"
                                          " LEFT JOIN envelopes e ON e.message_id = m.id AND e.device_id = ?"
                                          " LEFT JOIN history h ON h.message_id = m.id AND h.user_id = ?"
                                          " WHERE ")
                         + where + QStringLiteral(" ORDER BY m.id ") + order + QStringLiteral(" LIMIT ?"),
                     args);
    QList<MessageView> views;
    while (q.next()) {
        views.append(MessageView{readRow(q), optBytes(q.value(9)), optBytes(q.value(10)), {}});
    }
    _attachReactions(views);
    return views;
}

// Maps each message id to its index in the list, so one query can fetch the reactions for all
// views and hand each row to its message.
void MessageStore::_attachReactions(QList<MessageView> &views) {
    QHash<qint64, qsizetype> at;
    QVariantList ids;
    for (qsizetype i = 0; i < views.size(); ++i) {
        if (!views[i].row.deleted) {
            at.insert(views[i].row.id, i);
            ids.append(views[i].row.id);
        }
    }
    if (ids.isEmpty()) {
        return;
    }
    // Only the placeholders are built here; every value is bound.
    QStringList marks;
    // fill also sets the list's size, so three ids give "?,?,?". Each id uses up a bound variable,
    // and SQLite limits how many a statement may have, so the page limit must stay below that.
    marks.fill(QStringLiteral("?"), ids.size());
    auto q = _db.run(QStringLiteral("SELECT message_id, user_id, envelope, at FROM reactions WHERE message_id IN (")
                         + marks.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY at, rowid"),
                     ids);
    while (q.next()) {
        // at.value would give 0, the first view, for an unknown id. That cannot happen because the
        // IN list holds exactly the ids stored in `at`.
        views[at.value(q.value(0).toLongLong())].reactions.append(
            ReactionRow{q.value(1).toLongLong(), q.value(2).toByteArray(), q.value(3).toLongLong()});
    }
}

MessagePage MessageStore::page(qint64 chatId, qint64 seenFrom, const Caller &viewer, const PageQuery &query) {
    // The seenFrom bound stays in force whatever the anchor: with seenFrom 100, a request for
    // messages after 40 still starts above 100.
    QString where = QStringLiteral("m.chat_id = ? AND m.id > ? AND m.deleted = 0");
    QVariantList args{chatId, seenFrom};
    QString order = QStringLiteral("DESC");
    if (query.from == PageQuery::From::before) {
        where += QStringLiteral(" AND m.id < ?");
        args.append(query.anchor);
    } else if (query.from == PageQuery::From::after) {
        where += QStringLiteral(" AND m.id > ?");
        args.append(query.anchor);
        // Reading upwards makes LIMIT pick the ids next to the anchor. With ids 1 to 10, after 3
        // and limit 2, this fetches 4, 5, 6 and keeps 4, 5; descending order would fetch 10, 9, 8
        // and skip the ones between.
        order = QStringLiteral("ASC");
    }
    // One more than asked tells whether the page is the last one.
    MessagePage page;
    page.messages = _views(where, args, order, query.limit + 1, viewer);
    page.hasMore = page.messages.size() > query.limit;
    // The extra row is the one farthest from the starting point, so it has to go before the list
    // is reversed. Before 8 with limit 2 reads 7, 6, 5, drops 5 and returns 6, 7 with hasMore set.
    if (page.hasMore) {
        page.messages.removeLast();
    }
    if (order == QLatin1String("DESC")) {
        std::reverse(page.messages.begin(), page.messages.end());
    }
    return page;
}

std::optional<MessageView> MessageStore::last(qint64 chatId, qint64 seenFrom, const Caller &viewer) {
    auto views = _views(QStringLiteral("m.chat_id = ? AND m.id > ?"), {chatId, seenFrom}, QStringLiteral("DESC"), 1,
                        viewer);
    if (views.isEmpty()) {
        return std::nullopt;
    }
    return views.first();
}

qint64 MessageStore::unread(qint64 chatId, qint64 userId, qint64 after) {
    // Only `after` bounds the count, so a caller that wants hidden messages left out must not pass
    // a value below the member's seenFrom.
    return _db
        .scalar(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND id > ? AND sender_id <> ?"
                               " AND deleted = 0"),
                {chatId, after, userId})
        .value_or(QVariant(0))
        .toLongLong();
}

std::optional<qint64> MessageStore::newestId(qint64 chatId, qint64 seenFrom) {
    // MAX over no rows yields a single NULL row, so an empty chat arrives as a null value and not
    // as a missing one. Erased messages count.
    return optInt(_db.scalar(QStringLiteral("SELECT MAX(id) FROM messages WHERE chat_id = ? AND id > ?"),
                             {chatId, seenFrom})
                      .value_or(QVariant()));
}

void MessageStore::putHistory(qint64 messageId, qint64 userId, const QByteArray &record) {
    // Updates the record in place when the user already has one for this message. insert and
    // replace call this inside their own transaction.
    _db.run(QStringLiteral("INSERT INTO history (message_id, user_id, record) VALUES (?, ?, ?)"
                           " ON CONFLICT (message_id, user_id) DO UPDATE SET record = excluded.record"),
            {messageId, userId, record});
}

void MessageStore::setReaction(qint64 messageId, const ReactionRow &reaction) {
    // A reaction that replaces the user's earlier one gets a new time and rowid, so it moves
    // behind the others in the order _attachReactions reads.
    _db.run(QStringLiteral("INSERT OR REPLACE INTO reactions (message_id, user_id, envelope, at) VALUES (?, ?, ?, ?)"),
            {messageId, reaction.userId, reaction.envelope, reaction.at});
}

bool MessageStore::removeReaction(qint64 messageId, qint64 userId) {
    auto q =
        _db.run(QStringLiteral("DELETE FROM reactions WHERE message_id = ? AND user_id = ?"), {messageId, userId});
    return q.numRowsAffected() > 0;
}

} // namespace tazu::server
