#pragma once

#include "protocol/j.h"

namespace tazu::server {

class Call;
class Router;
struct Reply;
struct ServerContext;
struct UserRow;

// Pre-login, registration, sign-in with the optional e-mailed code, logout.
class AuthEndpoints final {
public:
    explicit AuthEndpoints(ServerContext &ctx) : _ctx(ctx) {}

    void install(Router &router);

private:
    Reply _prelogin(Call &call);
    Reply _login(Call &call);
    Reply _confirm(Call &call);
    Reply _register(Call &call);
    Reply _logout(Call &call);
    // {token, me} of a new session on a new device.
    [[nodiscard]] Json _signedIn(const UserRow &user, const QString &deviceName, const QString &platform);

    ServerContext &_ctx;
};

} // namespace tazu::server
