#pragma once

#include <QString>

namespace tazu::server {

class Call;
class Router;
struct Reply;
struct ServerContext;

// The account's sessions (each a device) and its e-mail address, bound
// through an e-mailed code.
class SessionEndpoints final {
public:
    explicit SessionEndpoints(ServerContext &ctx) : _ctx(ctx) {}

    void install(Router &router);

private:
    Reply _list(Call &call);
    Reply _end(Call &call);
    Reply _bindEmail(Call &call);
    Reply _confirmEmail(Call &call);
    Reply _unbindEmail(Call &call);
    // 409 when a confirmed address belongs to another account.
    void _checkEmailFree(const QString &email, qint64 userId);

    ServerContext &_ctx;
};

} // namespace tazu::server
