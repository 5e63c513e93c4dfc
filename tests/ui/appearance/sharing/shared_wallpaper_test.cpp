/*
 * Follows a wallpaper from A's client to B's: sent by sendWallpaperToPeer or posted with crafted
 * contents, received as a chat message, and put in place by applySharedWallpaper. B records the id
 * of the message it applied and takes just a newer one. Both clients run in one process and share
 * the wallpaper store, so file lists are compared before and after. Stderr and the count of
 * downloads tell a message that failed from one skipped without being fetched.
 */
#include "sharing_world.h"

#include "support/run_sync.h"

#include "app/data/message_content.h"
#include "app/look/appearance.h"
#include "app/look/theme_sharing.h"
#include "app/look/wallpaper_store.h"
#include "app/media/media_service.h"
#include "app/state/wallpaper_to_peer.h"
#include "app/ui/kit/button.h"
#include "app/ui/widgets/theme_message_card.h"
#include "util/detached.h"

#include <QTest>

namespace tazu::test {
namespace {

const QString kFailed = QStringLiteral("фон собеседника не поставился");

// Taken by value, the message lives in the coroutine's frame; the references and `done` have to
// outlast the task, which ends by setting the flag.
QCoro::Task<void> applyThenMark(Appearance &appearance, TazuClient &client, ChatMessage message, bool *done) {
    co_await applySharedWallpaper(appearance, client.media(), std::move(message));
    *done = true;
}

Json colours(QList<QRgb> list) {
    Json out = Json::array();
    for (QRgb c : list) {
        // Widened to qint64, so that 0xFF101010 is written as the positive 4279242768.
        out.push_back(qint64(c));
    }
    return out;
}

class SharedWallpaperTest : public SharingWorld {
protected:
    // A wallpaper of A's, sent to B by the page that set it.
    ChatMessage sendToPeer(const Wallpaper &wallpaper, std::optional<QByteArray> bytes) {
        QStringList said;
        // The last id before sending, or 0 for an empty thread, keeps receivedByB from returning
        // an earlier message.
        const qint64 before = b->chats().thread(chat).messages.isEmpty() ? 0 : b->chats().thread(chat).messages.last()->id;
        runSync(sendWallpaperToPeer(a->chats(), pa().appearance(), [&said](QString text) { said.append(text); }, chat,
                                    wallpaper, std::move(bytes)));
        EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
        return receivedByB(before);
    }

    // The name stands for no stored file; the picture's bytes are passed to the send on their own.
    static Wallpaper picture() {
        Wallpaper w;
        w.file = QStringLiteral("mine.png");
        w.mime = QStringLiteral("image/png");
        w.dim = 0.25;
        return w;
    }

    void apply(const ChatMessage &message) { runSync(applySharedWallpaper(pb().appearance(), b->media(), message)); }

    // B's copy of a wallpaper message whose media reference was crafted from
    // a real upload of `bytes`.
    ChatMessage craftedMedia(const QByteArray &bytes, const std::function<void(MediaRef &)> &change) {
        MediaRef ref = runSync(a->media().upload(chat, bytes, MediaRef{}, [](double) {}, [](const UploadProgress &) {}));
        // Set before `change` runs, so that a change can still replace the mime type. The upload
        // itself is left as it was.
        ref.mime = QStringLiteral("image/png");
        change(ref);
        Json extra = Json::object();
        extra["wp"] = Json{{"colors", colours({0xFF101010, 0xFF202020})}};
        extra["media"] = ref.toJson();
        return postFromA(MessageContent(QStringLiteral("wallpaper"), QStringLiteral("Новый фон чата"), {}, extra));
    }

