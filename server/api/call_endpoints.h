#pragma once

#include "protocol/j.h"

namespace tazu::server {

class Call;
class Router;
struct Reply;
struct ServerContext;

// The relay servers calls may use. The list comes from a file given at
// start; without one it is empty and calls stay on direct routes.
class CallEndpoints final {
public:
    // A FormatError when the file is not a list of {urls, username?, credential?}.
    CallEndpoints(ServerContext &ctx, const QString &iceServersFile);

    void install(Router &router);

private:
    Reply _turn(Call &call);

    ServerContext &_ctx;
    Json _iceServers = Json::array();
};

} // namespace tazu::server
