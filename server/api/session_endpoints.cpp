/*
 * Lists and ends the caller's sessions, and binds, confirms or removes the account's e-mail
 * address. A session is a device row, so listing reads the user's live devices and ending one
 * revokes its row. Binding takes two requests: the first issues a code and leaves the account
 * unchanged, the second redeems the code and stores the address kept with the challenge. Both
 * check that the address is free, since another account may take it in between.
 */
#include "api/session_endpoints.h"

#include "api/api_errors.h"
#include "api/input_rules.h"
#include "api/server_context.h"
#include "api/wire_writer.h"
#include "auth/authenticator.h"
#include "auth/code_challenges.h"
#include "auth/session_service.h"
#include "http/router.h"
#include "protocol/rules.h"
#include "store/database.h"
#include "store/device_store.h"
#include "store/user_store.h"

#include <algorithm>

namespace tazu::server {

void SessionEndpoints::install(Router &router) {
    router.add(QStringLiteral("GET"), QStringLiteral("/api/sessions"), [this](Call &c) { return _list(c); });
    router.add(QStringLiteral("DELETE"), QStringLiteral("/api/sessions/{}"), [this](Call &c) { return _end(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/me/email"), [this](Call &c) { return _bindEmail(c); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/me/email/confirm"),
               [this](Call &c) { return _confirmEmail(c); });
    router.add(QStringLiteral("DELETE"), QStringLiteral("/api/me/email"), [this](Call &c) { return _unbindEmail(c); });
}

Reply SessionEndpoints::_list(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    auto devices = _ctx.devices.liveOfUser(caller.userId);
    // The current session comes first, the others by latest activity. With activity times 30, 10
    // and 20, where 10 is the current session, the order is 10, 30, 20.
    std::stable_sort(devices.begin(), devices.end(), [&](const DeviceRow &a, const DeviceRow &b) {
        const bool aCurrent = a.id == caller.deviceId;
        const bool bCurrent = b.id == caller.deviceId;
        if (aCurrent != bCurrent) {
            return aCurrent;
        }
        return a.lastActiveAt > b.lastActiveAt;
    });
    Json sessions = Json::array();
    for (const auto &device : devices) {
        sessions.push_back(WireWriter::session(device, device.id == caller.deviceId));
    }
    return Reply::json({{"sessions", sessions}});
}

Reply SessionEndpoints::_end(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const auto device = _ctx.devices.byId(call.idArg(0));
    // Another account's session reads as unknown.
    if (!device || device->userId != caller.userId || device->revokedAt) {
        throw errors::notFound(QStringLiteral("Сессия не найдена"));
    }
    // Revoking goes through the service and not straight to the device store, because the service
    // also clears the device's other records and closes its connection. The caller may end the
    // current session too; nothing here excludes it.
    _ctx.sessions.revoke(device->id);
    return Reply::ok();
}

// An address the caller already owns passes, so binding it again is no conflict. The lookup is
// among users, so a challenge still waiting for its code reserves nothing.
void SessionEndpoints::_checkEmailFree(const QString &email, qint64 userId) {
    const auto owner = _ctx.users.idByEmail(email);
    if (owner && *owner != userId) {
        throw errors::conflict(QStringLiteral("Эта почта уже привязана к другому аккаунту"));
    }
}

Reply SessionEndpoints::_bindEmail(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const QString email = call.body().str("email").trimmed();
    if (auto error = Rules::emailError(email)) {
        throw errors::badRequest(*error);
    }
    _checkEmailFree(email, caller.userId);
    // Issuing needs the full row, because the username is handed over with the code.
    const auto user = _ctx.users.byId(caller.userId);
    if (!user) {
        throw errors::unauthorized();
    }
    const auto challenge = _ctx.codes.issue(QStringLiteral("email"), *user, email);
    return Reply::json({{"challengeId", challenge.id.toStdString()}, {"emailHint", challenge.emailHint.toStdString()}});
}

Reply SessionEndpoints::_confirmEmail(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    const J body = call.body();
    // The purpose keeps a login code from binding an address, and the user id keeps out a code
    // issued to another account.
    const auto challenge =
        _ctx.codes.redeem(body.str("challengeId"), body.str("code"), QStringLiteral("email"), caller.userId);
    // The challenge is already used up here, so a conflict at this point costs the code and a new
    // one must be requested.
    _checkEmailFree(challenge.email, caller.userId);
    // The address comes from the challenge and not from the request, so the one stored is the one
    // the code was issued for.
    _ctx.users.setEmail(caller.userId, challenge.email);
    return Reply::json(_ctx.wire.me(*_ctx.users.byId(caller.userId)));
}

Reply SessionEndpoints::_unbindEmail(Call &call) {
    const Caller caller = _ctx.auth.require(call);
    // Login codes go to the e-mail address, so the setting is switched off in the same
    // transaction; left on, it would ask for codes with nowhere to send them.
    Database::Transaction tx(_ctx.db);
    _ctx.users.setEmail(caller.userId, std::nullopt);
    _ctx.users.setLoginCodes(caller.userId, false);
    tx.commit();
    // The row is read again after the commit, so the reply shows the stored state.
    return Reply::json(_ctx.wire.me(*_ctx.users.byId(caller.userId)));
}

} // namespace tazu::server
