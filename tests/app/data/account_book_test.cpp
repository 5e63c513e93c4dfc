/*
 * Tests the saved account list and the server list over a fake secure store and an INI file in a
 * temporary folder. A test either writes through the book or plants raw text under the storage
 * key, then compares what the book lists with what lies in the store, since the two can differ.
 * The book also remembers its last good list, so cases that need a first read build a new book
 * over the same store.
 */
#include "app/data/account_book.h"

#include "app/prefs.h"
#include "fake_secure_store.h"
#include "support/run_sync.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu {
namespace {

using test::runSync;

// Tests plant and read text under these keys directly, so they must equal the keys the book itself
// uses.
const QString kAccounts = QStringLiteral("tazu.accounts.v1");
const QString kServers = QStringLiteral("tazu.servers");

// The name follows from the id: id 2 gives "user2", the text that the damaged-list test swaps for
// broken characters.
SavedSession account(const QString &server, qint64 userId, const QString &token = QStringLiteral("tok")) {
    return SavedSession{server, token, userId, QStringLiteral("user%1").arg(userId), QByteArray(32, '\x02')};
}

QString entryOf(const SavedSession &session) {
    return QString::fromUtf8(jsonText(session.toJson()));
}

class AccountBookTest : public ::testing::Test {
protected:
    AccountBookTest()
        : prefs(std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat)),
          book(secure, prefs) {}

    // Goes past the book to the store, so a test sees what was written rather than what the book
    // remembers. The text must be a whole JSON list of readable sessions, so call it after a
    // successful write.
    [[nodiscard]] QList<SavedSession> stored() const {
        QList<SavedSession> out;
        for (const Json &item : Json::parse(secure.entries.value(kAccounts).toStdString())) {
            out.append(SavedSession::fromJson(J::of(item)));
        }
        return out;
    }

    // The order of these members matters: the folder must exist before the settings path is built
    // in it, and the store and preferences before the book made from them.
    QTemporaryDir dir;
    test::FakeSecureStore secure;
    Prefs prefs;
    AccountBook book;
};

TEST_F(AccountBookTest, DamagedEntriesAreSkippedAndNotWrittenBack) {
    // One good entry, then an object without a token, a number and a string.
    secure.entries.insert(kAccounts, QStringLiteral("[%1, {\"server\":\"https://b.example\",\"userId\":2}, 5, \"x\"]")
                                         .arg(entryOf(account(QStringLiteral("https://a.example"), 1))));
    const QList<SavedSession> listed = runSync(book.list());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].userId, 1);

    // The write starts from the accounts that were read, so the store ends with users 1 and 3 and
    // the three damaged items are gone.
    runSync(book.upsert(account(QStringLiteral("https://c.example"), 3)));
    const QList<SavedSession> written = stored();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].userId, 1);
    EXPECT_EQ(written[1].userId, 3);
}

