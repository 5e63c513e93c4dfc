// The reaction chips: grouping and order, my chip, taps, odd texts from
// peers, and the colour change as a chip becomes mine.

#include "ui/kit/kit_fixture.h"

#include "app/ui/widgets/bubble/reaction_tint.h"
#include "app/ui/widgets/bubble/reactions_row.h"

#include <QImage>
#include <QPainter>

namespace tazu::test {
namespace {

// Builds a row of chips from a map of user id to time and emoji, lays it out at a given width and
// checks the chips that result. The layout has to come first, because the rectangles used for
// taps, tooltips and gaps are read after it. The last test drives the colour change of a chip by
// setting the animation's clock by hand.
const QString kThumb = QStringLiteral("👍");
const QString kFire = QStringLiteral("🔥");
const QString kHeart = QStringLiteral("\u2764\uFE0F");
// Looks like the heart above but lacks U+FE0F. The two are different strings and so make two
// chips.
const QString kBareHeart = QStringLiteral("\u2764");
// The user whose chips count as mine and whose name in tooltips is "Вы"; others are named by id,
// so user 30 is "u30".
constexpr qint64 kOwnUser = 7;

using Reactions = QMap<qint64, ChatMessage::Reaction>;

struct Made {
    std::unique_ptr<ReactionsRow> row;
    QStringList reacted;
};

Made rowOf(const Reactions &reactions) {
    Made made;
    made.row = std::make_unique<ReactionsRow>(
        reactions, kOwnUser, [&reacted = made.reacted](const QString &emoji) { reacted.append(emoji); },
        [](qint64 user) { return user == kOwnUser ? QStringLiteral("Вы") : QStringLiteral("u%1").arg(user); });
    return made;
}

struct ChipCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    Reactions reactions;
    // Emoji and count of each chip, in order.
    QList<std::pair<QString, int>> chips;
    // The tooltip of the first chip.
    QString firstTip;
    // Which chips are mine.
    QList<bool> mine;
};

class ReactionChips : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ReactionChips, GroupsInTheOrderOfTheFirstReaction) {
    const ChipCase &c = GetParam();
    Made made = rowOf(c.reactions);
    ReactionsRow &row = *made.row;
    row.layout(400, false);
    // Stops the test on a wrong number of chips, before the loop indexes both lists.
    ASSERT_EQ(row.chips().size(), c.chips.size());
    for (qsizetype i = 0; i < c.chips.size(); ++i) {
        EXPECT_EQ(row.chips()[i].emoji, c.chips[i].first) << i;
        EXPECT_EQ(row.chips()[i].users.size(), c.chips[i].second) << i;
        EXPECT_EQ(row.chips()[i].mine, c.mine[i]) << i;
    }
    // The tooltip names the chip's users in the order in which they reacted.
    EXPECT_EQ(row.toolTipAt(row.chips()[0].rect.center()), c.firstTip);
}

