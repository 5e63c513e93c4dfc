#pragma once

namespace tazu::server {

class Call;
class Router;
struct Reply;
struct ServerContext;

// The history records a user's devices seal for the messages they opened,
// and gap reports: a message of another device that found no session here.
class HistoryEndpoints final {
public:
    explicit HistoryEndpoints(ServerContext &ctx) : _ctx(ctx) {}

    void install(Router &router);

private:
    Reply _upload(Call &call);
    Reply _gap(Call &call);

    ServerContext &_ctx;
};

} // namespace tazu::server
