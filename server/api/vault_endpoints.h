#pragma once

namespace tazu::server {

class Call;
class Router;
struct Reply;
struct ServerContext;

// The sealed account vault and the sealed per-user blobs, stored with
// versions: a write based on an old version is refused with 409.
class VaultEndpoints final {
public:
    explicit VaultEndpoints(ServerContext &ctx) : _ctx(ctx) {}

    void install(Router &router);

private:
    Reply _getVault(Call &call);
    Reply _putVault(Call &call);
    Reply _getBlob(Call &call);
    Reply _putBlob(Call &call);

    ServerContext &_ctx;
};

} // namespace tazu::server
