// Sending a copy of a message into another chat, with the checks of the
// target made before and again after its file is fetched.

#include "app/state/chats_model.h"

#include "app/account/account_context.h"
#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/data/message_forwarding.h"
#include "app/media/media_service.h"
#include "app/state/users_model.h"
#include "util/error.h"

#include <QPointer>

namespace tazu {

namespace {

const QString kCannotForward = QStringLiteral("Это сообщение нельзя переслать");
const QString kChatUnavailable = QStringLiteral("Чат больше недоступен");
const QString kCannotPost = QStringLiteral("В этот чат сейчас нельзя писать");
const QString kKindOff = QStringLiteral("Этот вид сообщений выключен в группе");
const QString kSourceDeleted = QStringLiteral("Исходное сообщение уже удалено");
const QString kSomeUser = QStringLiteral("Пользователь");

// Whether members who cannot manage the group may post this kind.
bool policyAllows(const GroupPolicy &policy, const QString &kind) {
    // Photos and videos share one switch of the group's policy.
    if (kind == QLatin1String("photo") || kind == QLatin1String("video")) {
        return policy.photos;
    }
    if (kind == QLatin1String("voice")) {
        return policy.voice;
    }
    if (kind == QLatin1String("circle")) {
        return policy.circles;
    }
    if (kind == QLatin1String("sticker")) {
        return policy.stickers;
    }
    // Kinds without a switch of their own, text among them, are allowed.
    return true;
}

} // namespace

void ChatsModel::_checkForwardTarget(qint64 toChat, const QString &kind, qint64 generation, qint64 userId) const {
    const std::optional<ChatDto> chat = byId(toChat);
    // One error covers several causes: the account or user changed since the forward began, the
    // encryption engine is not ready, or the chat is no longer listed.
    if (_account.generation() != generation || _myId() != userId || !canSend(toChat) || !chat) {
        throw StateError(kChatUnavailable);
    }
    if (!chat->canPost()) {
        throw StateError(kCannotPost);
    }
    // The switches apply only to members bound by the group's rules; the others may post the kinds
    // that are turned off.
    if (chat->rulesBindMe() && !policyAllows(chat->policy, kind)) {
        throw StateError(kKindOff);
    }
}

QCoro::Task<ChatsModel::Message> ChatsModel::forward(Message message, qint64 toChat, bool hideAuthor) {
    if (!message || !canForwardMessage(*message)) {
        throw StateError(kCannotForward);
    }
    QPointer<ChatsModel> self(this);
    // Both values are fixed before the first suspension, so the second check can notice a change
    // of account during the fetch.
    const qint64 generation = _account.generation();
    const qint64 userId = _myId();
    // A separate copy: nothing of the source changes with the forward.
    const MessageContent copy = MessageContent::fromBytes(message->content->toBytes());
    // Refusing here spares the download when the target cannot take the message anyway.
    _checkForwardTarget(toChat, copy.kind(), generation, userId);
    const std::optional<UserPublic> sender = _users.cached(message->senderId);
    const QString author = sender ? sender->displayName : kSomeUser;
    Json extra = forwardingExtra(copy, author, hideAuthor);
    const std::optional<MediaRef> media = copy.media();
    // Without a file there is nothing to wait for, so the first check still holds and the copy
    // goes out at once as a text message.
    if (!media) {
        co_return co_await _send(toChat, MessageContent(QStringLiteral("text"), copy.text(), std::nullopt, extra));
    }
    QByteArray bytes = co_await _media.fetch(*media);
    // This must precede the second check, which reads members of the model.
    if (!self) {
        throw StateError(kChatUnavailable);
    }
    // The fetch can take long: meanwhile the user may have lost the right to post, or the group
    // may have switched this kind off.
    _checkForwardTarget(toChat, copy.kind(), generation, userId);
    // The source is shared with its thread, so a deletion made during the fetch shows in these
    // flags.
    if (message->deleted || message->vanishing) {
        throw StateError(kSourceDeleted);
    }
    // The reply target stays unset, so the forwarded copy does not answer any message in the new
    // chat.
    MediaSend options;
    options.caption = copy.text();
    options.duration = media->dur;
    options.extra = std::move(extra);
    options.height = media->h;
    options.name = media->name;
    options.thumb = media->thumb;
    options.wave = media->wave;
    options.width = media->w;
    co_return co_await sendMedia(toChat, std::move(bytes), media->mime, copy.kind(), std::move(options));
}

} // namespace tazu
