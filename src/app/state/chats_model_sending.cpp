// The write side of the chats: outgoing messages of every kind, their
// delivery and retry, edits, deletes and discards.

#include "app/state/chats_model.h"

#include "app/account/account_context.h"
#include "app/data/call_info.h"
#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/data/p2p_file_info.h"
#include "app/data/text_markup.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/net/api.h"
#include "app/state/e2e_model.h"
#include "app/state/stickers_model.h"
#include "app/state/users_model.h"
#include "crypto/bytes.h"
#include "e2e/e2e_engine.h"
#include "protocol/api_error.h"
#include "util/detached.h"
#include "util/error.h"

#include <QDateTime>
#include <QPointer>

#include <cstdio>

namespace tazu {

namespace {

// Builds outgoing messages and carries them to the server. The send methods build a MessageContent
// and pass it through _outgoing, which shows it at once with id 0, and then _deliver, which checks
// the peer, uploads media, resolves mentions, posts through the engine and fetches the key.
// Methods that delete work by id: before the server has assigned one, _cancelled tells a running
// delivery to stop or withdraw; afterwards the server copy is deleted. After an await the code
// checks that the model, and in deliveries and edits the account generation, is still the same
// before applying results.
const QString kEngineStarting = QStringLiteral("Шифрование ещё запускается — подождите секунду");
const QString kNoDevices =
    QStringLiteral(" ещё не открыл(а) Tazu с новым шифрованием — сообщение некому расшифровать. Отправьте позже");
const QString kWallpaperCaption = QStringLiteral("Новый фон чата");
const QString kFailedUnknown = QStringLiteral("Не удалось отправить");

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Returns an owning pointer, so the engine outlives the caller's await even if the model drops it
// meanwhile. A missing engine throws, so callers need no null check; in _deliver that turns into a
// failed message.
std::shared_ptr<E2eEngine> engineOf(const E2eModel &e2e) {
    std::shared_ptr<E2eEngine> engine = e2e.engine();
    if (!engine) {
        throw ApiError(503, QStringLiteral("server_error"), kEngineStarting);
    }
    return engine;
}

QString themeCaption(const QString &name) {
    return QStringLiteral("Тема «") + name + QStringLiteral("»");
}

// Needs a message the server already knows: chat 7 and id 42 give /api/chats/7/messages/42, while
// an unsent message would end in 0.
QString messagePath(const ChatMessage &message) {
    return QStringLiteral("/api/chats/%1/messages/%2").arg(message.chatId).arg(message.id);
}

} // namespace

// --- Making outgoing messages ---

ChatsModel::Message ChatsModel::_outgoing(qint64 chatId, MessageContent content) {
    // Id 0 marks a message the server has not accepted; retry, deleteMessage and discardFailed all
    // decide by it. Until then the fresh clientId identifies it.
    auto message = std::make_shared<ChatMessage>(chatId, uuidV4(), nowMs(), 0, _myId(), std::move(content), false,
                                                 std::nullopt, MsgStatus::sending);
    // _threadPtr creates the thread if the chat was never opened, so the message has a place to
    // live. When openThread loads the first page later, it keeps messages with id 0.
    _threadPtr(chatId)->messages.append(message);
    _previews.insert(chatId, message->content->previewFor(true));
    emit changed();
    return message;
}

QCoro::Task<ChatsModel::Message> ChatsModel::_send(qint64 chatId, MessageContent content) {
    const Message message = _outgoing(chatId, std::move(content));
    // _deliver records ordinary errors on the message instead of throwing them, so a caller must
    // look at the returned message's status to learn whether it went out.
    co_await _deliver(message);
    co_return message;
}

QCoro::Task<void> ChatsModel::sendText(qint64 chatId, QString text, std::optional<qint64> replyTo) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        co_return;
    }
    co_await _send(chatId, MessageContent::text(trimmed, replyTo));
}

