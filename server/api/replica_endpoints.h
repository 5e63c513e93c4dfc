#pragma once

namespace tazu::server {

class Call;
class Router;
struct Reply;
struct ServerContext;

// Copies of chat files held on devices: each device announces its copies,
// others ask who holds a file, and a device serving one asks whether it may.
class ReplicaEndpoints final {
public:
    explicit ReplicaEndpoints(ServerContext &ctx) : _ctx(ctx) {}

    void install(Router &router);

private:
    Reply _announce(Call &call);
    Reply _sources(Call &call);
    Reply _authorize(Call &call);

    ServerContext &_ctx;
};

} // namespace tazu::server
