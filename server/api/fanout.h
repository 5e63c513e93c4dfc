#pragma once

#include "protocol/j.h"

#include <QList>

namespace tazu::server {

class ChatStore;
class ChatWriter;
class Hub;
struct MessageRow;
struct SealedVersion;

// The frames of a chat to its members' devices. Records that differ per
// reader (a chat's marks, a message's envelope) are made for each device.
class Fanout final {
public:
    Fanout(Hub &hub, ChatStore &chats, const ChatWriter &chatWriter)
        : _hub(hub), _chats(chats), _chatWriter(chatWriter) {}

    // `chat` to every device of these users, each with its own view.
    void chat(qint64 chatId, const QList<qint64> &userIds);
    void chatToMembers(qint64 chatId);
    // `chat_gone` to every device of a user who left the chat.
    void chatGone(qint64 chatId, qint64 userId);
    // The same frame to every device of every current member.
    void toMembers(qint64 chatId, const Json &frame);
    // `message` or `message_edit` of a version just stored: each device gets
    // its envelope, the sender's devices the sender's record.
    void message(const char *type, const MessageRow &row, const SealedVersion &version);

private:
    Hub &_hub;
    ChatStore &_chats;
    const ChatWriter &_chatWriter;
};

} // namespace tazu::server
