// Group pictures against a stand-in server: a photo through the crop page,
// a GIF's still and the GIF itself, refusals, a video cover taken as it is,
// and a page that goes while a video's frame is taken.

#include "ui/home/home_world.h"

#include "app/data/qstring_print.h"
#include "app/media/avatar_upload.h"
#include "app/media/media_service.h"
#include "app/ui/groups/group_pictures.h"
#include "app/ui/kit/modal_layer.h"
#include "app/ui/widgets/pictures/avatar_crop_page.h"
#include "app/ui/widgets/pictures/light_text.h"
#include "fixtures/picture_picker.h"
#include "support/run_sync.h"
#include "support/test_media.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace tazu::test {
namespace {

class GroupPictures : public HomeWorld {
protected:
    QString write(const QString &name, const QByteArray &bytes) { return _files.write(name, bytes); }
    PictureHooks hooksFor(const QString &path) { return _files.picking(path); }

    // What the two callbacks reported: how often work was announced as under way, and each
    // progress value in the order it came.
    struct Calls {
        int busy = 0;
        QList<double> progress;
    };

    template<typename T>
    static std::optional<T> runWith(QCoro::Task<std::optional<T>> task) {
        return runSync(std::move(task));
    }

    // `since` is the length of the log noted earlier in the test, so requests made while the user
    // and the shell were set up do not count.
    [[nodiscard]] int uploads(qint64 since) { return count(log(since), QStringLiteral("POST"), QStringLiteral("/api/media")); }

    // Waits for a page that has also decoded its picture, as one still loading is not ready to be
    // cropped. After a timeout the result can be null, so the caller asserts on it.
    static AvatarCropPage *cropPage(Root &root) {
        AvatarCropPage *page = nullptr;
        spinUntil([&] {
            page = root.app.findChild<AvatarCropPage *>();
            return page && page->decoded();
        });
        return page;
    }

    // Writes the files to pick and gives the hooks that pick them; it also records the titles the
    // picker was opened with.
    PickedFiles _files;
};

QByteArray photoBytes() {
    return encodePicture(patternImage(900, 600), "jpeg");
}

TEST_F(GroupPictures, APhotoGoesThroughTheCropAndAnswersNoAnimatedPicture) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    Calls calls;
    const qint64 since = log().size();
    bool finished = false;
    std::optional<GroupAvatarUpload> answer;
    // The upload stops at the crop page until a button is pressed, so it cannot simply be run to
    // its end. It is started as a coroutine and the test goes on beside it. The lambda needs a
    // name: the coroutine reads its captures from the lambda object, which must live until it has
    // finished.
    auto run = [&]() -> QCoro::Task<void> {
        answer = co_await uploadGroupAvatar(
            shell, root.providers, [&] { ++calls.busy; }, [&](double p) { calls.progress.append(p); },
            hooksFor(write(QStringLiteral("photo.jpg"), photoBytes())));
        finished = true;
    };
    auto task = run();
    AvatarCropPage *page = cropPage(root);
    ASSERT_TRUE(page);
    EXPECT_EQ(calls.busy, 0) << "nothing is under way while the user crops";
    // Accepts the crop as it stands, without moving or scaling it; this lets the upload go on.
    QTest::mouseClick(&page->doneAction(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->avatarAnim) << "a photo clears an earlier animated avatar";
    EXPECT_EQ(calls.busy, 1);
    // Stops the test when nothing was reported, as front() and back() need a value in the list.
    ASSERT_FALSE(calls.progress.isEmpty());
    EXPECT_EQ(calls.progress.front(), 0);
    EXPECT_DOUBLE_EQ(calls.progress.back(), 1);
    EXPECT_EQ(uploads(since), 1);
    // Fetches the stored picture back, so the check covers what the server holds. The 900 by 600
    // photo has become a square of 640.
    const QImage still = QImage::fromData(runSync(alice.media().fetchPublic(answer->avatar)));
    EXPECT_EQ(still.size(), QSize(640, 640));
    EXPECT_EQ(_files.titles, QStringList{QStringLiteral("Фото, GIF или видео. GIF и видео — до 16 МБ")});
}

// A GIF opens no crop page that would need a click, so the upload runs straight to its end. Two
// things are sent, the still and the GIF, and the progress has to pass kStillWeight on its way
// from 0 to 1.
TEST_F(GroupPictures, AGifAnswersItsStillAndItselfAndIsBusyTwice) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    const QByteArray gif = makeGif(QSize(200, 120));
    Calls calls;
    auto upload = uploadGroupAvatar(
        shellOf(root), root.providers, [&] { ++calls.busy; }, [&](double p) { calls.progress.append(p); },
        hooksFor(write(QStringLiteral("moving.gif"), gif)));
    const std::optional<GroupAvatarUpload> answer = runSync(std::move(upload));
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->avatarAnim);
    EXPECT_EQ(calls.busy, 2);
    EXPECT_EQ(calls.progress.front(), 0);
    // Progress values are floating point, so the match allows a tiny difference instead of asking
    // for equality.
    EXPECT_TRUE(std::any_of(calls.progress.begin(), calls.progress.end(),
                            [](double p) { return std::abs(p - kStillWeight) < 1e-9; }))
        << "the still done is 12 %";
    EXPECT_DOUBLE_EQ(calls.progress.back(), 1);
    // The animation must come back byte for byte, while the still is a new picture: a square of
    // 320 made from a GIF of 200 by 120.
    EXPECT_EQ(runSync(alice.media().fetchPublic(*answer->avatarAnim)), gif);
    EXPECT_EQ(QImage::fromData(runSync(alice.media().fetchPublic(answer->avatar))).size(), QSize(320, 320));
}

