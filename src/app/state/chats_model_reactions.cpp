// The user's own reactions: applied at once, sealed under the message key,
// undone when the server refuses them.

#include "app/state/chats_model.h"

#include "app/account/account_context.h"
#include "app/data/chat_message.h"
#include "app/net/api.h"
#include "e2e/e2e_engine.h"
#include "protocol/api_error.h"
#include "protocol/message_requests.h"

#include <QDateTime>
#include <QPointer>

namespace tazu {

namespace {

// Lets the user set, replace or take back a reaction on a message. react counts the change as in
// flight and hands it to _react, which updates the message first and calls the server after,
// restoring the earlier reaction if anything throws. The error still reaches the caller, and the
// count is lowered on both paths.
const QString kNoKey = QStringLiteral("Это сообщение здесь не прочитать — и реакцию не поставить");

} // namespace

QCoro::Task<void> ChatsModel::react(Message message, QString emoji) {
    if (!message || message->id == 0 || message->deleted) {
        co_return;
    }
    QPointer<ChatsModel> self(this);
    const qint64 id = message->id;
    _reactGeneration[id] += 1;
    _reactInFlight[id] += 1;
    // The echoes of the frame handler wait for this count to fall to zero.
    const auto settle = [&] {
        if (!self) {
            return;
        }
        if (--_reactInFlight[id] <= 0) {
            _reactInFlight.remove(id);
        }
    };
    try {
        co_await _react(message, std::move(emoji));
    } catch (...) {
        settle();
        throw;
    }
    settle();
}

QCoro::Task<void> ChatsModel::_react(Message message, QString emoji) {
    QPointer<ChatsModel> self(this);
    const qint64 me = _myId();
    // Copied before the change below, as the catch block needs it to restore the old state.
    const std::optional<ChatMessage::Reaction> previous =
        message->reactions.contains(me) ? std::optional(message->reactions.value(me)) : std::nullopt;
    // The same emoji again takes the reaction back. A different one overwrites it, since the map
    // holds one reaction per user id.
    const bool removal = previous && previous->emoji == emoji;
    if (removal) {
        message->reactions.remove(me);
    } else {
        message->reactions.insert(me, ChatMessage::Reaction{QDateTime::currentMSecsSinceEpoch(), emoji});
    }
    emit changed();
    const QString path = QStringLiteral("/api/chats/%1/messages/%2/reaction").arg(message->chatId).arg(message->id);
    try {
        if (removal) {
            co_await _account.api().del(path);
        } else {
            // Checked inside the try so that the reaction already shown is undone too. A removal
            // seals nothing and needs no key.
            if (!message->key) {
                throw ApiError(403, QStringLiteral("no_key"), kNoKey);
            }
            const QByteArray envelope = E2eEngine::sealReaction(*message->key, me, emoji);
            // Built outside the co_await: GCC 12 mishandles temporaries there.
            Json body = ReactRequest{envelope}.toJson();
            co_await _account.api().put(path, std::move(body));
        }
    } catch (...) {
        if (previous) {
            message->reactions.insert(me, *previous);
        } else {
            message->reactions.remove(me);
        }
        if (self) {
            emit changed();
        }
        throw;
    }
}

} // namespace tazu
