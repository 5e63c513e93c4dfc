#pragma once

namespace tazu::server {

class Call;
class Router;
struct Reply;
struct ServerContext;

// Chats: the list, the direct chat of two users (or of one user with
// themself: saved messages), read marks, mute, and who read a message.
class ChatEndpoints final {
public:
    explicit ChatEndpoints(ServerContext &ctx) : _ctx(ctx) {}

    void install(Router &router);

private:
    Reply _list(Call &call);
    Reply _direct(Call &call);
    Reply _read(Call &call);
    Reply _mute(Call &call);
    Reply _readers(Call &call);

    ServerContext &_ctx;
};

} // namespace tazu::server