QCoro::Task<ChatsModel::Message> ChatsModel::sendMedia(qint64 chatId, QByteArray bytes, QString mime, QString kind,
                                                       MediaSend options) {
    // Lets the chat screen draw the attachment before the upload replaces it.
    MediaRef pending;
    // The id stays empty here, and that is what makes _uploadIfNeeded upload the bytes; the real
    // reference replaces this one afterwards.
    pending.size = bytes.size();
    pending.mime = std::move(mime);
    pending.name = options.name;
    pending.w = options.width;
    pending.h = options.height;
    pending.dur = options.duration;
    pending.thumb = options.thumb;
    pending.wave = options.wave;
    // An extra that is not a JSON object is replaced by an empty one, because the media entry is
    // added to it as a key.
    const MessageContent content = MessageContent(std::move(kind), options.caption.trimmed(), options.replyTo,
                                                  options.extra.is_object() ? options.extra : Json::object())
                                       .withExtra("media", pending.toJson());
    const Message message = _outgoing(chatId, content);
    // Has to be set before _deliver runs, since _uploadIfNeeded skips a message without bytes.
    message->bytes = std::move(bytes);
    message->sourcePath = options.sourcePath;
    message->progress = 0.0;
    co_await _deliver(message);
    co_return message;
}

QCoro::Task<void> ChatsModel::sendSticker(qint64 chatId, MediaRef sticker, std::optional<qint64> replyTo) {
    QPointer<ChatsModel> self(this);
    const QString stickerId = sticker.id;
    // The sticker's reference goes in as it is. With an id already set there is nothing to upload,
    // and _deliver goes on to the post.
    Json extra{{"media", sticker.toJson()}};
    co_await _send(chatId, MessageContent(QStringLiteral("sticker"), {}, replyTo, std::move(extra)));
    if (self) {
        // Runs detached, so the sender does not wait for the usage record.
        startDetached(_stickers.used(stickerId), QStringLiteral("стикер"));
    }
}

QCoro::Task<ChatsModel::Message> ChatsModel::sendWallpaper(qint64 chatId, Json wallpaper,
                                                           std::optional<QByteArray> bytes,
                                                           std::optional<QString> mime) {
    Json extra{{"wp", std::move(wallpaper)}};
    // With picture bytes the wallpaper travels as media, and its settings under "wp" sit beside
    // the "media" entry in the same extra. Without bytes only the settings are sent.
    if (bytes) {
        MediaSend options;
        options.caption = kWallpaperCaption;
        options.extra = std::move(extra);
        co_return co_await sendMedia(chatId, std::move(*bytes), mime.value_or(QStringLiteral("image/jpeg")),
                                     QStringLiteral("wallpaper"), std::move(options));
    }
    co_return co_await _send(chatId,
                             MessageContent(QStringLiteral("wallpaper"), kWallpaperCaption, std::nullopt, extra));
}

QCoro::Task<ChatsModel::Message> ChatsModel::sendTheme(qint64 chatId, Json theme, std::optional<QByteArray> bytes,
                                                       std::optional<QString> mime, QString name) {
    Json extra{{"theme", std::move(theme)}};
    // Same split as in sendWallpaper: bytes take the upload path, a theme without a picture is
    // posted directly.
    if (bytes) {
        MediaSend options;
        options.caption = themeCaption(name);
        options.extra = std::move(extra);
        co_return co_await sendMedia(chatId, std::move(*bytes), mime.value_or(QStringLiteral("image/jpeg")),
                                     QStringLiteral("theme"), std::move(options));
    }
    co_return co_await _send(chatId,
                             MessageContent(QStringLiteral("theme"), themeCaption(name), std::nullopt, extra));
}

QCoro::Task<ChatsModel::Message> ChatsModel::sendP2p(qint64 chatId, P2pFileInfo info,
                                                     std::optional<qint64> replyTo) {
    Json extra{{"p2p", info.toJson()}};
    co_return co_await _send(chatId, MessageContent(QStringLiteral("p2p"), {}, replyTo, std::move(extra)));
}

QCoro::Task<ChatsModel::Message> ChatsModel::sendCallRecord(qint64 chatId, qint64 dur, QString status, bool video) {
    const CallInfo call{video, std::move(status), dur};
    Json extra{{"call", call.toJson()}};
    co_return co_await _send(chatId, MessageContent(QStringLiteral("call"), {}, std::nullopt, std::move(extra)));
}

