/*
 * Prepares users, devices and chats on a running server through its ordinary HTTP routes and keeps
 * the credentials for later steps. Setup requests go through _call, which sends them and then
 * hides them from the log, so that scenarios see only what their devices asked. Accounts are kept
 * by user id with the token from registration, and each sign-in adds a device token by device id.
 * A user therefore has to be added before signing in or opening chats, and a device signed in
 * before its messages are read.
 */
#include "stand_in_server.h"

#include "app/net/api.h"
#include "app/net/api_transport.h"
#include "crypto/bytes.h"

#include <gtest/gtest.h>

namespace tazu::test {

namespace {

Json deviceInfo() {
    return Json{{"name", "Linux"}, {"platform", "linux"}};
}

} // namespace

StandInServer::StandInServer(ServerClient &http, quint16 port) : _http(http), _port(port), _control(http) {}

// Closing ends requests that are still pending. Their coroutines finish on the event loop, so the
// owner has to let it run afterwards.
StandInServer::~StandInServer() {
    for (const auto &api : _apis) {
        api->close();
    }
}

// Leaves the request in the log. A status other than 200 fails the test but still returns the
// body, from which callers then read defaults such as id 0 or an empty token.
Json StandInServer::_send(const QString &method, const QString &path, const std::optional<Json> &body,
                          const QString &token) {
    const Response reply = _http.call(method, path, body, token);
    EXPECT_EQ(reply.status, 200) << method.toStdString() << ' ' << path.toStdString() << ": " << reply.raw.toStdString();
    return reply.body;
}

Json StandInServer::_call(const QString &method, const QString &path, const std::optional<Json> &body,
                          const QString &token) {
    Json reply = _send(method, path, body, token);
    // Has to follow the request at once, because it picks the newest entry with this method and
    // path.
    _control.hideNewest(method, path);
    return reply;
}

qint64 StandInServer::addUser(const AccountVault &vault) {
    // The counter keeps names unique: scenario1, scenario2 and so on. The key is random, not
    // derived from a password, so it must be remembered for _login to present the same one.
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
    // The map stores a copy, so the token has to be set before this.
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

DeviceLogin StandInServer::signIn(qint64 userId) {
    const QString token = _login(_accounts.value(userId));
    const QString keys = QStringLiteral("/api/devices/keys");
    // The device id is known only from this reply, so _call, which hides without regard to device,
    // cannot be used here.
    const qint64 deviceId =
        _send(QStringLiteral("GET"), keys, std::nullopt, token).value("deviceId", qint64(0));
    // Engines ask the same: only this device's request is the scaffolding's.
    _control.hideNewest(QStringLiteral("GET"), keys, deviceId);
    // signOut and messages act as this device and find its token here; the account keeps its own
    // token from registration.
    _deviceTokens.insert(deviceId, token);
    auto api = std::make_shared<Api>(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_port)), std::nullopt);
    api->setToken(token);
    // The transport is handed a plain pointer, so this list is what keeps the Api alive. A
    // DeviceLogin must not be used after this object is gone.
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

// The first id is the creator, whose token makes the call, and is left out of the member list: 7,
// 8, 9 sends 8 and 9 as user 7.
qint64 StandInServer::groupChat(const QList<qint64> &memberIds) {
    Json others = Json::array();
    for (qsizetype i = 1; i < memberIds.size(); ++i) {
        others.push_back(memberIds[i]);
    }
    return _call(QStringLiteral("POST"), QStringLiteral("/api/groups"),
                 Json{{"title", "Сценарий"}, {"memberIds", others}}, _accounts.value(memberIds.value(0)).token)
        .value("id", qint64(0));
}

// Fetches a single page of up to 200 messages as the given device sees them; no further pages are
// requested.
QList<MessageDto> StandInServer::messages(qint64 deviceId, qint64 chatId) {
    const Json page = _call(QStringLiteral("GET"), QStringLiteral("/api/chats/%1/messages?limit=200").arg(chatId),
                            std::nullopt, _deviceTokens.value(deviceId));
    QList<MessageDto> out;
    for (const Json &m : page.value("messages", Json::array())) {
        out.append(MessageDto::fromJson(J::of(m)));
    }
    return out;
}

} // namespace tazu::test