    // Applies a crafted message that must change nothing at all.
    void expectNothing(const ChatMessage &message, int printed) {
        // `printed` is how often the failure note must show on stderr: 1 for a message that fails
        // while being applied, 0 for one passed over in silence, which then mustn't be downloaded
        // either. The chat must have no wallpaper beforehand, as the final state is checked
        // against none.
        const QStringList files = storeFiles();
        const qint64 recorded = pb().appearance().sharedWallpaperId(chat);
        const qint64 mark = logMark();
        testing::internal::CaptureStderr();
        apply(message);
        const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(err.count(kFailed), printed) << err.toStdString();
        EXPECT_EQ(storeFiles(), files);
        EXPECT_EQ(pb().appearance().sharedWallpaperId(chat), recorded);
        EXPECT_FALSE(pb().appearance().chatWallpaper(chat));
        if (printed == 0) {
            EXPECT_EQ(downloads(mark), 0);
        }
    }
};

TEST_F(SharedWallpaperTest, ThePeerAppliesAPictureOnceAndTheSenderNever) {
    const QByteArray bytes = pictureOfSize(40'000);
    const ChatMessage received = sendToPeer(picture(), bytes);
    // The sender recorded its own message.
    EXPECT_EQ(pa().appearance().sharedWallpaperId(chat), received.id);
    ASSERT_TRUE(received.media());
    EXPECT_FALSE(received.content->extra().at("wp").contains("file"));

    runSync(applySharedWallpaper(pa().appearance(), a->media(), sentByA()));
    EXPECT_FALSE(pa().appearance().chatWallpaper(chat));

    apply(received);
    const std::optional<Wallpaper> applied = pb().appearance().chatWallpaper(chat);
    ASSERT_TRUE(applied && applied->file);
    EXPECT_EQ(applied->mime, QStringLiteral("image/png"));
    EXPECT_DOUBLE_EQ(applied->dim, 0.25);
    EXPECT_EQ(runSync(WallpaperStore::load(*applied->file)), bytes);
    EXPECT_EQ(pb().appearance().sharedWallpaperId(chat), received.id);

    // Once per message: neither it nor an older one is applied again.
    runSync(pb().appearance().setChatWallpaper(chat, std::nullopt));
    // Clearing the wallpaper makes a second apply visible. The recorded id isn't cleared with it,
    // so received.id and received.id - 1 are both refused, before any download.
    const qint64 mark = logMark();
    apply(received);
    ChatMessage older = received;
    older.id -= 1;
    apply(older);
    EXPECT_FALSE(pb().appearance().chatWallpaper(chat));
    EXPECT_EQ(downloads(mark), 0);
}

TEST_F(SharedWallpaperTest, AFailedSendIsSaidAndRecordsNothing) {
    // Ten failures cover repeated attempts; the reset at the end lifts those not used up.
    control(QStringLiteral("/control/fail"), Json{{"method", "POST"},
                                                  {"path", "/api/chats/*/messages"},
                                                  {"count", 10},
                                                  {"status", 500},
                                                  {"code", "internal"},
                                                  {"message", "Сервер занят"}});
    QStringList said;
    runSync(sendWallpaperToPeer(a->chats(), pa().appearance(), [&said](QString text) { said.append(text); }, chat,
                                picture(), std::nullopt));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("Фон собеседнику не ушёл: "))) << said.first().toStdString();
    EXPECT_EQ(pa().appearance().sharedWallpaperId(chat), 0);
    control(QStringLiteral("/control/reset"), Json::object());
}

TEST_F(SharedWallpaperTest, ASendersFileNamesNeverReachTheReceiversStore) {
    // A file that really is in the shared store: a name let through from the message would find
    // it.
    const QString own = runSync(WallpaperStore::save(pictureOfSize(1000), QStringLiteral("image/png")));
    Json wp{{"colors", colours({0xFF334455, 0xFF667788})}, {"file", own.toStdString()}, {"mime", "image/png"}};
    apply(postFromA(MessageContent(QStringLiteral("wallpaper"), QStringLiteral("Новый фон чата"), {}, {{"wp", wp}})));
    const std::optional<Wallpaper> applied = pb().appearance().chatWallpaper(chat);
    ASSERT_TRUE(applied);
    EXPECT_FALSE(applied->file);
    EXPECT_FALSE(applied->mime);
    EXPECT_EQ(applied->colors, (QList<QRgb>{0xFF334455, 0xFF667788}));

    Json theme{{"name", "Чужая"}, {"dark", false}, {"accent", qint64(0xFF3390EC)}, {"wallpaper", wp}};
    const ChatMessage offered =
        postFromA(MessageContent(QStringLiteral("theme"), QStringLiteral("Тема «Чужая»"), {}, {{"theme", theme}}));
    ThemeMessageCard card(pb(), offered, false, 400, window.get());
    card.show();
    QTest::mouseClick(card.installButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !card.busy(); }));
    ASSERT_FALSE(pb().appearance().userThemes().isEmpty());
    const ThemeSpec installed = pb().appearance().userThemes().last();
    EXPECT_FALSE(installed.wallpaper.file);
    // If the installed theme had taken over the name, deleting it could release the file, so the
    // store is checked once more.
    runSync(pb().appearance().deleteTheme(installed.id));
    EXPECT_TRUE(storeFiles().contains(own));
}