QCoro::Task<ChatsModel::Message> ChatsModel::sendSystem(qint64 chatId, QString text) {
    // Group notes are written by the program: sent as given.
    co_return co_await _send(chatId, MessageContent(QStringLiteral("system"), std::move(text)));
}

QCoro::Task<void> ChatsModel::retry(Message message) {
    // One delivery at a time: only a failed message goes again.
    if (message && message->id == 0 && message->status == MsgStatus::failed &&
        !_cancelled.contains(message->clientId)) {
        co_await _deliver(std::move(message));
    }
}

// --- Delivery ---

QCoro::Task<void> ChatsModel::_deliver(Message message) {
    // This method may run again for the same message through retry, so each step has to cope with
    // work done earlier: a finished upload is not repeated, and the clientId stays the same across
    // attempts.
    QPointer<ChatsModel> self(this);
    // If the generation changes during an await, the result belongs to an account session that is
    // over, and nothing more is written to the message or the model.
    const qint64 scope = _account.generation();
    const auto gone = [&] { return !self || _account.generation() != scope; };
    // Includes gone() first, because _cancelled is a member and must not be read once the model is
    // destroyed.
    const auto cancelled = [&] { return gone() || _cancelled.contains(message->clientId); };
    message->status = MsgStatus::sending;
    message->error.reset();
    emit changed();
    try {
        const qint64 chatId = message->chatId;
        // Only a chat with a peer is checked here. If the peer has no reachable device, the
        // delivery fails before any upload is spent on it.
        if (const std::optional<ChatDto> chat = byId(chatId); chat && chat->peer) {
            const UserPublic peer = *chat->peer;
            const std::shared_ptr<E2eEngine> engine = engineOf(_e2e);
            const bool reachable = co_await engine->reachable(chatId, peer.id);
            if (cancelled()) {
                co_return;
            }
            if (!reachable) {
                throw ApiError(409, QStringLiteral("devices"), peer.displayName + kNoDevices);
            }
        }
        co_await _uploadIfNeeded(message);
        // Read now: a deleted message loses its content when it has vanished.
        const std::optional<MediaRef> media = message->media();
        if (cancelled()) {
            // Uploaded for a message that will never be posted.
            if (self) {
                co_await _dropMedia(chatId, media);
            }
            co_return;
        }
        // The upload is over, so its progress display is cleared before the post.
        message->progress.reset();
        message->upload.reset();
        const QList<qint64> mentions = co_await _mentionIds(chatId, message->content->text());
        if (cancelled()) {
            co_return;
        }
        const std::shared_ptr<E2eEngine> sender = engineOf(_e2e);
        const MessageDto dto = co_await sender->send(chatId, message->clientId, mentions, message->content->toBytes());
        // Tests gone() and not cancelled(): the server has the message now, so a cancelled one
        // must go on to the withdrawal below instead of simply returning.
        if (gone()) {
            co_return;
        }
        // Set before the cancel check, since _withdraw builds the delete path from this id.
        message->id = dto.id;
        message->createdAt = dto.createdAt;
        if (_cancelled.contains(message->clientId)) {
            // The user deleted it while the post was on its way.
            co_await _withdraw(message, media);
            co_return;
        }
        // The engine is fetched anew after the await, as the model may have replaced or dropped
        // it; if it is missing, engineOf throws.
        const std::shared_ptr<E2eEngine> opener = engineOf(_e2e);
        message->key = co_await opener->messageKey(dto);
        if (gone()) {
            co_return;
        }
        message->status = MsgStatus::sent;
        // The bytes are released only after success. A failed message keeps them so that retry can
        // upload them.
        message->bytes.reset();
        if (const std::shared_ptr<ChatThread> thread = _existingThread(chatId)) {
            // The server's id and time have replaced the local ones, so the message may belong at
            // another position.
            thread->sort();
        }
        _bumpChat(chatId, dto, true);
    } catch (const TazuError &e) {
        if (gone()) {
            co_return;
        }
        message->status = MsgStatus::failed;
        message->error = e.message();
    } catch (const std::exception &e) {
        if (gone()) {
            co_return;
        }
        message->status = MsgStatus::failed;
        message->error = QString::fromUtf8(e.what());
    }
    // A failed message always carries text to show, even when the exception had none.
    if (message->status == MsgStatus::failed && message->error && message->error->isEmpty()) {
        message->error = kFailedUnknown;
    }
    emit changed();
}

