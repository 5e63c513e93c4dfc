#pragma once

namespace tazu::server {

class Call;
class Router;
struct Reply;
struct ServerContext;

// The pre-keys of the token's device, the bundles others open sessions
// with (each hands out one one-time key), and the device list of a chat.
class DeviceKeysEndpoints final {
public:
    explicit DeviceKeysEndpoints(ServerContext &ctx) : _ctx(ctx) {}

    void install(Router &router);

private:
    Reply _status(Call &call);
    Reply _upload(Call &call);
    Reply _bundles(Call &call);
    Reply _chatDevices(Call &call);

    ServerContext &_ctx;
};

} // namespace tazu::server
