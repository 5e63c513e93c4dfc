#pragma once

#include "auth/caller.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tazu::server {

class Database;

struct MessageRow {
    qint64 id = 0;
    qint64 chatId = 0;
    qint64 senderId = 0;
    qint64 senderDevice = 0;
    QString clientId;
    QByteArray body; // empty once deleted
    qint64 createdAt = 0;
    std::optional<qint64> editedAt;
    bool deleted = false;
};

struct ReactionRow {
    qint64 userId = 0;
    QByteArray envelope;
    qint64 at = 0;
};

// A message as one device of one user sees it: that device's envelope and
// that user's history record.
struct MessageView {
    MessageRow row;
    std::optional<QByteArray> key;
    std::optional<QByteArray> history;
    QList<ReactionRow> reactions;
};

// One version of a message's content: the sealed body, an envelope per
// target device and the sender's own history record.
struct SealedVersion {
    QByteArray body;
    QMap<qint64, QByteArray> keys;
    QByteArray history;
};

struct PageQuery {
    enum class From { newest, before, after };
    From from = From::newest;
    qint64 anchor = 0; // exclusive bound of `before` and `after`
    int limit = 50;
};

struct MessagePage {
    QList<MessageView> messages; // ascending ids
    bool hasMore = false;
};

// Messages and what hangs on them. Deleted messages stay as tombstones
// without content; ids grow server-wide and are never reused.
class MessageStore final {
public:
    explicit MessageStore(Database &db) : _db(db) {}

    // The newest id ever handed out (0 before the first message).
    [[nodiscard]] qint64 lastIssuedId();
    [[nodiscard]] std::optional<MessageRow> byId(qint64 messageId);
    [[nodiscard]] std::optional<MessageRow> byClientId(qint64 chatId, qint64 senderId, const QString &clientId);

    [[nodiscard]] qint64 insert(const MessageRow &row, const SealedVersion &version);
    // A new version by its sender: the old envelopes, reactions and the other
    // users' history records were sealed for the old content and go.
    void replace(qint64 messageId, const Caller &editor, const SealedVersion &version, qint64 editedAt);
    // Content, envelopes, records and reactions are erased; the row stays.
    void erase(qint64 messageId);
    // Every message of a dissolved group.
    void eraseChat(qint64 chatId);

    // Visible (id above `seenFrom`), not deleted messages as `viewer` sees them.
    [[nodiscard]] MessagePage page(qint64 chatId, qint64 seenFrom, const Caller &viewer, const PageQuery &query);
    // The newest visible message, a deleted one included.
    [[nodiscard]] std::optional<MessageView> last(qint64 chatId, qint64 seenFrom, const Caller &viewer);
    // Not deleted messages of other senders above `after`.
    [[nodiscard]] qint64 unread(qint64 chatId, qint64 userId, qint64 after);
    [[nodiscard]] std::optional<qint64> newestId(qint64 chatId, qint64 seenFrom);

    void putHistory(qint64 messageId, qint64 userId, const QByteArray &record);
    void setReaction(qint64 messageId, const ReactionRow &reaction);
    // False when the user had none.
    bool removeReaction(qint64 messageId, qint64 userId);

private:
    [[nodiscard]] QList<MessageView> _views(const QString &where, const QVariantList &whereArgs,
                                           const QString &order, int limit, const Caller &viewer);
    void _attachReactions(QList<MessageView> &views);

    Database &_db;
};

} // namespace tazu::server
