// What the server pushes about the user's chats: new and edited messages,
// deletes, read marks, chat records, chats that are gone and reactions.

#include "app/state/chats_model.h"

#include "app/account/account_context.h"
#include "app/data/chat_message.h"
#include "app/media/media_service.h"
#include "app/net/frame_router.h"
#include "app/state/e2e_model.h"
#include "app/state/users_model.h"
#include "protocol/incoming_frames.h"
#include "util/detached.h"

#include <QPointer>

namespace tazu {

void ChatsModel::routeFrames(FrameRouter &router) {
    // One handler serves new and edited messages; the frame's own type sets the flag. The handlers
    // hold the bare model pointer, so the router must not run them after the model is destroyed.
    const auto message = [this](J frame) -> QCoro::Task<void> {
        const bool edit = frame.strOrNull("t") == QLatin1String("message_edit");
        co_await onMessage(MessageFrame::fromJson(frame).m, edit);
    };
    router.on(QStringLiteral("message"), message);
    router.on(QStringLiteral("message_edit"), message);
    router.on(QStringLiteral("message_delete"), [this](J frame) -> QCoro::Task<void> {
        const MessageDeleteFrame f = MessageDeleteFrame::fromJson(frame);
        onDelete(f.chatId, f.id);
        co_return;
    });
    router.on(QStringLiteral("read"), [this](J frame) -> QCoro::Task<void> {
        const ReadFrame f = ReadFrame::fromJson(frame);
        onRead(f.chatId, f.userId, f.upTo);
        co_return;
    });
    router.on(QStringLiteral("typing"), [this](J frame) -> QCoro::Task<void> {
        const TypingFrame f = TypingFrame::fromJson(frame);
        onTyping(f.chatId, f.userId, f.kind);
        co_return;
    });
    router.on(QStringLiteral("chat"), [this](J frame) -> QCoro::Task<void> {
        onChat(ChatFrame::fromJson(frame).chat);
        co_return;
    });
    router.on(QStringLiteral("reaction"), [this](J frame) -> QCoro::Task<void> {
        const ReactionFrame f = ReactionFrame::fromJson(frame);
        co_await onReaction(f.chatId, f.messageId, f.userId, f.reaction);
    });
}

QCoro::Task<void> ChatsModel::onMessage(MessageDto dto, bool edit) {
    // Tested before decryption, so the echo of a message deleted during its sending does not bring
    // it back. Edits skip the test.
    if (!edit && _isCancelledEcho(dto)) {
        co_return;
    }
    QPointer<ChatsModel> self(this);
    const qint64 scope = _account.generation();
    const qint64 chatId = dto.chatId;
    // The account can change while the message is being opened, hence the generation taken above.
    const Message message = co_await _decrypt(dto);
    // A message of an account that is gone has no place here.
    if (!self || _account.generation() != scope) {
        co_return;
    }
    if (edit) {
        if (const std::shared_ptr<ChatThread> thread = _existingThread(chatId)) {
            // The object is changed in place because screens hold the same one. When the message
            // is not in a loaded thread, only the preview and the typing mark can change.
            if (const Message shown = thread->byId(dto.id)) {
                shown->content = message->content;
                shown->error = message->error;
                shown->editedAt = message->editedAt;
                shown->key = message->key;
                // The edit has a new message key: the old reactions cannot stand.
                shown->reactions.clear();
            }
        }
        const std::optional<ChatDto> chat = byId(chatId);
        // Only an edit of the last message alters the preview: with last id 50, an edit of 47
        // leaves it alone.
        if (chat && chat->lastMessage && chat->lastMessage->id == dto.id) {
            _previews.insert(chatId, _previewText(*message));
        }
        // What its sender was typing has come.
        if (const std::optional<TypingInfo> typing = _typing.typingIn(chatId);
            typing && typing->userId == dto.senderId && dto.senderId != _myId()) {
            _typing.remove(chatId);
        }
        emit changed();
        co_return;
    }
    const bool mine = dto.senderId == _myId();
    // This comes before the test for an unlisted chat, so a thread that is already open receives
    // the message in either case.
    const bool isNew = _insert(message);
    // The reloaded list brings the chat with its last message and unread count, so raising the
    // count here as well would count the message twice.
    if (_indexOf(chatId) < 0) {
        co_await load();
        co_return;
    }
    // The echo of an own message usually finds its unsent copy and is not new, yet it must still
    // move the chat up. A repeated message from someone else does neither.
    if (isNew || mine) {
        _bumpChat(chatId, dto, mine);
    }
    if (isNew && !mine) {
        emit incoming(message);
    }
    // Directly connected receivers of the signal run before emit returns and may destroy the
    // model, so it is tested again.
    if (!self) {
        co_return;
    }
    _previews.insert(chatId, _previewText(*message));
    if (!mine) {
        _typing.remove(chatId);
    }
    // The count was left unchanged for a visible chat, so the mark is moved now and sent to the
    // server, without holding up this frame. An own message already moved the local mark.
    if (_visibleChatId == chatId && !mine) {
        startDetached(markRead(chatId), QStringLiteral("прочитано"));
    }
    emit changed();
}

void ChatsModel::onDelete(qint64 chatId, qint64 messageId) {
    if (const std::shared_ptr<ChatThread> thread = _existingThread(chatId)) {
        if (const Message message = thread->byId(messageId)) {
            // A media record with an empty id has nothing to look up, so it is skipped. The
            // reference is read before the message is made to vanish.
            if (const std::optional<MediaRef> media = message->media(); media && !media->id.isEmpty()) {
                startDetached(_media.forget(media->id), QStringLiteral("медиа удалённого сообщения"));
            }
            _vanish(message);
        }
    }
    const std::optional<ChatDto> chat = byId(chatId);
    // The chat record keeps its last message, so the chat holds its place in the list and only the
    // preview text changes.
    if (chat && chat->lastMessage && chat->lastMessage->id == messageId) {
        _previews.insert(chatId, QStringLiteral("Сообщение удалено"));
    }
    emit changed();
}

void ChatsModel::onRead(qint64 chatId, qint64 userId, qint64 upTo) {
    const qsizetype i = _indexOf(chatId);
    if (i < 0) {
        return;
    }
    const ChatDto &chat = _chats[i];
    // An own read mark clears the unread count, while another member's mark only moves the peer's
    // position.
    if (userId == _myId()) {
        // This or another of the user's devices read the chat.
        _chats[i] = chat.copyWith(std::nullopt, 0, upTo);
    } else if (chat.peerLastReadId < upTo) {
        _chats[i] = chat.copyWith(std::nullopt, std::nullopt, std::nullopt, upTo);
    } else {
        return;
    }
    emit changed();
}

void ChatsModel::onChat(const ChatDto &chat) {
    const qsizetype i = _indexOf(chat.id);
    // The comparison must run before the record is replaced, since the old member list is lost
    // then.
    if (i >= 0 && _chats[i].memberIds != chat.memberIds) {
        // The next message asks the server for the chat's current devices.
        _e2e.forgetDevices(chat.id);
    }
    _replaceChat(chat);
    emit chatLearned(chat);
    if (chat.peer) {
        // The peer is cached before the preview starts, so its lookup of names sees the fresh
        // profile.
        _users.put(*chat.peer);
    }
    _sortChats();
    if (chat.lastMessage) {
        _startPreview(chat.id, *chat.lastMessage);
    }
    emit changed();
}

void ChatsModel::onGone(qint64 chatId) {
    _chats.removeIf([chatId](const ChatDto &chat) { return chat.id == chatId; });
    // The order list has an entry only for a chat with a thread, so it is touched only when one
    // was removed.
    if (_threads.remove(chatId)) {
        _threadOrder.removeOne(chatId);
    }
    _previews.remove(chatId);
    _typing.remove(chatId);
    if (_visibleChatId == chatId) {
        // Otherwise a later message with this chat id would still count as being on screen.
        _visibleChatId.reset();
    }
    emit changed();
}

QCoro::Task<void> ChatsModel::onReaction(qint64 chatId, qint64 messageId, qint64 userId,
                                         std::optional<ReactionDto> reaction) {
    QPointer<ChatsModel> self(this);
    const bool own = userId == _myId();
    // Remembered before the reaction is opened, to find out afterwards whether the user changed
    // the reaction in the meantime. No entry is kept apart from any number.
    const std::optional<int> generation =
        _reactGeneration.contains(messageId) ? std::optional<int>(_reactGeneration.value(messageId)) : std::nullopt;
    if (own && _reactInFlight.contains(messageId)) {
        // The echo of a change still running: the change decides.
        co_return;
    }
    const std::shared_ptr<ChatThread> thread = _existingThread(chatId);
    const Message message = thread ? thread->byId(messageId) : nullptr;
    // A reaction to a message that is not loaded is dropped, as there is no object to hold it.
    if (!message) {
        co_return;
    }
    if (!reaction) {
        message->reactions.remove(userId);
        emit changed();
        co_return;
    }
    // The shared pointer keeps the message alive through this suspension even if its thread is
    // dropped.
    const std::optional<QString> emoji = co_await _openReaction(message, *reaction);
    if (!self || !emoji) {
        co_return;
    }
    if (own) {
        const std::optional<int> now = _reactGeneration.contains(messageId)
                                           ? std::optional<int>(_reactGeneration.value(messageId))
                                           : std::nullopt;
        // A local change may have started and also ended during the opening, so the running mark
        // alone is not enough: if the number was 1 before and is 2 now, this older reaction is
        // dropped.
        if (_reactInFlight.contains(messageId) || now != generation) {
            co_return;
        }
    }
    // Reactions are keyed by user, so a new one replaces that user's previous one.
    message->reactions.insert(userId, ChatMessage::Reaction{reaction->at, *emoji});
    emit changed();
}

} // namespace tazu
