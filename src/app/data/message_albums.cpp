#include "app/data/message_albums.h"

#include "app/data/chat_message.h"

namespace tazu {

namespace {

constexpr qsizetype kAlbumIdLength = 36;
constexpr qsizetype kMaxAlbumItems = 10;
constexpr qint64 kMaxAlbumGapMs = 30 * 60 * 1000;

// Times come from the server: a difference that does not fit is no near neighbour.
bool closeInTime(qint64 a, qint64 b) {
    qint64 gap = 0;
    if (__builtin_sub_overflow(a, b, &gap)) {
        return false;
    }
    return gap < kMaxAlbumGapMs && gap > -kMaxAlbumGapMs;
}

} // namespace

std::optional<QString> albumId(const ChatMessage &message) {
    if (message.deleted || message.vanishing || !message.content) {
        return std::nullopt;
    }
    const QString &kind = message.content->kind();
    if (kind != QLatin1String("photo") && kind != QLatin1String("video")) {
        return std::nullopt;
    }
    // The album mark first: reading the attachment is the costly check.
    const Json *album = jsonField(message.content->extra(), "album");
    if (!album || !album->is_string()) {
        return std::nullopt;
    }
    const QString id = jsonString(album->get_ref<const std::string &>());
    if (id.size() != kAlbumIdLength || !message.media()) {
        return std::nullopt;
    }
    return id;
}

QList<QList<std::shared_ptr<ChatMessage>>> groupMessageAlbums(const QList<std::shared_ptr<ChatMessage>> &messages) {
    QList<QList<std::shared_ptr<ChatMessage>>> groups;
    std::optional<QString> lastId;
    for (const std::shared_ptr<ChatMessage> &message : messages) {
        const std::optional<QString> id = albumId(*message);
        bool joins = false;
        if (id && lastId == id && groups.last().size() < kMaxAlbumItems) {
            const ChatMessage &last = *groups.last().last();
            joins = last.senderId == message->senderId && last.chatId == message->chatId &&
                    closeInTime(message->createdAt, last.createdAt);
        }
        if (joins) {
            groups.last().append(message);
        } else {
            groups.append({message});
        }
        lastId = id;
    }
    return groups;
}

} // namespace tazu
