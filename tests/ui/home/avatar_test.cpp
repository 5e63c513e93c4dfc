// Avatars with public pictures from the stand-in server: the still and the
// moving picture, the three play slots of the window, the half-visible rule,
// the autoplay setting and the place outside the shell.

#include "home_world.h"

#include "app/data/qstring_print.h"
#include "app/media/media_service.h"
#include "app/media/mpv_loader.h"
#include "app/net/api.h"
#include "app/media/player/player_world.h"
#include "app/prefs.h"
#include "app/support/test_files.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/pictures/public_picture.h"
#include "support/run_sync.h"

#include <QBuffer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tazu::test {
namespace {

// Avatar edge and the gap between avatars in the column, so one avatar starts 72 pixels below the
// one before.
constexpr int kEdge = 64;
constexpr int kGap = 8;

class AvatarTest : public HomeWorld {
protected:
    // Uploads raw bytes with public set to 1 and returns the id from the answer, which the avatars
    // below take as their picture.
    static QString uploadPublic(TazuClient &client, const QByteArray &bytes) {
        const J answer = runSync(client.api().upload(bytes, Api::Query{{QStringLiteral("public"), QStringLiteral("1")}}));
        return answer.str("id");
    }
    static QByteArray movingGif() {
        QByteArray gif = readFile(QStringLiteral(TAZU_SOURCE_DIR "/tests/ui/home/data/moving.gif"));
        EXPECT_FALSE(gif.isEmpty());
        return gif;
    }
    static QByteArray stillPng() {
        QImage image(80, 80, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }
    // The avatar is made without a parent, so the caller has to place it in a layout or a widget
    // that takes ownership.
    static Avatar *avatar(Root &root, qint64 userId, const QString &anim, bool alwaysPlay = false) {
        Avatar::Fields fields;
        fields.userId = userId;
        fields.name = QStringLiteral("Гиф %1").arg(userId);
        fields.size = kEdge;
        fields.avatarAnim = anim;
        fields.alwaysPlay = alwaysPlay;
        return new Avatar(root.providers, fields);
    }
    // False for an avatar whose content is not a MovingAvatar. The one that plays regardless holds
    // a PublicPicture directly, so it is left out of this count.
    static bool moving(const Avatar *avatar) {
        const auto *motion = qobject_cast<const MovingAvatar *>(avatar->content());
        return motion && motion->showsMoving();
    }
    static int movingCount(const QList<Avatar *> &avatars) {
        return static_cast<int>(std::count_if(avatars.begin(), avatars.end(), moving));
    }
};

TEST_F(AvatarTest, AtMostThreeMoveAndOnlyWhileHalfInView) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    const QString gif = uploadPublic(alice, movingGif());
    ASSERT_EQ(gif.size(), 32);
    Root root(alice);
    HomeShell &shell = shellOf(root);
    resize(root, 1000);

    auto *scroll = new QScrollArea(&shell.listSlot());
    // The area is 5 * 72 + 20 = 380 high and the five avatars take 5 * 64 + 4 * 8 = 352, so all of
    // them are in view and only the slots limit how many move.
    scroll->setGeometry(0, 0, 300, 5 * (kEdge + kGap) + 20);
    auto *column = new QWidget();
    // Much taller than the area, which gives the scroll bar a range to move in.
    column->setFixedSize(280, 1200);
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(kGap);
    layout->setContentsMargins(0, 0, 0, 0);
    QList<Avatar *> avatars;
    for (int i = 0; i < 5; ++i) {
        avatars.append(avatar(root, 10 + i, gif));
        layout->addWidget(avatars.last());
    }
    layout->addStretch();
    scroll->setWidget(column);
    scroll->show();
    // Plays regardless of slots, setting and scrolling.
    Avatar *always = avatar(root, 20, gif, true);
    always->setParent(&shell.listSlot());
    always->move(0, 500);
    always->show();

    ASSERT_TRUE(spinUntil([&] { return movingCount(avatars) == 3; }));
    // Gives a fourth avatar time to start wrongly before the count is taken again.
    spinFor(100);
    EXPECT_EQ(movingCount(avatars), 3) << "never a fourth";
    // The avatar that plays regardless moves too, yet takes no slot, so the total stays at 3.
    EXPECT_EQ(MovingAvatar::playing(), 3);
    ASSERT_TRUE(moving(avatars[0]) && moving(avatars[1]) && moving(avatars[2]));
    ASSERT_TRUE(spinUntil([&] {
        const auto *picture = qobject_cast<PublicPicture *>(always->content());
        return picture && picture->moving();
    }));

    // The first avatar is now less than half in view: its slot goes to a waiting one.
    scroll->verticalScrollBar()->setValue(kEdge / 2 + 1);
    // Scrolled by 33, the first avatar keeps 31 of its 64 pixels in view, just under half. Either
    // of the two waiting avatars may take over its slot.
    EXPECT_TRUE(spinUntil([&] { return !moving(avatars[0]) && (moving(avatars[3]) || moving(avatars[4])); }));
    EXPECT_EQ(movingCount(avatars), 3);

