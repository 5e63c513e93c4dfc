#pragma once

#include "store/chat_store.h"

namespace tazu::server {

// A chat with the caller's own membership in it.
struct Membership {
    ChatRow chat;
    MemberRow member;
};

class ChatAccess final {
public:
    ChatAccess() = delete;

    // 404 for an unknown chat, 403 when the user is not a current member.
    static Membership require(ChatStore &chats, qint64 chatId, qint64 userId);
};

} // namespace tazu::server
