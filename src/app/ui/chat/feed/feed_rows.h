#pragma once

#include "app/data/chat_message.h"
#include "app/look/chat_style.h"
#include "protocol/chat_dto.h"
#include "protocol/group_member_dto.h"
#include "protocol/user_public.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tazu {

struct BubbleFields;

// What the rows of a chat are derived from; no widgets, no models.
struct FeedInput final {
    using Message = std::shared_ptr<ChatMessage>;
    using Lookup = std::function<std::optional<UserPublic>(qint64 userId)>;

    // The thread's messages in its order.
    QList<Message> messages;
    std::optional<ChatDto> chat;
    qint64 myId = 0;
    QString myName;
    bool saved = false;
    // The model's `canSend`: reactions and call-backs.
    bool canSend = false;
    // The chat's own posting right: a reply leads into the composer.
    bool canPost = false;
    ChatStyle style;
    Lookup cached;
    std::optional<QString> highlightKey;
    std::optional<qint64> highlightId;
};

// One row of the feed: one message or one album.
struct FeedRow final {
    enum class Kind { message, service, wallpaper };
    // What a tap on a service chip does.
    enum class Tap { none, retry, openWallpaper };

    Kind kind = Kind::message;
    QString key;
    QList<FeedInput::Message> group;
    FeedInput::Message head;
    bool mine = false;
    bool read = false;
    bool tail = false;
    bool firstOfDay = false;
    bool runStart = false;
    std::optional<QString> dayHeader;
    FeedInput::Message replyTo;
    std::optional<QString> replyAuthor;
    std::optional<QString> authorName;
    QList<qint64> authorColors;
    qint64 senderId = 0;
    std::optional<UserPublic> sender;
    // The name over a run in the lines layout.
    QString linesName;
    bool highlighted = false;
    // Swiping or the menu may start a reply to it.
    bool canReply = false;
    QString serviceText;
    Tap tap = Tap::none;
};

// The row key of a message: its client id, else "#" and its server id.
[[nodiscard]] QString rowKey(const ChatMessage &message);
// Whether two heads belong to one run of one sender.
[[nodiscard]] bool inOneRun(const ChatMessage &a, const ChatMessage &b, bool lines);
// The rows oldest first (position order; row index = count - 1 - position).
[[nodiscard]] QList<FeedRow> deriveRows(const FeedInput &input);
// A hash of what a row shows: a row whose hash stays keeps its drawn state.
[[nodiscard]] size_t rowSignature(const FeedRow &row);
// The position of the group holding the key, if any.
[[nodiscard]] std::optional<qsizetype> positionOf(const QList<FeedRow> &rows, const QString &key);
// What the bubble of a message row is given.
[[nodiscard]] BubbleFields bubbleFieldsOf(const FeedRow &row, const FeedInput &input, double maxWidth);
// The widest bubble for the feed's width.
[[nodiscard]] double maxBubbleWidth(double width, ChatLayout layout);
// Who a user is in reaction details: "Вы", the cached name, or "…".
[[nodiscard]] QString nameOfUser(qint64 userId, const FeedInput &input);
// A row's plain text, hidden spoilers named rather than shown.
[[nodiscard]] QString rowText(const FeedRow &row);

// Everybody the client knows around a chat, by lower-cased username.
struct KnownUsersInput final {
    std::optional<UserPublic> me;
    QList<ChatDto> chats;
    FeedInput::Lookup cached;
    std::function<std::optional<QList<GroupMemberDto>>(qint64 chatId)> members;
    std::function<QList<UserPublic>(qint64 chatId)> bans;
    QList<FeedInput::Message> messages;
};
[[nodiscard]] QHash<QString, UserPublic> knownUsers(const KnownUsersInput &input);

// Which rows play their entrance: those sent after the thread first loaded,
// once each.
class EntranceRule final {
public:
    // Fixed once, at the first derive after the thread loaded.
    void setBaseline(qint64 id) {
        if (!_baselineId) {
            _baselineId = id;
        }
    }
    [[nodiscard]] std::optional<qint64> baselineId() const { return _baselineId; }
    [[nodiscard]] bool isNew(const ChatMessage &message, const QString &key);
    [[nodiscard]] const QSet<QString> &animatedRows() const { return _animatedRows; }

private:
    std::optional<qint64> _baselineId;
    QSet<QString> _animatedRows;
};

} // namespace tazu
