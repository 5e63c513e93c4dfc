#pragma once

#include "stand_in_server.h"

#include "server/support/dev_server_process.h"
#include "server/support/server_client.h"

#include <QTemporaryDir>

#include <memory>

namespace tazu::test {

// A stand-in server process of its own for one test, in a temporary data
// folder, with the scenarios' view of it. It goes away in order: the
// sessions' Apis close, the uploads they ended finish on the event loop,
// then the process stops.
class LiveServer final {
public:
    // Fails when the process does not come up.
    LiveServer();
    ~LiveServer();
    LiveServer(const LiveServer &) = delete;
    LiveServer &operator=(const LiveServer &) = delete;

    [[nodiscard]] StandInServer &server() { return *_server; }

private:
    QTemporaryDir _dir;
    DevServerProcess _process;
    std::unique_ptr<ServerClient> _http;
    std::unique_ptr<StandInServer> _server;
};

} // namespace tazu::test