// One damaged entry costs only itself: the accounts around it are listed,
// and the message names the damage, never the entry's token.
TEST_F(AccountBookTest, DamagedEntryLosesNoOtherAccount) {
    const QString deep = QStringLiteral("[").repeated(40) + QStringLiteral("]").repeated(40);
    // Well-formed JSON whose user id is a string instead of a number. Its token is the marker
    // searched for in the printed message.
    const QString secretEntry = QStringLiteral(R"({"server":"https://b.example","token":"tok-secret","userId":"2"})");
    const QList<std::pair<const char *, QString>> damaged{
        {"deep value", QStringLiteral(R"({"server":%1})").arg(deep)},
        {"deep entry", deep},
        {"wrong type", secretEntry},
        {"not an object", QStringLiteral("5")},
    };
    for (const auto &[name, entry] : damaged) {
        secure.entries.insert(kAccounts, QStringLiteral("[%1,%2,%3]")
                                             .arg(entryOf(account(QStringLiteral("https://a.example"), 1)), entry,
                                                  entryOf(account(QStringLiteral("https://c.example"), 3))));
        testing::internal::CaptureStderr();
        // A new book for each case; one kept across cases could answer from the list it
        // remembered.
        const QList<SavedSession> listed = runSync(AccountBook(secure, prefs).list());
        const std::string printed = testing::internal::GetCapturedStderr();
        ASSERT_EQ(listed.size(), 2) << name;
        EXPECT_EQ(listed[0].userId, 1) << name;
        EXPECT_EQ(listed[1].userId, 3) << name;
        EXPECT_NE(printed.find("Повреждённый сохранённый аккаунт пропущен"), std::string::npos) << name << printed;
        EXPECT_EQ(printed.find("tok-secret"), std::string::npos) << name;
    }
}

// A list that does not read at all is reported as damaged, and the
// parser's quote of the input (a token) never reaches the output.
TEST_F(AccountBookTest, UnreadableListIsReportedWithoutItsText) {
    // The text breaks off inside the token's own string, so no entry is complete and the parser
    // stops right at the secret.
    secure.entries.insert(kAccounts, QStringLiteral(R"([{"token":"tok-secret)"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runSync(book.list()).isEmpty());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Сохранённые аккаунты повреждены"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("tok-secret"), std::string::npos) << printed;
}

// A list that does not read whole keeps every account that still reads, and
// the original is set aside in the store before any write goes over it.
TEST_F(AccountBookTest, DamagedListKeepsWhatReadsAndIsSetAside) {
    const QString first = entryOf(account(QStringLiteral("https://a.example"), 1, QStringLiteral("tok-secret")));
    const QString last = entryOf(account(QStringLiteral("https://c.example"), 3, QStringLiteral("tok-secret")));
    QString surrogate = entryOf(account(QStringLiteral("https://b.example"), 2, QStringLiteral("tok-secret")));
    // The doubled backslash puts the escape itself into the JSON: a high surrogate with no low one
    // after it.
    surrogate.replace(QStringLiteral("user2"), QStringLiteral("user\\ud800"));
    QString badByte = entryOf(account(QStringLiteral("https://b.example"), 2, QStringLiteral("tok-secret")));
    // Here the control character goes in raw, which JSON forbids inside a string.
    badByte.replace(QStringLiteral("user2"), QStringLiteral("user\x01"));
    const struct {
        const char *name;
        QString stored;
        QList<qint64> kept;
        bool setAside;
    } cases[] = {
        {"a lone surrogate escape", QStringLiteral("[%1,%2,%3]").arg(first, surrogate, last), {1, 3}, true},
        {"a cut text", QStringLiteral("[%1,%2").arg(first, last.left(last.size() / 2)), {1}, true},
        {"a bad byte inside one entry", QStringLiteral("[%1,%2,%3]").arg(first, badByte, last), {1, 3}, true},
        {"an empty text", QString(), {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Copies set aside by an earlier case would spoil the count of one below.
        secure.entries.clear();
        secure.entries.insert(kAccounts, c.stored);
        AccountBook fresh(secure, prefs);
        testing::internal::CaptureStderr();
        QList<qint64> kept;
        for (const SavedSession &saved : runSync(fresh.list())) {
            kept.append(saved.userId);
        }
        // Listed again before any write: still one copy.
        (void)runSync(fresh.list());
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(printed.find("tok-secret"), std::string::npos) << printed;
        // The copy's key is the accounts key plus a damage mark and an ending the test does not
        // know, so it is found by its beginning.
        QStringList aside = secure.entries.keys().filter(QRegularExpression(QStringLiteral("^tazu\\.accounts\\.v1\\.damaged-")));
        if (!c.setAside) {
            EXPECT_TRUE(aside.isEmpty()) << aside.join(QLatin1Char(' ')).toStdString();
            continue;
        }
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(secure.entries.value(aside[0]), c.stored);
        // The message names the copy's key, so the original text can be found again.
        EXPECT_NE(printed.find(aside[0].toStdString()), std::string::npos) << printed;

        // The next write holds what was read and the new account, beside the copy.
        runSync(fresh.upsert(account(QStringLiteral("https://d.example"), 4)));
        EXPECT_EQ(secure.entries.value(aside[0]), c.stored);
        QList<qint64> written;
        for (const SavedSession &saved : stored()) {
            written.append(saved.userId);
        }
        // The cut text kept user 1, so 1 and 4 are written; the surrogate case kept 1 and 3, so 1,
        // 3 and 4 are.
        EXPECT_EQ(written, c.kept + QList<qint64>{4});
    }
}

TEST_F(AccountBookTest, UpsertMergesNormalisedDuplicates) {
    runSync(book.upsert(account(QStringLiteral("https://a.example"), 1, QStringLiteral("old"))));
    runSync(book.upsert(account(QStringLiteral("https://b.example"), 1)));
    // Blanks, the missing scheme and the trailing slash normalise away, so this is the first
    // account again: its token is replaced and its place kept. The same user id on the other
    // server remains a separate account.
    runSync(book.upsert(account(QStringLiteral(" a.example/ "), 1, QStringLiteral("new"))));
    const QList<SavedSession> listed = runSync(book.list());
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].server, QStringLiteral("https://a.example"));
    EXPECT_EQ(listed[0].token, QStringLiteral("new"));
    EXPECT_EQ(listed[1].server, QStringLiteral("https://b.example"));
}

// A list written by an older build may hold one account twice; a change
// leaves one entry.
TEST_F(AccountBookTest, UpsertDropsStoredDuplicatesOfTheAccount) {
    // Planted as text because upsert would merge the two spellings, which differ only by the
    // slash.
    secure.entries.insert(kAccounts, QStringLiteral("[%1,%2]").arg(entryOf(account(QStringLiteral("https://a.example/"), 1)),
                                                                   entryOf(account(QStringLiteral("https://a.example"), 1))));
    runSync(book.upsert(account(QStringLiteral("https://a.example"), 1, QStringLiteral("fresh"))));
    const QList<SavedSession> written = stored();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].token, QStringLiteral("fresh"));
}

