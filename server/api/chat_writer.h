#pragma once

#include "auth/caller.h"
#include "protocol/j.h"

namespace tazu::server {

class ChatStore;
class MessageStore;
class UserStore;
class WireWriter;
struct ChatRow;

// ChatDto as one member sees the chat on one device: their own marks, mute,
// role and posting ban, the peer of a direct chat (oneself in the
// saved-messages chat), and the newest message with this device's envelope.
class ChatWriter final {
public:
    ChatWriter(ChatStore &chats, MessageStore &messages, UserStore &users, const WireWriter &wire)
        : _chats(chats), _messages(messages), _users(users), _wire(wire) {}

    [[nodiscard]] Json chat(const ChatRow &chat, const Caller &recipient) const;
    // Every chat of the recipient: the newest last message first, then the
    // chats without messages, the newest first.
    [[nodiscard]] Json chatList(const Caller &recipient) const;

private:
    struct Built {
        Json json;
        qint64 lastMessageId = 0;
    };
    [[nodiscard]] Built _build(const ChatRow &chat, const Caller &recipient) const;

    ChatStore &_chats;
    MessageStore &_messages;
    UserStore &_users;
    const WireWriter &_wire;
};

} // namespace tazu::server
