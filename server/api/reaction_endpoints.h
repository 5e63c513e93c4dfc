#pragma once

#include <QtGlobal>

namespace tazu::server {

class Call;
class Router;
struct Reply;
struct ServerContext;

// One sealed reaction per user and message, set and removed.
class ReactionEndpoints final {
public:
    explicit ReactionEndpoints(ServerContext &ctx) : _ctx(ctx) {}

    void install(Router &router);

private:
    Reply _set(Call &call);
    Reply _remove(Call &call);
    // The message the reaction is about: in this chat, seen by the caller,
    // not deleted (404 otherwise).
    void _requireMessage(Call &call, qint64 userId);

    ServerContext &_ctx;
};

} // namespace tazu::server
