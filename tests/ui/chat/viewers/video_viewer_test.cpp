// The video viewer on the real libmpv: the download ring, the two error
// texts, Escape over the controls, and closing while the video loads.

#include "ui/chat/viewers/viewer_world.h"

#include "app/media/media_player.h"
#include "app/media/media_progress.h"
#include "app/media/media_service.h"
#include "app/ui/chat/attachments/attachment_pieces.h"
#include "app/ui/chat/viewers/video_viewer_page.h"
#include "app/ui/root/navigator.h"
#include "app/ui/widgets/video_view.h"
#include "fixtures/client_services.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace tazu::test {
namespace {

// Builds a real clip on disk and returns its bytes, which are read before the temporary folder is
// deleted on return. The open is checked with EXPECT because the fatal ASSERT macros need a
// function that returns void.
QByteArray clipBytes(QSize size = QSize(160, 90), double seconds = 2.0) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    makeClip(path, ClipSpec{size, seconds});
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

class VideoViewer : public ViewerWorld {
protected:
    // The message must carry media, since it is dereferenced without a check. Its bytes are passed
    // along too: the Escape test fills them in beforehand, so that its page starts with the clip
    // at hand.
    VideoViewerPage &open(const ChatMessage &m) {
        auto *page = new VideoViewerPage(services->providers, navigator, *m.media(), m.bytes);
        navigator.push(page);
        QApplication::processEvents();
        return *page;
    }
};

TEST_F(VideoViewer, TheRingSpinsWhileHeldThenFollowsTheDownloadAndGivesWayToTheVideo) {
    // Large enough to arrive in several parts.
    const ChatMessage m =
        received(send(clipBytes(QSize(640, 360), 4.0), QStringLiteral("video/mp4"), QStringLiteral("video")));
    // The hold of 1200 outlasts the 500 waited below, so the ring is looked at before the download
    // could have made progress.
    delayGets(QStringLiteral("/api/media/") + m.media()->id, 1200, 1);
    VideoViewerPage &page = open(m);
    ASSERT_NE(page.ring(), nullptr);
    spinFor(500);
    ASSERT_NE(page.ring(), nullptr);
    EXPECT_TRUE(page.ring()->spinning()) << "no progress while the server holds the download";
    // There is nothing to save until the bytes are here. The same action must exist once the video
    // plays.
    EXPECT_EQ(page.saveAction(), nullptr);
    QList<double> seen;
    QObject::connect(bob->media().progressOf(m.media()->id).get(), &MediaProgress::changed, &page, [&] {
        // 1 marks the download done, as the video takes the ring's place.
        if (page.ring() && page.ring()->value() && *page.ring()->value() < 1) {
            seen.append(*page.ring()->value());
        }
    });
    ASSERT_TRUE(spinUntil([&] { return page.video() && page.player()->playing(); })) << "the video plays";
    EXPECT_EQ(page.ring(), nullptr);
    ASSERT_FALSE(seen.isEmpty()) << "the ring followed the download";
    for (const double value : seen) {
        EXPECT_GT(value, 0);
        // The download may fill the ring only up to 0.9. With the final 1 filtered out above, a
        // recorded 0.95 would fail here.
        EXPECT_LE(value, 0.9);
    }
    EXPECT_NE(page.saveAction(), nullptr);
    EXPECT_FALSE(page.error());
}

TEST_F(VideoViewer, BytesThatAreNoVideoAndAFailedFetchGiveTheirTexts) {
    const ChatMessage junk =
        received(send(QByteArray(4096, 'x'), QStringLiteral("video/mp4"), QStringLiteral("video")));
    VideoViewerPage &first = open(junk);
    ASSERT_TRUE(spinUntil([&] { return first.error().has_value(); }));
    EXPECT_TRUE(first.error()->startsWith(u"Не удалось воспроизвести видео: ")) << first.error()->toStdString();
    // The fixed text with its trailing space is 32 characters long, so more than 33 means that at
    // least two characters of a reason follow it.
    EXPECT_GT(first.error()->size(), 33);
    EXPECT_NE(first.saveAction(), nullptr) << "the bytes arrived";
    navigator.pop();

    const ChatMessage m = received(send(clipBytes(), QStringLiteral("video/mp4"), QStringLiteral("video")));
    // Here the bytes never arrive, so the error stands alone without the playback text and, unlike
    // with the junk file above, there is no save action.
    failNextGet(QStringLiteral("/api/media/") + m.media()->id);
    VideoViewerPage &second = open(m);
    ASSERT_TRUE(spinUntil([&] { return second.error().has_value(); }));
    EXPECT_EQ(*second.error(), QStringLiteral("Сбой"));
    EXPECT_EQ(second.saveAction(), nullptr);
    EXPECT_EQ(second.video(), nullptr);
}

TEST_F(VideoViewer, EscapeClosesThePageAfterAClickIntoTheControls) {
    ChatMessage local = received(send(clipBytes(), QStringLiteral("video/mp4"), QStringLiteral("video")));
    // With the bytes already in the message the test does not depend on a download, only on the
    // player and its controls.
    local.bytes = runSync(bob->media().fetch(*local.media()));
    VideoViewerPage &page = open(local);
    ASSERT_TRUE(spinUntil([&] { return page.video() && page.player()->playing(); }));
    QWidget *control = nullptr;
    // Takes the first visible child that accepts focus, whichever control that is, because only
    // such a widget can take the keyboard away from the page.
    for (QWidget *w : page.video()->findChildren<QWidget *>()) {
        if (w->focusPolicy() != Qt::NoFocus && w->isVisible()) {
            control = w;
            break;
        }
    }
    ASSERT_NE(control, nullptr);
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    // Some focus policies accept the Tab key but not a click, so the focus is also set directly.
    // Escape then goes to the control, and the page must close all the same.
    control->setFocus();
    ASSERT_TRUE(control->hasFocus() || QApplication::focusWidget() == control);
    QTest::keyClick(control, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return navigator.depth() == 1; }, 2000));
}

TEST_F(VideoViewer, ClosingDuringTheDownloadOpensNothingLaterAndLeavesNoPlayer) {
    const ChatMessage m = received(send(clipBytes(), QStringLiteral("video/mp4"), QStringLiteral("video")));
    delayGets(QStringLiteral("/api/media/") + m.media()->id, 800, 1);
    VideoViewerPage &page = open(m);
    // The player exists from the moment the page opens, before any video does. QPointer turns null
    // when the object is destroyed, so it can be asked safely after the page is gone.
    QPointer<MediaPlayer> player(page.player());
    ASSERT_TRUE(player);
    navigator.pop();
    ASSERT_TRUE(spinUntil([&] { return player.isNull(); }, 2000)) << "the player goes with the page";
    // The fetch belongs to the media service and not to the page, so closing the viewer must not
    // lose the bytes.
    ASSERT_TRUE(spinUntil([&] { return bob->media().cached(m.media()->id).has_value(); }))
        << "the download still finishes in the media service";
    // A little more time after the bytes arrived, so that a page or video opened late by the
    // finished download would show up in the depth.
    spinFor(200);
    EXPECT_EQ(navigator.depth(), 1);
}

} // namespace
} // namespace tazu::test
