// Photos, GIFs and inline videos in messages: loading by size, failures,
// the memory cache, stills sharp for their box, autoplay and the limit of
// two playing videos, against the stand-in server with two clients and the
// real libmpv.

#include "ui/chat/attachments_world.h"

#include "app/media/media_player.h"
#include "app/media/media_service.h"
#include "app/media/mpv_loader.h"
#include "app/prefs.h"
#include "app/ui/chat/attachments/media_views.h"
#include "app/ui/chat/attachments/photo_attachment.h"
#include "app/ui/chat/attachments/video_attachment.h"
#include "app/ui/chat/feed/feed_row_state.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/chat/viewers/photo_viewer_page.h"
#include "app/ui/chat/viewers/video_viewer_page.h"
#include "app/ui/nav/route_stack.h"
#include "app/ui/root/navigator.h"
#include "app/ui/widgets/bubble/message_bubble.h"
#include "app/ui/widgets/bubble/upload_progress_view.h"
#include "fixtures/client_services.h"
#include "fixtures/offline_services.h"
#include "ui/support/screen_checks.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <array>

namespace tazu::test {
namespace {

// Both limits are exact binary sizes: 10 × 1,048,576 = 10,485,760 and 15 × 1,048,576 = 15,728,640
// bytes. The tests send one item of exactly this size and one a byte larger, so a limit read as
// decimal megabytes, or compared with < instead of <=, fails them.
constexpr qint64 kPhotoLimit = 10'485'760;
constexpr qint64 kVideoLimit = 15'728'640;

// An H.264 clip; with `size` it is padded to exactly that many bytes by a
// trailing "free" box, which players skip.
QByteArray clip(std::optional<qint64> size = std::nullopt, quint32 colour = 0) {
    // The encoded file is made once per process and copied on each call, so the tests pay for the
    // encoder only once. The temporary directory can go at the end of the block because the bytes
    // are already in memory.
    static QByteArray made;
    if (made.isEmpty()) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        makeClip(path, ClipSpec{QSize(160, 90), 1.0});
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        made = file.readAll();
    }
    QByteArray bytes = made;
    if (!size) {
        // The colour matters only on this path; a padded clip ignores it.
        return tagged(bytes, colour);
    }
    // The padding has to make up the whole difference, its own 8-byte header included, so `size`
    // must be at least 8 bytes more than the plain clip. For a clip of 5,000 bytes padded to
    // 15,728,640, rest is 15,723,640: 4 bytes of length, 4 of type and 15,723,632 zeros.
    const qint64 rest = *size - bytes.size();
    QByteArray box(4, '\0');
    // An MP4 box starts with its length as a big-endian 32-bit number that counts the header too,
    // hence `rest` here and `rest - 8` for the zeros below.
    qToBigEndian<quint32>(static_cast<quint32>(rest), box.data());
    box.append("free");
    box.append(QByteArray(rest - 8, '\0'));
    return bytes + box;
}

// The id comes from a hash of the bytes, so two messages with equal bytes share an id. Tests that
// need several separate clips therefore pass a different colour to clip() for each.
ChatMessage localMessage(const QString &kind, const QByteArray &bytes, const QString &mime) {
    // Still being sent: no server id, the bytes held locally.
    ChatMessage m(1, QStringLiteral("local-%1").arg(qHash(bytes)), 0, 0, 1, std::nullopt, false, std::nullopt,
                  MsgStatus::sending);
    // Width, height, duration and thumbnail stay unset, so attachmentSize() falls back to its
    // default shape for the kind: 320 × 240 for a photo and 320 × 180 for a video at a width of
    // 320.
    MediaRef ref;
    ref.mime = mime;
    ref.size = bytes.size();
    Json extra = Json::object();
    // The message's media() finds the reference under this key; the tests dereference its result
    // without a check, so it must be filled in.
    extra["media"] = ref.toJson();
    m.content = MessageContent(kind, {}, std::nullopt, extra);
    m.bytes = bytes;
    return m;
}

// Black and white stripes 8 px wide in a real JPEG: a photo box shows them
// at half size, and a still decoded smaller than its box smears them grey.
QByteArray stripedJpeg() {
    // Columns 0 to 7 are black, 8 to 15 white, and so on. At 320 px wide a stripe covers 4 px and
    // keeps a solid core; at 100 px it covers only 1.25 px, so most pixels mix both colours. High
    // JPEG quality keeps the codec from adding greys of its own.
    QImage stripes(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y) {
        for (int x = 0; x < stripes.width(); ++x) {
            stripes.setPixel(x, y, (x / 8) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    }
    return encodePicture(stripes, "JPEG", 95);
}

// The share of the view's pixels, away from its rounded corners, that are
// near black or near white: over kSharp while the stripes show sharp (about
// 0.86), about a quarter once they smear.
constexpr double kSharp = 0.6;
// A pixel counts as crisp when all three channels are below 64 or all are above 191; anything
// between is a blend of neighbouring stripes. A 320 × 240 view leaves an inner area of 288 × 208
// to count. A view of 32 px or less on a side has no inner area and gives 0, which reads as not
// sharp.
double crispShare(QWidget &view) {
    constexpr int kCorner = 16;
    const QImage shot = view.grab().toImage();
    const QRect inner = shot.rect().adjusted(kCorner, kCorner, -kCorner, -kCorner);
    qint64 crisp = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            const int low = std::min({qRed(p), qGreen(p), qBlue(p)});
            const int high = std::max({qRed(p), qGreen(p), qBlue(p)});
            crisp += (high < 64 || low > 191) ? 1 : 0;
        }
    }
    return inner.isEmpty() ? 0 : double(crisp) / (double(inner.width()) * inner.height());
}

// The photo the window shows now, if any.
PhotoAttachment *shownPhoto(Root &root) {
    // isVisible() is true only when every ancestor is shown as well, so a photo on a hidden page
    // is passed over. The result is good only until the feed changes its rows, so callers look it
    // up again after each step.
    for (PhotoAttachment *view : root.app.findChildren<PhotoAttachment *>()) {
        if (view->isVisible()) {
            return view;
        }
    }
    return nullptr;
}

// Runs the attachments as bob, who receives what the world's send() uploads. Views made by photo()
// and video() belong to the test body, so they are gone before TearDown() drops the services whose
// providers they were built with.
class Attachments : public AttachmentsWorld {
protected:
    void SetUp() override {
        AttachmentsWorld::SetUp();
        services = std::make_unique<ClientServices>(*bob);
    }
    void TearDown() override {
        // The services were built on bob's client, so they go before the base class takes the
        // world down.
        services.reset();
        AttachmentsWorld::TearDown();
    }

