// A profile's avatar frame in the chat list, against the stand-in server:
// drawn in the style's first background colour, or in the theme's primary
// colour when the style has none.

#include "home_world.h"

#include "app/state/users_model.h"
#include "app/ui/home/chat_list.h"
#include "app/ui/home/chat_list_pane.h"
#include "app/ui/home/chat_row.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/pictures/avatar_frame_view.h"
#include "support/run_sync.h"

namespace tazu::test {
namespace {

class FramedAvatarTest : public HomeWorld {
protected:
    static AvatarFrameView *frameOf(ChatRow *row) {
        Avatar *avatar = row ? row->findChild<Avatar *>() : nullptr;
        return avatar ? qobject_cast<AvatarFrameView *>(avatar->content()) : nullptr;
    }

    // How many pixels of the frame's layer are within a few shades of `colour`.
    static int pixelsOf(QWidget &layer, QRgb colour) {
        const QImage image = layer.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                count += qAlpha(p) == 255 && std::abs(qRed(p) - qRed(colour)) <= 6 &&
                         std::abs(qGreen(p) - qGreen(colour)) <= 6 && std::abs(qBlue(p) - qBlue(colour)) <= 6;
            }
        }
        return count;
    }
};

TEST_F(FramedAvatarTest, AChatRowShowsThePeersFrameInTheStylesColour) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    TazuClient &carol = ready(slot(), QStringLiteral("carol"));
    ProfileStyle green;
    green.colors = {0x00C853, 0x102030};
    green.frame = QStringLiteral("cat");
    runSync(bob.setProfileStyle(green));
    ProfileStyle plain;
    plain.frame = QStringLiteral("cat");
    runSync(carol.setProfileStyle(plain));
    const qint64 withBob = direct(bob, alice);
    const qint64 withCarol = direct(carol, alice);
    Root root(alice);
    resize(root, 1000);
    ChatList &list = shellOf(root).list().list();
    ASSERT_TRUE(spinUntil([&] { return frameOf(list.rowOf(withBob)) && frameOf(list.rowOf(withCarol)); }));

    AvatarFrameView *bobs = frameOf(list.rowOf(withBob));
    EXPECT_EQ(bobs->frame(), AvatarFrame::Kind::cat);
    EXPECT_EQ(bobs->colour(), QColor(0x00, 0xC8, 0x53));
    AvatarFrameView *carols = frameOf(list.rowOf(withCarol));
    const QRgb primary = ThemeManager::of(carols).scheme.primary;
    EXPECT_EQ(carols->colour(), QColor::fromRgba(primary));
    // A chat row never always-plays: the frame stands still.
    EXPECT_FALSE(bobs->hasClock());
    EXPECT_DOUBLE_EQ(bobs->progress(), AvatarFrameView::kStill);

    // The ears are drawn beyond the avatar, over the row, in those colours.
    for (const auto &[view, colour] : {std::pair{bobs, QRgb(0xFF00C853)}, std::pair{carols, primary}}) {
        QWidget *layer = view->layer();
        ASSERT_NE(layer, nullptr);
        EXPECT_TRUE(layer->isVisible());
        const QRect avatar(view->mapToGlobal(QPoint(0, 0)), view->size());
        const QRect drawn(layer->mapToGlobal(QPoint(0, 0)), layer->size());
        EXPECT_TRUE(drawn.contains(avatar));
        // The ears rise above the row: the layer lives in the list, which holds them.
        EXPECT_LT(drawn.top(), view->parentWidget()->parentWidget()->mapToGlobal(QPoint(0, 0)).y());
        EXPECT_FALSE(qobject_cast<ChatRow *>(layer->parentWidget()));
        EXPECT_GT(pixelsOf(*layer, colour), 40);
    }

    // An unknown frame draws nothing.
    ProfileStyle unknown;
    unknown.frame = QStringLiteral("halo");
    runSync(bob.setProfileStyle(unknown));
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<UserPublic> user = alice.users().cached(idOf(bob));
        return user && user->style && user->style->frame == QStringLiteral("halo");
    })) << "the style reaches alice";
    ASSERT_TRUE(spinUntil([&] { return !frameOf(list.rowOf(withBob)); }));
}

} // namespace
} // namespace tazu::test
