#pragma once

#include "protocol/chat_dto.h"
#include "protocol/message_dto.h"
#include "protocol/reaction_dto.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

namespace tazu {

class TazuClient;

// The client's state of conversations: the chat list with last messages,
// unread counts and read marks, and the handlers of chat events the server
// pushes.
class ChatsModel final : public QObject {
    Q_OBJECT

public:
    explicit ChatsModel(TazuClient &client);

    // In the server's order after a load.
    [[nodiscard]] const QList<ChatDto> &chats() const { return _chats; }
    // True after the first successful load; the list shows a spinner until then.
    [[nodiscard]] bool loaded() const { return _loaded; }

    QCoro::Task<void> load();
    // After a reconnect: whatever the socket missed.
    QCoro::Task<void> catchUp();
    void clear();

    QCoro::Task<void> onMessage(MessageDto dto, bool edit = false);
    void onDelete(qint64 chatId, qint64 messageId);
    void onRead(qint64 chatId, qint64 userId, qint64 upTo);
    void onTyping(qint64 chatId, qint64 userId, QString kind);
    void onChat(const ChatDto &chat);
    void onGone(qint64 chatId);
    // No reaction: the user removed theirs.
    QCoro::Task<void> onReaction(qint64 chatId, qint64 messageId, qint64 userId, std::optional<ReactionDto> reaction);

signals:
    void changed();

private:
    TazuClient &_client;
    QList<ChatDto> _chats;
    bool _loaded = false;
};

} // namespace tazu