    // The view has `parent` as its Qt parent but the returned pointer owns it, so it must be
    // destroyed before the parent, or both would delete it. Declaring it after the parent in the
    // test gives that order.
    std::unique_ptr<PhotoAttachment> photo(const ChatMessage &m, QWidget *parent) {
        auto view = std::make_unique<PhotoAttachment>(services->providers, m, *m.media(), std::nullopt, parent);
        view->resize(attachmentSize(QStringLiteral("photo"), *m.media(), 320).toSize());
        view->show();
        return view;
    }
    // `y` places the view inside the parent, which lets a test stack several videos or start one
    // at a chosen height.
    std::unique_ptr<VideoAttachment> video(const ChatMessage &m, QWidget *parent, int y = 0) {
        auto view = std::make_unique<VideoAttachment>(services->providers, m, *m.media(), std::nullopt, parent);
        view->setGeometry(QRect(QPoint(0, y), attachmentSize(QStringLiteral("video"), *m.media(), 320).toSize()));
        view->show();
        return view;
    }

    std::unique_ptr<ClientServices> services;
    QWidget window;
};

// The expected values show the rules. A missing side gives 4:3 for a photo and 16:9 for a video.
// The ratio is capped at 2.2, so 300 × 100 gives 320 / 2.2 = 145.45. The height is capped at 420
// for a photo and 380 for a video. A zero height counts as endlessly wide and a zero width as
// endlessly tall.
TEST(AttachmentSize, FollowsTheRatioWithinItsBounds) {
    struct Case {
        const char *kind;
        std::optional<qint64> w;
        std::optional<qint64> h;
        QSizeF expected;
    };
    const Case cases[] = {
        {"photo", std::nullopt, std::nullopt, {320, 240}},
        {"video", std::nullopt, std::nullopt, {320, 180}},
        {"photo", 100, 1000, {320, 420}},
        {"video", 100, 1000, {320, 380}},
        {"photo", 5000, 100, {320, 145.45454545454547}},
        {"photo", 100, 0, {320, 145.45454545454547}},
        {"video", 0, 100, {320, 380}},
        {"video", 10000, 100, {320, 145.45454545454547}},
        {"photo", 300, 100, {320, 145.45454545454547}},
    };
    for (const Case &c : cases) {
        MediaRef ref;
        ref.w = c.w;
        ref.h = c.h;
        // The room offered is 400, yet every case expects a width of 320: the attachment's own
        // maximum wins over a wider column.
        const QSizeF size = attachmentSize(QString::fromLatin1(c.kind), ref, 400);
        EXPECT_DOUBLE_EQ(size.width(), c.expected.width()) << c.kind;
        EXPECT_NEAR(size.height(), c.expected.height(), 1e-6) << c.kind << " " << c.w.value_or(-1);
    }
}

TEST(AttachmentUpload, AnAlbumTilesBandShowsOnlyWhileSending) {
    OfflineServices offline;
    ChatMessage m = localMessage(QStringLiteral("photo"), encodePicture(patternImage(40, 30), "PNG"),
                                 QStringLiteral("image/png"));
    // The upload stays set through all three statuses below, so the status alone has to remove the
    // band.
    m.upload = UploadProgress{UploadPhase::uploading, 10, 100};
    AttachmentOptions tile;
    tile.albumTile = true;
    tile.radius = Corners::all(5);
    const MsgStatus statuses[] = {MsgStatus::sending, MsgStatus::sent, MsgStatus::failed};
    for (const MsgStatus status : statuses) {
        m.status = status;
        const std::optional<MediaRef> ref = m.media().value_or(MediaRef());
        const auto view = buildAttachment(offline.providers, m, *ref, false, 160, tile, nullptr);
        EXPECT_EQ(view->findChild<UploadProgressView *>() != nullptr, status == MsgStatus::sending)
            << static_cast<int>(status);
        // The picture reference has no dimensions, so a 160 px column gives the 4:3 default of 160
        // × 120. A band that took up room of its own would change that size.
        EXPECT_EQ(view->size(), QSize(160, 120)) << "the band lies over the tile";
    }
}

TEST_F(Attachments, APhotoUpToTenMebibytesLoadsByItselfALargerOneOnATap) {
    const ChatMessage atLimit = received(send(jpegOf(kPhotoLimit, 1), QStringLiteral("image/jpeg"),
                                              QStringLiteral("photo")));
    const ChatMessage over = received(send(jpegOf(kPhotoLimit + 1, 2), QStringLiteral("image/jpeg"),
                                           QStringLiteral("photo")));
    window.show();
    auto small = photo(atLimit, &window);
    auto large = photo(over, &window);
    ASSERT_TRUE(spinUntil([&] { return small->hasPicture(); })) << "the 10 MiB photo loads by itself";
    // A fetch that should not happen can only be shown by waiting: the pause gives a wrong
    // automatic load time to reach the server before the requests are counted.
    spinFor(300);
    EXPECT_EQ(getsOf(over.media()->id), 0);
    EXPECT_FALSE(large->hasPicture());
    EXPECT_TRUE(large->ring().isVisible());
    EXPECT_TRUE(large->ring().spinning());

    QTest::mouseClick(large.get(), Qt::LeftButton, {}, large->rect().center());
    ASSERT_TRUE(spinUntil([&] { return large->hasPicture(); })) << "the tap fetches it";
    // Exactly one request in total: the tap started the fetch, and nothing had asked for the photo
    // before or asked twice.
    EXPECT_EQ(getsOf(over.media()->id), 1);
    EXPECT_FALSE(large->ring().isVisible());
}

TEST_F(Attachments, AFailedPhotoShowsTheRefreshRingAndEachTapTriesAgain) {
    const ChatMessage m = received(send(jpegOf(5000), QStringLiteral("image/jpeg"), QStringLiteral("photo")));
    // Two failures are queued: the automatic load uses up the first and the first tap the second,
    // so only the second tap can succeed.
    failNextGet(QStringLiteral("/api/media/") + m.media()->id);
    failNextGet(QStringLiteral("/api/media/") + m.media()->id);
    window.show();
    auto view = photo(m, &window);
    ASSERT_TRUE(spinUntil([&] { return view->failed(); }));
    EXPECT_FALSE(view->ring().spinning());
    EXPECT_EQ(view->ring().value(), 0.0);

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->rect().center());
    // Waiting for the second request proves that the tap did try again. The pause after it lets
    // the failed answer reach the view, otherwise the missing picture below could just mean that
    // the load was still under way.
    ASSERT_TRUE(spinUntil([&] { return getsOf(m.media()->id) >= 2; }));
    spinFor(200);
    EXPECT_FALSE(view->hasPicture()) << "the second GET failed too";
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->rect().center());
    ASSERT_TRUE(spinUntil([&] { return view->hasPicture(); }));
}

