/*
 * Runs requests past the fault injector and then the router, and logs the outcome. A request with
 * an injected delay waits in a shared Held until its timer fires; the others are answered before
 * handle returns. Both paths end in _handled, which writes one log entry per call.
 */
#include "http/api_gateway.h"

#include "clock.h"
#include "control/activity_log.h"
#include "control/fault_injector.h"
#include "http/router.h"

#include <QTimer>

#include <memory>

namespace tazu::server {

void ApiGateway::handle(HttpRequest request, PendingReply reply) {
    const qint64 started = nowMs();
    if (const auto delay = _faults.takeDelay(request.method, request.path)) {
        _hold(std::move(request), std::move(reply), *delay, started);
        return;
    }
    reply.send(_handled(request, started));
}

void ApiGateway::_hold(HttpRequest request, PendingReply reply, FaultInjector::Delay delay, qint64 started) {
    auto held = std::make_shared<Held>(std::move(request), std::move(reply), started);
    // With replyOnly the routes run and log now and just the answer is late; otherwise both wait
    // for the timer.
    if (delay.replyOnly) {
        held->early = _handled(held->request, started);
    }
    // A coarse timer may fire a little early; a hold is never shorter than asked.
    auto *timer = new QTimer(&_holds);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, held] {
        held->reply.send(held->early ? *held->early : _handled(held->request, held->started));
        timer->deleteLater();
    });
    timer->start(delay.ms);
}

Reply ApiGateway::_handled(const HttpRequest &request, qint64 started) {
    Routed routed;
    if (auto failure = _faults.takeFailure(request.method, request.path)) {
        routed.reply = Reply::error(*failure);
    } else {
        routed = _router.dispatch(request);
    }
    Json entry{{"method", request.method.toStdString()},
               {"path", request.path.toStdString()},
               {"status", routed.reply.status}};
    if (routed.caller) {
        entry["userId"] = routed.caller->userId;
        entry["deviceId"] = routed.caller->deviceId;
    }
    // A full hold counts its wait here, since started was taken before it; a replyOnly entry is
    // written ahead of the wait and leaves it out.
    entry["ms"] = nowMs() - started;
    _requestLog.append(entry);
    return routed.reply;
}

} // namespace tazu::server
