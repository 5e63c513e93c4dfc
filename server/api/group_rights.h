#pragma once

#include <QtGlobal>

namespace tazu::server {

struct ChatRow;
struct MemberRow;

// Who may do what in a group. Owners and admins manage; a manager may
// moderate another member unless that member owns the group, and only the
// owner moderates admins.
class GroupRights final {
public:
    GroupRights() = delete;

    [[nodiscard]] static bool manages(const MemberRow &member);
    [[nodiscard]] static bool owns(const MemberRow &member);
    [[nodiscard]] static bool mayModerate(const MemberRow &actor, const MemberRow &target);
    // Direct chats always; in a group, managers always and the others while
    // neither a posting ban nor an admins-only policy holds.
    [[nodiscard]] static bool mayPost(const ChatRow &chat, const MemberRow &member, qint64 now);
};

} // namespace tazu::server