TEST_F(Attachments, APictureInMemoryIsDrawnInTheFirstFrame) {
    // Red above, blue below: the first grab shows the picture, not the thumbnail.
    QImage halves(64, 64, QImage::Format_RGB32);
    // The edge between the colours lies at half height, so in the 200 × 200 view below it falls at
    // y = 100, and the samples at y = 40 and y = 160 stay well clear of any blending.
    halves.fill(Qt::red);
    for (int y = 32; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            halves.setPixelColor(x, y, Qt::blue);
        }
    }
    ChatsModel::MediaSend options;
    options.width = 64;
    options.height = 64;
    const ChatMessage m =
        received(send(encodePicture(halves, "PNG"), QStringLiteral("image/png"), QStringLiteral("photo"), options));
    (void)runSync(bob->media().fetch(*m.media()));
    // Counted after the fetch that fills the cache, so an unchanged number at the end means the
    // view made no request of its own.
    const int before = getsOf(m.media()->id);
    PhotoAttachment view(services->providers, m, *m.media(), std::nullopt);
    view.resize(200, 200);
    // No events are processed between construction and this check, so an asynchronous load could
    // not have finished: the picture has to be taken from memory at once.
    EXPECT_TRUE(view.hasPicture());
    const QImage first = view.grab().toImage();
    EXPECT_GT(qRed(first.pixel(100, 40)), 200);
    EXPECT_GT(qBlue(first.pixel(100, 160)), 200);
    EXPECT_EQ(getsOf(m.media()->id), before);
}

