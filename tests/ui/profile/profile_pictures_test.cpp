// Changing the own avatar and cover against a stand-in server: a GIF's still
// and the GIF, the 16 MiB edge, a photo through the crop page, backing out,
// removing, a cover photo and video, a second client's header, one fetch
// per id, and the upload veil on every header with the error only on one's own.

#include "ui/home/home_world.h"

#include "app/data/qstring_print.h"
#include "app/media/avatar_upload.h"
#include "app/media/media_service.h"
#include "app/state/picture_busy.h"
#include "app/state/users_model.h"
#include "app/ui/kit/modal_layer.h"
#include "app/ui/nav/change_picture.h"
#include "app/ui/nav/profile_gallery.h"
#include "app/ui/root/navigator.h"
#include "app/ui/widgets/pictures/avatar_crop_page.h"
#include "app/ui/widgets/pictures/light_text.h"
#include "app/ui/widgets/pictures/public_picture.h"
#include "app/ui/widgets/pictures/upload_overlays.h"
#include "app/ui/widgets/profile/profile_header.h"
#include "app/ui/widgets/viewer_bar.h"
#include "fixtures/picture_picker.h"
#include "support/run_sync.h"
#include "support/test_media.h"

#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

namespace tazu::test {
namespace {

// Changes alice's pictures through changeAvatar and changeCover, then compares what her record
// names with the bytes fetched back from the server. The files are written by the fixture, and
// hooks hand their paths over in place of a dialog; one test uses the desktop's hooks instead. A
// change that asks nothing is run with runSync. One that waits for a sheet or a crop page runs as
// a task of its own, setting finished at its end, while the test answers. PictureBusy carries the
// label, the progress and the error from the change to the headers.
class ProfilePictures : public HomeWorld {
protected:
    QString write(const QString &name, const QByteArray &bytes) { return _files.write(name, bytes); }
    PictureHooks picking(const QString &path) { return _files.picking(path); }

    // The number after the last logged request: with five in the log it gives 6, so log(since)
    // starts at the next one.
    [[nodiscard]] qint64 mark() { return static_cast<qint64>(log().size()) + 1; }

