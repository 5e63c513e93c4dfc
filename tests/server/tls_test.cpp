#include "server/support/dev_server_process.h"
#include "server/support/raw_http.h"
#include "server/support/server_client.h"
#include "server/support/test_socket.h"

#include "support/test_certs.h"

#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tazu::test {
namespace {

const QString kPrelogin = QStringLiteral("/api/auth/prelogin?username=alice_1");

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A server on https with a certificate of its own test CA.
class TlsTest : public ::testing::Test {
protected:
    void startServer(const QStringList &extraArgs = {}) {
        const TlsIdentity identity = _ca.issueServer();
        const QString certFile = _dir.filePath(QStringLiteral("cert.pem"));
        const QString keyFile = _dir.filePath(QStringLiteral("key.pem"));
        ASSERT_TRUE(writeFile(certFile, identity.certificatePem));
        ASSERT_TRUE(writeFile(keyFile, identity.keyPem));
        ASSERT_TRUE(_server.start(_dir.filePath(QStringLiteral("data")),
                                  QStringList{QStringLiteral("--tls-cert"), certFile, QStringLiteral("--tls-key"),
                                              keyFile} +
                                      extraArgs))
            << _server.errors().toStdString();
        _ssl = QSslConfiguration::defaultConfiguration();
        _ssl.setCaCertificates(QSslCertificate::fromData(_ca.certificatePem(), QSsl::Pem));
    }

    [[nodiscard]] std::unique_ptr<ServerClient> client() const {
        auto https = std::make_unique<ServerClient>(_server.port(), QStringLiteral("https"));
        https->setSslConfiguration(_ssl);
        return https;
    }

    const TestCa _ca;
    QTemporaryDir _dir;
    DevServerProcess _server;
    QSslConfiguration _ssl;
};

TEST_F(TlsTest, HttpsAndWssShareOnePort) {
    startServer();
    const auto https = client();
    const auto prelogin = https->call(QStringLiteral("GET"), kPrelogin);
    ASSERT_EQ(prelogin.status, 200) << prelogin.raw.toStdString();

    const Json body{{"username", "alice_1"},
                    {"displayName", "A"},
                    {"kdfSalt", QByteArray(16, 's').toBase64().toStdString()},
                    {"kdfIterations", 600000},
                    {"authKey", QByteArray(32, 'k').toBase64().toStdString()},
                    {"identity", (QByteArray(1, '\x01') + QByteArray(64, 'i')).toBase64().toStdString()},
                    {"device", {{"name", "Linux"}, {"platform", "linux"}}}};
    const auto registered = https->call(QStringLiteral("POST"), QStringLiteral("/api/auth/register"), body);
    ASSERT_EQ(registered.status, 200) << registered.raw.toStdString();

    TestSocket socket;
    ASSERT_TRUE(socket.open(_server.port(), QStringLiteral("wss"), _ssl));
    const auto hello = socket.auth(QString::fromStdString(registered.body["token"].get<std::string>()));
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ((*hello)["me"]["user"]["username"], "alice_1");

    // Plain HTTP on the TLS port gets nowhere.
    ServerClient plain(_server.port());
    EXPECT_NE(plain.call(QStringLiteral("GET"), kPrelogin).status, 200);
}

// Peers that open a connection and never finish their handshake neither keep
// others out nor stay: a request is answered while hundreds of them are open,
// and each is closed once its handshake deadline has passed.
TEST_F(TlsTest, StalledHandshakesHoldUpNobodyAndAreClosed) {
    // Far longer than a handshake and a request take on a loaded machine.
    constexpr int kHandshakeMs = 8000;
    // Closing may lag the deadline by event-loop turns, never by this much.
    constexpr int kCloseWithinMs = 3 * kHandshakeMs;
    constexpr int kStalled = 200;
    startServer({QStringLiteral("--connection-deadlines"), QStringLiteral("%1,10000,30000,60000").arg(kHandshakeMs)});

    std::vector<std::unique_ptr<RawHttp>> stalled;
    for (int i = 0; i < kStalled; ++i) {
        auto peer = std::make_unique<RawHttp>();
        ASSERT_TRUE(peer->open(_server.port())) << i;
        // Half of them start a client hello and stop inside its first record.
        if (i % 2 == 0) {
            peer->write(QByteArray::fromHex("16030100a5010000a10303"));
        }
        stalled.push_back(std::move(peer));
    }

    EXPECT_EQ(client()->call(QStringLiteral("GET"), kPrelogin).status, 200);
    // Opening them all takes a while on a slow machine; the ones opened last
    // are inside their deadline for sure.
    int stillOpen = 0;
    for (auto peer = stalled.begin() + kStalled / 2; peer != stalled.end(); ++peer) {
        stillOpen += (*peer)->closedWithin(1) ? 0 : 1;
    }
    EXPECT_EQ(stillOpen, kStalled / 2) << "answered only once stalled peers were dropped";

    for (auto &peer : stalled) {
        EXPECT_TRUE(peer->closedWithin(kCloseWithinMs)) << "a stalled handshake stays open";
    }
    EXPECT_EQ(client()->call(QStringLiteral("GET"), kPrelogin).status, 200) << "after they were closed";
}

} // namespace
} // namespace tazu::test
