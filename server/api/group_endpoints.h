#pragma once

#include <QList>

namespace tazu::server {

class Call;
class Router;
struct Caller;
struct Membership;
struct Reply;
struct ServerContext;

// Groups: their record, creation, joining by link, changes, members, bans,
// posting bans and roles, with the rights of owners, admins and members.
class GroupEndpoints final {
public:
    explicit GroupEndpoints(ServerContext &ctx) : _ctx(ctx) {}

    void install(Router &router);

private:
    Reply _get(Call &call);
    Reply _create(Call &call);
    Reply _join(Call &call);
    Reply _patch(Call &call);
    Reply _addMembers(Call &call);
    Reply _removeMember(Call &call);
    Reply _ban(Call &call);
    Reply _unban(Call &call);
    Reply _silence(Call &call);
    Reply _role(Call &call);

    // The group of the path with the caller's membership: 404 for anything
    // but a group, 403 for a non-member.
    [[nodiscard]] Membership _group(Call &call, const Caller &caller);
    // The same, for a caller who must manage it.
    [[nodiscard]] Membership _managed(Call &call, const Caller &caller);
    // Takes a member out; a leaving owner hands the group on, the last one
    // to leave dissolves it. The frames go out.
    void _remove(qint64 chatId, qint64 userId);
    void _toManagers(qint64 chatId);
    [[nodiscard]] Reply _groupReply(qint64 chatId, qint64 viewerUserId);
    // Refused when the group would grow past its limit.
    void _checkRoom(qint64 chatId, qsizetype joining);
    [[nodiscard]] QList<qint64> _managers(qint64 chatId);

    ServerContext &_ctx;
};

} // namespace tazu::server