    PickedFiles _files;
};

// The values PictureBusy takes while it runs, in order.
struct ProgressLog {
    // Only changes that come with a label are recorded, so the signal for the end, when the label
    // is gone, adds no value. The slot holds this and is tied to context, so it is cut off when
    // the log goes.
    explicit ProgressLog(PictureBusy &busy) {
        QObject::connect(&busy, &PictureBusy::changed, &context, [this, &busy] {
            if (busy.label()) {
                values.append(busy.progress());
            }
        });
    }
    QObject context;
    QList<double> values;
};

TEST_F(ProfilePictures, AGifAvatarUploadsItsStillThenItselfAndSetsBoth) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    const QByteArray gif = makeGif(QSize(240, 160));
    // Has to be connected before the change starts, or its first values are lost.
    ProgressLog progress(alice.pictureBusy());
    const qint64 since = mark();
    // Can be waited for in one go, as a GIF for a user without an avatar brings up neither the
    // sheet nor the crop page.
    runSync(changeAvatar(shellOf(root), root.providers, picking(write(QStringLiteral("a.gif"), gif))));
    ASSERT_TRUE(alice.me()->user.avatar);
    ASSERT_TRUE(alice.me()->user.avatarAnim);
    // The animation has to come back byte for byte, while the still is made anew as a square of
    // 320 px.
    EXPECT_EQ(runSync(alice.media().fetchPublic(*alice.me()->user.avatarAnim)), gif);
    EXPECT_EQ(QImage::fromData(runSync(alice.media().fetchPublic(*alice.me()->user.avatar))).size(), QSize(320, 320));
    // kStillWeight is the share of the still in the whole progress, so this value has to appear
    // between the two uploads. It is a floating-point number, hence the tiny margin.
    EXPECT_TRUE(std::any_of(progress.values.begin(), progress.values.end(),
                            [](double p) { return std::abs(p - kStillWeight) < 1e-9; }));
    EXPECT_DOUBLE_EQ(progress.values.back(), 1);
    EXPECT_FALSE(alice.pictureBusy().label()) << "finished";
    EXPECT_FALSE(alice.pictureBusy().message());
    const Json entries = log(since);
    // Two uploads, the still and the GIF, and then a single change of the profile, so no client
    // sees one of them without the other.
    EXPECT_EQ(count(entries, QStringLiteral("POST"), QStringLiteral("/api/media")), 2);
    EXPECT_EQ(count(entries, QStringLiteral("PATCH"), QStringLiteral("/api/me")), 1) << "one change carries both";
    // A user without pictures went straight to the dialog: no sheet was asked.
    EXPECT_EQ(_files.titles, QStringList{QStringLiteral("Фото, GIF или видео. GIF и видео — до 16 МБ")});
}

TEST_F(ProfilePictures, SixteenMebibytesPassAndOneByteMoreIsRefusedForAWhile) {
    // The refusal's text stays a short while here, so that the test sees it go.
    ClientTimings timings = fastTimings();
    timings.pictureMessage = std::chrono::milliseconds(300);
    TazuClient &alice = ready(slot(), QStringLiteral("alice"), timings);
    Root root(alice);
    // Every text a refusal brings up, however soon it goes again.
    QStringList shown;
    std::optional<QString> showing;
    // The signal also comes for labels and progress, so a text is noted only when the message
    // differs from the last one seen. A cleared message resets showing, and the same text coming
    // up again would be noted again.
    QObject::connect(&alice.pictureBusy(), &PictureBusy::changed, &root.app, [&] {
        if (alice.pictureBusy().message() != showing) {
            showing = alice.pictureBusy().message();
            if (showing) {
                shown.append(*showing);
            }
        }
    });
    const QByteArray gif = makeGif(QSize(16, 16));
    // Zeros after the GIF bring it to exactly kMaxMotionBytes, with the signature still in front.
    const QByteArray edge = gif + QByteArray(kMaxMotionBytes - gif.size(), '\0');
    // The cover takes a GIF as it is: the edge itself goes up.
    runSync(changeCover(shellOf(root), root.providers, picking(write(QStringLiteral("edge.gif"), edge))));
    ASSERT_TRUE(alice.me()->user.cover);
    EXPECT_EQ(runSync(alice.media().fetchPublic(*alice.me()->user.cover)).size(), kMaxMotionBytes);

    const qint64 since = mark();
    // One byte over the limit. The text is compared from shown and not from the message itself,
    // which may be cleared before this call returns.
    runSync(changeAvatar(shellOf(root), root.providers, picking(write(QStringLiteral("big.gif"), edge + "!"))));
    EXPECT_EQ(shown, QStringList{QStringLiteral("GIF или видео для аватарки — до 16 МБ")});
    EXPECT_FALSE(alice.pictureBusy().label());
    // Refused before anything is sent, the still included.
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), QStringLiteral("/api/media")), 0);
    // The message is set to stay for 300 ms; the ten seconds are only patience for a slow machine.
    EXPECT_TRUE(spinUntil([&] { return !alice.pictureBusy().message(); }, 10000)) << "cleared after a while";
}

