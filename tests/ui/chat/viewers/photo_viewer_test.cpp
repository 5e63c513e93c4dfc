// The photo viewer: closing by a tap beside the picture, zoom and pan,
// saving, and the wallpaper action, with real mouse events.

#include "ui/chat/viewers/viewer_world.h"

#include "app/media/media_service.h"
#include "app/ui/chat/attachments/photo_attachment.h"
#include "app/ui/chat/viewers/photo_viewer_page.h"
#include "app/ui/chat/viewers/zoom_pan_view.h"
#include "app/ui/root/navigator.h"
#include "app/ui/widgets/viewer_bar.h"
#include "fixtures/client_services.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QWheelEvent>

namespace tazu::test {
namespace {

// Pushes viewer pages on the navigator above its home page, so a depth above 1 means a viewer is
// still open. Gestures go to the picture area as real mouse events, and the tests read the outcome
// from the depth, the picture's rectangle, the snack bar and the disk.
class PhotoViewer : public ViewerWorld {
protected:
    // An empty id stands for a picture without stored media, which makes saving ask the picker.
    // With an id, saving goes to the download folder and the picker is not needed. The wallpaper
    // action is passed as nullopt here, so pages from this helper have none.
    PhotoViewerPage &open(const QString &id = {}, SavePicker picker = desktopSavePicker()) {
        auto *page = new PhotoViewerPage(services->providers, id, encodePicture(patternImage(400, 400), "PNG"),
                                         QStringLiteral("снимок.png"), std::nullopt, std::move(picker));
        navigator.push(page);
        QApplication::processEvents();
        return *page;
    }
    // Press, an optional move, and release on the picture area.
    void gesture(PhotoViewerPage &page, QPoint press, std::optional<QPoint> move, QPoint release) {
        // The release may close the page, so neither the page nor the area is touched after it.
        QWidget *area = &page.picture();
        QTest::mousePress(area, Qt::LeftButton, {}, press);
        if (move) {
            QTest::mouseMove(area, *move);
        }
        QTest::mouseRelease(area, Qt::LeftButton, {}, release);
        // Two rounds, so that work posted while the first one runs is also done before the caller
        // looks at the depth.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    bool isOpen() const { return navigator.depth() > 1; }
};

TEST_F(PhotoViewer, AReleaseOnePixelOutsideKeepsThePageAndThreeCloseIt) {
    PhotoViewerPage &page = open();
    const QRectF picture = *page.picture().pictureRect();
    const int y = qRound(picture.center().y());
    // The right edge may be fractional, so it is rounded down before the distance is added. With
    // an edge at 600.4 the two taps land on x = 601 and x = 603.
    const QPoint oneOut(qFloor(picture.right()) + 1, y);
    gesture(page, oneOut, std::nullopt, oneOut);
    EXPECT_TRUE(isOpen());
    const QPoint threeOut(qFloor(picture.right()) + 3, y);
    gesture(page, threeOut, std::nullopt, threeOut);
    EXPECT_FALSE(isOpen());
}

TEST_F(PhotoViewer, APressBesideThePictureClosesUnlessItMovedMoreThan18Pixels) {
    // Both sides of the limit: a drag of 18 px still counts as a tap and closes the page, one of
    // 19 px does not.
    for (const int distance : {18, 19}) {
        PhotoViewerPage &page = open();
        // The press at x = 10 only tests the black area if the picture starts well to the right of
        // it.
        ASSERT_GT(page.picture().pictureRect()->left(), 60) << "black lies left of the picture";
        const QPoint from(10, 100);
        const QPoint to(10, 100 + distance);
        gesture(page, from, to, to);
        EXPECT_EQ(isOpen(), distance == 19) << distance;
        // The page that survived the 19 px drag is removed here, so that each round starts from
        // the home page alone.
        if (isOpen()) {
            navigator.pop();
        }
    }
}

TEST_F(PhotoViewer, ZoomStopsAtSixAndAZoomedDragKeepsThePage) {
    PhotoViewerPage &page = open();
    ZoomPanView &area = page.picture();
    const QPointF centre = area.rect().center();
    // One wheel notch is 120 units of angle. Twenty of them are meant to run past the limit, so
    // the scale must stop exactly at kMaxScale and not merely come near it.
    for (int i = 0; i < 20; ++i) {
        QWheelEvent wheel(centre, area.mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&area, &wheel);
    }
    EXPECT_DOUBLE_EQ(area.scale(), PhotoViewerPage::kMaxScale);
    const QRectF before = *area.pictureRect();
    // This drag is far longer than the 18 px of a tap and starts on the zoomed picture, so it must
    // move the picture and leave the page open.
    gesture(page, QPoint(100, 100), QPoint(300, 250), QPoint(300, 250));
    EXPECT_TRUE(isOpen());
    EXPECT_NE(area.pictureRect()->topLeft(), before.topLeft()) << "the drag pans";
    // Zoomed in, the whole area is picture: a tap anywhere stays on it.
    gesture(page, QPoint(5, 5), std::nullopt, QPoint(5, 5));
    EXPECT_TRUE(isOpen());
}

TEST_F(PhotoViewer, SavingWithAnIdGoesToTheDownloadFolderOnce) {
    const ChatMessage m = received(send(jpegOf(3000), QStringLiteral("image/jpeg"), QStringLiteral("photo")));
    // The id belongs to a photo that really went through the server, while the file name comes
    // from the page, which is why the folder below is checked for снимок.png.
    PhotoViewerPage &page = open(m.media()->id);
    page.saveAction().click();
    ASSERT_TRUE(spinUntil([&] { return snackOver(page) == u"Сохранено"; }));
    // Saving again must confirm again without leaving a second copy. Both messages have the same
    // text, so the second is recognised by the queue length and not by its words.
    page.saveAction().click();
    // The second "Сохранено" waits behind the first.
    ASSERT_TRUE(spinUntil([&] { return SnackBarHost::of(page).queued() == 1; }));
    const QDir folder(home() + QStringLiteral("/Downloads/Tazu"));
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList{QStringLiteral("снимок.png")});
}

TEST_F(PhotoViewer, WithoutAnIdTheSaveDialogChoosesAndAFolderThatCannotBeWrittenIsReported) {
    QStringList asked;
    const QString target = home() + QStringLiteral("/выбранный.png");
    // Records each name it is offered, so the list shows both that the file name was suggested and
    // that the picker was asked exactly once.
    PhotoViewerPage &page = open({}, [&](QWidget &, QString name) -> QCoro::Task<std::optional<QString>> {
        asked.append(name);
        co_return target;
    });
    page.saveAction().click();
    ASSERT_TRUE(spinUntil([&] { return snackOver(page) == u"Сохранено"; }));
    EXPECT_EQ(asked, QStringList{QStringLiteral("снимок.png")});
    EXPECT_TRUE(QFile::exists(target));
    navigator.pop();

    // A plain file where the folder should be: nothing can be written under it.
    const QString blocked = home() + QStringLiteral("/не папка");
    QFile plain(blocked);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    PhotoViewerPage &second = open({}, [&](QWidget &, QString) -> QCoro::Task<std::optional<QString>> {
        co_return blocked + QStringLiteral("/x.png");
    });
    second.saveAction().click();
    // Only the fixed beginning is compared, because the reason after the colon can differ between
    // systems.
    ASSERT_TRUE(spinUntil([&] { return snackOver(second).startsWith(u"Не удалось сохранить: "); }))
        << snackOver(second).toStdString();
}

TEST_F(PhotoViewer, TheWallpaperActionIsOfferedOnlyForARealChatAndAPicture) {
    const ChatMessage m = received(send(jpegOf(3000), QStringLiteral("image/jpeg"), QStringLiteral("photo")));
    Root &root = rootOf(*bob);
    (void)openChat(root, chatId);
    PhotoAttachment *view = nullptr;
    // The click has to wait for the loaded picture, not just for the widget. The lambda assigns
    // view on each try, so it points at the attachment found last once the wait succeeds.
    ASSERT_TRUE(spinUntil([&] { return (view = root.app.findChild<PhotoAttachment *>()) && view->hasPicture(); }));
    QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    PhotoViewerPage *page = nullptr;
    // This page was opened by bob's own chat window, not by the fixture's navigator, so it is
    // searched for under the root.
    ASSERT_TRUE(spinUntil([&] { return (page = root.app.findChild<PhotoViewerPage *>()) != nullptr; }));
    ASSERT_NE(page->wallpaperAction(), nullptr);
    EXPECT_EQ(page->wallpaperAction()->toolTip(), QStringLiteral("Сделать фоном чата"));

    const QByteArray bytes = runSync(bob->media().fetch(*m.media()));
    // The bytes and the attachment stay the same in both calls, so only the changed argument can
    // be the cause: first chat id 0, then a type that is no image.
    EXPECT_FALSE(photoWallpaperAction(*view, bytes, 0, QStringLiteral("image/jpeg")).has_value());
    EXPECT_FALSE(photoWallpaperAction(*view, bytes, chatId, QStringLiteral("application/pdf")).has_value());
    EXPECT_EQ(open().wallpaperAction(), nullptr);
}

} // namespace
} // namespace tazu::test
