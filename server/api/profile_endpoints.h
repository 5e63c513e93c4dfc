#pragma once

namespace tazu::server {

class Call;
class Router;
struct Reply;
struct ServerContext;
struct UserRow;

// The own account (read, profile changes, published identity) and other
// users' public profiles, search and avatar history.
class ProfileEndpoints final {
public:
    explicit ProfileEndpoints(ServerContext &ctx) : _ctx(ctx) {}

    void install(Router &router);

private:
    Reply _me(Call &call);
    Reply _patchMe(Call &call);
    Reply _putIdentity(Call &call);
    Reply _user(Call &call);
    Reply _search(Call &call);
    Reply _avatars(Call &call);
    // The `user` frame to the user's own sockets and to every contact.
    void _announce(const UserRow &user);

    ServerContext &_ctx;
};

} // namespace tazu::server
