/*
 * Checks where a bottom-up list puts its rows, using plain numbers without a widget. A layout gets
 * its viewport height first, then keys, estimated heights and an anchor index through `reset`;
 * `measure` replaces the estimates of visible rows with real heights. The tests then scroll, add
 * rows or correct heights, and compare the tops of rows found by key, because indexes shift when a
 * newer row arrives. The rule behind most of them is that what is on screen stays put.
 */
#include "app/ui/chat/feed/anchored_layout.h"

#include <gtest/gtest.h>

#include <map>

namespace tazu::test {
namespace {

constexpr double kViewport = 800;

// Keys "m<n>" where a larger n is newer; row 0 is the newest.
QList<QString> keysOf(int newest, int count) {
    QList<QString> keys;
    for (int i = 0; i < count; ++i) {
        keys.append(QStringLiteral("m%1").arg(newest - i));
    }
    return keys;
}

std::vector<double> estimates(int count, double each = 50) {
    return std::vector<double>(size_t(count), each);
}

// Measures what is on screen, as the view does, with a height per row.
void measure(AnchoredLayout &layout) {
    // Real heights differ from the estimates, so measuring can bring further rows into view. The
    // passes repeat until one changes nothing, with 16 as a bound.
    for (int pass = 0; pass < 16; ++pass) {
        bool changed = false;
        const auto [first, last] = layout.visible();
        for (int i = first; i <= last; ++i) {
            if (!layout.measured(i)) {
                // One of 40, 57, 74, 91 or 108, taken from the key and not the index, so a row
                // keeps its height when newer rows shift its index.
                layout.setHeight(i, 40 + (qHash(layout.keys()[i]) % 5) * 17);
                changed = true;
            }
        }
        if (!changed) {
            return;
        }
    }
}

std::map<QString, double> onScreen(const AnchoredLayout &layout) {
    std::map<QString, double> out;
    const auto [first, last] = layout.visible();
    for (int i = first; i <= last; ++i) {
        out[layout.keys()[i]] = layout.top(i);
    }
    return out;
}

struct Case {
    const char *name;
    int anchor;
    double scrolled;
};

void PrintTo(const Case &c, std::ostream *out) {
    *out << c.name;
}

class AnchoredLayoutKeeps : public ::testing::TestWithParam<Case> {
protected:
    AnchoredLayoutKeeps() {
        layout.setViewport(kViewport);
        layout.reset(keysOf(1000, 200), estimates(200), GetParam().anchor);
        // Measured before the scroll and again after it, since the new offset brings in rows that
        // still have estimates.
        measure(layout);
        layout.setOffset(GetParam().scrolled);
        measure(layout);
    }

