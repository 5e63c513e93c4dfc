// The group header: its gradient colours, the avatar veil's shape, the
// progress texts and a banner without tap actions.

#include "ui/home/home_world.h"

#include "app/data/qstring_print.h"
#include "app/ui/appearance/appearance.h"
#include "app/ui/groups/group_banner.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/profile/upload_overlays.h"
#include "ui/support/screen_checks.h"

#include <QTest>

namespace tazu::test {
namespace {

TEST(GroupBannerColors, NoneOneAndTwoColours) {
    const QColor fallback(0x33, 0x90, 0xEC);
    struct Case {
        QList<RgbColour> bg;
        QList<QColor> expected;
    };
    const QList<Case> cases{
        {{}, {fallback, QColor::fromRgbF(fallback.redF() * 0.72, fallback.greenF() * 0.72, fallback.blueF() * 0.72)}},
        {{0xFF0000}, {QColor(0xFF, 0, 0), QColor::fromRgbF(0.72, 0, 0)}},
        {{0x112233, 0xFFFFFF}, {QColor(0x11, 0x22, 0x33), QColor(0xFF, 0xFF, 0xFF)}},
    };
    for (const Case &c : cases) {
        GroupFace face;
        face.bg = c.bg;
        const QList<QColor> colours = groupBannerColors(face, fallback);
        ASSERT_EQ(colours.size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(colours[i].rgb(), c.expected[i].rgb()) << c.bg.size() << " colours, #" << i;
        }
    }
}

class GroupBanner : public HomeWorld {
protected:
    static ::tazu::GroupBanner::Fields fields() {
        ::tazu::GroupBanner::Fields f;
        f.chatId = 7;
        f.title = QStringLiteral("Клуб");
        f.about = QStringLiteral("О группе");
        f.subtitle = QStringLiteral("3 участника");
        return f;
    }
    static QImage grabOf(QWidget &widget) {
        return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
};

TEST_F(GroupBanner, TheAvatarVeilIsRoundedOrACircle) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    for (const bool rounded : {false, true}) {
        SCOPED_TRACE(rounded ? "rounded" : "circle");
        root.providers.appearance().setRoundedAvatars(rounded);
        auto f = fields();
        f.avatarProgress = 0.5;
        QWidget host;
        host.resize(400, 400);
        auto *banner = new ::tazu::GroupBanner(root.providers, f, &host);
        banner->resize(400, 400);
        host.show();
        AvatarUploadScrim *scrim = banner->avatarProgress();
        ASSERT_TRUE(scrim);
        EXPECT_EQ(scrim->percentText(), QStringLiteral("50%"));
        QImage veil(scrim->size(), QImage::Format_ARGB32);
        veil.fill(Qt::transparent);
        scrim->render(&veil, QPoint(), QRegion(), QWidget::RenderFlags());
        // A corner point 4 px in along the diagonal: inside a square of radius
        // 25.2 only when its corner is cut less than a circle's.
        const auto alphaAt = [&](int x, int y) { return qAlpha(veil.pixel(x, y)); };
        const int edge = veil.width() - 1;
        const int probe = 10;
        if (rounded) {
            EXPECT_GT(alphaAt(probe, probe), 100) << "within the rounded square";
            EXPECT_EQ(alphaAt(1, 1), 0) << "the corner is cut";
        } else {
            EXPECT_EQ(alphaAt(probe, probe), 0) << "outside the circle";
            EXPECT_EQ(alphaAt(edge - probe, edge - probe), 0);
        }
        EXPECT_GT(alphaAt(veil.width() / 2, 3), 100) << "the top edge's middle is veiled";
    }
}

TEST_F(GroupBanner, ProgressTextsAndTheRunningIndicator) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    auto f = fields();
    f.avatarProgress = -1;
    f.coverProgress = -1;
    QWidget host;
    auto *banner = new ::tazu::GroupBanner(root.providers, f, &host);
    banner->resize(400, 420);
    host.show();
    ASSERT_TRUE(banner->coverProgress());
    EXPECT_EQ(banner->coverProgress()->text(), QStringLiteral("Готовлю фон…"));
    EXPECT_TRUE(banner->avatarProgress()->percentText().isEmpty());
    const auto *ring = banner->avatarProgress()->findChild<Spinner *>();
    ASSERT_TRUE(ring);
    EXPECT_FALSE(ring->value()) << "runs without a value";

    f.avatarProgress = 0.5;
    f.coverProgress = 0.504;
    banner->setFields(f);
    EXPECT_EQ(banner->coverProgress()->text(), QStringLiteral("50%"));
    EXPECT_EQ(banner->avatarProgress()->percentText(), QStringLiteral("50%"));
    EXPECT_EQ(ring->value(), 0.5);

    f.avatarProgress.reset();
    f.coverProgress.reset();
    banner->setFields(f);
    EXPECT_FALSE(banner->avatarProgress());
    EXPECT_FALSE(banner->coverProgress());
}

TEST_F(GroupBanner, WithoutTapActionsNothingReacts) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    int avatarTaps = 0;
    int coverTaps = 0;
    QWidget host;
    auto *still = new ::tazu::GroupBanner(root.providers, fields(), &host);
    auto f = fields();
    f.onAvatar = [&] { ++avatarTaps; };
    f.onCover = [&] { ++coverTaps; };
    auto *live = new ::tazu::GroupBanner(root.providers, f, &host);
    still->setGeometry(0, 0, 400, 320);
    live->setGeometry(0, 330, 400, 320);
    host.resize(400, 660);
    host.show();
    for (auto *banner : {still, live}) {
        QTest::mouseClick(&banner->coverArea(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(&banner->avatarArea(), Qt::LeftButton, {}, banner->avatarArea().rect().center());
    }
    EXPECT_EQ(avatarTaps, 1);
    EXPECT_EQ(coverTaps, 1);
    EXPECT_EQ(still->coverArea().cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(live->coverArea().cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(live->avatarArea().cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(GroupBanner, TheGradientShowsUnderACoverThatCannotShow) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    auto f = fields();
    f.face.bg = {0xFF0000};
    // No such media: the fetch fails and the gradient stays.
    f.face.cover = QStringLiteral("0123456789abcdef0123456789abcdef");
    QWidget host;
    auto *banner = new ::tazu::GroupBanner(root.providers, f, &host);
    banner->resize(400, 320);
    host.show();
    spinFor(300);
    const QImage cover = grabOf(banner->coverArea());
    const QRgb corner = cover.pixel(2, 2);
    EXPECT_GT(qRed(corner), 230);
    EXPECT_LT(qGreen(corner), 20);
    const QRgb far = cover.pixel(cover.width() - 3, cover.height() - 3);
    EXPECT_NEAR(qRed(far), qRound(255 * 0.72), kRasterShade);
}

} // namespace
} // namespace tazu::test
