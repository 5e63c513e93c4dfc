#pragma once

#include "protocol/j.h"

namespace tazu::server {

class ChatStore;
class GroupStore;
class UserStore;
class WireWriter;
struct ChatRow;

// GroupDto: the owner first, then the admins, then the members, each in
// join order; the link and the ban list only for those who manage the group.
class GroupWriter final {
public:
    GroupWriter(ChatStore &chats, GroupStore &groups, UserStore &users, const WireWriter &wire)
        : _chats(chats), _groups(groups), _users(users), _wire(wire) {}

    [[nodiscard]] Json group(const ChatRow &chat, qint64 viewerUserId) const;

private:
    ChatStore &_chats;
    GroupStore &_groups;
    UserStore &_users;
    const WireWriter &_wire;
};

} // namespace tazu::server
