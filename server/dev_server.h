#pragma once

#include "server_options.h"

#include <QString>

#include <memory>

namespace tazu::server {

// The whole server: storage, the REST routes, the realtime hub and, when
// asked for, the test control surface.
class DevServer final {
public:
    // Opens (or creates) the data folder; a TazuError when it cannot.
    explicit DevServer(ServerOptions options);
    ~DevServer();
    DevServer(const DevServer &) = delete;
    DevServer &operator=(const DevServer &) = delete;

    // Starts the listeners; a TazuError when a port or a TLS file fails.
    void start();
    // "listening HOST:PORT"
    [[nodiscard]] QString listeningLine() const;
    // "control HOST:PORT TOKEN", when the control surface is on.
    [[nodiscard]] QString controlLine() const;

private:
    struct Parts;

    ServerOptions _options;
    std::unique_ptr<Parts> _parts;
    quint16 _port = 0;
    quint16 _controlPort = 0;
};

} // namespace tazu::server