    AnchoredLayout layout;
};

TEST_P(AnchoredLayoutKeeps, APageOfOlderRowsMovesNothingOnScreen) {
    const auto before = onScreen(layout);
    ASSERT_FALSE(before.empty());
    // The anchor is remembered by key and looked up again, so that `update` goes on treating the
    // same row as the anchor.
    const QString anchorKey = layout.keys()[layout.anchor()];
    // 50 older rows come after the oldest.
    layout.update(keysOf(1000, 250), estimates(250), *layout.findIndex(anchorKey), false);
    measure(layout);
    for (const auto &[key, y] : before) {
        const std::optional<int> i = layout.findIndex(key);
        ASSERT_TRUE(i);
        EXPECT_DOUBLE_EQ(layout.top(*i), y) << key.toStdString();
    }
}

TEST_P(AnchoredLayoutKeeps, ANewerRowMovesNothingOnScreenUnlessAtTheBottom) {
    const auto before = onScreen(layout);
    const QString anchorKey = layout.keys()[layout.anchor()];
    // The new row becomes row 0 and shifts the rest by one, so an anchor at 60 moves to 61 to stay
    // on its row. An unanchored list keeps 0.
    const int anchor = GetParam().anchor > 0 ? *layout.findIndex(anchorKey) + 1 : 0;
    layout.update(keysOf(1001, 201), estimates(201), anchor, false);
    measure(layout);
    for (const auto &[key, y] : before) {
        EXPECT_DOUBLE_EQ(layout.top(*layout.findIndex(key)), y) << key.toStdString();
    }
}

// Positive offsets scroll towards older rows, negative ones towards newer. No case stands at the
// very bottom, where a new row is meant to move the others.
INSTANTIATE_TEST_SUITE_P(Lists, AnchoredLayoutKeeps,
                         ::testing::Values(Case{"unanchored", 0, 300}, Case{"anchored", 60, 0},
                                           Case{"anchoredScrolledDown", 60, -200}, Case{"anchoredUp", 60, 500}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AnchoredLayout, AtTheBottomANewRowShowsAndTheRestMoveUp) {
    AnchoredLayout layout;
    layout.setViewport(kViewport);
    layout.reset(keysOf(10, 30), estimates(30), 0);
    measure(layout);
    // The last argument is true here, unlike in the tests above: the list follows its newest row,
    // so the offset stays 0.
    layout.update(keysOf(11, 31), estimates(31), 0, true);
    measure(layout);
    EXPECT_EQ(layout.offset(), 0);
    EXPECT_EQ(layout.visible().first, 0);
    // The newest row sits on the bottom gap.
    EXPECT_DOUBLE_EQ(layout.top(0) + layout.height(0), kViewport - AnchoredLayout::kBottomGap);
}

TEST(AnchoredLayout, TheAnchorRowEndsAtMidHeightAndNewerRowsFollowBelow) {
    AnchoredLayout layout;
    layout.setViewport(kViewport);
    layout.reset(keysOf(100, 100), estimates(100), 40);
    measure(layout);
    // The anchor row ends at 400, half of 800, and row 39, the next newer one, starts on that same
    // line.
    EXPECT_DOUBLE_EQ(layout.top(40) + layout.height(40), kViewport / 2);
    EXPECT_DOUBLE_EQ(layout.top(39), kViewport / 2);
    EXPECT_DOUBLE_EQ(layout.top(41) + layout.height(41), layout.top(40));
    // Without an anchor the newest row ends at the bottom, above the bottom inset.
    layout.setInsets(20, 30);
    layout.reset(keysOf(100, 100), estimates(100), 0);
    EXPECT_DOUBLE_EQ(layout.top(0) + layout.height(0), kViewport - 30 - AnchoredLayout::kBottomGap);
}

TEST(AnchoredLayout, ExtentsReachBothEnds) {
    AnchoredLayout layout;
    layout.setViewport(kViewport);
    layout.setInsets(10, 20);
    layout.reset(keysOf(100, 100), estimates(100), 40);
    // Far beyond any extent, so the layout has to clamp it to the oldest end, and the negative one
    // below to the newest.
    layout.setOffset(1e9);
    // The oldest row with the top padding reaches the top edge.
    EXPECT_DOUBLE_EQ(layout.top(99), 10 + AnchoredLayout::kTopGap);
    layout.setOffset(-1e9);
    EXPECT_DOUBLE_EQ(layout.top(0) + layout.height(0), kViewport - 20 - AnchoredLayout::kBottomGap);
    // A short list does not scroll.
    layout.reset(keysOf(3, 3), estimates(3), 0);
    EXPECT_EQ(layout.minExtent(), 0);
    EXPECT_EQ(layout.maxExtent(), 0);
}

TEST(AnchoredLayout, KeysAreFoundInBothLists) {
    AnchoredLayout layout;
    layout.setViewport(kViewport);
    layout.reset(keysOf(100, 20), estimates(20), 5);
    struct Row {
        QString key;
        std::optional<int> global, centre, newer;
    };
    // The anchor, m95, splits the list in two, each part counted outwards from it. m81 at index 19
    // is 14 in the centre part; m96 at index 4 is 0 in the newer part and m100 is 4. m80 is not in
    // the list.
    const Row rows[] = {
        {"m100", 0, std::nullopt, 4}, {"m96", 4, std::nullopt, 0}, {"m95", 5, 0, std::nullopt},
        {"m81", 19, 14, std::nullopt}, {"m80", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(layout.findIndex(r.key), r.global) << r.key.toStdString();
        EXPECT_EQ(layout.centreLookup(r.key), r.centre) << r.key.toStdString();
        EXPECT_EQ(layout.newerLookup(r.key), r.newer) << r.key.toStdString();
    }
}

TEST(AnchoredLayout, CorrectingEstimatesOffScreenMovesNothingOnScreen) {
    for (const int anchor : {0, 50}) {
        AnchoredLayout layout;
        layout.setViewport(kViewport);
        layout.reset(keysOf(200, 100), estimates(100), anchor);
        // Unanchored, the list is scrolled up 1200 px to have unmeasured rows on both sides; with
        // the anchor at 50 there are already rows on either side at offset 0.
        layout.setOffset(anchor ? 0 : 1200);
        measure(layout);
        const auto before = onScreen(layout);
        const auto [first, last] = layout.visible();
        const double maxBefore = layout.maxExtent();
        // Rows on both sides of the screen turn out taller.
        for (int i = 0; i < layout.count(); ++i) {
            // Rows already measured are left alone. The others grow from the estimated 50 to 130,
            // and those older than the screen push the maximum extent up.
            if ((i < first || i > last) && !layout.measured(i)) {
                layout.setHeight(i, 130);
            }
        }
        for (const auto &[key, y] : before) {
            EXPECT_DOUBLE_EQ(layout.top(*layout.findIndex(key)), y) << anchor << key.toStdString();
        }
        EXPECT_GT(layout.maxExtent(), maxBefore);
    }
}

} // namespace
} // namespace tazu::test