TEST_F(GroupPictures, RefusalsCarryTheirTexts) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    QTemporaryDir clips;
    const QString clip = clips.filePath(QStringLiteral("clip.mp4"));
    makeClip(clip, ClipSpec{.size = QSize(64, 48), .seconds = 0.2});
    // A real GIF, so that the oversized file below is known as a GIF and is refused for its size
    // and not for its kind.
    const QByteArray motionHead = makeGif(QSize(8, 8));
    struct Case {
        QString name;
        QByteArray bytes;
        QString message;
    };
    // A video whose bytes play nothing has no frame.
    const QByteArray broken = QByteArray(4, '\0') + "ftypisom" + QByteArray(400, 'x');
    // The second file is one byte over the limit: a GIF of n bytes plus kMaxMotionBytes + 1 − n
    // zeros. The third starts like an MP4, with "ftyp" after four bytes, so it is taken for a
    // video and fails only when it is opened.
    const QList<Case> cases{
        {QStringLiteral("notes.txt"), QByteArray("plain text, no picture"), QStringLiteral("Это не картинка и не видео")},
        {QStringLiteral("big.gif"), motionHead + QByteArray(kMaxMotionBytes + 1 - motionHead.size(), '\0'),
         QStringLiteral("GIF или видео — до 16 МБ")},
        {QStringLiteral("broken.mp4"), broken, QStringLiteral("Видео не открылось")},
    };
    const qint64 since = log().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        auto upload = uploadGroupAvatar(shellOf(root), root.providers, [] {}, [](double) {},
                                        hooksFor(write(c.name, c.bytes)));
        try {
            (void)runSync(std::move(upload));
            // Reached when no exception came. It records the failure without leaving the loop, so
            // the remaining files are still tried.
            ADD_FAILURE() << "no refusal";
        } catch (const GroupPictureException &error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    // Checked once for all the files: every refusal has to come before anything is sent.
    EXPECT_EQ(uploads(since), 0);
}

// The other side of the limit from the refusals: a file of exactly kMaxMotionBytes is still
// accepted.
TEST_F(GroupPictures, ExactlySixteenMebibytesOfGifPass) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    const QByteArray gif = makeGif(QSize(16, 16));
    // Zeros after the end of the GIF bring it up to the size without changing its picture.
    const QByteArray padded = gif + QByteArray(kMaxMotionBytes - gif.size(), '\0');
    auto upload = uploadGroupCover(shellOf(root), root.providers, [] {}, [](double) {},
                                   hooksFor(write(QStringLiteral("edge.gif"), padded)));
    const std::optional<QString> id = runSync(std::move(upload));
    ASSERT_TRUE(id);
    // The padding is still there, so the file was stored whole and not encoded again.
    EXPECT_EQ(runSync(alice.media().fetchPublic(*id)).size(), kMaxMotionBytes);
}

