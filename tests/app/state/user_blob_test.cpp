// The optimistic save loop of sealed per-user documents, against the
// stand-in server.

#include "app/state/user_blob.h"

#include "app/support/client_world.h"

#include "app/data/session_store.h"
#include "app/state/stickers_model.h"
#include "protocol/api_error.h"
#include "support/run_sync.h"

namespace tazu::test {
namespace {

// A model the way the folder and sticker models hold their lists.
struct PinList {
    // Newest pin first. It changes only through apply(), which replaces it with the stored list,
    // or through the commit step of a save.
    QList<qint64> pinned;
    // Counts the commit steps that ran, which tells a stored change from attempts that were
    // refused.
    int commits = 0;

    // The list is cleared before the document is looked at, so no document, or one without
    // "pinned", leaves it empty and not with stale ids. The returned function holds this object's
    // address, so the object must outlive the save.
    UserBlob::Apply apply() {
        return [this](const std::optional<Json> &document) {
            pinned.clear();
            if (document && document->contains("pinned")) {
                for (const Json &id : (*document)["pinned"]) {
                    pinned.append(id.get<qint64>());
                }
            }
        };
    }
    // Pins `chatId` at the front of a copy of the current list.
    UserBlob::Prepare pin(qint64 chatId) {
        // The list is read when the function runs, not when pin() is called, so each attempt
        // builds on what apply() last put there. With 7 stored, pin(9) first offers [9], then [9,
        // 7] after the conflict.
        return [this, chatId] {
            QList<qint64> changed = pinned;
            changed.prepend(chatId);
            Json ids = Json::array();
            for (qint64 id : changed) {
                ids.push_back(id);
            }
            // The document and the commit step come from the same copy. The model itself changes
            // only when the commit runs, so a refused attempt leaves it as it was.
            return UserBlob::Attempt{Json{{"v", 1}, {"pinned", ids}}, [this, changed] {
                                         pinned = changed;
                                         ++commits;
                                     }};
        };
    }
};

const QString kConflict = QStringLiteral("Не удалось сохранить: папки постоянно меняет другое устройство");

using UserBlobs = ClientWorld;

TEST_F(UserBlobs, ChangeIsReappliedOnWhatAnotherDeviceStored) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    // Two blobs over one client stand in for two devices: each tracks its own version of the same
    // stored document.
    UserBlob mine(client, client.vault(), QStringLiteral("chats"), kConflict);
    UserBlob other(client, client.vault(), QStringLiteral("chats"), kConflict);
    PinList here;
    PinList there;

    // Stores [7] as version 1, while the other blob still believes the version is 0.
    runSync(other.save(there.pin(7), there.apply()));
    EXPECT_EQ(other.version(), 1);
    // The first attempt is refused for its old version; the save then fetches [7], applies it and
    // prepares again.
    runSync(mine.save(here.pin(9), here.apply()));
    EXPECT_EQ(here.pinned, (QList<qint64>{9, 7})) << "re-applied on the stored list";
    EXPECT_EQ(here.commits, 1);
    EXPECT_EQ(mine.version(), 2);

    // Reads the document back into an empty list, so the check rests on what was stored and not on
    // what the saving model remembers.
    PinList fresh;
    fresh.apply()(runSync(mine.fetch()));
    EXPECT_EQ(fresh.pinned, (QList<qint64>{9, 7}));
}

TEST_F(UserBlobs, FiveConflictsEndWithTheModelsMessageAndNoSixthTry) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    const qint64 userId = client.me()->user.id;
    UserBlob blob(client, client.vault(), QStringLiteral("chats"), kConflict);
    PinList pins;
    // Six refusals are set up for five expected tries: a sixth try would be refused too and would
    // show up in the log count.
    control(QStringLiteral("/control/fail"), Json{{"method", "PUT"},
                                                   {"path", "/api/me/blobs/chats"},
                                                   {"count", 6},
                                                   {"status", 409},
                                                   {"code", "conflict"},
                                                   {"message", "Версия устарела"}});
    try {
        runSync(blob.save(pins.pin(3), pins.apply()));
        ADD_FAILURE() << "saved";
    } catch (const ApiError &error) {
        EXPECT_EQ(error.status(), 409);
        EXPECT_EQ(error.code(), QStringLiteral("conflict"));
        // The server's own text gives way to the message the blob was made with, while status and
        // code stay those of the conflict.
        EXPECT_EQ(error.message(), kConflict);
    }
    // Every attempt was refused, so no commit step ran, and the refetches found no document to
    // fill the list from.
    EXPECT_EQ(pins.commits, 0);
    EXPECT_TRUE(pins.pinned.isEmpty());
    const Json entries = log();
    // Refused requests are logged before anyone is known.
    EXPECT_EQ(count(entries, QStringLiteral("PUT"), QStringLiteral("/api/me/blobs/chats")), 5);
    EXPECT_EQ(count(entries, QStringLiteral("GET"), QStringLiteral("/api/me/blobs/chats"), userId), 5 + 1)
        << "five refetches besides the load after sign-in";
}