TEST_F(SharedWallpaperTest, MalformedContentsChangeNothing) {
    const Json stringColour{{"colors", Json::array({"red", "blue"})}};
    const Json wrongDim{{"colors", colours({0xFF000000})}, {"dim", "dark"}};
    // Colours or a dim of the wrong type fail while being read, which prints one note; a `wp` that
    // is no object is passed over without one.
    for (const Json &wp : {stringColour, wrongDim}) {
        expectNothing(postFromA(MessageContent(QStringLiteral("wallpaper"), {}, {}, {{"wp", wp}})), 1);
    }
    expectNothing(postFromA(MessageContent(QStringLiteral("wallpaper"), {}, {}, {{"wp", "not an object"}})), 0);

    const Json broken{{"name", "Сломанная"}, {"dark", false}, {"accent", "red"}};
    for (const Json &payload : {broken, Json("text")}) {
        const ChatMessage offered = postFromA(MessageContent(QStringLiteral("theme"), {}, {}, {{"theme", payload}}));
        ThemeMessageCard card(pb(), offered, false, 400, window.get());
        // A theme that can't be read leaves the card with this line and neither a button nor a
        // preview, so it can't be installed.
        EXPECT_EQ(ThemeMessageCard::lineOf(offered), QStringLiteral("Тема не открылась"));
        EXPECT_EQ(card.installButton(), nullptr);
        EXPECT_EQ(card.preview(), nullptr);
    }
}

TEST_F(SharedWallpaperTest, MediaThatIsNotATakenPictureIsNeverFetched) {
    const QByteArray small = pictureOfSize(2000);
    // Each change breaks one condition: a mime type that isn't a picture, a missing ciphertext
    // size, one a byte above the 10'488'329 accepted in the next test, and a plain size one above
    // its limit.
    const std::function<void(MediaRef &)> changes[] = {
        [](MediaRef &ref) { ref.mime = QStringLiteral("video/mp4"); },
        [](MediaRef &ref) { ref.cipherSize.reset(); },
        [](MediaRef &ref) { ref.cipherSize = 10'488'330; },
        [](MediaRef &ref) { ref.size = kMaxSharedPicture + 1; },
    };
    for (const auto &change : changes) {
        expectNothing(craftedMedia(small, change), 0);
    }
}

TEST_F(SharedWallpaperTest, ACiphertextBeyondTheBoundIsCutOff) {
    // 11 MiB is 11'534'336 bytes, but the reference claims sizes at the limits, so it passes the
    // checks and the download starts. It then fails on the real length; without the hash, a
    // mismatch there can't be the cause.
    const ChatMessage message = craftedMedia(pictureOfSize(11 * 1024 * 1024), [](MediaRef &ref) {
        ref.size = kMaxSharedPicture;
        ref.cipherSize = 10'488'329;
        ref.cipherHash.reset();
    });
    expectNothing(message, 1);
}

TEST_F(SharedWallpaperTest, ANewerWallpaperWinsOverAnOlderOneStillDownloading) {
    const QByteArray first = pictureOfSize(30'000);
    const QByteArray second = pictureOfSize(31'000);
    const ChatMessage older = sendToPeer(picture(), first);
    const ChatMessage newer = sendToPeer(picture(), second);
    ASSERT_LT(older.id, newer.id);
    const QStringList files = storeFiles();

    // Holds back the older picture for 1500 ms; the 200 ms further on let its download begin
    // before the newer one is applied.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", ("/api/media/" + older.media()->id).toStdString()}, {"ms", 1500}});
    bool olderDone = false;
    startDetached(applyThenMark(pb().appearance(), *b, older, &olderDone), QStringLiteral("тест"));
    spinFor(200);
    apply(newer);
    // The older apply ends after the newer id is recorded, so it must neither replace the
    // wallpaper nor leave its file in the store.
    ASSERT_TRUE(spinUntil([&] { return olderDone; }));

    const std::optional<Wallpaper> applied = pb().appearance().chatWallpaper(chat);
    ASSERT_TRUE(applied && applied->file);
    EXPECT_EQ(runSync(WallpaperStore::load(*applied->file)), second);
    EXPECT_EQ(pb().appearance().sharedWallpaperId(chat), newer.id);
    // Only the newer picture stays in the store.
    EXPECT_TRUE(spinUntil([&] { return storeFiles().size() == files.size() + 1; }));
    control(QStringLiteral("/control/reset"), Json::object());
}

} // namespace
} // namespace tazu::test
