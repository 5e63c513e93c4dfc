#include "app/data/session_store.h"

#include "fake_secure_store.h"
#include "support/run_sync.h"

#include <gtest/gtest.h>

namespace tazu {
namespace {

using test::runSync;

const QString kSessionKey = QStringLiteral("tazu.session.v1");

SavedSession sample(qint64 userId = 42) {
    return SavedSession{QStringLiteral("https://chat.example.org"), QStringLiteral("tok"), userId,
                        QStringLiteral("ira"), QByteArray(32, '\x01')};
}

TEST(SessionStore, SavedSessionLoadsBack) {
    test::FakeSecureStore secure;
    SessionStore first(secure);
    runSync(first.save(sample()));
    ASSERT_TRUE(secure.entries.contains(kSessionKey));

    SessionStore afterRestart(secure);
    const auto loaded = runSync(afterRestart.load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->userId, 42);
    EXPECT_EQ(loaded->vaultKey, QByteArray(32, '\x01'));
}

TEST(SessionStore, DamagedEntryOnAFreshStartIsSignedOut) {
    test::FakeSecureStore secure;
    for (const QString &text : {QStringLiteral("not json"), QStringLiteral("[1]"), QStringLiteral("{\"server\":1}")}) {
        secure.entries.insert(kSessionKey, text);
        SessionStore store(secure);
        EXPECT_EQ(runSync(store.load()), std::nullopt) << qPrintable(text);
    }
}

TEST(SessionStore, MemoryServesWhenTheStoreFails) {
    test::FakeSecureStore secure;
    secure.failWrites = true;
    SessionStore store(secure);
    runSync(store.save(sample(7)));
    EXPECT_FALSE(secure.entries.contains(kSessionKey));

    secure.failReads = true;
    auto loaded = runSync(store.load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->userId, 7);

    secure.failReads = false;
    secure.entries.insert(kSessionKey, QStringLiteral("garbage"));
    loaded = runSync(store.load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->userId, 7);
    // Serving the copy must not use it up.
    EXPECT_EQ(loaded->token, QStringLiteral("tok"));
    EXPECT_EQ(loaded->vaultKey, QByteArray(32, '\x01'));

    runSync(store.clear());
    EXPECT_EQ(runSync(store.load()), std::nullopt);
}

TEST(SessionStore, ClearDeletesTheEntry) {
    test::FakeSecureStore secure;
    SessionStore store(secure);
    runSync(store.save(sample()));
    runSync(store.clear());
    EXPECT_FALSE(secure.entries.contains(kSessionKey));
    EXPECT_EQ(runSync(store.load()), std::nullopt);
}

} // namespace
} // namespace tazu
