#include "server/support/server_test.h"

#include "crypto/bytes.h"

namespace tazu::test {
namespace {

class VaultTest : public ServerTest {};

Json put(qint64 version, const QByteArray &blob) {
    return {{"version", version}, {"blob", b64(blob)}};
}

TEST_F(VaultTest, MissingVaultThenCreatedThenStaleWriteRefused) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"), false);
    const auto missing = http().call(GET, QStringLiteral("/api/vault"), std::nullopt, alice.token);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.code(), "not_found");

    const QByteArray first = randomBytes(100);
    const auto created = http().call(PUT, QStringLiteral("/api/vault"), put(0, first), alice.token);
    ASSERT_EQ(created.status, 200) << created.raw.toStdString();
    EXPECT_EQ(created.body, (Json{{"version", 1}}));
    // Another device that also saw the 404 loses the race.
    const auto raced = http().call(PUT, QStringLiteral("/api/vault"), put(0, randomBytes(100)), alice.token);
    EXPECT_EQ(raced.status, 409);
    EXPECT_EQ(raced.code(), "conflict");

    const auto read = http().call(GET, QStringLiteral("/api/vault"), std::nullopt, alice.token);
    EXPECT_EQ(read.body, put(1, first));
    const QByteArray second = randomBytes(200);
    EXPECT_EQ(http().call(PUT, QStringLiteral("/api/vault"), put(1, second), alice.token).body["version"], 2);
    EXPECT_EQ(http().call(PUT, QStringLiteral("/api/vault"), put(1, randomBytes(10)), alice.token).status, 409);
    EXPECT_EQ(http().call(PUT, QStringLiteral("/api/vault"), put(3, randomBytes(10)), alice.token).status, 409);
    EXPECT_EQ(http().call(PUT, QStringLiteral("/api/vault"), put(2, randomBytes(64 * 1024 + 1)), alice.token).status,
              413);
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/vault"), std::nullopt, alice.token).body, put(2, second));
}

TEST_F(VaultTest, TheRegistrationVaultIsVersionOne) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const auto read = http().call(GET, QStringLiteral("/api/vault"), std::nullopt, alice.token);
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(read.body["version"], 1);
    EXPECT_TRUE(
        QByteArray::fromBase64(QByteArray::fromStdString(read.body["blob"].get<std::string>())).startsWith("TVLT"));
}

TEST_F(VaultTest, BlobsHaveTheirOwnVersions) {
    const TestAccount alice = registerUser(QStringLiteral("alice_1"));
    const auto never = http().call(GET, QStringLiteral("/api/me/blobs/chats"), std::nullopt, alice.token);
    ASSERT_EQ(never.status, 200);
    EXPECT_EQ(never.body, (Json{{"version", 0}, {"blob", ""}}));

    const QByteArray chats = randomBytes(300);
    EXPECT_EQ(http().call(PUT, QStringLiteral("/api/me/blobs/chats"), put(0, chats), alice.token).body["version"], 1);
    EXPECT_EQ(http().call(PUT, QStringLiteral("/api/me/blobs/chats"), put(0, randomBytes(3)), alice.token).status, 409);
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me/blobs/chats"), std::nullopt, alice.token).body, put(1, chats));
    // Each name keeps its own count.
    EXPECT_EQ(
        http().call(PUT, QStringLiteral("/api/me/blobs/stickers"), put(0, randomBytes(3)), alice.token).body["version"],
        1);
    EXPECT_EQ(
        http().call(PUT, QStringLiteral("/api/me/blobs/chats"), put(1, randomBytes(3)), alice.token).body["version"],
        2);
    EXPECT_EQ(http()
                  .call(PUT, QStringLiteral("/api/me/blobs/chats"), put(2, randomBytes(1024 * 1024 + 1)), alice.token)
                  .status,
              413);
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/me/blobs/secrets"), std::nullopt, alice.token).status, 404);
    EXPECT_EQ(http().call(PUT, QStringLiteral("/api/me/blobs/secrets"), put(0, chats), alice.token).status, 404);
    EXPECT_EQ(http()
                  .call(PUT, QStringLiteral("/api/me/blobs/chats"), Json{{"version", "2"}, {"blob", ""}}, alice.token)
                  .status,
              400);
}

} // namespace
} // namespace tazu::test