TEST_F(UserBlobs, OtherFailuresEndTheSaveAtOnce) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    UserBlob blob(client, client.vault(), QStringLiteral("chats"), kConflict);
    PinList pins;
    // Only one failure is set up, so a mistaken retry would succeed and the missing exception
    // would give it away.
    control(QStringLiteral("/control/fail"), Json{{"method", "PUT"},
                                                   {"path", "/api/me/blobs/chats"},
                                                   {"count", 1},
                                                   {"status", 500},
                                                   {"code", "server_error"},
                                                   {"message", "Сбой"}});
    EXPECT_THROW(runSync(blob.save(pins.pin(3), pins.apply())), ApiError);
    EXPECT_EQ(pins.commits, 0);
    EXPECT_EQ(blob.version(), 0);
}

TEST_F(UserBlobs, EmptyBlobIsNoDocumentButKeepsTheVersion) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    const QString token = runSync(client.sessionStore().load())->token;
    // Written past the client: an empty blob sent against version 0 is stored as version 1.
    ASSERT_EQ(http().call(QStringLiteral("PUT"), QStringLiteral("/api/me/blobs/chats"),
                          Json{{"version", 0}, {"blob", ""}}, token)
                  .status,
              200);
    UserBlob blob(client, client.vault(), QStringLiteral("chats"), kConflict);
    EXPECT_FALSE(runSync(blob.fetch()));
    // The version must survive even without a document, or the next save would offer 0 and meet a
    // needless conflict.
    EXPECT_EQ(blob.version(), 1);
}

// A save that began under one account never seals or stores for the next.
TEST_F(UserBlobs, AccountChangeEndsARunningSave) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    UserBlob blob(client, client.vault(), QStringLiteral("chats"), kConflict);
    PinList pins;
    // Holds the PUT for 600 ms so that the account changes while the save is still waiting for its
    // answer.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "PUT"}, {"path", "/api/me/blobs/chats"}, {"ms", 600}, {"count", 1}});
    std::optional<QString> failure;
    bool done = false;
    // The coroutine takes references as parameters and captures nothing, because the lambda object
    // is gone after this statement while the coroutine runs on. The locals it refers to stay alive
    // until the wait for `done` is over.
    [](UserBlob &b, PinList &p, std::optional<QString> &error, bool &finished) -> QCoro::Task<void> {
        try {
            co_await b.save(p.pin(5), p.apply());
        } catch (const TazuError &e) {
            // Catches the wider TazuError, since the save ends here with a reset and not with an
            // answer from the server.
            error = e.message();
        }
        finished = true;
    }(blob, pins, failure, done);
    // The call above returned at the save's first wait, so the account change meets a save in
    // progress.
    runSync(client.addAccount());
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(failure, QStringLiteral("сброс"));
    EXPECT_EQ(pins.commits, 0);
}

TEST_F(UserBlobs, StickersLoadPrintsAndStillCountsAsLoaded) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    // Waits for the load that follows sign-in, so that it cannot mix with the blob stored below.
    ASSERT_TRUE(spinUntil([&] { return client.stickers().loaded(); }));
    const QString token = runSync(client.sessionStore().load())->token;
    // Forty plain bytes were never sealed by this account's vault, so the load gets a blob it
    // cannot open.
    ASSERT_EQ(http().call(QStringLiteral("PUT"), QStringLiteral("/api/me/blobs/stickers"),
                          Json{{"version", 0}, {"blob", QByteArray(40, 'x').toBase64().toStdString()}}, token)
                  .status,
              200);
    // Drops what the first load left, so the second one starts afresh.
    client.stickers().clear();
    testing::internal::CaptureStderr();
    runSync(client.stickers().load());
    const std::string printed = testing::internal::GetCapturedStderr();
    // An unreadable blob is reported on stderr, yet the model still counts as loaded, so nothing
    // that waits for loaded() is held up.
    EXPECT_TRUE(client.stickers().loaded());
    EXPECT_NE(printed.find("мои стикеры: "), std::string::npos) << printed;
}

} // namespace
} // namespace tazu::test
