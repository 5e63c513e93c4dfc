/*
 * Loads a list of ICE servers from a JSON file once, at construction, and hands it to signed-in
 * callers over GET /api/calls/turn. A file that cannot be read or has the wrong shape throws from
 * the constructor, so no request is ever answered from a half-checked list. A list set in the test
 * hooks takes the place of the loaded one.
 */
#include "api/call_endpoints.h"

#include "api/server_context.h"
#include "auth/authenticator.h"
#include "control/test_hooks.h"
#include "http/router.h"
#include "util/error.h"

#include <QFile>

namespace tazu::server {

namespace {

FormatError badList(const QString &path) {
    return FormatError(QStringLiteral("%1: ожидался список серверов ICE [{urls, username?, credential?}]").arg(path));
}

bool isText(const Json &value) {
    return value.is_string();
}

// Unknown keys are refused too, so a misspelt "user" fails at start instead of during a call.
// "urls" may be one string or a non-empty array of strings.
bool validServer(const Json &server) {
    if (!server.is_object() || !server.contains("urls")) {
        return false;
    }
    for (const auto &[key, value] : server.items()) {
        if (key == "urls") {
            const bool list = value.is_array() && !value.empty() && std::all_of(value.begin(), value.end(), isText);
            if (!isText(value) && !list) {
                return false;
            }
        } else if ((key != "username" && key != "credential") || !isText(value)) {
            return false;
        }
    }
    return true;
}

} // namespace

CallEndpoints::CallEndpoints(ServerContext &ctx, const QString &iceServersFile) : _ctx(ctx) {
    if (iceServersFile.isEmpty()) {
        return;
    }
    QFile file(iceServersFile);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FormatError(QStringLiteral("не удалось прочитать %1").arg(iceServersFile));
    }
    const QByteArray text = file.readAll();
    // With exceptions off, broken JSON parses to a discarded value, which is not an array and so
    // ends in the same FormatError.
    const Json list = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (!list.is_array() || !std::all_of(list.begin(), list.end(), validServer)) {
        throw badList(iceServersFile);
    }
    _iceServers = list;
}

void CallEndpoints::install(Router &router) {
    router.add(QStringLiteral("GET"), QStringLiteral("/api/calls/turn"), [this](Call &c) { return _turn(c); });
}

Reply CallEndpoints::_turn(Call &call) {
    _ctx.auth.require(call);
    const auto &forced = _ctx.hooks.iceServers;
    Json answer = Json::object();
    answer["iceServers"] = forced ? *forced : _iceServers;
    return Reply::json(answer);
}

} // namespace tazu::server