TEST_F(Attachments, APhotoStaysSharpThroughANewMessageAResizeAChatSwitchAndTheViewerOnBothSides) {
    TazuClient &carol = ready(slot(), QStringLiteral("carol_att"));
    // Each side needs a second chat to switch to, and its own direct chat with carol serves for
    // that.
    const std::array<qint64, 2> elsewhere{direct(*alice, carol), direct(*bob, carol)};
    const std::array<Root *, 2> sides{&rootOf(*alice), &rootOf(*bob)};
    std::array<ChatView *, 2> pages{};
    for (size_t i = 0; i < sides.size(); ++i) {
        pages[i] = &openChat(*sides[i], chatId);
    }
    ChatsModel::MediaSend size;
    size.width = 640;
    size.height = 480;
    (void)send(stripedJpeg(), QStringLiteral("image/jpeg"), QStringLiteral("photo"), size);
    // The view is looked up anew on each call, because a new message or a chat switch may replace
    // the row's widget.
    const auto sharpOn = [&](size_t side) {
        PhotoAttachment *view = shownPhoto(*sides[side]);
        return view && view->hasPicture() && crispShare(*view) > kSharp;
    };
    for (size_t i = 0; i < sides.size(); ++i) {
        // Only this first check may wait, for the photo to arrive and be decoded. The sharpOn()
        // checks after it look once, so even a short blurred phase after a message, a resize or a
        // switch fails the test.
        ASSERT_TRUE(spinUntil([&] { return sharpOn(i); })) << "side " << i << " shows the photo sharp once it has it";
    }

    // Taken before the text is sent, so the wait below sees the new row on each side however soon
    // it arrives.
    const std::array<qsizetype, 2> rowsBefore{pages[0]->feed().rows().size(), pages[1]->feed().rows().size()};
    (void)runSync(alice->chats().sendText(chatId, QStringLiteral("ещё одно")));
    for (size_t i = 0; i < sides.size(); ++i) {
        ASSERT_TRUE(spinUntil([&] { return pages[i]->feed().rows().size() > rowsBefore[i]; }));
        // Applies the feed's pending changes now, so that the check sees the rows laid out with
        // the new message.
        pages[i]->feed().flush();
        QApplication::processEvents();
        EXPECT_TRUE(sharpOn(i)) << "side " << i << " after a new message";
    }

    for (size_t i = 0; i < sides.size(); ++i) {
        resize(*sides[i], 1280, 800);
        EXPECT_TRUE(sharpOn(i)) << "side " << i << " after the window grew";
    }

    for (size_t i = 0; i < sides.size(); ++i) {
        (void)openChat(*sides[i], elsewhere[i]);
        (void)openChat(*sides[i], chatId);
        QApplication::processEvents();
        EXPECT_TRUE(sharpOn(i)) << "side " << i << " after switching chats and back";

        PhotoAttachment *view = shownPhoto(*sides[i]);
        ASSERT_TRUE(view);
        // The navigator is found from the photo itself, so the pop() below closes the viewer on
        // the stack that the photo belongs to.
        auto *navigator = dynamic_cast<Navigator *>(RouteStack::of(view));
        ASSERT_TRUE(navigator);
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        ASSERT_TRUE(spinUntil([&] { return sides[i]->app.findChild<PhotoViewerPage *>() != nullptr; }));
        navigator->pop();
        QApplication::processEvents();
        EXPECT_TRUE(sharpOn(i)) << "side " << i << " after the viewer closed";
    }
}

