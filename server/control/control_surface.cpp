/*
 * Runs a second HTTP listener through which tests steer the server. The constructor creates the
 * token and fills the router, so the owner can add further routes before listen() opens the port.
 * handle() compares the token and only then dispatches to a handler, which works on the parts
 * shared with the main server. Faults from this router and from outside end up in one bounded list
 * that tests can read back.
 */
#include "control/control_surface.h"

#include "api/api_errors.h"
#include "api/server_context.h"
#include "auth/mail_sink.h"
#include "auth/secrets.h"
#include "auth/session_service.h"
#include "control/activity_log.h"
#include "control/fault_injector.h"
#include "control/frame_rules.h"
#include "control/test_hooks.h"
#include "http/decimal_text.h"
#include "http/http_listener.h"
#include "crypto/bytes.h"
#include "realtime/hub.h"
#include "store/device_store.h"
#include "store/server_meta.h"
#include "store/user_store.h"
#include "util/error.h"

#include <limits>

namespace tazu::server {

namespace {

// Enough to show what went wrong; a fault repeated without end stays bounded.
constexpr qsizetype kFaultsKept = 100;

// A missing `since` counts as 0. Entries are numbered from 1, so that returns everything still
// kept; a poller passes the `next` of its last reply.
qint64 sinceOf(const Call &call) {
    const auto since = decimalValue(call.request().queryValue(QStringLiteral("since")).value_or(QStringLiteral("0")));
    if (!since) {
        throw errors::badField(QStringLiteral("since"));
    }
    return *since;
}

// Takes 0 up to the largest int, so 0 passes too: a delay of 0 ms, or a count that is used up from
// the start.
int positive(const J &body, std::string_view key) {
    const qint64 value = body.integer(key);
    if (value < 0 || value > std::numeric_limits<int>::max()) {
        throw errors::badField(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    }
    return static_cast<int>(value);
}

} // namespace

// The token exists from construction on, so token() can be read before listen().
ControlSurface::ControlSurface(Parts parts) : _parts(parts), _token(newToken()) {
    _install();
    // Faults in the control commands themselves join those passed to recordFault() from outside.
    _router.setFaultObserver([this](const QString &fault) { recordFault(fault); });
}

// Defined here, where HttpListener is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
ControlSurface::~ControlSurface() = default;

quint16 ControlSurface::listen(const QHostAddress &address, quint16 port, quint16 mainPort) {
    if (!address.isLoopback()) {
        throw StateError(QStringLiteral("поверхность управления слушает только адрес обратной петли"));
    }
    _mainPort = mainPort;
    _listener = std::make_unique<HttpListener>(*this, false);
    // Unlike the main listener, this one gets no spool folder and no upload test, only the JSON
    // body limit.
    const quint16 taken = _listener->start(address, port, BodyRules{QString(), 0, nullptr, kJsonBodyLimit});
    if (taken == 0) {
        throw StateError(QStringLiteral("не удалось занять порт поверхности управления"));
    }
    return taken;
}

void ControlSurface::handle(HttpRequest request, PendingReply reply) {
    // Compared before routing, so without the token an unknown path is answered as forbidden too,
    // not as missing.
    if (!bytesEqual(request.header("x-tazu-test"), _token.toUtf8())) {
        reply.send(Reply::error(errors::forbidden(QStringLiteral("Нужен ключ поверхности управления"))));
        return;
    }
    reply.send(_router.dispatch(request).reply);
}

void ControlSurface::recordFault(const QString &fault) {
    // The first 100 faults stay and later ones are dropped, which keeps the earliest cause when
    // one failure sets off many.
    if (_recordedFaults.size() < kFaultsKept) {
        _recordedFaults.append(fault);
    }
}

void ControlSurface::_install() {
    const auto add = [this](const char *method, const char *path, Reply (ControlSurface::*handler)(Call &)) {
        _router.add(QString::fromLatin1(method), QString::fromLatin1(path),
                    [this, handler](Call &call) { return (this->*handler)(call); });
    };
    add("GET", "/control/health", &ControlSurface::_health);
    add("POST", "/control/reset", &ControlSurface::_reset);
    add("POST", "/control/delay", &ControlSurface::_delay);
    add("POST", "/control/fail", &ControlSurface::_fail);
    add("POST", "/control/sockets/close", &ControlSurface::_closeSockets);
    add("POST", "/control/sessions/revoke", &ControlSurface::_revokeSessions);
    add("GET", "/control/codes/last", &ControlSurface::_lastCode);
    add("POST", "/control/owner", &ControlSurface::_owner);
    add("GET", "/control/faults", &ControlSurface::_faults);
    _router.add(QStringLiteral("GET"), QStringLiteral("/control/log"),
                [this](Call &call) { return Reply::json(_parts.requestLog.since(sinceOf(call))); });
    _router.add(QStringLiteral("GET"), QStringLiteral("/control/frames/log"),
                [this](Call &call) { return Reply::json(_parts.frameLog.since(sinceOf(call))); });
    // Empties both logs while their numbering goes on, so a `since` value a test took earlier
    // still points at the right place.
    _router.add(QStringLiteral("DELETE"), QStringLiteral("/control/log"), [this](Call &) {
        _parts.requestLog.clear();
        _parts.frameLog.clear();
        return Reply::ok();
    });
}

Reply ControlSurface::_health(Call &) {
    return Reply::json({{"ok", true}, {"port", _mainPort}});
}

Reply ControlSurface::_reset(Call &) {
    _parts.faults.reset();
    _parts.frameRules.reset();
    // Puts every hook back to its default at once: clock offset, relay list, held jobs, avatar
    // lists, ghosts and their envelope counts. Logs and recorded faults are left alone.
    _parts.ctx.hooks = TestHooks{};
    return Reply::ok();
}

Reply ControlSurface::_delay(Call &call) {
    const J body = call.body();
    // Optional here, where absence means until reset; _fail() requires a count.
    const auto count = body.has("count") ? std::optional(positive(body, "count")) : std::nullopt;
    const FaultInjector::Delay delay{positive(body, "ms"), body.boolean("replyOnly", false)};
    const qint64 id = _parts.faults.addDelay(body.strOrNull("method"), body.str("path"), delay, count);
    return Reply::json({{"id", id}});
}

Reply ControlSurface::_fail(Call &call) {
    const J body = call.body();
    const int status = positive(body, "status");
    // Only error statuses are taken: 400 and 599 pass, 302 and 600 are refused.
    if (status < 400 || status > 599) {
        throw errors::badField(QStringLiteral("status"));
    }
    std::optional<Json> details;
    if (auto nested = body.objOrNull("details")) {
        details = nested->map();
    }
    const qint64 id = _parts.faults.addFailure(body.strOrNull("method"), body.str("path"), positive(body, "count"),
                                               ApiError(status, body.str("code"), body.str("message"), details));
    return Reply::json({{"id", id}});
}

Reply ControlSurface::_closeSockets(Call &call) {
    const J body = call.body();
    const auto code = body.intOrNull("code");
    // Keeps the code within the WebSocket close code range; it also means the cast to int below
    // cannot lose anything.
    if (code && (*code < 1000 || *code > 4999)) {
        throw errors::badField(QStringLiteral("code"));
    }
    const int closed = _parts.ctx.hub.closeMatching(body.intOrNull("userId"), body.intOrNull("deviceId"),
                                                    code ? std::optional<int>(static_cast<int>(*code)) : std::nullopt);
    return Reply::json({{"closed", closed}});
}

Reply ControlSurface::_revokeSessions(Call &call) {
    const J body = call.body();
    const auto userId = body.intOrNull("userId");
    const auto deviceId = body.intOrNull("deviceId");
    // At least one has to be named, so an empty body cannot be read as a wish to end every
    // session.
    if (!userId && !deviceId) {
        throw errors::badRequest(QStringLiteral("Укажите userId или deviceId"));
    }
    // Ids are gathered first and revoked afterwards, so ending a session cannot disturb the list
    // being walked.
    QList<qint64> devices;
    if (deviceId) {
        const auto device = _parts.ctx.devices.byId(*deviceId);
        // When both are given, the device has to belong to that user. A mismatch or an unknown id
        // gives `revoked` 0, not an error.
        if (device && (!userId || device->userId == *userId)) {
            devices.append(device->id);
        }
    } else {
        for (const auto &device : _parts.ctx.devices.liveOfUser(*userId)) {
            devices.append(device.id);
        }
    }
    int revoked = 0;
    for (const qint64 id : devices) {
        // revoke() is false for a device that was no longer live, so the reply counts sessions
        // really ended, not devices found.
        revoked += _parts.ctx.sessions.revoke(id) ? 1 : 0;
    }
    return Reply::json({{"revoked", revoked}});
}

Reply ControlSurface::_lastCode(Call &call) {
    const auto email = call.request().queryValue(QStringLiteral("email"));
    const auto username = call.request().queryValue(QStringLiteral("username"));
    std::optional<MailedCode> mail;
    // The email wins when both parameters are present; the username is then ignored.
    if (email) {
        mail = _parts.mail.lastForEmail(*email);
    } else if (username) {
        mail = _parts.mail.lastForUser(*username);
    } else {
        throw errors::badRequest(QStringLiteral("Укажите email или username"));
    }
    if (!mail) {
        throw errors::notFound();
    }
    return Reply::json({{"challengeId", mail->challengeId.toStdString()},
                        {"code", mail->code.toStdString()},
                        {"purpose", mail->purpose.toStdString()},
                        {"email", mail->email.toStdString()},
                        {"createdAt", mail->createdAt}});
}

Reply ControlSurface::_owner(Call &call) {
    const auto user = _parts.ctx.users.byUsername(call.body().str("username"));
    // An unknown name is refused before the write, so the present owner stays.
    if (!user) {
        throw errors::notFound(QStringLiteral("Пользователь не найден"));
    }
    _parts.ctx.meta.setOwner(user->id);
    return Reply::ok();
}

Reply ControlSurface::_faults(Call &) {
    // Reading does not empty the list, so a second request shows the same faults again.
    Json faults = Json::array();
    for (const QString &fault : _recordedFaults) {
        faults.push_back(fault.toStdString());
    }
    return Reply::json({{"faults", faults}});
}

} // namespace tazu::server
