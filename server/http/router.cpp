/*
 * Finds the route for a request, checks the body against that route's limit, runs the handler and
 * turns whatever it throws into an error reply. Routes are tried in the order they were added and
 * the first with matching path and method wins, so "/a/{}" added before "/a/b" takes both.
 */
#include "http/router.h"

#include "api/api_errors.h"
#include "http/decimal_text.h"
#include "http/exact_json.h"
#include "http/spooled_body.h"
#include "protocol/j.h"

namespace tazu::server {

namespace {

const QString kAny = QStringLiteral("{}");

// Empty parts are dropped, so "/a//b/" and "/a/b" are the same path.
QStringList segmentsOf(const QString &path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

void checkBody(const HttpRequest &request, const BodyLimit &limit) {
    const auto state = request.spooled ? std::optional(request.spooled->state()) : std::nullopt;
    // Comes before the size checks: a body that could not be stored is a server error, whatever
    // its size.
    if (state == SpooledBody::State::failed) {
        throw errors::serverError();
    }
    const qint64 size = request.spooled ? request.spooled->size() : request.body.size();
    if (state == SpooledBody::State::tooLarge || size > limit.bytes) {
        throw ApiError(413, QStringLiteral("too_large"), limit.message);
    }
}

} // namespace

qint64 Call::idArg(qsizetype i) const {
    const auto id = decimalValue(_args.at(i));
    // A leading zero is refused so that each id has one spelling: "7" is taken, "07" is not found.
    if (!id || *id <= 0 || _args.at(i).startsWith(QLatin1Char('0'))) {
        throw errors::notFound();
    }
    return *id;
}

J Call::body() const {
    if (_request.body.trimmed().isEmpty()) {
        return J::of(Json::object());
    }
    return decodeExact(_request.body);
}

void Router::add(const QString &method, const QString &pattern, Handler handler, BodyLimit bodyLimit) {
    _routes.append(Route{method, segmentsOf(pattern), std::move(handler), std::move(bodyLimit)});
}

std::optional<QStringList> Router::_match(const Route &route, const QStringList &segments) {
    if (route.segments.size() != segments.size()) {
        return std::nullopt;
    }
    QStringList args;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (route.segments[i] == kAny) {
            args.append(segments[i]);
        } else if (route.segments[i] != segments[i]) {
            return std::nullopt;
        }
    }
    return args;
}

Routed Router::dispatch(const HttpRequest &request) const {
    const QStringList segments = segmentsOf(request.path);
    bool pathKnown = false;
    for (const auto &route : _routes) {
        auto args = _match(route, segments);
        if (!args) {
            continue;
        }
        pathKnown = true;
        if (route.method != request.method) {
            // The same path may be registered again for another method, so the search goes on;
            // pathKnown turns a final miss into 405 instead of 404.
            continue;
        }
        // Made outside the try block so that the catch branches can still read a caller the
        // handler set before it threw.
        Call call(request, std::move(*args));
        try {
            checkBody(request, route.bodyLimit);
            // Braced initialisers are evaluated left to right, so the caller is read after the
            // handler has run.
            return {route.handler(call), call.caller()};
        } catch (const ApiError &error) {
            return {Reply::error(error), call.caller()};
        } catch (const FormatError &error) {
            return {Reply::error(errors::badRequest(QStringLiteral("Неверный запрос: %1").arg(error.message()))),
                    call.caller()};
        } catch (const std::exception &error) {
            // The exception's text goes to the observer only; the client gets the general server
            // error.
            reportFault(_faultObserver, QStringLiteral("%1 %2: %3").arg(request.method, request.path,
                                                                        QString::fromUtf8(error.what())));
            return {Reply::error(errors::serverError()), call.caller()};
        }
    }
    if (pathKnown) {
        return {Reply::error(ApiError(405, QStringLiteral("bad_request"), QStringLiteral("Метод не поддерживается"))),
                std::nullopt};
    }
    return {Reply::error(errors::notFound(QStringLiteral("Нет такого метода"))), std::nullopt};
}

} // namespace tazu::server