// Covers the way from a small box to a larger one: a still decoded for 100 × 75 would stay smeared
// if it were merely stretched to 320 × 240. The last check waits, as the new decode need not be
// ready right after the resize.
TEST_F(Attachments, APhotoWhoseBoxGrowsIsDecodedAgainForTheLargerBox) {
    const ChatMessage m = localMessage(QStringLiteral("photo"), stripedJpeg(), QStringLiteral("image/jpeg"));
    window.show();
    PhotoAttachment view(services->providers, m, *m.media(), std::nullopt, &window);
    view.resize(100, 75);
    view.show();
    EXPECT_LT(crispShare(view), kSharp) << "a box this small smears the stripes";
    view.resize(320, 240);
    EXPECT_TRUE(spinUntil([&] { return crispShare(view) > kSharp; })) << crispShare(view);
}

TEST_F(Attachments, AGifAnimatesInline) {
    const ChatMessage m = localMessage(QStringLiteral("photo"), makeGif(QSize(120, 90)), QStringLiteral("image/gif"));
    window.show();
    auto view = photo(m, &window);
    ASSERT_TRUE(view->animated());
    const QImage first = view->grab().toImage();
    // The two grabs must differ in more than 100 pixels, so a few stray pixels do not pass for a
    // new frame.
    ASSERT_TRUE(spinUntil([&] { return differingPixels(first, view->grab().toImage()) > 100; }, 3000))
        << "two grabs differ";
}

TEST_F(Attachments, AutoplayFollowsTheSettingsTheUploadAndTheSize) {
    const ChatMessage atLimit =
        received(send(clip(kVideoLimit), QStringLiteral("video/mp4"), QStringLiteral("video")));
    const ChatMessage over =
        received(send(clip(kVideoLimit + 1), QStringLiteral("video/mp4"), QStringLiteral("video")));
    // This message and `local` below both have the status sending and hold their bytes; only the
    // progress marks this one as an upload under way, and that is what must keep it from playing.
    ChatMessage uploading = localMessage(QStringLiteral("video"), clip(std::nullopt, 1), QStringLiteral("video/mp4"));
    uploading.progress = 0.3;
    const ChatMessage local = localMessage(QStringLiteral("video"), clip(std::nullopt, 2), QStringLiteral("video/mp4"));
    struct Case {
        const char *name;
        bool autoplay;
        qint64 mb;
        const ChatMessage *message;
        bool plays;
    };
    // The size setting governs only videos that must be downloaded. At 0 the local clip still
    // plays while the received one does not; at 15 the received clip of exactly 15 MiB plays and
    // one a byte larger stays still.
    const Case cases[] = {
        {"autoplay off, local bytes", false, 15, &local, false},
        {"uploading", true, 15, &uploading, false},
        {"local bytes", true, 0, &local, true},
        {"15 MiB at 15", true, 15, &atLimit, true},
        {"one byte over at 15", true, 15, &over, false},
        {"any size at 0", true, 0, &atLimit, false},
    };
    for (const Case &c : cases) {
        // The settings are in place before the view is made, so each case tests the decision of a
        // fresh view.
        bob->prefs().setAutoplayVideos(c.autoplay);
        bob->prefs().setAutoDownloadVideoMb(c.mb);
        ScrollList list;
        auto view = video(*c.message, list.viewport());
        if (c.plays) {
            EXPECT_TRUE(spinUntil([&] { return view->playing(); })) << c.name;
        } else {
            spinFor(400);
            // A player still starting counts as a failure too; otherwise a slow start would look
            // like no start.
            EXPECT_FALSE(view->playing() || view->starting()) << c.name;
        }
        // The view goes before its list, and the count must return to 0: a player left over here
        // would take one of the two places from the next case.
        view.reset();
        EXPECT_EQ(VideoAttachment::playingNow(), 0) << c.name;
    }
}

