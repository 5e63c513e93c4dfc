#pragma once

#include "server/support/dev_server_process.h"
#include "server/support/server_client.h"
#include "server/support/test_socket.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tazu::test {

// A signed-in account as the tests hold it.
struct TestAccount {
    qint64 userId = 0;
    qint64 deviceId = 0;
    QString token;
    QString username;
    QByteArray authKey;
    QByteArray salt;
    QByteArray identity;
};

// The body of a valid registration with fresh random keys.
[[nodiscard]] Json registrationBody(const QString &username, const QByteArray &authKey, const QByteArray &salt,
                                    const QByteArray &identity, bool withVault = true);
[[nodiscard]] QByteArray newIdentity();
[[nodiscard]] std::string b64(const QByteArray &bytes);

// Starts a fresh server with its own data folder for every test.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server on the test's data folder, with these arguments besides.
    void startServer(const QStringList &extraArgs = {});
    // Stops the server (which fails the test for each of its faults).
    void stopServer();
    // Stops the server and starts it again on the same data folder.
    void restart();
    ServerClient &http() { return *_client; }
    [[nodiscard]] quint16 port() const { return _server.port(); }
    [[nodiscard]] qint64 serverPid() const { return _server.pid(); }

    TestAccount registerUser(const QString &username, bool withVault = true);
    // A new session (and device) of the same account.
    TestAccount signInAgain(const TestAccount &account);
    [[nodiscard]] qint64 deviceIdOf(const QString &token);
    qint64 directChat(const TestAccount &from, const TestAccount &to);
    // A signed pre-key `spkId` and one-time keys with these ids.
    void uploadKeys(const TestAccount &account, qint64 spkId, const QList<qint64> &oneTimeIds);
    // A socket signed in as `account`.
    std::unique_ptr<TestSocket> connect(const TestAccount &account);

    QTemporaryDir _dir;
    DevServerProcess _server;
    std::unique_ptr<ServerClient> _client;
};

} // namespace tazu::test
