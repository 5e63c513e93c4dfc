#pragma once

#include <QtGlobal>

namespace tazu::server {

class Call;
class Router;
struct Reply;
struct ServerContext;

// The server owner's commands: storage figures and the clean-up of chat
// files of a period (preview, confirm, progress).
class AdminEndpoints final {
public:
    explicit AdminEndpoints(ServerContext &ctx) : _ctx(ctx) {}

    void install(Router &router);

private:
    Reply _memory(Call &call);
    Reply _preview(Call &call);
    Reply _confirm(Call &call);
    Reply _progress(Call &call);
    // The owner's user id; 403 for anyone else.
    qint64 _owner(Call &call);

    ServerContext &_ctx;
};

} // namespace tazu::server
