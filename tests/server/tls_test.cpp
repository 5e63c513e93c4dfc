#include "server/support/dev_server_process.h"
#include "server/support/server_client.h"
#include "server/support/test_socket.h"

#include "support/test_certs.h"

#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(TlsTest, HttpsAndWssShareOnePort) {
    const TestCa ca;
    const TlsIdentity identity = ca.issueServer();
    QTemporaryDir dir;
    const QString certFile = dir.filePath(QStringLiteral("cert.pem"));
    const QString keyFile = dir.filePath(QStringLiteral("key.pem"));
    ASSERT_TRUE(writeFile(certFile, identity.certificatePem));
    ASSERT_TRUE(writeFile(keyFile, identity.keyPem));
    DevServerProcess server;
    ASSERT_TRUE(server.start(dir.filePath(QStringLiteral("data")),
                             {QStringLiteral("--tls-cert"), certFile, QStringLiteral("--tls-key"), keyFile}))
        << server.errors().toStdString();

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(QSslCertificate::fromData(ca.certificatePem(), QSsl::Pem));
    ServerClient client(server.port(), QStringLiteral("https"));
    client.setSslConfiguration(ssl);
    const auto prelogin = client.call(QStringLiteral("GET"), QStringLiteral("/api/auth/prelogin?username=alice_1"));
    ASSERT_EQ(prelogin.status, 200) << prelogin.raw.toStdString();

    const Json body{{"username", "alice_1"},
                    {"displayName", "A"},
                    {"kdfSalt", QByteArray(16, 's').toBase64().toStdString()},
                    {"kdfIterations", 600000},
                    {"authKey", QByteArray(32, 'k').toBase64().toStdString()},
                    {"identity", (QByteArray(1, '\x01') + QByteArray(64, 'i')).toBase64().toStdString()},
                    {"device", {{"name", "Linux"}, {"platform", "linux"}}}};
    const auto registered = client.call(QStringLiteral("POST"), QStringLiteral("/api/auth/register"), body);
    ASSERT_EQ(registered.status, 200) << registered.raw.toStdString();

    TestSocket socket;
    ASSERT_TRUE(socket.open(server.port(), QStringLiteral("wss"), ssl));
    const auto hello = socket.auth(QString::fromStdString(registered.body["token"].get<std::string>()));
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ((*hello)["me"]["user"]["username"], "alice_1");

    // Plain HTTP on the TLS port gets nowhere.
    ServerClient plain(server.port());
    EXPECT_NE(plain.call(QStringLiteral("GET"), QStringLiteral("/api/auth/prelogin?username=alice_1")).status, 200);
}

} // namespace
} // namespace tazu::test
