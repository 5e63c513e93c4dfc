// Personal stickers saved in the sealed "stickers" document, against the
// stand-in server.

#include "app/state/stickers_model.h"

#include "blob_world.h"

#include "app/media/media_service.h"
#include "support/run_sync.h"

namespace tazu::test {
namespace {

const QString kStickers = QStringLiteral("stickers");

// A complete reference to an uploaded picture; `n` makes its id.
MediaRef picture(int n) {
    MediaRef ref;
    // The number is written in hexadecimal and padded to 32 digits: 10 gives 31 zeros and "a", 502
    // ends in "1f6". Different numbers therefore give different ids.
    ref.id = QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
    // Only the low byte of n goes into the key, so keys repeat from 256 on. The ids stay distinct,
    // and the tests tell stickers apart by those.
    ref.key = QByteArray(32, char(n));
    ref.size = 100 + n;
    ref.mime = QStringLiteral("image/png");
    ref.name = QStringLiteral("sticker.png");
    ref.w = 512;
    ref.h = 512;
    return ref;
}

// The time of adding is 1000 + n, so a test can tell from it which sticker it holds. `from` names
// the source by its id alone, not by a whole reference.
Json stickerJson(int n, std::optional<int> from = std::nullopt) {
    return Sticker{picture(n), 1000 + n, from ? std::optional<QString>(picture(*from).id) : std::nullopt}.toJson();
}

// Ids are returned in the model's order, so comparing two lists checks the order as well as the
// contents.
QList<QString> idsOf(const StickersModel &model) {
    QList<QString> out;
    for (const Sticker &s : model.items()) {
        out.append(s.media.id);
    }
    return out;
}

using Stickers = BlobWorld;

TEST_F(Stickers, AUsedStickerMovesToTheFrontWithOneSave) {
    ClientSlot &a = slot();
    TazuClient &client = account(a, QStringLiteral("alice"));
    StickersModel &stickers = client.stickers();
    store(client, kStickers, Json{{"v", 1}, {"items", Json::array({stickerJson(1), stickerJson(2), stickerJson(3)})}});
    runSync(stickers.load());
    ASSERT_EQ(idsOf(stickers), (QList<QString>{picture(1).id, picture(2).id, picture(3).id}));

    // Saves are counted as a difference from here, so earlier ones do not matter. Sticker 1 is
    // already in front and 9 is not in the list, which leaves nothing to write for either.
    const int before = puts(kStickers);
    runSync(stickers.used(picture(1).id));
    runSync(stickers.used(picture(9).id));
    EXPECT_EQ(puts(kStickers), before) << "the first and unknown stickers cause no save";
    // From 1, 2, 3 the used sticker goes to the front and the others keep their order: 3, 1, 2.
    runSync(stickers.used(picture(3).id));
    EXPECT_EQ(puts(kStickers), before + 1);
    EXPECT_EQ(idsOf(stickers), (QList<QString>{picture(3).id, picture(1).id, picture(2).id}));

    // Loading again replaces the list in memory with the stored one, which shows that the new
    // order reached the server.
    runSync(stickers.load());
    EXPECT_EQ(idsOf(stickers), (QList<QString>{picture(3).id, picture(1).id, picture(2).id})) << "stored so";
    // Use does not renew the time of adding: it is still 1000 + 3.
    EXPECT_EQ(stickers.items().front().added, 1003);
    EXPECT_EQ(stickers.items().front().media.key, picture(3).key);
}

TEST_F(Stickers, UsedSwallowsEveryFailure) {
    ClientSlot &a = slot();
    TazuClient &client = account(a, QStringLiteral("alice"));
    StickersModel &stickers = client.stickers();
    store(client, kStickers, Json{{"items", Json::array({stickerJson(1), stickerJson(2)})}});
    runSync(stickers.load());
    // Just one PUT of the document is made to fail. Sticker 2 is not in front, so using it needs
    // that save.
    control(QStringLiteral("/control/fail"), Json{{"method", "PUT"},
                                                   {"path", "/api/me/blobs/stickers"},
                                                   {"count", 1},
                                                   {"status", 500},
                                                   {"code", "server_error"},
                                                   {"message", "Сбой"}});
    EXPECT_NO_THROW(runSync(stickers.used(picture(2).id)));
    // The order is unchanged after the failed save, so the model does not show an order that the
    // server never stored.
    EXPECT_EQ(idsOf(stickers), (QList<QString>{picture(1).id, picture(2).id}));
}

TEST_F(Stickers, RemovingGoesByTheStickersOwnMedia) {
    ClientSlot &a = slot();
    TazuClient &client = account(a, QStringLiteral("alice"));
    StickersModel &stickers = client.stickers();
    // The first and third entries share media 1, but only the first names a source, 7.
    store(client, kStickers, Json{{"items", Json::array({stickerJson(1, 7), stickerJson(2), stickerJson(1)})}});
    runSync(stickers.load());
    // has() answers for a sticker's own media and also for the media it was copied from.
    EXPECT_TRUE(stickers.has(picture(7).id)) << "copied from it";
    EXPECT_TRUE(stickers.has(picture(2).id));
    EXPECT_FALSE(stickers.has(picture(8).id));

    runSync(stickers.remove(picture(7).id));
    EXPECT_EQ(stickers.items().size(), 3) << "not removed through its source";
    // Both entries with media 1 go, the copy included. With it goes the last mention of 7, so
    // has() no longer knows the source either.
    runSync(stickers.remove(picture(1).id));
    EXPECT_EQ(idsOf(stickers), (QList<QString>{picture(2).id})) << "every sticker of that media";
    EXPECT_FALSE(stickers.has(picture(7).id));
}

TEST_F(Stickers, StoredDocumentsAreReadAsTheyAreOrNotAtAll) {
    ClientSlot &a = slot();
    TazuClient &client = account(a, QStringLiteral("alice"));
    StickersModel &stickers = client.stickers();
    // The complaint about an unreadable document goes to stderr, so it is captured around the
    // load. Each capture must be ended before the next begins, as the test library allows one at a
    // time.
    const auto loadPrinting = [&] {
        testing::internal::CaptureStderr();
        runSync(stickers.load());
        return testing::internal::GetCapturedStderr();
    };

    // A sticker without its time of adding is read as added at 0, and a fractional time loses its
    // fraction: 1234.9 becomes 1234. The items "x" and 3 are not objects and are skipped without a
    // complaint.
    Json odd = stickerJson(4);
    odd.erase("added");
    Json real = stickerJson(5);
    real["added"] = 1234.9;
    store(client, kStickers, Json{{"items", Json::array({"x", odd, 3, real})}});
    EXPECT_EQ(loadPrinting(), "");
    ASSERT_EQ(idsOf(stickers), (QList<QString>{picture(4).id, picture(5).id}));
    EXPECT_EQ(stickers.items()[0].added, 0);
    EXPECT_EQ(stickers.items()[1].added, 1234);
    EXPECT_FALSE(stickers.items()[0].from);

    // These are objects, but with a media, time or source of the wrong kind, or no media at all.
    // Unlike an item that is no object, one of them makes the whole document unreadable.
    const Json bad[] = {
        Json{{"media", "x"}, {"added", 1}},
        Json{{"added", 1}},
        Json{{"media", picture(6).toJson()}, {"added", "1"}},
        Json{{"media", picture(6).toJson()}, {"from", 5}},
        Json{{"media", Json{{"id", "../../etc"}, {"key", picture(6).toJson()["key"]}, {"size", 1}}}},
    };
    for (const Json &sticker : bad) {
        // Sticker 9 is sound and comes first, yet it must not appear: a document is taken whole or
        // not at all.
        store(client, kStickers, Json{{"items", Json::array({stickerJson(9), sticker})}});
        const std::string printed = loadPrinting();
        EXPECT_NE(printed.find("мои стикеры: "), std::string::npos) << sticker.dump();
        // Stickers 4 and 5 are still those of the last good load, and the model goes on counting
        // as loaded.
        EXPECT_EQ(idsOf(stickers), (QList<QString>{picture(4).id, picture(5).id})) << sticker.dump();
        EXPECT_TRUE(stickers.loaded());
    }

    // A document without a list of items counts as an empty list, not as a damaged one. The first
    // of these replaces stickers 4 and 5, still held from above.
    for (const Json &document : {Json{{"v", 1}}, Json{{"items", "none"}}, Json::array()}) {
        store(client, kStickers, document);
        EXPECT_EQ(loadPrinting(), "") << document.dump();
        EXPECT_TRUE(stickers.items().isEmpty()) << document.dump();
    }
}

TEST_F(Stickers, MadeAndCopiedStickersComeFirstAndACopyIsTakenOnce) {
    ClientSlot &a = slot();
    TazuClient &client = account(a, QStringLiteral("alice"));
    StickersModel &stickers = client.stickers();
    const QByteArray png = QByteArray("\x89PNG picture of a cat");
    // The type, name and size of 512 by 512 are set by create itself. These bytes are no decodable
    // picture from which a size could be read.
    const Sticker made = runSync(stickers.create(png));
    EXPECT_EQ(made.media.mime, QStringLiteral("image/png"));
    EXPECT_EQ(made.media.w, 512);
    EXPECT_EQ(made.media.h, 512);
    EXPECT_EQ(made.media.name, QStringLiteral("sticker.png"));
    EXPECT_FALSE(made.from);
    EXPECT_GT(made.added, 0);
    EXPECT_EQ(idsOf(stickers), (QList<QString>{made.media.id}));

    // An attachment seen in a chat, here uploaded the same way.
    const QByteArray dog = QByteArray("picture of a dog");
    const MediaRef seen = runSync(client.media().uploadShared(dog, QStringLiteral("image/webp"), 300, 200));
    // Taken after the upload of the dog, so that only saves made by copying count.
    const int before = puts(kStickers);
    const std::optional<Sticker> copied = runSync(stickers.addFromMessage(seen));
    ASSERT_TRUE(copied);
    // The copy gets an id of its own, and `from` is the only link back to the attachment. By it a
    // second copy is recognised below.
    EXPECT_EQ(copied->from, seen.id);
    EXPECT_NE(copied->media.id, seen.id) << "uploaded again as the user's own";
    EXPECT_EQ(copied->media.mime, QStringLiteral("image/webp"));
    EXPECT_EQ(copied->media.w, 300);
    EXPECT_EQ(copied->media.h, 200);
    // The new upload holds the same bytes as the attachment, although its id differs.
    EXPECT_EQ(runSync(client.media().fetch(copied->media)), dog);
    EXPECT_EQ(puts(kStickers), before + 1);

    // The first refusal goes by the `from` of the copy, the second by the own media id of the made
    // sticker. Neither writes the document again.
    EXPECT_FALSE(runSync(stickers.addFromMessage(seen))) << "already copied from it";
    EXPECT_FALSE(runSync(stickers.addFromMessage(made.media))) << "already one";
    EXPECT_EQ(puts(kStickers), before + 1);
    EXPECT_EQ(idsOf(stickers), (QList<QString>{copied->media.id, made.media.id}));

    runSync(stickers.load());
    EXPECT_EQ(idsOf(stickers), (QList<QString>{copied->media.id, made.media.id}));
    // The older sticker is last. Its reference, read back from the stored document, is still
    // complete enough to fetch the picture.
    EXPECT_EQ(runSync(client.media().fetch(stickers.items().back().media)), png);
}

// Two taps on the same sticker before the first copy is stored still leave one copy.
TEST_F(Stickers, CopiesOfOneAttachmentMadeAtOnceKeepOne) {
    ClientSlot &a = slot();
    TazuClient &client = account(a, QStringLiteral("alice"));
    StickersModel &stickers = client.stickers();
    const MediaRef seen =
        runSync(client.media().uploadShared(QByteArray("a bird"), QStringLiteral("image/png"), 64, 64));
    int finished = 0;
    // The task is passed as a parameter and so lives in the coroutine's own frame. `done` is only
    // a reference, which holds because the test waits for both copies before `finished` goes away.
    // If a copy throws, the count stays short and that wait fails.
    const auto copy = [](QCoro::Task<std::optional<Sticker>> task, int &done) -> QCoro::Task<void> {
        co_await std::move(task);
        ++done;
    };
    // A QCoro task starts when called and runs on after its returned object is dropped. The second
    // copy therefore begins while the first is still under way, before a stored sticker could stop
    // it.
    copy(stickers.addFromMessage(seen), finished);
    copy(stickers.addFromMessage(seen), finished);
    ASSERT_TRUE(spinUntil([&] { return finished == 2; }));
    ASSERT_EQ(stickers.items().size(), 1);
    EXPECT_EQ(stickers.items().front().from, seen.id);
    // The stored document must hold one copy too, not just the list in memory.
    runSync(stickers.load());
    EXPECT_EQ(stickers.items().size(), 1);
}

TEST_F(Stickers, ALongStoredListIsCutToFiveHundredOnSave) {
    ClientSlot &a = slot();
    TazuClient &client = account(a, QStringLiteral("alice"));
    StickersModel &stickers = client.stickers();
    Json items = Json::array();
    // Two more than the 500 that a save keeps, so the cut shows which end it takes from.
    for (int n = 1; n <= 502; ++n) {
        items.push_back(stickerJson(n));
    }
    store(client, kStickers, Json{{"items", items}});
    runSync(stickers.load());
    EXPECT_EQ(stickers.items().size(), 502) << "a loaded list is taken whole";
    // Moving 502 to the front gives 502, 1, 2 and so on up to 501. The save keeps the first 500 of
    // these, which end with 499.
    runSync(stickers.used(picture(502).id));
    ASSERT_EQ(stickers.items().size(), 500);
    EXPECT_EQ(stickers.items().front().media.id, picture(502).id);
    EXPECT_EQ(stickers.items().back().media.id, picture(499).id);

    // A new sticker makes 501 entries, so the last one, 499, falls off and 498 becomes the end.
    const Sticker made = runSync(stickers.create(QByteArray("new")));
    ASSERT_EQ(stickers.items().size(), 500);
    EXPECT_EQ(stickers.items().front().media.id, made.media.id);
    EXPECT_EQ(stickers.items()[1].media.id, picture(502).id);
    EXPECT_EQ(stickers.items().back().media.id, picture(498).id) << "the least recently used is dropped";

    // clear() empties only the memory and the loaded mark. The stored document is untouched, and
    // the next load brings the same 500 back.
    stickers.clear();
    EXPECT_FALSE(stickers.loaded());
    EXPECT_TRUE(stickers.items().isEmpty());
    runSync(stickers.load());
    EXPECT_EQ(stickers.items().size(), 500);
    EXPECT_EQ(stickers.items().front().media.id, made.media.id);
}

} // namespace
} // namespace tazu::test