QCoro::Task<void> ChatsModel::_uploadIfNeeded(Message message) {
    const std::optional<MediaRef> media = message->media();
    // Skips text, media that already has an id, and messages without bytes. If the upload
    // succeeded but the post failed, the id is set and a retry goes straight to the post.
    if (!media || !media->id.isEmpty() || !message->bytes) {
        co_return;
    }
    QPointer<ChatsModel> self(this);
    const MediaService::OnProgress onProgress = [message](double fraction) { message->progress = fraction; };
    // The callbacks own the message, so it stays valid while they are held, but they hold the
    // model weakly; the signal is sent only while it exists.
    const MediaService::OnStatus onStatus = [self, message](const UploadProgress &status) {
        message->upload = status;
        if (self) {
            emit self->changed();
        }
    };
    const MediaRef ref = co_await _media.upload(message->chatId, *message->bytes, *media, onProgress, onStatus);
    if (!message->content) {
        // Deleted and vanished during the upload: its file goes too.
        if (self) {
            co_await _dropMedia(message->chatId, ref);
        }
        co_return;
    }
    // Copied, because the assignment below overwrites the content it is built from. Kind, text,
    // reply and the other extra entries carry over; only "media" changes.
    const MessageContent old = *message->content;
    message->content = MessageContent(old.kind(), old.text(), old.reply(), old.extra()).withExtra("media", ref.toJson());
    if (message->sourcePath && message->bytes && self) {
        // The sender's own file counts as saved, so it is opened instead of fetched.
        const std::shared_ptr<Downloads> downloads = _media.downloads();
        // Remembering the source file is a convenience. Its failure is swallowed, since the upload
        // succeeded and the message must still be posted.
        try {
            auto remembering = downloads->rememberSource(ref.id, *message->sourcePath, *message->bytes);
            co_await std::move(remembering);
        } catch (...) {
        }
    }
}

QCoro::Task<QList<qint64>> ChatsModel::_mentionIds(qint64 chatId, QString text) {
    QList<qint64> ids;
    const QStringList names = mentionUsernames(text);
    const std::optional<ChatDto> chat = byId(chatId);
    if (names.isEmpty() || !chat) {
        co_return ids;
    }
    // The peer is added because memberIds need not list it. A duplicate does no harm, as the list
    // is only searched.
    QList<qint64> allowed = chat->memberIds;
    if (chat->peer) {
        allowed.append(chat->peer->id);
    }
    const qint64 me = _myId();
    QPointer<ChatsModel> self(this);
    try {
        for (const QString &name : names) {
            const std::optional<UserPublic> user = co_await _users.byUsername(name);
            if (!self) {
                break;
            }
            // Keeps other members of this chat, once each: a text naming member 5 twice, the
            // sender and a user outside the chat gives the list [5].
            if (user && user->id != me && allowed.contains(user->id) && !ids.contains(user->id)) {
                ids.append(user->id);
            }
        }
    } catch (...) {
        // A failed lookup ends the list; the mentions found so far still go.
    }
    co_return ids;
}

// Recognises a message that the user deleted while it was still being sent: own sender id, and a
// clientId that deleteMessage put into _cancelled.
bool ChatsModel::_isCancelledEcho(const MessageDto &dto) const {
    return dto.senderId == _myId() && _cancelled.contains(dto.clientId);
}

// --- Edits ---

