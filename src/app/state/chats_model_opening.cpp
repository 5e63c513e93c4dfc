// Opening received messages: the message key and the body through the
// engine, the content and the reactions; parking while the engine starts.

#include "app/state/chats_model.h"

#include "app/account/account_context.h"
#include "app/data/chat_message.h"
#include "app/state/e2e_model.h"
#include "crypto/crypto_exception.h"
#include "e2e/e2e_engine.h"
#include "util/detached.h"

#include <QPointer>

namespace tazu {

// Turns a received message into one the chats can show. _decrypt asks the engine for the message
// key and opens the body and reactions with it; a failure becomes error text on the message
// instead of an exception. With no engine ready, a message that has a server id is parked in
// _parked and _parkOrder. Once the engine is ready, _onE2e starts _unlockPending, which decrypts
// the parked messages again and copies the results into the messages already on screen and into
// the chat previews.
const QString ChatsModel::waitingText = QStringLiteral("🔐 Шифрование запускается…");
const QString ChatsModel::noKeyText =
    QStringLiteral("🔒 Сообщение пришло раньше, чем это устройство вошло, — ключа к нему здесь нет");

namespace {

const QString kLockPrefix = QStringLiteral("🔒 ");
const QString kUnreadable = QStringLiteral("🔒 Не удалось прочитать: ");
// QString::size() counts UTF-16 units, not visible characters: a family of four joined by three
// zero-width joiners takes 4 × 2 + 3 = 11 units, so long sequences still fit.
constexpr qsizetype kMaxEmojiUnits = 32;

} // namespace

void ChatsModel::_park(const MessageDto &dto) {
    // Parking an id again replaces the stored dto but keeps its first place in the order, so
    // _parkOrder holds an id once and matches the keys of _parked.
    if (!_parked.contains(dto.id)) {
        _parkOrder.append(dto.id);
    }
    _parked.insert(dto.id, dto);
}

void ChatsModel::_unpark(qint64 id) {
    if (_parked.remove(id)) {
        _parkOrder.removeOne(id);
    }
}

QCoro::Task<ChatsModel::Message> ChatsModel::_decrypt(MessageDto dto) {
    auto message = std::make_shared<ChatMessage>(dto.chatId, dto.clientId, dto.createdAt, dto.id, dto.senderId,
                                                 std::nullopt, dto.deleted, dto.editedAt, MsgStatus::sent);
    if (dto.deleted || dto.body.isEmpty()) {
        co_return message;
    }
    QPointer<ChatsModel> self(this);
    // Held here: the model may drop the engine while this one still opens.
    const std::shared_ptr<E2eEngine> engine = _e2e.ready() ? _e2e.engine() : nullptr;
    try {
        std::optional<QByteArray> key;
        if (engine) {
            key = co_await engine->messageKey(dto);
        }
        // The model may have been destroyed during the await; _park and _unpark below touch its
        // members, so this check must come before them.
        if (!self) {
            co_return message;
        }
        if (!key) {
            // Only a missing engine is worth waiting for. If the engine is there but has no key,
            // the message leaves the queue and keeps noKeyText; a dto with id 0 is not parked
            // either, since the queue finds messages by server id.
            if (!engine && dto.id != 0) {
                _park(dto);
            } else {
                _unpark(dto.id);
            }
            message->error = engine ? noKeyText : waitingText;
            co_return message;
        }
        _unpark(dto.id);
        message->key = key;
        const QByteArray plaintext = E2eEngine::openBody(*key, dto);
        message->content = MessageContent::fromBytes(plaintext);
        if (!dto.reactions.isEmpty()) {
            co_await _openReactions(message, dto.reactions);
        }
    } catch (const TazuCryptoException &e) {
        message->error = kLockPrefix + e.message();
    } catch (const TazuError &e) {
        message->error = kUnreadable + e.message();
    } catch (const std::exception &e) {
        message->error = kUnreadable + QString::fromUtf8(e.what());
    } catch (...) {
        message->error = kUnreadable + QStringLiteral("неизвестная ошибка");
    }
    // A message that failed to open is dropped from the queue, otherwise _unlockPending would find
    // it still parked and start over with it.
    if (message->error && self) {
        _unpark(dto.id);
    }
    co_return message;
}

QCoro::Task<void> ChatsModel::_openReactions(Message message, QList<ReactionDto> reactions) {
    for (const ReactionDto &reaction : reactions) {
        if (const std::optional<QString> emoji = co_await _openReaction(message, reaction)) {
            message->reactions.insert(reaction.userId, ChatMessage::Reaction{reaction.at, *emoji});
        }
    }
}

QCoro::Task<std::optional<QString>> ChatsModel::_openReaction(Message message, ReactionDto reaction) {
    if (!message->key) {
        co_return std::nullopt;
    }
    try {
        const QString emoji = E2eEngine::openReaction(*message->key, reaction.userId, reaction.envelope);
        // An empty or overlong result counts as no reaction, so one bad envelope costs that
        // reaction alone and not the message.
        if (emoji.isEmpty() || emoji.size() > kMaxEmojiUnits) {
            co_return std::nullopt;
        }
        co_return emoji;
    } catch (...) {
        co_return std::nullopt;
    }
}

void ChatsModel::_onE2e() {
    // _unlocking allows one run at a time; messages parked meanwhile are picked up by the call at
    // the end of _unlockPending.
    if (_e2e.ready() && !_parked.isEmpty() && !_unlocking) {
        _unlocking = true;
        startDetached(_unlockPending(), QStringLiteral("дочитать сообщения"));
    }
}

QCoro::Task<void> ChatsModel::_unlockPending() {
    QPointer<ChatsModel> self(this);
    try {
        // Works on a copy, because _decrypt removes ids from _parkOrder while the loop runs.
        const QList<qint64> ids = _parkOrder;
        bool changedAny = false;
        for (const qint64 id : ids) {
            if (!_parked.contains(id)) {
                continue;
            }
            const MessageDto dto = _parked.value(id);
            const Message opened = co_await _decrypt(dto);
            if (!self) {
                co_return;
            }
            if (const std::shared_ptr<ChatThread> thread = _existingThread(dto.chatId)) {
                if (const Message shown = thread->byId(dto.id)) {
                    // The message on screen is updated in place, so whoever holds its pointer sees
                    // the opened text.
                    shown->content = opened->content;
                    shown->error = opened->error;
                    shown->key = opened->key;
                    // Reactions are replaced only when the body opened; after a failure the ones
                    // already shown stay.
                    if (opened->content) {
                        shown->reactions = opened->reactions;
                    }
                    changedAny = true;
                }
            }
            const std::optional<ChatDto> chat = byId(dto.chatId);
            if (chat && chat->lastMessage && chat->lastMessage->id == dto.id) {
                _previews.insert(dto.chatId, _previewText(*opened));
                changedAny = true;
            }
        }
        if (changedAny) {
            emit changed();
        }
    } catch (...) {
        if (self) {
            reportDetachedFailure(QStringLiteral("дочитать сообщения"), std::current_exception());
        }
    }
    if (!self) {
        co_return;
    }
    _unlocking = false;
    // Messages parked while this run went on.
    _onE2e();
}

} // namespace tazu
