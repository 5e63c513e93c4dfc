#pragma once

#include "app/support/client_world.h"

#include "app/state/chats_model.h"
#include "protocol/message_dto.h"

namespace tazu::test {

// Clients whose engines and chat lists are ready, direct chats between
// them, and messages posted through the sender's engine as the sending part
// of a client does: sealed for every device of the chat, then posted.
class ChatsWorld : public ClientWorld {
protected:
    // A newly registered account, signed in, its engine ready and its socket online.
    TazuClient &ready(ClientSlot &s, const QString &username, const ClientTimings &timings = fastTimings());
    // The same account on a new device.
    TazuClient &newDevice(ClientSlot &s, const QString &username);
    // The direct chat of the two, once both list it.
    qint64 direct(TazuClient &from, TazuClient &to);
    MessageDto post(TazuClient &from, qint64 chatId, const QString &text);
    // Waits until the client's socket is online again.
    void waitOnline(TazuClient &client);

    [[nodiscard]] static qint64 idOf(const TazuClient &client);
    // The text of an opened message, or "" when it has no content.
    [[nodiscard]] static QString textOf(const ChatsModel::Message &message);
    // The texts of a thread in its order.
    [[nodiscard]] static QStringList textsOf(const ChatThread &thread);
};

} // namespace tazu::test