TEST_F(Attachments, TwoVideosPlayAndTheThirdStartsWhenItComesBack) {
    ScrollList list(900);
    std::vector<std::unique_ptr<VideoAttachment>> views;
    for (int i = 0; i < 3; ++i) {
        // The clips are 180 px high and stand at 0, 200 and 400, so they do not overlap. Their
        // different colours keep the messages apart.
        views.push_back(video(localMessage(QStringLiteral("video"), clip(std::nullopt, 10 + i),
                                           QStringLiteral("video/mp4")),
                              list.viewport(), i * 200));
    }
    ASSERT_TRUE(spinUntil([&] { return views[0]->playing() && views[1]->playing(); }));
    spinFor(300);
    EXPECT_FALSE(views[2]->playing());
    EXPECT_EQ(VideoAttachment::playingNow(), 2);

    // The first scrolls away: its player goes, the third stays still.
    views[0]->move(0, -400);
    // At y = -400 the whole view, down to -220, lies above the viewport, so it has to give up its
    // player.
    ASSERT_TRUE(spinUntil([&] { return !views[0]->playing(); }));
    EXPECT_EQ(VideoAttachment::playingNow(), 1);
    spinFor(300);
    EXPECT_FALSE(views[2]->playing()) << "a freed slot alone starts nothing";

    // The third leaves and comes back: now it plays.
    views[2]->move(0, 1200);
    // The view needs time to notice that it has left; moved straight back, it might never see
    // itself outside, and it is the return that makes it try again.
    spinFor(100);
    views[2]->move(0, 400);
    ASSERT_TRUE(spinUntil([&] { return views[2]->playing(); }));
    EXPECT_EQ(VideoAttachment::playingNow(), 2);
}

TEST_F(Attachments, WithoutLibmpvNoPlayerIsMadeAndTheStillStateStays) {
    // The only path offered does not exist, so loading must fail even on a machine with libmpv
    // installed. The other services are the fixture's own, which leaves the player as the only
    // difference. The loader and the providers are declared before the view, so they outlive it.
    MpvLoader broken({QStringLiteral("/nonexistent/libmpv.so")});
    Providers providers(services->calls, *bob, services->transfers, services->lock, services->notifier, broken,
                        std::make_unique<QuietEffects>(), std::make_unique<RtcDeviceAccess>(services->rtc));
    ScrollList list;
    const ChatMessage m = localMessage(QStringLiteral("video"), clip(std::nullopt, 3), QStringLiteral("video/mp4"));
    VideoAttachment view(providers, m, *m.media(), std::nullopt, list.viewport());
    view.resize(320, 180);
    view.show();
    spinFor(500);
    EXPECT_FALSE(view.playing());
    EXPECT_FALSE(view.starting());
    EXPECT_EQ(VideoAttachment::playingNow(), 0);
}