    alice.prefs().setAutoplayCircles(false);
    // Scrolls one pixel further after the setting has changed, so the check covers the setting
    // together with a scroll, not the setting alone.
    scroll->verticalScrollBar()->setValue(kEdge / 2 + 2);
    EXPECT_TRUE(spinUntil([&] { return movingCount(avatars) == 0; }));
    EXPECT_EQ(MovingAvatar::playing(), 0);
    EXPECT_TRUE(qobject_cast<PublicPicture *>(always->content())->moving()) << "always plays";
}

TEST_F(AvatarTest, OutsideTheShellTheStillPictureShows) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    const QString gif = uploadPublic(alice, movingGif());
    const QString still = uploadPublic(alice, stillPng());
    Root root(alice);
    QWidget outside;
    Avatar::Fields fields;
    fields.userId = 5;
    fields.name = QStringLiteral("Вне");
    fields.size = 48;
    fields.avatarAnim = gif;
    fields.avatar = still;
    // This one gets both pictures; the still id is then cleared from the same fields, so the next
    // avatar has only the moving one.
    auto *withStill = new Avatar(root.providers, fields, &outside);
    fields.avatar.reset();
    auto *bare = new Avatar(root.providers, fields, &outside);
    outside.show();
    auto *picture = qobject_cast<PublicPicture *>(withStill->content());
    ASSERT_TRUE(picture);
    // The picture carries its id as its object name, which tells that the still was chosen and not
    // the GIF.
    EXPECT_EQ(picture->objectName(), still);
    EXPECT_TRUE(spinUntil([&] { return picture->loaded(); }));
    EXPECT_FALSE(picture->moving());
    EXPECT_FALSE(qobject_cast<PublicPicture *>(bare->content())) << "only the initials tile";
    EXPECT_FALSE(qobject_cast<MovingAvatar *>(bare->content()));
}

TEST_F(AvatarTest, APictureThatDoesNotDecodeLeavesTheInitials) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    // Begins with a GIF signature but has no image data behind it. The length of 17 covers the
    // whole text without its closing zero.
    const QString junk = uploadPublic(alice, QByteArray("GIF89a not really", 17));
    Root root(alice);
    Avatar::Fields fields;
    fields.userId = 6;
    fields.name = QStringLiteral("Сломан");
    fields.size = 40;
    fields.avatar = junk;
    QWidget outside;
    auto *broken = new Avatar(root.providers, fields, &outside);
    outside.show();
    auto *picture = qobject_cast<PublicPicture *>(broken->content());
    ASSERT_TRUE(picture);
    // Nothing announces a failed decode here, so the test waits a while and then checks that the
    // picture has still not loaded.
    spinFor(300);
    EXPECT_FALSE(picture->loaded());
}

TEST_F(AvatarTest, AGifOverSixteenMebibytesStaysThePlaceholder) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    // The same GIF goes up twice, the second time with kMaxGif zero bytes added. That puts it over
    // the limit by the GIF's own length, so size is the only difference between the two.
    const QByteArray gif = movingGif();
    const QString small = uploadPublic(alice, gif);
    // Still a valid picture: the reader stops at the GIF's own end.
    const QString large = uploadPublic(alice, gif + QByteArray(PublicPicture::kMaxGif, '\0'));
    QWidget host;
    MpvLoader mpv;
    auto *fits = new PublicPicture(alice.media(), mpv, small, true, new QWidget(), 64, &host);
    auto *tooLarge = new PublicPicture(alice.media(), mpv, large, true, new QWidget(), 64, &host);
    host.show();
    // The small one has to load and move first; it shows that the GIF and the setup work, so the
    // other stays still because of its size.
    ASSERT_TRUE(spinUntil([&] { return fits->loaded() && fits->moving(); }));
    // Joins the picture's own download: once it is here, the picture has seen it.
    EXPECT_GT(runSync(alice.media().fetchPublic(large)).size(), PublicPicture::kMaxGif);
    spinFor(100);
    EXPECT_FALSE(tooLarge->loaded());
    EXPECT_TRUE(tooLarge->findChild<QWidget *>()->isVisible()) << "the placeholder shows";
}

TEST_F(AvatarTest, AVideoPictureLoopsSilentlyAndWithoutLibmpvStaysThePlaceholder) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    QTemporaryDir dir;
    const QString id = uploadPublic(alice, makeTestClip(dir, 1.0));
    QWidget host;
    MpvLoader mpv;
    TAZU_NEED_LIBMPV(mpv);
    // This loader's only candidate is a path that does not exist, so the second picture gets the
    // same video without a library to play it.
    MpvLoader unloadable({QStringLiteral("/nonexistent/libmpv.so")});
    auto *playing = new PublicPicture(alice.media(), mpv, id, true, new QWidget(), 64, &host);
    auto *still = new PublicPicture(alice.media(), unloadable, id, true, new QWidget(), 64, &host);
    playing->resize(64, 64);
    still->resize(64, 64);
    host.show();
    ASSERT_TRUE(spinUntil([&] { return playing->loaded() && playing->moving(); }));
    // Past the clip's end it still moves.
    spinFor(1500);
    EXPECT_TRUE(playing->moving());
    // Stopping by hand shows that the movement follows setPlay and had not merely failed to end.
    playing->setPlay(false);
    EXPECT_TRUE(spinUntil([&] { return !playing->moving(); }));
    // Checked last, after the other picture has loaded and played the same clip, so this one has
    // had as much time.
    EXPECT_FALSE(still->loaded());
    EXPECT_FALSE(still->moving());
}

} // namespace
} // namespace tazu::test