TEST_F(ProfilePictures, APhotoGoesThroughTheCropPageAndClearsTheAnimatedAvatar) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    resize(root, 900, 760);
    // A GIF first, so that the photo has an animated avatar to clear.
    runSync(changeAvatar(shell, root.providers, picking(write(QStringLiteral("a.gif"), makeGif(QSize(64, 64))))));
    ASSERT_TRUE(alice.me()->user.avatarAnim);

    // Left half red, right half blue: zoomed into the right, the still is blue.
    QImage image(800, 400, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 400; ++y) {
        for (int x = 400; x < 800; ++x) {
            image.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    // Set by the coroutine when the change has ended, which is how the test sees the end without
    // blocking on the task.
    bool finished = false;
    // The captures live in the lambda and not in the coroutine's frame, so the lambda needs a name
    // and has to outlive the task it returns.
    auto run = [&]() -> QCoro::Task<void> {
        co_await changeAvatar(shell, root.providers, picking(write(QStringLiteral("photo.png"), encodePicture(image, "png"))));
        finished = true;
    };
    auto task = run();
    ModalLayer *sheet = nullptr;
    // The sheet comes because there is an avatar already; a user without one goes straight to
    // picking.
    ASSERT_TRUE(spinUntil([&] { return (sheet = root.app.findChild<ModalLayer *>()) != nullptr; }));
    // The answer 0 goes on to picking a new picture; the answer 1, used in a later test, removes
    // the present one.
    sheet->finish(0);
    AvatarCropPage *page = nullptr;
    // The viewport can be worked on only when the picture is decoded and the page is on screen, so
    // the wait asks for both.
    ASSERT_TRUE(spinUntil([&] {
        page = root.app.findChild<AvatarCropPage *>();
        return page && page->decoded() && page->isVisible();
    }));
    EXPECT_FALSE(alice.pictureBusy().label()) << "nothing runs while the user crops";
    CropViewport &viewport = page->viewport();
    const QPointF centre(viewport.width() / 2.0, viewport.height() / 2.0);
    // Three notches of 120, the usual step of a wheel, at the middle of the viewport. They zoom
    // in, so that the crop becomes narrower than half of the picture.
    for (int notch = 0; notch < 3; ++notch) {
        QWheelEvent wheel(centre, viewport.mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&viewport, &wheel);
    }
    // Dragged far left: the picture's right edge stops at the viewport's.
    QTest::mousePress(&viewport, Qt::LeftButton, {}, centre.toPoint());
    // Far more than the picture could ever move, so that the drag is stopped by the edge and not
    // by its own length.
    QTest::mouseMove(&viewport, centre.toPoint() - QPoint(2000, 0));
    QTest::mouseRelease(&viewport, Qt::LeftButton, {}, centre.toPoint() - QPoint(2000, 0));
    // Given in the pixels of the picture: its right side has to be at 800, and with the left side
    // past 400 the crop lies wholly in the blue half.
    const QRectF crop = viewport.visibleCrop();
    EXPECT_NEAR(crop.right(), 800, 0.5) << "never past the picture";
    EXPECT_GT(crop.left(), 400);
    QTest::mouseClick(&page->doneAction(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    ASSERT_TRUE(alice.me()->user.avatar);
    EXPECT_FALSE(alice.me()->user.avatarAnim) << "sent as null";
    const QImage still = QImage::fromData(runSync(alice.media().fetchPublic(*alice.me()->user.avatar)));
    // A cropped photo becomes a still of 640 px, where that of a GIF is 320.
    ASSERT_EQ(still.size(), QSize(640, 640));
    // The limits leave room for the loss of the JPEG.
    EXPECT_GT(qBlue(still.pixel(320, 320)), 200);
    EXPECT_LT(qRed(still.pixel(320, 320)), 40);
}

TEST_F(ProfilePictures, BackingOutOfTheCropLeavesNothingAndRemovingClearsBoth) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    // Gives alice an avatar first, both for the sheet to come up and for something to be left
    // untouched.
    runSync(changeAvatar(shell, root.providers, picking(write(QStringLiteral("a.gif"), makeGif(QSize(64, 64))))));
    const std::optional<QString> before = alice.me()->user.avatar;
    ASSERT_TRUE(before);

    bool finished = false;
    auto back = [&]() -> QCoro::Task<void> {
        co_await changeAvatar(shell, root.providers,
                              picking(write(QStringLiteral("p.jpg"), encodePicture(patternImage(300, 300), "jpeg"))));
        finished = true;
    };
    auto backing = back();
    ModalLayer *sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = root.app.findChild<ModalLayer *>()) != nullptr; }));
    sheet->finish(0);
    AvatarCropPage *page = nullptr;
    // Unlike the test above this one does not wait for the picture to be decoded, as leaving the
    // page does not depend on it.
    ASSERT_TRUE(spinUntil([&] { return (page = root.app.findChild<AvatarCropPage *>()) != nullptr; }));
    auto *backButton = page->findChild<ViewerButton *>();
    ASSERT_TRUE(backButton);
    QTest::mouseClick(backButton, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_FALSE(alice.pictureBusy().label());
    EXPECT_FALSE(alice.pictureBusy().message());
    EXPECT_EQ(alice.me()->user.avatar, before);
    // Lets the closed sheet and page go, so that the search below finds the new sheet and not the
    // old one.
    spinFor(300);

    finished = false;
    auto remove = [&]() -> QCoro::Task<void> {
        // The path is empty because removing does not need a file.
        co_await changeAvatar(shell, root.providers, picking(QString()));
        finished = true;
    };
    auto removing = remove();
    ASSERT_TRUE(spinUntil([&] { return (sheet = root.app.findChild<ModalLayer *>()) != nullptr; }));
    sheet->finish(1);
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_FALSE(alice.me()->user.avatar);
    EXPECT_FALSE(alice.me()->user.avatarAnim);
    EXPECT_FALSE(alice.pictureBusy().message());
}

