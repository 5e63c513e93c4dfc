#pragma once

#include "e2e/server_control.h"
#include "server/support/server_client.h"

#include <QSet>

#include <optional>
#include <utility>

namespace tazu::test {

// The control surface of a running stand-in server as the scenarios'
// ServerControl: the same failures, delays and request log as the
// in-memory server, over the server's test-only routes. Like the in-memory
// server's, its log holds only what the devices asked: the calls that set a
// scenario up are left out.
class StandInControl final : public ServerControl {
public:
    explicit StandInControl(ServerClient &http) : _http(http) {}

    void fail(ServerFailure failure) override;
    void delay(ServerDelay delay) override;
    // Without bodies: the stand-in never logs them.
    [[nodiscard]] QList<ServerLogEntry> log() const override;
    void clearLog() override;
    void reset() override;

    // Leaves the newest logged request of that method and path (query
    // ignored), and of that device when given, out of the log from now on.
    void hideNewest(const QString &method, const QString &path, std::optional<qint64> deviceId = std::nullopt);

private:
    // The entries from `since` on and the sequence number after them.
    [[nodiscard]] std::pair<QList<ServerLogEntry>, qint64> _read(qint64 since) const;

    ServerClient &_http;
    QSet<qint64> _hidden;
    // Where hideNewest reads on.
    qint64 _next = 0;
};

} // namespace tazu::test
