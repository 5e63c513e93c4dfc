#include "http/api_gateway.h"

#include "clock.h"
#include "control/activity_log.h"
#include "control/fault_injector.h"
#include "http/router.h"
#include "util/detached.h"

#include <QCoroTimer>

#include <QTimer>

namespace tazu {

void ApiGateway::handle(HttpRequest request, PendingReply reply) {
    const qint64 started = nowMs();
    if (const auto delay = _faults.takeDelay(request.method, request.path)) {
        startDetached(_held(std::move(request), std::move(reply), *delay, started), QStringLiteral("задержка запроса"));
        return;
    }
    reply.send(_handled(request, started));
}

QCoro::Task<void> ApiGateway::_held(HttpRequest request, PendingReply reply, FaultInjector::Delay delay,
                                    qint64 started) {
    std::optional<Reply> early;
    if (delay.replyOnly) {
        early = _handled(request, started);
    }
    // A coarse timer may fire a little early; a hold is never shorter than asked.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(delay.ms);
    co_await qCoro(timer).waitForTimeout();
    reply.send(early ? *early : _handled(request, started));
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
    entry["ms"] = nowMs() - started;
    _requestLog.append(entry);
    return routed.reply;
}

} // namespace tazu