TEST_F(ProfilePictures, EscapeLeavesTheCropPageOpenedFromTheGallery) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    // Outlives the window, whose closing ends the change when the key did not.
    bool finished = false;
    Root root(alice);
    HomeShell &shell = shellOf(root);
    const QString path = write(QStringLiteral("p.jpg"), encodePicture(patternImage(300, 300), "jpeg"));
    // These hooks bring up a QFileDialog, so the keyboard focus moves between windows as it does
    // on a desktop.
    const PictureHooks hooks = desktopPictureHooks();
    auto change = [&]() -> QCoro::Task<void> {
        co_await changeAvatar(shell, root.providers, hooks);
        finished = true;
    };
    // The change starts only when the gallery's button calls back. Its task is kept out here, so
    // that it outlives that callback.
    std::optional<QCoro::Task<void>> changing;
    // The own gallery's "Сменить", as the settings header opens it: the
    // gallery holding the keyboard closes before the crop page comes.
    auto showing = showAvatarGallery(shell, root.providers, alice.me()->user,
                                     avatarHistoryOf(root.providers, alice.me()->user.id),
                                     [&] { changing.emplace(change()); });
    QWidget *gallery = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        return (gallery = root.app.findChild<QWidget *>(QStringLiteral("avatarGallery"))) != nullptr;
    }));
    QTest::mouseClick(gallery->findChild<QWidget *>(QStringLiteral("galleryChange")), Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The dialog is a window of its own and not found beneath the main one, so the top-level
        // windows are searched for it.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<QFileDialog *>(top); found && found->isVisible()) {
                dialog = found;
            }
        }
        return dialog != nullptr;
    }));
    dialog->selectFile(path);
    // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog *>(dialog)->accept();
    // With no photo yet the picture goes straight to the crop page.
    AvatarCropPage *page = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        page = root.app.findChild<AvatarCropPage *>();
        return page && page->decoded() && page->isVisible();
    }));
    // The window comes back to the front, as a window manager brings it.
    root.app.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.app));
    // The key goes where the keyboard is, as a user's would.
    QWidget *focus = QApplication::focusWidget();
    // If no widget has the focus, the key goes to the window instead, as keyClick needs a widget
    // to send to.
    QTest::keyClick(focus ? focus : page->window(), Qt::Key_Escape);
    // The page leaves the navigator while the key is being handled; only its deletion and the end
    // of the change come later.
    EXPECT_EQ(root.app.navigator().depth(), 1);
    // The key came from outside any event loop: the page goes with the next deferred deletions.
    ASSERT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return finished;
    }));
    EXPECT_FALSE(root.app.findChild<AvatarCropPage *>());
    EXPECT_FALSE(alice.me()->user.avatar) << "nothing was set";
}

TEST_F(ProfilePictures, ACoverPhotoArrivesPreparedAndAVideoByteForByte) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    // Larger than a cover may be: 2600 × 1300 is brought down to 2048 × 1024, which keeps the
    // ratio of 2 to 1. The PNG also has to come out as a JPEG.
    const QByteArray png = encodePicture(patternImage(2600, 1300), "png");
    runSync(changeCover(shellOf(root), root.providers, picking(write(QStringLiteral("c.png"), png))));
    ASSERT_TRUE(alice.me()->user.cover);
    const QByteArray prepared = runSync(alice.media().fetchPublic(*alice.me()->user.cover));
    EXPECT_TRUE(prepared.startsWith("\xFF\xD8\xFF"));
    EXPECT_EQ(QImage::fromData(prepared).size(), QSize(2048, 1024));

    QTemporaryDir clips;
    const QString clip = clips.filePath(QStringLiteral("c.mp4"));
    makeClip(clip, ClipSpec{.size = QSize(96, 64), .seconds = 0.5});
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray video = file.readAll();
    bool finished = false;
    // Now there is a cover, so the sheet comes up and has to be answered while the change is
    // running.
    auto run = [&]() -> QCoro::Task<void> {
        co_await changeCover(shellOf(root), root.providers, picking(clip));
        finished = true;
    };
    auto task = run();
    ModalLayer *sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = root.app.findChild<ModalLayer *>()) != nullptr; }));
    sheet->finish(0);
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    // Equal bytes, so the video was neither encoded again nor cut.
    EXPECT_EQ(runSync(alice.media().fetchPublic(*alice.me()->user.cover)), video);
    EXPECT_EQ(_files.titles.back(), QStringLiteral("Фон профиля. GIF и видео — до 16 МБ"));
}

