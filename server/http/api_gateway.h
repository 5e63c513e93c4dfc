#pragma once

#include "control/fault_injector.h"
#include "http/pending_reply.h"
#include "http/reply.h"

#include <QObject>

#include <optional>

namespace tazu::server {

class ActivityLog;
class Router;

// The front of the main listener: injected faults first, then the routes;
// every request lands in the request log (no bodies, no tokens).
class ApiGateway final : public RequestSink {
public:
    ApiGateway(const Router &router, FaultInjector &faults, ActivityLog &requestLog)
        : _router(router), _faults(faults), _requestLog(requestLog) {}

    void handle(HttpRequest request, PendingReply reply) override;

private:
    // A request whose handling or reply waits out an injected delay.
    struct Held {
        Held(HttpRequest heldRequest, PendingReply heldReply, qint64 heldSince)
            : request(std::move(heldRequest)), reply(std::move(heldReply)), started(heldSince) {}
        HttpRequest request;
        PendingReply reply;
        qint64 started;
        std::optional<Reply> early;
    };

    void _hold(HttpRequest request, PendingReply reply, FaultInjector::Delay delay, qint64 started);
    // Handles the request (or its injected failure) and logs it.
    [[nodiscard]] Reply _handled(const HttpRequest &request, qint64 started);

    const Router &_router;
    FaultInjector &_faults;
    ActivityLog &_requestLog;
    // Parent of the hold timers: holds still waiting when the server stops
    // go with it.
    QObject _holds;
};

} // namespace tazu::server