TEST_F(Attachments, InTheFeedAPhotoOpensTheViewerAndAVideoComesBackAfterIt) {
    // The video arrives from the server, not as local bytes, so without a limit that covers its
    // size it would not start by itself.
    bob->prefs().setAutoDownloadVideoMb(15);
    (void)send(jpegOf(20'000), QStringLiteral("image/jpeg"), QStringLiteral("photo"));
    (void)send(clip(), QStringLiteral("video/mp4"), QStringLiteral("video"));
    Root &root = rootOf(*bob);
    ChatView &page = openChat(root, chatId);
    Q_UNUSED(page);
    PhotoAttachment *photoView = nullptr;
    VideoAttachment *videoView = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // Both pointers are looked up on every pass, since the feed may still be building its
        // rows; the rest of the test uses the pair from the pass that succeeded.
        photoView = root.app.findChild<PhotoAttachment *>();
        videoView = root.app.findChild<VideoAttachment *>();
        return photoView && photoView->hasPicture() && videoView && videoView->playing();
    })) << "the photo loads and the video plays in the feed";

    QTest::mouseClick(videoView, Qt::LeftButton, {}, videoView->rect().center());
    auto *navigator = dynamic_cast<Navigator *>(RouteStack::of(videoView));
    ASSERT_TRUE(navigator);
    ASSERT_TRUE(spinUntil([&] { return root.app.findChild<VideoViewerPage *>() != nullptr; }));
    // Checked without waiting: once the viewer page exists, the inline player must already have
    // stopped.
    EXPECT_FALSE(videoView->playing()) << "the inline player stops while the viewer is open";
    navigator->pop();
    ASSERT_TRUE(spinUntil([&] { return videoView->playing(); })) << "it plays again once the viewer closes";

    QTest::mouseClick(photoView, Qt::LeftButton, {}, photoView->rect().center());
    ASSERT_TRUE(spinUntil([&] { return root.app.findChild<PhotoViewerPage *>() != nullptr; }));
}

TEST_F(Attachments, InTheFeedAPhotoWithoutCaptionShowsItsTimeAndTicksOverThePicture) {
    // A yellow photo: the pill's dark shade and its white letters stand out of it.
    QImage yellow(320, 240, QImage::Format_RGB32);
    // Pure yellow has full red and no blue, and PNG keeps it exact. Low red therefore marks the
    // pill's shade, and high blue marks the white letters.
    yellow.fill(qRgb(255, 255, 0));
    ChatsModel::MediaSend options;
    options.width = yellow.width();
    options.height = yellow.height();
    const ChatsModel::Message sent =
        send(encodePicture(yellow, "PNG"), QStringLiteral("image/png"), QStringLiteral("photo"), options);
    ASSERT_TRUE(sent);
    Root &root = rootOf(*alice);
    ChatView &page = openChat(root, chatId);
    // Built from the message that send() returned, this key finds the row in the feed, its box and
    // its state.
    const QString key = rowKey(*sent);
    PhotoAttachment *view = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The row has a box only once the feed has laid it out, so each pass flushes first and
        // then asks for the box along with the picture.
        page.feed().flush();
        view = shownPhoto(root);
        return view && view->hasPicture() && page.feed().rowBox(key);
    })) << "the sent photo shows in the feed";
    FeedRowState *state = page.feed().rowState(key);
    ASSERT_TRUE(state && state->bubble());
    const BubbleLayout &layout = state->bubble()->layout();
    ASSERT_TRUE(layout.metaOverPicture) << "without a caption the time stands on the picture";
    // The layout's rectangles are relative to the bubble, so they are shifted by the row's place
    // in the feed plus the bubble's place in the row. The photo's geometry and the viewport's grab
    // are used in the same coordinates, which is what makes the comparison below meaningful.
    const QPointF origin = page.feed().rowBox(key)->topLeft() + state->bubbleOrigin();
    const QRect pill = layout.overlay.translated(origin).toAlignedRect();
    const QRect picture = view->geometry();
    ASSERT_TRUE(picture.contains(pill)) << "the pill lies on the photo";

    QApplication::processEvents();
    const QImage shot = page.feed().viewport()->grab().toImage();
    // The pill is trimmed by 2 px on each side to leave out its blended edge. The most common
    // colour inside is then the shade and not the letters, which cover less of it.
    const QRgb shade = dominant(shot, pill.adjusted(2, 2, -2, -2));
    EXPECT_LT(qRed(shade), 200) << "the dark pill covers the yellow photo";
    qint64 letters = 0;
    const QRect meta = layout.meta.translated(origin).toAlignedRect();
    for (int y = meta.top(); y <= meta.bottom(); ++y) {
        for (int x = meta.left(); x <= meta.right(); ++x) {
            // The photo has no blue; the white time and ticks have.
            letters += qBlue(shot.pixel(x, y)) > 160 ? 1 : 0;
        }
    }
    // A blue value above 160 cannot come from the photo or from a dark shade over it, so more than
    // 20 such pixels mean that light text was really painted there, not only given a place in the
    // layout.
    EXPECT_GT(letters, 20) << "the time and the ticks are drawn over the photo";
}

} // namespace
} // namespace tazu::test
