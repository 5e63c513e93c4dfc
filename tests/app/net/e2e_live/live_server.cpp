#include "live_server.h"

#include "server/support/test_socket.h"

#include <stdexcept>

namespace tazu::test {

LiveServer::LiveServer() {
    if (!_dir.isValid() || !_process.start(_dir.filePath(QStringLiteral("data")))) {
        throw std::runtime_error("the stand-in server did not start: " + _process.errors().toStdString());
    }
    _http = std::make_unique<ServerClient>(_process.port());
    _http->setControl(_process.controlPort(), _process.controlToken());
    _server = std::make_unique<StandInServer>(*_http, _process.port());
}

LiveServer::~LiveServer() {
    // Closing the sessions ends uploads still under way (a history flush
    // after the last send); their coroutines finish on the event loop.
    _server.reset();
    settleEvents(100);
    _process.stop();
}

// This program's scenarios run against a stand-in server process per test.
std::shared_ptr<ScenarioServer> makeScenarioServer() {
    auto live = std::make_shared<LiveServer>();
    // The scenarios see the stand-in's view; holding it keeps the process.
    return {live, &live->server()};
}

} // namespace tazu::test
