/*
 * Drives a running server over HTTP for the end-to-end scenarios: control requests inject failures
 * and delays and read the request log, while REST calls make accounts, sessions and chats. addUser
 * registers an account and keeps its auth key and token. signIn logs in again with that key, so a
 * device has a token of its own, which messages and signOut find by device id. Requests made for
 * an account rather than a device use the registration token, so addUser has to come before them.
 * An answer other than 200 is recorded as a test failure.
 */
#include "stand_in_server.h"

#include "app/net/api.h"
#include "app/state/api_transport.h"
#include "crypto/bytes.h"

#include <gtest/gtest.h>

namespace tazu::test {

namespace {

// Method and details are left out when unset instead of being sent empty. Four 409 refusals with
// the code "devices" become count 4, status 409 and code "devices" next to the path pattern.
Json failureBody(const ServerFailure &failure) {
    Json body{{"path", failure.path.toStdString()},
              {"count", failure.count},
              {"status", failure.status},
              {"code", failure.code.toStdString()},
              {"message", failure.message.toStdString()}};
    if (!failure.method.isEmpty()) {
        body["method"] = failure.method.toStdString();
    }
    if (failure.details) {
        body["details"] = *failure.details;
    }
    return body;
}

Json deviceInfo() {
    return Json{{"name", "Linux"}, {"platform", "linux"}};
}

} // namespace

void ControlSurface::fail(ServerFailure failure) {
    const Response reply = _http.control(QStringLiteral("POST"), QStringLiteral("/control/fail"), failureBody(failure));
    // Without this check a rejected control request would show up only later, as a scenario that
    // runs without its failure.
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
}

void ControlSurface::delay(ServerDelay delay) {
    Json body{{"path", delay.path.toStdString()}, {"ms", delay.ms}};
    if (!delay.method.isEmpty()) {
        body["method"] = delay.method.toStdString();
    }
    // This tests whether a count was given, not its value; without one the field is left out.
    if (delay.count) {
        body["count"] = *delay.count;
    }
    const Response reply = _http.control(QStringLiteral("POST"), QStringLiteral("/control/delay"), body);
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
}

QList<ServerLogEntry> ControlSurface::log() const {
    const Response reply = _http.control(QStringLiteral("GET"), QStringLiteral("/control/log?since=0"));
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    QList<ServerLogEntry> entries;
    // A field missing from an entry becomes 0 or an empty string, so one incomplete entry does not
    // stop the reading.
    for (const Json &entry : reply.body.value("entries", Json::array())) {
        entries.append(ServerLogEntry{
            .seq = entry.value("seq", qint64(0)),
            .method = QString::fromStdString(entry.value("method", std::string())),
            .path = QString::fromStdString(entry.value("path", std::string())),
            .status = entry.value("status", 0),
            .userId = entry.value("userId", qint64(0)),
            .deviceId = entry.value("deviceId", qint64(0)),
            .body = std::nullopt,
        });
    }
    return entries;
}

void ControlSurface::clearLog() {
    EXPECT_EQ(_http.control(QStringLiteral("DELETE"), QStringLiteral("/control/log")).status, 200);
}

void ControlSurface::reset() {
    EXPECT_EQ(_http.control(QStringLiteral("POST"), QStringLiteral("/control/reset"), Json::object()).status, 200);
}

StandInServer::StandInServer(ServerClient &http, quint16 port) : _http(http), _port(port), _control(http) {}

// Closes the Api of every sign-in, including devices already signed out, since signOut does not
// take theirs off the list.
StandInServer::~StandInServer() {
    for (const auto &api : _apis) {
        api->close();
    }
}

Json StandInServer::_call(const QString &method, const QString &path, const std::optional<Json> &body,
                          const QString &token) {
    const Response reply = _http.call(method, path, body, token);
    // EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a function that returns a
    // value. The body is returned even after a failure.
    EXPECT_EQ(reply.status, 200) << method.toStdString() << ' ' << path.toStdString() << ": " << reply.raw.toStdString();
    return reply.body;
}

qint64 StandInServer::addUser(const AccountVault &vault) {
    // The counter keeps names unique within one server: scenario1, scenario2 and so on. The auth
    // key is random and _login sends it as stored, so the salt and iteration count below are sent
    // but not kept.
    Account account{QStringLiteral("scenario%1").arg(++_made), randomBytes(32), {}};
    const Json made = _call(QStringLiteral("POST"), QStringLiteral("/api/auth/register"),
                            Json{{"username", account.username.toStdString()},
                                 {"displayName", account.username.toStdString()},
                                 {"kdfSalt", randomBytes(16).toBase64().toStdString()},
                                 {"kdfIterations", 100000},
                                 {"authKey", account.authKey.toBase64().toStdString()},
                                 {"identity", vault.identity().publicIdentity().bytes().toBase64().toStdString()},
                                 {"device", deviceInfo()}},
                            {});
    account.token = QString::fromStdString(made.value("token", std::string()));
    const qint64 userId = made["me"]["user"].value("id", qint64(0));
    _accounts.insert(userId, account);
    return userId;
}

void StandInServer::publishIdentity(qint64 userId, const AccountVault &vault) {
    (void)_call(QStringLiteral("PUT"), QStringLiteral("/api/me/identity"),
                Json{{"identity", vault.identity().publicIdentity().base64String().toStdString()}},
                _accounts.value(userId).token);
}

QString StandInServer::_login(const Account &account) {
    const Json reply = _call(QStringLiteral("POST"), QStringLiteral("/api/auth/login"),
                             Json{{"username", account.username.toStdString()},
                                  {"authKey", account.authKey.toBase64().toStdString()},
                                  {"device", deviceInfo()}},
                             {});
    return QString::fromStdString(reply.value("token", std::string()));
}

// The login reply is read only for its token, so the device id is asked for in a second request
// made with that token.
DeviceLogin StandInServer::signIn(qint64 userId) {
    const QString token = _login(_accounts.value(userId));
    const qint64 deviceId =
        _call(QStringLiteral("GET"), QStringLiteral("/api/devices/keys"), std::nullopt, token).value("deviceId", qint64(0));
    _deviceTokens.insert(deviceId, token);
    auto api = std::make_shared<Api>(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_port)), std::nullopt);
    api->setToken(token);
    // The transport gets a bare pointer, so this list keeps the Api alive. A DeviceLogin must not
    // be used after this object is gone.
    _apis.append(api);
    return DeviceLogin{userId, deviceId, std::make_shared<ApiTransport>(api.get(), token)};
}

