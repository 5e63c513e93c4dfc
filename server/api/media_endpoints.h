#pragma once

namespace tazu::server {

class Call;
class Router;
struct Reply;
struct ServerContext;

// Media files: upload (bound to a chat, or public), download, delete, and
// the server-wide usage figures.
class MediaEndpoints final {
public:
    explicit MediaEndpoints(ServerContext &ctx) : _ctx(ctx) {}

    void install(Router &router);

private:
    Reply _upload(Call &call);
    Reply _download(Call &call);
    Reply _delete(Call &call);
    Reply _usage(Call &call);

    ServerContext &_ctx;
};

} // namespace tazu::server
