#include "app/state/chats_model.h"

#include "app/net/api.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"

#include <QPointer>

namespace tazu {

ChatsModel::ChatsModel(TazuClient &client) : _client(client) {}

QCoro::Task<void> ChatsModel::load() {
    QPointer<ChatsModel> self(this);
    const qint64 scope = _client.generation();
    const J reply = co_await _client.api().get(QStringLiteral("/api/chats"));
    QList<ChatDto> chats = readList<ChatDto>(reply.objList("chats"));
    // A list that comes after the account changed is the old account's.
    if (!self || _client.generation() != scope) {
        co_return;
    }
    _chats = std::move(chats);
    for (const ChatDto &chat : std::as_const(_chats)) {
        if (chat.peer) {
            _client.users().put(*chat.peer);
        }
    }
    _loaded = true;
    emit changed();
}

QCoro::Task<void> ChatsModel::catchUp() {
    co_await load();
}

void ChatsModel::clear() {
    _chats.clear();
    _loaded = false;
    emit changed();
}

QCoro::Task<void> ChatsModel::onMessage(MessageDto, bool) {
    co_return;
}

void ChatsModel::onDelete(qint64, qint64) {}

void ChatsModel::onRead(qint64, qint64, qint64) {}

void ChatsModel::onTyping(qint64, qint64, QString) {}

void ChatsModel::onChat(const ChatDto &) {}

void ChatsModel::onGone(qint64) {}

QCoro::Task<void> ChatsModel::onReaction(qint64, qint64, qint64, std::optional<ReactionDto>) {
    co_return;
}

} // namespace tazu