TEST_F(AccountBookTest, RemoveDropsTheAccountOnly) {
    runSync(book.upsert(account(QStringLiteral("https://a.example"), 1)));
    runSync(book.upsert(account(QStringLiteral("https://a.example"), 2)));
    // User 2 on the same server must survive, so removal has to match both the normalised server
    // and the user id.
    runSync(book.remove(QStringLiteral("a.example///"), 1));
    const QList<SavedSession> listed = runSync(book.list());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].userId, 2);
}

TEST_F(AccountBookTest, FailingStoreKeepsTheLastGoodList) {
    runSync(book.upsert(account(QStringLiteral("https://a.example"), 1)));
    // With reads and writes both failing, the change can build only on the remembered list, and
    // the new account must still be listed.
    secure.failReads = true;
    secure.failWrites = true;
    runSync(book.upsert(account(QStringLiteral("https://b.example"), 2)));
    EXPECT_EQ(runSync(book.list()).size(), 2);

    secure.failReads = false;
    // No account can be read from this broken text, so the two remembered ones stand. A book with
    // nothing remembered lists none for such damage.
    secure.entries.insert(kAccounts, QStringLiteral("[{"));
    EXPECT_EQ(runSync(book.list()).size(), 2);
    // This reads whole but is not a list, and here the result is empty instead of the remembered
    // accounts.
    secure.entries.insert(kAccounts, QStringLiteral("{\"not\":\"a list\"}"));
    EXPECT_TRUE(runSync(book.list()).isEmpty());
}

TEST_F(AccountBookTest, OverlappingChangesKeepEveryEntry) {
    // Both changes begin before either is awaited. Each reads the list, adds to it and writes it
    // back, so if they interleaved, the later write could lose the other's account.
    auto first = book.upsert(account(QStringLiteral("https://a.example"), 1));
    auto second = book.upsert(account(QStringLiteral("https://a.example"), 2));
    runSync(std::move(first));
    runSync(std::move(second));
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(AccountBookTest, ServersAreNormalisedWithoutBlanksOrRepeats) {
    // Six items come down to two: the blank and the number are dropped, and each server's two
    // spellings become one.
    prefs.store().setValue(kServers, QStringLiteral("[\"https://a.example/\", \"  \", \"https://a.example\", 5, "
                                                    "\"b.example\", \"https://b.example//\"]"));
    EXPECT_EQ(runSync(book.servers()),
              (QStringList{QStringLiteral("https://a.example"), QStringLiteral("https://b.example")}));
    prefs.store().setValue(kServers, QStringLiteral("{\"a\":1}"));
    EXPECT_TRUE(runSync(book.servers()).isEmpty());
    // The closing bracket is missing. Unlike a damaged account list, nothing is salvaged, though
    // the one server in it is complete.
    prefs.store().setValue(kServers, QStringLiteral("[\"https://c.example\""));
    EXPECT_TRUE(runSync(book.servers()).isEmpty());
}

TEST_F(AccountBookTest, RememberServerSetsTheServerOnlyWhenNoAccountUsesIt) {
    runSync(book.upsert(account(QStringLiteral("https://used.example"), 1)));
    prefs.setServer(QStringLiteral("https://before.example"));

    // An account already uses this server once normalised, so the current server stays as it was.
    runSync(book.rememberServer(QStringLiteral("used.example/")));
    EXPECT_EQ(prefs.server(), QStringLiteral("https://before.example"));
    runSync(book.rememberServer(QStringLiteral("new.example")));
    EXPECT_EQ(prefs.server(), QStringLiteral("https://new.example"));
    // The same server with a slash must not be listed twice.
    runSync(book.rememberServer(QStringLiteral("https://new.example/")));
    EXPECT_EQ(runSync(book.servers()),
              (QStringList{QStringLiteral("https://used.example"), QStringLiteral("https://new.example")}));
    EXPECT_EQ(prefs.store().value(kServers).toString(),
              QStringLiteral("[\"https://used.example\",\"https://new.example\"]"));
}

} // namespace
} // namespace tazu
