#pragma once

#include "auth/caller.h"
#include "http/http_request.h"
#include "http/reply.h"
#include "unexpected_fault.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace tazu {
class J;
} // namespace tazu

namespace tazu::server {

// JSON bodies are small; anything larger is refused before it is parsed.
inline constexpr qint64 kJsonBodyLimit = 4 * 1024 * 1024;

// The largest body a route takes, and the text of its 413.
struct BodyLimit {
    qint64 bytes = kJsonBodyLimit;
    QString message = QStringLiteral("Слишком большой запрос");
};

// One request on its way through a handler.
class Call final {
public:
    Call(const HttpRequest &request, QStringList args) : _request(request), _args(std::move(args)) {}

    [[nodiscard]] const HttpRequest &request() const { return _request; }
    // The path segment matched by the i-th "{}" of the route.
    [[nodiscard]] const QString &arg(qsizetype i) const { return _args.at(i); }
    // That segment as a positive id; anything else names nothing (404).
    [[nodiscard]] qint64 idArg(qsizetype i) const;
    // The body as one JSON object; an empty body reads as {}.
    [[nodiscard]] J body() const;

    // Set once the bearer token was accepted, for the request log.
    void setCaller(const Caller &caller) { _caller = caller; }
    [[nodiscard]] const std::optional<Caller> &caller() const { return _caller; }

private:
    const HttpRequest &_request;
    QStringList _args;
    std::optional<Caller> _caller;
};

using Handler = std::function<Reply(Call &)>;

// A reply with the caller it was made for (absent when none signed in).
struct Routed {
    Reply reply;
    std::optional<Caller> caller;
};

// Method and path to handler. Every failure becomes the JSON error body:
// refusals with their own status, malformed input 400, the unexpected 500.
class Router final {
public:
    // `pattern` is a path whose "{}" segments match any one segment.
    void add(const QString &method, const QString &pattern, Handler handler, BodyLimit bodyLimit = {});
    [[nodiscard]] Routed dispatch(const HttpRequest &request) const;
    // Tests record what would otherwise pass as a mere 500 ("METHOD PATH: what").
    void setFaultObserver(FaultObserver observer) { _faultObserver = std::move(observer); }

private:
    struct Route {
        QString method;
        QStringList segments;
        Handler handler;
        BodyLimit bodyLimit;
    };

    [[nodiscard]] static std::optional<QStringList> _match(const Route &route, const QStringList &segments);

    QList<Route> _routes;
    FaultObserver _faultObserver;
};

} // namespace tazu::server
