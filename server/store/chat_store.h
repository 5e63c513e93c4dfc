#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace tazu::server {

class Database;

struct ChatRow {
    qint64 id = 0;
    QString kind; // "direct" or "group"
    QString title;
    QString about;
    std::optional<QString> faceJson;   // a group's look, when not empty
    std::optional<QString> policyJson; // a group's posting policy, when not the default
    std::optional<QString> invite;     // while joining by link is on
    qint64 createdBy = 0;
    qint64 createdAt = 0;

    [[nodiscard]] bool isGroup() const { return kind == QLatin1String("group"); }
};

struct MemberRow {
    qint64 userId = 0;
    QString role;
    qint64 joinedAt = 0;
    qint64 silencedUntil = 0;
    qint64 mutedUntil = 0;
    qint64 lastReadId = 0;
    // The member sees the messages with a higher id: those sent since joining.
    qint64 seenFrom = 0;
};

// Chats and their current members: who may read a chat, and who shares one
// with whom (the audience of presence, profile and key requests); each
// member's own marks and mute.
class ChatStore final {
public:
    explicit ChatStore(Database &db) : _db(db) {}

    [[nodiscard]] std::optional<ChatRow> byId(qint64 chatId);
    // The direct chat of two users (one user: saved messages).
    [[nodiscard]] std::optional<qint64> directChat(qint64 a, qint64 b);
    [[nodiscard]] qint64 createDirect(qint64 a, qint64 b, qint64 now);
    [[nodiscard]] bool isMember(qint64 chatId, qint64 userId);
    [[nodiscard]] std::optional<MemberRow> member(qint64 chatId, qint64 userId);
    // In join order.
    [[nodiscard]] QList<MemberRow> members(qint64 chatId);
    [[nodiscard]] QList<qint64> memberIds(qint64 chatId);
    // Every chat the user is a current member of.
    [[nodiscard]] QList<qint64> chatsOf(qint64 userId);
    // Everyone who shares at least one chat with the user, the user excluded.
    [[nodiscard]] QSet<qint64> contactsOf(qint64 userId);
    [[nodiscard]] bool shareChat(qint64 a, qint64 b);

    void setMuted(qint64 chatId, qint64 userId, qint64 until);
    // Moves the member's read mark up to `upTo` and notes when; false when
    // it would not grow.
    bool advanceRead(qint64 chatId, qint64 userId, qint64 upTo, qint64 now);
    // When the user's read mark first reached `messageId` in that chat.
    [[nodiscard]] std::optional<qint64> firstReadAt(qint64 chatId, qint64 userId, qint64 messageId);

private:
    Database &_db;
};

} // namespace tazu::server
