// The vocabulary of a profile's look: frames and effects by id, their
// proportions, the particle sets and how many of them a card shows.

#include "app/ui/widgets/pictures/avatar_frame.h"
#include "app/ui/widgets/pictures/avatar_frame_painter.h"
#include "app/ui/widgets/profile/profile_effect.h"
#include "app/ui/widgets/profile/profile_effect_painter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace tazu {
namespace {

// Pins down the values behind a profile's look, without painting anything. Ids are checked by
// going through `all()` and back through `byId`, proportions and canvas sizes against exact
// numbers, and the particle sets against a table of recorded values. A failure here means that a
// lookup, a layout or a drawn pattern has changed.
TEST(AvatarFrame, IdsAreExactAndKeepThePickerOrder) {
    QStringList ids;
    for (const AvatarFrame frame : AvatarFrame::all()) {
        ids << frame.id();
        EXPECT_EQ(AvatarFrame::byId(frame.id()), frame);
    }
    // The list is compared in order, so adding, removing or moving a frame fails here even if each
    // id still resolves.
    EXPECT_EQ(ids, QStringList({"neon", "rainbow", "gold", "fire", "ice", "hearts", "stars", "wreath", "cat", "crown"}));
    struct Case {
        std::optional<QString> id;
    };
    // Lookup is exact: a capital letter, a trailing space, an unknown name, an empty id and no id
    // at all each give no frame, not a default one.
    for (const Case &c : {Case{QStringLiteral("Neon")}, Case{QString()}, Case{std::nullopt}, Case{QStringLiteral("halo")},
                          Case{QStringLiteral("neon ")}}) {
        EXPECT_FALSE(AvatarFrame::byId(c.id)) << c.id.value_or(QStringLiteral("<none>")).toStdString();
    }
    EXPECT_EQ(AvatarFrame::byId(QStringLiteral("cat"))->label(), QStringLiteral("Ушки"));
    EXPECT_EQ(AvatarFrame::byId(QStringLiteral("ice"))->label(), QStringLiteral("Лёд"));
}

TEST(AvatarFrame, RiseAndSideInsetPerFrame) {
    struct Case {
        const char *id;
        double top;
        double side;
    };
    // `top` is the rise above the avatar and `side` the inset beside it, both as shares of the
    // diameter. Only the cat and the crown rise further than they reach sideways.
    for (const Case &c : {Case{"neon", 0.14, 0.14}, Case{"fire", 0.2, 0.2}, Case{"hearts", 0.2, 0.2},
                          Case{"stars", 0.2, 0.2}, Case{"wreath", 0.2, 0.2}, Case{"cat", 0.3, 0.14},
                          Case{"crown", 0.42, 0.14}, Case{"ice", 0.14, 0.14}}) {
        const AvatarFrame frame = *AvatarFrame::byId(QString::fromLatin1(c.id));
        EXPECT_DOUBLE_EQ(frame.top(), c.top) << c.id;
        EXPECT_DOUBLE_EQ(frame.sideInset(), c.side) << c.id;
    }
}

TEST(AvatarFrame, CanvasOfAHundredPixelAvatar) {
    const QSizeF crown = AvatarFramePainter::canvasFor(AvatarFrame::Kind::crown, 100);
    // The sides add 2 × 0.14, so the width is 1.28 diameters. The height is 1 + 0.42 + 0.14 =
    // 1.56, as the space below equals the side inset and not the rise.
    EXPECT_DOUBLE_EQ(crown.width(), 128);
    EXPECT_DOUBLE_EQ(crown.height(), 156);
    // The way back from a width to the diameter: 128 / 1.28 = 100.
    EXPECT_DOUBLE_EQ(AvatarFramePainter::diameterOf(AvatarFrame::Kind::crown, crown.width()), 100);
    const QSizeF fire = AvatarFramePainter::canvasFor(AvatarFrame::Kind::fire, 100);
    EXPECT_DOUBLE_EQ(fire.width(), 140);
    EXPECT_DOUBLE_EQ(fire.height(), 140);
}

TEST(ProfileEffect, IdsAreExact) {
    QStringList ids;
    for (const ProfileEffect effect : ProfileEffect::all()) {
        ids << effect.id();
        EXPECT_EQ(ProfileEffect::byId(effect.id()), effect);
    }
    EXPECT_EQ(ids, QStringList({"snow", "hearts", "sparkles", "confetti", "bubbles", "leaves", "fireflies", "sakura"}));
    // The same strictness as for frames: a capital letter, an empty id or none finds no effect.
    EXPECT_FALSE(ProfileEffect::byId(QStringLiteral("Snow")));
    EXPECT_FALSE(ProfileEffect::byId(QString()));
    EXPECT_FALSE(ProfileEffect::byId(std::nullopt));
    // The frame and the effect share their label.
    EXPECT_EQ(ProfileEffect::byId(QStringLiteral("hearts"))->label(), AvatarFrame::byId(QStringLiteral("hearts"))->label());
}

TEST(ProfileEffectPainter, CountFollowsDensityAndArea) {
    struct Case {
        double density;
        QSizeF area;
        int count;
    };
    const Case cases[] = {
        {0.45, {100, 64}, 8},       // the area share is held at 0.35
        {0.7, {340, 152}, 20},      // 48 × 0.7 × 0.587 = 19.73
        {1, {400, 220}, 48},        // the share reaches 1 at 88,000 px²
        {0.6, {5000, 5000}, 29},    // round(48 × 0.6), the share never above 1
        {1, {100000, 100000}, 48},  // never more than 48
        {0.01, {400, 220}, 6},      // never fewer than 6 while anything shows
        {1, {0, 220}, 0},
        {1, {400, 0}, 0},
        {1, {-5, 10}, 0},
    };
    // The expected counts follow round(48 × density × share), where the share is the area over
    // 88,000 px² held between 0.35 and 1, with a floor of 6. For 100×64 the raw share is only
    // 0.07, so 48 × 0.45 × 0.35 = 7.56 becomes 8. An empty or negative side gives 0 before the
    // floor can apply.
    for (const Case &c : cases) {
        EXPECT_EQ(ProfileEffectPainter::countFor(c.density, c.area), c.count)
            << c.density << " on " << c.area.width() << "×" << c.area.height();
    }
}

TEST(ProfileEffectPainter, ParticlesAreTheSameInEveryRun) {
    // The first particle of each effect: x, y, size, speed, phase, tint.
    const double golden[8][6] = {
        {0.294664997, 0.530586762, 0.191520794, 0.654320285, 4.944775498, 0.656333523},
        {0.095940102, 0.231039753, 0.462908885, 1.250425299, 6.261346009, 0.430204657},
        {0.351100588, 0.465317942, 0.303039404, 0.836584547, 3.100252201, 0.513730061},
        {0.746192189, 0.861138657, 0.899510980, 0.990581547, 0.692264778, 0.425930398},
        {0.010980071, 0.328617934, 0.571039841, 1.198739300, 4.626498905, 0.450822735},
        {0.463563325, 0.035649699, 0.997847692, 0.719810712, 4.094360028, 0.519549727},
        {0.498602043, 0.733413949, 0.817539782, 0.647345437, 5.571422567, 0.656769326},
        {0.997738218, 0.367058562, 0.446781715, 0.642649233, 4.726863672, 0.409118059},
    };
    for (const ProfileEffect effect : ProfileEffect::all()) {
        const QList<ProfileEffectPainter::Particle> &list = ProfileEffectPainter::particles(effect);
        ASSERT_EQ(list.size(), ProfileEffectPainter::kParticles);
        const ProfileEffectPainter::Particle &p = list.front();
        // The rows are picked by the effect's index, so the table has to stay in index order.
        const double *want = golden[effect.index()];
        const double got[6] = {p.x, p.y, p.size, p.speed, p.phase, p.tint};
        for (int i = 0; i < 6; ++i) {
            // The table holds nine decimals, so the tolerance allows for its rounding and little
            // more. A change in how the numbers are drawn would move every particle on a card.
            EXPECT_NEAR(got[i], want[i], 1e-8) << effect.id().toStdString() << " field " << i;
        }
        for (const ProfileEffectPainter::Particle &q : list) {
            // Ranges for the whole set, not just the first particle: x is a share below 1, speed
            // lies from 0.6 up to 1.4, and phase stays within one full turn, 2π ≈ 6.2832.
            EXPECT_TRUE(q.x >= 0 && q.x < 1 && q.speed >= 0.6 && q.speed < 1.4 && q.phase < 6.2832);
        }
        // Made once: the same list again.
        EXPECT_EQ(&ProfileEffectPainter::particles(effect), &list);
    }
}

} // namespace
} // namespace tazu
