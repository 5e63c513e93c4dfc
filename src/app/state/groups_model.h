#pragma once

#include "protocol/chat_dto.h"

#include <QCoroTask>
#include <QObject>

namespace tazu {

class TazuClient;

// The cache of full group records and the group operations on the server.
class GroupsModel final : public QObject {
    Q_OBJECT

public:
    explicit GroupsModel(TazuClient &client);

    // Every chat the chats model learns of; only groups matter here.
    void onChat(const ChatDto &chat);
    // The chat is gone for this user: left, removed or banned.
    QCoro::Task<void> onGone(qint64 chatId);
    void clear();

signals:
    void changed();

private:
    TazuClient &_client;
};

} // namespace tazu