TEST_F(ProfilePictures, AnotherClientsHeaderFollowsAndEachIdIsFetchedOnce) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    (void)direct(alice, bob);
    Root aliceRoot(alice);
    Root bobRoot(bob);
    // The headers below read alice from bob's cache without checking, so she has to be in it
    // first.
    ASSERT_TRUE(spinUntil([&] { return bob.users().cached(idOf(alice)).has_value(); }));
    QWidget host;
    QList<ProfileHeader *> headers;
    for (int i = 0; i < 3; ++i) {
        ProfileHeader::Fields fields;
        fields.user = *bob.users().cached(idOf(alice));
        // The host owns the headers. They stand one below the other, 320 px each, which makes up
        // its 960 px and keeps all three in view.
        headers.append(new ProfileHeader(bobRoot.providers, fields, &host));
        headers.back()->setGeometry(0, i * 320, 400, 320);
    }
    host.resize(400, 960);
    host.show();
    // The test itself hands the new user to each header, so all three are asked for the same cover
    // at the same moment.
    QObject::connect(&bob.users(), &UsersModel::changed, &host, [&] {
        for (ProfileHeader *header : headers) {
            header->setUser(*bob.users().cached(idOf(alice)));
        }
    });
    runSync(changeCover(shellOf(aliceRoot), aliceRoot.providers,
                        picking(write(QStringLiteral("c.jpg"), encodePicture(patternImage(600, 300), "jpeg")))));
    const QString cover = *alice.me()->user.cover;
    // Taken after the cover is set, so that alice's own requests for the change stay out of the
    // count.
    const qint64 since = mark();
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(headers.begin(), headers.end(), [](ProfileHeader *h) {
            return h->coverPicture() && h->coverPicture()->loaded();
        });
    }));
    EXPECT_EQ(headers.front()->coverPicture()->mediaId(), cover);
    // At most one and not exactly one, because a fetch that began before the mark is not counted.
    EXPECT_LE(count(log(since), QStringLiteral("GET"), QStringLiteral("/api/media/") + cover), 1)
        << "one request however many views";
}

TEST_F(ProfilePictures, TheVeilShowsOnEveryHeaderAndTheErrorOnlyOnTheOwn) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    Root root(alice);
    QWidget host;
    ProfileHeader::Fields own;
    own.user = alice.me()->user;
    ProfileHeader::Fields other;
    other.user = bob.me()->user;
    // Both headers get alice's providers and so follow the same PictureBusy. Only the user
    // differs, and that decides whose header is the own one.
    auto *ownHeader = new ProfileHeader(root.providers, own, &host);
    auto *otherHeader = new ProfileHeader(root.providers, other, &host);
    ownHeader->setGeometry(0, 0, 400, 300);
    otherHeader->setGeometry(0, 300, 400, 300);
    host.resize(400, 600);
    host.show();
    PictureBusy &busy = alice.pictureBusy();
    // PictureBusy is driven by hand, without an upload, so each state holds still while the
    // headers are checked.
    busy.start(QStringLiteral("avatar"));
    busy.setProgress(0.5);
    for (ProfileHeader *header : {ownHeader, otherHeader}) {
        ASSERT_TRUE(header->uploadScrim());
        // The share of 0.5 is shown as a percentage, and the veil is on bob's header as well.
        EXPECT_EQ(header->uploadScrim()->percentText(), QStringLiteral("50%"));
    }
    busy.fail(QStringLiteral("Аватарка не сменилась: сбой"));
    // A failure takes the veil away and leaves the text in its place.
    EXPECT_FALSE(ownHeader->uploadScrim());
    EXPECT_EQ(ownHeader->message(), QStringLiteral("Аватарка не сменилась: сбой"));
    EXPECT_TRUE(otherHeader->message().isEmpty());

    // Starting again after a failure is allowed, now for the cover, which shows its progress in
    // the band and not on the avatar.
    busy.start(QStringLiteral("cover"));
    EXPECT_TRUE(ownHeader->hasBand()) << "a cover upload brings the band";
    ASSERT_TRUE(ownHeader->coverProgress());
    EXPECT_EQ(ownHeader->coverProgress()->text(), QStringLiteral("Готовлю фон…"));
    busy.finish();
    // No cover was set, so the band was there for the upload alone and goes with it.
    EXPECT_FALSE(ownHeader->hasBand());
}

} // namespace
} // namespace tazu::test