void StandInServer::signOut(qint64 deviceId) {
    (void)_call(QStringLiteral("POST"), QStringLiteral("/api/auth/logout"), std::nullopt, _deviceTokens.value(deviceId));
}

qint64 StandInServer::directChat(qint64 userId, qint64 peerId) {
    return _call(QStringLiteral("POST"), QStringLiteral("/api/chats/direct"), Json{{"peerId", peerId}},
                 _accounts.value(userId).token)
        .value("id", qint64(0));
}

// The first member creates the group and is not listed again: for {1, 2, 3} the request carries
// the token of 1 and memberIds [2, 3].
qint64 StandInServer::groupChat(const QList<qint64> &memberIds) {
    Json others = Json::array();
    for (qsizetype i = 1; i < memberIds.size(); ++i) {
        others.push_back(memberIds[i]);
    }
    return _call(QStringLiteral("POST"), QStringLiteral("/api/groups"),
                 Json{{"title", "Сценарий"}, {"memberIds", others}}, _accounts.value(memberIds.value(0)).token)
        .value("id", qint64(0));
}

QList<MessageDto> StandInServer::messages(qint64 deviceId, qint64 chatId) {
    // One page of at most 200 messages is read, with no request for further ones.
    const Json page = _call(QStringLiteral("GET"), QStringLiteral("/api/chats/%1/messages?limit=200").arg(chatId),
                            std::nullopt, _deviceTokens.value(deviceId));
    QList<MessageDto> out;
    for (const Json &m : page.value("messages", Json::array())) {
        out.append(MessageDto::fromJson(J::of(m)));
    }
    return out;
}

} // namespace tazu::test
