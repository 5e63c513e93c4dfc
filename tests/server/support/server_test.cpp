#include "server/support/server_test.h"

#include "crypto/bytes.h"

namespace tazu::test {

std::string b64(const QByteArray &bytes) {
    return bytes.toBase64().toStdString();
}

QByteArray newIdentity() {
    return QByteArray(1, '\x01') + randomBytes(64);
}

Json registrationBody(const QString &username, const QByteArray &authKey, const QByteArray &salt,
                      const QByteArray &identity, bool withVault) {
    Json body{{"username", username.toStdString()},
              {"displayName", "Тест"},
              {"kdfSalt", b64(salt)},
              {"kdfIterations", 600000},
              {"authKey", b64(authKey)}};
    if (withVault) {
        body["vault"] = b64(QByteArray("TVLT") + randomBytes(60));
    }
    body["identity"] = b64(identity);
    body["device"] = {{"name", "Linux"}, {"platform", "linux"}};
    return body;
}

void ServerTest::SetUp() {
    ASSERT_TRUE(_dir.isValid());
    startServer();
}

void ServerTest::TearDown() {
    stopServer();
}

void ServerTest::startServer(const QStringList &extraArgs) {
    ASSERT_TRUE(_server.start(_dir.filePath(QStringLiteral("data")), extraArgs)) << _server.errors().toStdString();
    _client = std::make_unique<ServerClient>(_server.port());
    _client->setControl(_server.controlPort(), _server.controlToken());
}

void ServerTest::stopServer() {
    _server.stop();
}

void ServerTest::restart() {
    stopServer();
    startServer();
}

TestAccount ServerTest::registerUser(const QString &username, bool withVault) {
    TestAccount account;
    account.username = username;
    account.authKey = randomBytes(32);
    account.salt = randomBytes(16);
    account.identity = newIdentity();
    const auto reply =
        http().call(QStringLiteral("POST"), QStringLiteral("/api/auth/register"),
                    registrationBody(username, account.authKey, account.salt, account.identity, withVault));
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    if (reply.status != 200) {
        return account;
    }
    account.token = QString::fromStdString(reply.body["token"].get<std::string>());
    account.userId = reply.body["me"]["user"]["id"].get<qint64>();
    account.deviceId = deviceIdOf(account.token);
    return account;
}

TestAccount ServerTest::signInAgain(const TestAccount &account) {
    const auto reply = http().call(QStringLiteral("POST"), QStringLiteral("/api/auth/login"),
                                   Json{{"username", account.username.toStdString()},
                                        {"authKey", b64(account.authKey)},
                                        {"device", {{"name", "Linux"}, {"platform", "linux"}}}});
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    TestAccount again = account;
    if (reply.status != 200) {
        return again;
    }
    again.token = QString::fromStdString(reply.body["token"].get<std::string>());
    again.deviceId = deviceIdOf(again.token);
    return again;
}

qint64 ServerTest::deviceIdOf(const QString &token) {
    const auto reply = http().call(QStringLiteral("GET"), QStringLiteral("/api/devices/keys"), std::nullopt, token);
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    return reply.body.value("deviceId", qint64(0));
}

qint64 ServerTest::directChat(const TestAccount &from, const TestAccount &to) {
    const auto reply = http().call(QStringLiteral("POST"), QStringLiteral("/api/chats/direct"),
                                   Json{{"peerId", to.userId}}, from.token);
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    return reply.body.value("id", qint64(0));
}

void ServerTest::uploadKeys(const TestAccount &account, qint64 spkId, const QList<qint64> &oneTimeIds) {
    Json oneTime = Json::array();
    for (const qint64 id : oneTimeIds) {
        oneTime.push_back({{"id", id}, {"key", b64(randomBytes(32))}});
    }
    const auto reply = http().call(
        QStringLiteral("PUT"), QStringLiteral("/api/devices/keys"),
        Json{{"signedPreKey", {{"id", spkId}, {"key", b64(randomBytes(32))}, {"signature", b64(randomBytes(64))}}},
             {"oneTimePreKeys", oneTime}},
        account.token);
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
}

std::unique_ptr<TestSocket> ServerTest::connect(const TestAccount &account) {
    auto socket = std::make_unique<TestSocket>();
    EXPECT_TRUE(socket->open(port()));
    EXPECT_TRUE(socket->auth(account.token).has_value());
    return socket;
}

} // namespace tazu::test
