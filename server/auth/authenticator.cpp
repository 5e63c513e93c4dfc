/*
 * Turns a bearer token into the user and device behind it. For a REST call the token is cut from
 * the authorization header and passed to resolve, which checks its form, looks up its hash among
 * live devices and records the activity.
 */
#include "auth/authenticator.h"

#include "api/api_errors.h"
#include "auth/secrets.h"
#include "clock.h"
#include "http/router.h"
#include "store/device_store.h"

#include <QRegularExpression>

namespace tazu::server {

namespace {

bool looksLikeToken(const QString &token) {
    // 32 bytes are 256 bits, and at 6 bits a character that makes 43 characters without padding.
    // Other text is turned away before any hashing or lookup.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return form.match(token).hasMatch();
}

} // namespace

std::optional<Caller> Authenticator::resolve(const QString &token) {
    if (!looksLikeToken(token)) {
        return std::nullopt;
    }
    auto device = _devices.liveByTokenHash(sha256(token.toUtf8()));
    if (!device) {
        return std::nullopt;
    }
    _devices.touch(device->id, nowMs());
    return Caller{device->userId, device->id};
}

Caller Authenticator::require(Call &call) {
    const QString header = QString::fromUtf8(call.request().header("authorization")).trimmed();
    const QString scheme = QStringLiteral("bearer ");
    // The trailing space belongs to the match. A header with the scheme alone loses that space in
    // trimming and is refused here.
    if (!header.startsWith(scheme, Qt::CaseInsensitive)) {
        throw errors::unauthorized();
    }
    auto caller = resolve(header.mid(scheme.size()).trimmed());
    if (!caller) {
        throw errors::unauthorized();
    }
    call.setCaller(*caller);
    return *caller;
}

} // namespace tazu::server
