// The host keys the user accepted: trusted again without a question, a
// changed one asked about with the one before, each host and port apart.

#include "app/host/host_keys.h"

#include "app/prefs.h"
#include "support/run_sync.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu {
namespace {

using test::runSync;

// One question put to the user. `before` is empty when no key is kept for that host and port.
struct Asked {
    QString fingerprint;
    std::optional<QString> before;
};

class HostKeysTest : public ::testing::Test {
protected:
    // Built without HostTarget::parse, so the host reaches the key store exactly as written,
    // capitals and bare IPv6 included.
    static HostTarget target(const QString &host, int port = 22) {
        HostTarget made;
        made.host = host;
        made.sshPort = port;
        made.user = QStringLiteral("root");
        return made;
    }
    // Runs the check of one session to `to` with the user answering `answer`.
    bool check(const HostTarget &to, const QString &fingerprint, bool answer) {
        // A coroutine lambda keeps its captures in the closure and not in the coroutine's frame,
        // so the closure has to live until the task is done; runSync finishes it before `check`
        // returns.
        const AskHostKey ask = [this, answer](QString shown, std::optional<QString> before) -> QCoro::Task<bool> {
            asked.append({std::move(shown), std::move(before)});
            co_return answer;
        };
        // A new HostKeys over the same prefs for each check, so a remembered key has to come from
        // the settings and not from an object in memory.
        return runSync(rememberedKeyCheck(HostKeys(prefs), to, ask)(fingerprint));
    }

    QTemporaryDir dir;
    Prefs prefs{std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)};
    QList<Asked> asked;
};

TEST_F(HostKeysTest, AnAcceptedKeyPassesAgainAndAChangedOneIsAskedWithTheOneBefore) {
    const HostTarget machine = target(QStringLiteral("Example.COM"));
    EXPECT_FALSE(check(machine, QStringLiteral("SHA256:one"), false));
    EXPECT_EQ(HostKeys(prefs).known(machine), std::nullopt) << "a refused key is not kept";
    // The refusal left nothing behind, so the same key is asked about a second time, again with no
    // earlier key to show.
    EXPECT_TRUE(check(machine, QStringLiteral("SHA256:one"), true));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].before, std::nullopt);

    asked.clear();
    // The user would answer no, so a true result can only come from the kept key.
    EXPECT_TRUE(check(target(QStringLiteral("example.com")), QStringLiteral("SHA256:one"), false));
    EXPECT_TRUE(asked.isEmpty()) << "the same host in another case, the same key: no question";

    // A known host with another key: the question carries both fingerprints, and only a yes
    // replaces the kept one.
    EXPECT_FALSE(check(machine, QStringLiteral("SHA256:two"), false));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].fingerprint, QStringLiteral("SHA256:two"));
    EXPECT_EQ(asked[0].before, QStringLiteral("SHA256:one"));
    EXPECT_EQ(HostKeys(prefs).known(machine), QStringLiteral("SHA256:one")) << "refused, the old key stays";
    EXPECT_TRUE(check(machine, QStringLiteral("SHA256:two"), true));
    EXPECT_EQ(HostKeys(prefs).known(machine), QStringLiteral("SHA256:two"));
}

TEST_F(HostKeysTest, EachHostAndPortKeepsItsOwnKey) {
    // The same host on two ports, then an IPv6 address on two ports, whose own colons must not be
    // mixed up with the port.
    const HostTarget hosts[] = {target(QStringLiteral("203.0.113.10")), target(QStringLiteral("203.0.113.10"), 2222),
                                target(QStringLiteral("2001:db8::1")), target(QStringLiteral("2001:db8::1"), 2222)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(check(hosts[i], QStringLiteral("SHA256:%1").arg(i), true));
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(HostKeys(prefs).known(hosts[i]), QStringLiteral("SHA256:%1").arg(i));
    }
    // One question for each target: none was taken for another already known.
    EXPECT_EQ(asked.size(), 4);
    // Valid JSON of the wrong shape. The key kept for this host a moment ago is gone and no
    // exception is thrown.
    prefs.setHostKeys(QStringLiteral("[1]"));
    EXPECT_EQ(HostKeys(prefs).known(hosts[0]), std::nullopt) << "an unreadable record trusts nothing";
}

} // namespace
} // namespace tazu