TEST_F(GroupPictures, AVideoCoverGoesUnchangedWithoutAFrameTaken) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    // Bytes no player opens: taking a frame would fail the cover.
    const QByteArray video = QByteArray(4, '\0') + "ftypisom" + QByteArray(2000, 'v');
    Calls calls;
    // A cover has no separate still, so the callback is expected once, where an animated avatar
    // calls it twice.
    auto upload = uploadGroupCover(shellOf(root), root.providers, [&] { ++calls.busy; },
                                   [&](double p) { calls.progress.append(p); },
                                   hooksFor(write(QStringLiteral("cover.mp4"), video)));
    const std::optional<QString> id = runSync(std::move(upload));
    ASSERT_TRUE(id);
    EXPECT_EQ(runSync(alice.media().fetchPublic(*id)), video);
    EXPECT_EQ(calls.busy, 1);
    EXPECT_EQ(calls.progress.front(), 0);
    EXPECT_EQ(_files.titles, QStringList{QStringLiteral("Фон группы. GIF и видео — до 16 МБ")});
}

TEST_F(GroupPictures, APhotoCoverArrivesPrepared) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    // Wider than the prepared size and a PNG, so the test sees both the scaling and the change of
    // format.
    const QByteArray png = encodePicture(patternImage(3000, 1000), "png");
    auto upload = uploadGroupCover(shellOf(root), root.providers, [] {}, [](double) {},
                                   hooksFor(write(QStringLiteral("wide.png"), png)));
    const std::optional<QString> id = runSync(std::move(upload));
    ASSERT_TRUE(id);
    const QByteArray stored = runSync(alice.media().fetchPublic(*id));
    EXPECT_TRUE(stored.startsWith("\xFF\xD8\xFF")) << "a JPEG";
    // The width comes down from 3000 to 2048 and the height follows: 1000 × 2048 / 3000 = 682.67,
    // rounded to 683.
    EXPECT_EQ(QImage::fromData(stored).size(), QSize(2048, 683));
}

TEST_F(GroupPictures, APageThatGoesWhileAFrameIsTakenUploadsNothing) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    QTemporaryDir clips;
    const QString clip = clips.filePath(QStringLiteral("clip.mp4"));
    // A clip that really plays, so the frame could be taken and the missing upload is due to the
    // page having gone.
    makeClip(clip, ClipSpec{.size = QSize(96, 64), .seconds = 1.0});
    // A child of the shell, so it is still deleted with the shell if the callback never comes.
    auto *page = new QWidget(&shellOf(root));
    const qint64 since = log().size();
    bool finished = false;
    std::optional<GroupAvatarUpload> answer;
    auto run = [&]() -> QCoro::Task<void> {
        // The first call marks the frame's start: the page goes then.
        answer = co_await uploadGroupAvatar(*page, root.providers, [&] { delete page; }, [](double) {},
                                            hooksFor(clip));
        finished = true;
    };
    auto task = run();
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    // A page that has gone ends the upload quietly: the coroutine finishes with no value and
    // throws nothing.
    EXPECT_FALSE(answer);
    EXPECT_EQ(uploads(since), 0);
}

TEST_F(GroupPictures, TheSheetAnswersTheRowTapped) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    // 0 and 1 are the rows of the sheet, in the order of the two texts passed in. −1 is this
    // test's own mark for a sheet closed without a choice and is turned into nullopt below.
    for (const int row : {0, 1, -1}) {
        bool finished = false;
        std::optional<PictureChoice> choice;
        auto run = [&]() -> QCoro::Task<void> {
            choice = co_await askGroupPicture(shellOf(root), QStringLiteral("Выбрать"), QStringLiteral("Убрать"),
                                              QStringLiteral("Аватарка группы"));
            finished = true;
        };
        auto task = run();
        ModalLayer *sheet = nullptr;
        // The sheet is sought anew on each spin, as it need not exist yet when the coroutine first
        // waits.
        ASSERT_TRUE(spinUntil([&] { return (sheet = root.app.findChild<ModalLayer *>()) != nullptr; }));
        // Closes the sheet with a result directly, without a click, so the test covers how a row
        // number becomes a choice and not where the rows lie.
        sheet->finish(row < 0 ? std::nullopt : std::optional<int>(row));
        ASSERT_TRUE(spinUntil([&] { return finished; }));
        if (row < 0) {
            EXPECT_FALSE(choice);
        } else {
            EXPECT_EQ(choice, row == 0 ? PictureChoice::pick : PictureChoice::remove);
        }
        // The next sheet comes once this one has gone.
        ASSERT_TRUE(spinUntil([&] { return root.app.findChild<ModalLayer *>() == nullptr; }));
    }
}

} // namespace
} // namespace tazu::test