// The map is sorted by user id, so the cases use times that disagree with it. In the first, users
// 30, 20 and 10 react at 100, 200 and 300: the thumb comes first with "u30, u10", though 10 is the
// lowest id. With equal times the id decides, so user 3's thumb precedes the fire of 4 and 9. The
// extreme times would overflow if they were subtracted instead of compared.
INSTANTIATE_TEST_SUITE_P(
    Tables, ReactionChips,
    ::testing::Values(
        ChipCase{"ThumbFireThumb",
                 {{30, {100, kThumb}}, {20, {200, kFire}}, {10, {300, kThumb}}},
                 {{kThumb, 2}, {kFire, 1}},
                 QStringLiteral("u30, u10"),
                 {false, false}},
        ChipCase{"MineLastInItsGroup",
                 {{1, {100, kFire}}, {2, {200, kFire}}, {kOwnUser, {300, kFire}}, {3, {150, kThumb}}},
                 {{kFire, 3}, {kThumb, 1}},
                 QStringLiteral("u1, u2, Вы"),
                 {true, false}},
        ChipCase{"HeartWithAndWithoutTheSelector",
                 {{1, {100, kHeart}}, {2, {200, kBareHeart}}},
                 {{kHeart, 1}, {kBareHeart, 1}},
                 QStringLiteral("u1"),
                 {false, false}},
        ChipCase{"EqualTimesInUserIdOrder",
                 {{9, {5, kFire}}, {3, {5, kThumb}}, {4, {5, kFire}}},
                 {{kThumb, 1}, {kFire, 2}},
                 QStringLiteral("u3"),
                 {false, false}},
        ChipCase{"ExtremeTimesOnlyOrder",
                 {{1, {std::numeric_limits<qint64>::max(), kThumb}}, {2, {std::numeric_limits<qint64>::min(), kFire}}},
                 {{kFire, 1}, {kThumb, 1}},
                 QStringLiteral("u2"),
                 {false, false}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReactionsRowTest, ATapReportsItsChipsEmoji) {
    Made made = rowOf({{1, {1, kThumb}}, {2, {2, kFire}}});
    made.row->layout(400, false);
    EXPECT_TRUE(made.row->tap(made.row->chips()[1].rect.center()));
    EXPECT_TRUE(made.row->tap(made.row->chips()[0].rect.center()));
    // A point 30 pixels right of and below the last chip hits nothing, so it returns false and
    // adds nothing to the list.
    EXPECT_FALSE(made.row->tap(made.row->chips()[1].rect.bottomRight() + QPointF(30, 30)));
    EXPECT_EQ(made.reacted, (QStringList{kFire, kThumb}));
}

TEST(ReactionsRowTest, ChipsWrapWithFourPixelsAndStandOnTheBubblesSide) {
    Reactions many;
    const QStringList emoji = {kThumb, kFire, kHeart, QStringLiteral("😂"), QStringLiteral("😮"), QStringLiteral("😢")};
    for (qsizetype i = 0; i < emoji.size(); ++i) {
        // The index serves as the time too, so the chips keep the order of the list.
        many.insert(i + 1, {i, emoji[i]});
    }
    Made made = rowOf(many);
    // The width is too small for six chips on one line, and true puts the lines against the right
    // edge.
    const double height = made.row->layout(130, true);
    const QList<ReactionsRow::Chip> &chips = made.row->chips();
    ASSERT_EQ(chips.size(), 6);
    EXPECT_GT(chips.last().rect.top(), chips.first().rect.top());
    // The height ends at the last chip, with no gap added below it.
    EXPECT_DOUBLE_EQ(height, chips.last().rect.bottom());
    for (qsizetype i = 1; i < chips.size(); ++i) {
        // Chips with the same top share a line and are compared sideways; otherwise a new line has
        // begun and the gap is measured downwards.
        if (chips[i].rect.top() == chips[i - 1].rect.top()) {
            EXPECT_NEAR(chips[i].rect.left() - chips[i - 1].rect.right(), 4, 1e-9);
        } else {
            EXPECT_NEAR(chips[i].rect.top() - chips[i - 1].rect.bottom(), 4, 1e-9);
        }
        // Flush right: the last chip of each line ends at the row's edge.
        if (i + 1 == chips.size() || chips[i + 1].rect.top() != chips[i].rect.top()) {
            EXPECT_NEAR(chips[i].rect.right(), 130, 1e-9);
        }
    }
}

TEST(ReactionsRowTest, APeersLongOrOddTextStaysWithinTheRowOnOneLine) {
    const QString word = QStringLiteral("абвгдежзийклмнопрстуфхцчшщъыьэюя").left(32);
    ASSERT_EQ(word.size(), 32);
    // Holds a line feed, a right-to-left override and a line separator, which could otherwise
    // break the chip into lines or turn its text around.
    const QString odd = QStringLiteral("a\nb\u202Ec\u2028d");
    Made made = rowOf({{1, {1, word}}, {2, {2, odd}}});
    const double height = made.row->layout(80, false);
    ASSERT_EQ(made.row->chips().size(), 2);
    const double line = made.row->chips()[0].rect.height();
    for (const ReactionsRow::Chip &chip : made.row->chips()) {
        EXPECT_LE(chip.rect.width(), 80);
        EXPECT_EQ(chip.rect.height(), line);
    }
    // At worst each chip has a line of its own, which makes two lines and one gap of 4.
    EXPECT_LE(height, 2 * line + 4);
    // One more row of pixels makes up for the fraction that the cast cuts off.
    QImage image(80, static_cast<int>(height) + 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    made.row->paint(painter, {0xFF3D5AFE, 0xFFFFFFFF, 0xFF000000}, nullptr);
}

class ReactionTintTest : public KitFixture {};

TEST_F(ReactionTintTest, BecomingMineTakes200MsWithMotionAndNoneWithout) {
    int repaints = 0;
    // Set explicitly, since an animation is expected to run below.
    Animation::setReducedMotion(false);
    ReactionTint moving(true, [&repaints] { ++repaints; }, &window);
    // The first call records the chip as not mine; the second reports the change, which starts the
    // animation but still returns its starting value.
    EXPECT_EQ(moving.value(kThumb, false), 0);
    EXPECT_EQ(moving.value(kThumb, true), 0);
    QVariantAnimation *step = runningAnimation(window);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->duration(), ReactionTint::kChangeMs);
    // Setting the time by hand spares the test a real wait: 100 of 200 ms gives half the change.
    step->setCurrentTime(100);
    EXPECT_NEAR(moving.value(kThumb, true), 0.5, 0.01);
    step->setCurrentTime(200);
    EXPECT_EQ(moving.value(kThumb, true), 1);
    EXPECT_GT(repaints, 0);

    // With false as the first argument the value jumps to its end in both directions.
    ReactionTint still(false, [] {}, &window);
    EXPECT_EQ(still.value(kFire, true), 1);
    EXPECT_EQ(still.value(kFire, false), 0);
    // Both tints use this window, so finding none running also shows that the first animation has
    // ended.
    EXPECT_EQ(runningAnimation(window), nullptr);
}

} // namespace
} // namespace tazu::test