QCoro::Task<void> ChatsModel::editText(Message message, QString text) {
    if (!message || !message->content || message->id == 0) {
        throw StateError(QStringLiteral("Это сообщение нельзя изменить"));
    }
    QPointer<ChatsModel> self(this);
    const qint64 scope = _account.generation();
    const MessageContent &old = *message->content;
    // Only the text is new. Kind, reply and extra are kept, so editing a caption does not lose its
    // media. The message itself is not touched until the server has accepted the edit; if that
    // throws, the old text stays.
    const MessageContent content(old.kind(), text.trimmed(), old.reply(), old.extra());
    // Identifies the message to the engine by its ids, sender and creation time; the new body is
    // passed separately.
    MessageDto target;
    target.id = message->id;
    target.chatId = message->chatId;
    target.senderId = message->senderId;
    target.clientId = message->clientId;
    target.createdAt = message->createdAt;
    const QList<qint64> mentions = co_await _mentionIds(message->chatId, content.text());
    if (!self || _account.generation() != scope) {
        co_return;
    }
    const std::shared_ptr<E2eEngine> editor = engineOf(_e2e);
    const MessageDto dto = co_await editor->edit(mentions, target, content.toBytes());
    if (!self || _account.generation() != scope) {
        co_return;
    }
    message->content = content;
    const std::shared_ptr<E2eEngine> opener = engineOf(_e2e);
    // The key is replaced along with the content, because react seals under message->key.
    message->key = co_await opener->messageKey(dto);
    if (!self || _account.generation() != scope) {
        co_return;
    }
    // Reactions were sealed under the old key.
    message->reactions.clear();
    // Falls back to local time when the reply has no edit time, so the message is marked as edited
    // either way.
    message->editedAt = dto.editedAt.value_or(nowMs());
    emit changed();
}

// --- Deletes ---

QCoro::Task<void> ChatsModel::deleteMessage(Message message) {
    if (!message) {
        co_return;
    }
    QPointer<ChatsModel> self(this);
    if (message->id == 0) {
        // Still on its way: a delivery that has not posted it yet never
        // will, and one that has takes the server copy back at once.
        if (message->status == MsgStatus::sending) {
            _cancelled.insert(message->clientId);
        }
        _vanish(message);
        co_return;
    }
    // Read before the await, since the content may be gone by the time the server has answered.
    const std::optional<MediaRef> media = message->media();
    // If the server refuses, this throws and nothing below runs: the message stays visible and its
    // file is kept.
    co_await _account.api().del(messagePath(*message));
    if (!self) {
        co_return;
    }
    co_await _dropMedia(message->chatId, media);
    if (self) {
        _vanish(message);
    }
}

QCoro::Task<void> ChatsModel::_dropMedia(qint64 chatId, std::optional<MediaRef> media) {
    if (!media || media->id.isEmpty()) {
        co_return;
    }
    // The local copy goes in every case, even when the file on the server is left alone.
    co_await _media.forget(media->id);
    // A sticker or any other shared file referenced by the message belongs
    // to more than this message: only a file uploaded into this chat goes.
    if (media->chat != chatId) {
        co_return;
    }
    try {
        co_await _account.api().del(QStringLiteral("/api/media/") + media->id);
    } catch (...) {
        // The message is gone already; a file left behind is only storage.
    }
}

QCoro::Task<void> ChatsModel::_withdraw(Message message, std::optional<MediaRef> media) {
    QPointer<ChatsModel> self(this);
    // The message has already left the user's screen, so a failed delete is only logged, and the
    // media is dropped all the same.
    try {
        co_await _account.api().del(messagePath(*message));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "чаты: удалённое при отправке сообщение осталось на сервере: %s\n", e.what());
    }
    if (self) {
        co_await _dropMedia(message->chatId, std::move(media));
    }
}

void ChatsModel::discardFailed(const Message &message) {
    // A message still being delivered may yet be posted: only deleting it stops that.
    if (!message || message->id != 0 || message->status != MsgStatus::failed) {
        return;
    }
    if (const std::shared_ptr<ChatThread> thread = _existingThread(message->chatId)) {
        // Removed at once, without the delay of _vanish: there is no server copy and no delivery
        // that still needs the content.
        thread->messages.removeAll(message);
    }
    emit changed();
}

} // namespace tazu
