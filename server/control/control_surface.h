#pragma once

#include "http/pending_reply.h"
#include "http/router.h"

#include <QHostAddress>
#include <QStringList>

#include <memory>

namespace tazu::server {

class ActivityLog;
class HttpListener;
class FaultInjector;
class FrameRules;
class MailSink;
struct ServerContext;

// The test-only control surface: a second listener, on a loopback address
// only, whose every request must carry the token printed at start-up.
class ControlSurface final : public RequestSink {
public:
    struct Parts {
        ServerContext &ctx;
        FaultInjector &faults;
        FrameRules &frameRules;
        MailSink &mail;
        ActivityLog &requestLog;
        ActivityLog &frameLog;
    };

    explicit ControlSurface(Parts parts);
    ~ControlSurface() override;

    // The port taken; a StateError for an address that is not loopback or
    // a port that cannot be had.
    quint16 listen(const QHostAddress &address, quint16 port, quint16 mainPort);
    [[nodiscard]] const QString &token() const { return _token; }
    // More commands plug in here.
    [[nodiscard]] Router &router() { return _router; }

    void handle(HttpRequest request, PendingReply reply) override;
    // An exception no handler meant, kept for GET /control/faults.
    void recordFault(const QString &fault);

private:
    void _install();
    Reply _health(Call &call);
    Reply _reset(Call &call);
    Reply _delay(Call &call);
    Reply _fail(Call &call);
    Reply _closeSockets(Call &call);
    Reply _revokeSessions(Call &call);
    Reply _lastCode(Call &call);
    Reply _owner(Call &call);
    Reply _faults(Call &call);

    Parts _parts;
    QString _token;
    quint16 _mainPort = 0;
    Router _router;
    QStringList _recordedFaults;
    std::unique_ptr<HttpListener> _listener;
};

} // namespace tazu::server
