// The group header: its gradient colours, the avatar veil's shape, the
// progress texts, a banner without tap actions, the lines' spacing at any
// width and an action that gives the banner new fields.

#include "ui/home/home_world.h"

#include "app/data/qstring_print.h"
#include "app/look/appearance.h"
#include "app/ui/groups/group_banner.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/widgets/pictures/upload_overlays.h"
#include "ui/support/screen_checks.h"

#include <QTest>
#include <QVBoxLayout>

#include <string>

namespace tazu::test {
namespace {

TEST(GroupBannerColors, NoneOneAndTwoColours) {
    const QColor fallback(0x33, 0x90, 0xEC);
    struct Case {
        QList<RgbColour> bg;
        QList<QColor> expected;
    };
    // Two colours are used as they stand. With one, the second is the first at 72 % per channel:
    // 0xFF0000 gives red 255 × 0.72 = 183.6, so 184. With none, the fallback takes the place of
    // the single colour, and 0x3390EC (51, 144, 236) ends in (37, 104, 170).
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
            // Compared as 8-bit colours, because QColor keeps finer channels in which a computed
            // value may differ by a rounding step.
            EXPECT_EQ(colours[i].rgb(), c.expected[i].rgb()) << c.bg.size() << " colours, #" << i;
        }
    }
}

// One run of pixel rows with ink on them: a line of text.
struct InkRows {
    // Both ends are inclusive, so a line one pixel high has top equal to bottom.
    int top;
    int bottom;
};

// The runs of rows from `from` down that differ from the background under
// the avatar anywhere between the side paddings.
QList<InkRows> inkRows(const QImage &image, int from, int padding) {
    // Column 1 lies in the side padding, where no text is drawn, so this pixel is pure background.
    // `from` must be a row inside the image.
    const QRgb background = image.pixel(1, from);
    const auto inked = [&](int y) {
        for (int x = padding; x < image.width() - padding; ++x) {
            const QRgb p = image.pixel(x, y);
            // The largest difference of a single channel decides, not their sum: a pixel that is
            // off by 40 in all four is still background. This keeps the faint edges of smoothed
            // letters from joining two lines.
            if (std::max({std::abs(qRed(p) - qRed(background)), std::abs(qGreen(p) - qGreen(background)),
                          std::abs(qBlue(p) - qBlue(background)), std::abs(qAlpha(p) - qAlpha(background))}) > 60) {
                return true;
            }
        }
        return false;
    };
    QList<InkRows> rows;
    for (int y = from; y < image.height(); ++y) {
        if (!inked(y)) {
            continue;
        }
        // A row right below the last run extends it, and a gap starts a new one: ink on rows 10,
        // 11, 12 and 20 gives {10, 12} and {20, 20}.
        if (!rows.isEmpty() && rows.last().bottom == y - 1) {
            rows.last().bottom = y;
        } else {
            rows.append({y, y});
        }
    }
    return rows;
}

class GroupBanner : public HomeWorld {
protected:
    // A banner without progress, message or actions; each test adds just what it is about.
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
        // Set before the banner is made, so the veil is built with the shape under test.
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
        // Starts transparent and is rendered without the window background or child widgets, so
        // any alpha found later comes from the scrim's own painting and not from the ring or a
        // backdrop.
        QImage veil(scrim->size(), QImage::Format_ARGB32);
        veil.fill(Qt::transparent);
        scrim->render(&veil, QPoint(), QRegion(), QWidget::RenderFlags());
        // A corner point 4 px in along the diagonal: inside a square of radius
        // 25.2 only when its corner is cut less than a circle's.
        const auto alphaAt = [&](int x, int y) { return qAlpha(veil.pixel(x, y)); };
        const int edge = veil.width() - 1;
        // A corner arc of radius r crosses the diagonal at about 0.293 × r from both edges. For
        // 25.2 that is 7.4 px, so (10, 10) is veiled and (1, 1) is not. A circle's arc crosses
        // beyond 10 px once its radius is over 34.
        const int probe = 10;
        if (rounded) {
            EXPECT_GT(alphaAt(probe, probe), 100) << "within the rounded square";
            EXPECT_EQ(alphaAt(1, 1), 0) << "the corner is cut";
        } else {
            EXPECT_EQ(alphaAt(probe, probe), 0) << "outside the circle";
            EXPECT_EQ(alphaAt(edge - probe, edge - probe), 0);
        }
        // Covered in both shapes. Without this check, a scrim that painted nothing at all would
        // pass the circle's branch.
        EXPECT_GT(alphaAt(veil.width() / 2, 3), 100) << "the top edge's middle is veiled";
    }
}

TEST_F(GroupBanner, ProgressTextsAndTheRunningIndicator) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    auto f = fields();
    // -1 means running with no known share: the cover says it is being prepared, and the avatar
    // shows a ring without a percentage.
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
    // The text is in whole per cent: 0.504 is 50.4 % and shows as 50%.
    f.coverProgress = 0.504;
    banner->setFields(f);
    EXPECT_EQ(banner->coverProgress()->text(), QStringLiteral("50%"));
    EXPECT_EQ(banner->avatarProgress()->percentText(), QStringLiteral("50%"));
    // Read through the pointer taken before setFields, so the overlay must update the ring it has
    // and not build another one.
    EXPECT_EQ(ring->value(), 0.5);

    f.avatarProgress.reset();
    f.coverProgress.reset();
    banner->setFields(f);
    // Once the progress has no value, the overlay is gone and its accessor returns null.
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
    // Starts at 330, ten pixels below the end of the first banner, so the two never overlap.
    live->setGeometry(0, 330, 400, 320);
    host.resize(400, 660);
    host.show();
    for (auto *banner : {still, live}) {
        QTest::mouseClick(&banner->coverArea(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(&banner->avatarArea(), Qt::LeftButton, {}, banner->avatarArea().rect().center());
    }
    // Both banners were clicked, but only one has actions. A tap on the avatar that also reached
    // the cover would make coverTaps 2.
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
    // Time for the fetch to end, so the picture shows what remains after the failure and not just
    // the state before an answer.
    spinFor(300);
    const QImage cover = grabOf(banner->coverArea());
    // The gradient starts near this corner with the given red and ends at the opposite one with
    // its darker form, about 184.
    const QRgb corner = cover.pixel(2, 2);
    EXPECT_GT(qRed(corner), 230);
    EXPECT_LT(qGreen(corner), 20);
    const QRgb far = cover.pixel(cover.width() - 3, cover.height() - 3);
    EXPECT_NEAR(qRed(far), qRound(255 * 0.72), kRasterShade);
}

TEST_F(GroupBanner, TheLinesStandCloseUnderTheAvatarAtEveryWidth) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    auto f = fields();
    f.about = QStringLiteral("Расписания, маршруты и фото с перронов; встречи по субботам у вокзала");
    f.message = QStringLiteral("Фон не сохранился: нет связи");
    // Lines of one text are closer still; the line under the avatar keeps
    // clear of it by a few pixels.
    constexpr int kLooseGap = 24;
    constexpr int kPadding = 20;
    int narrowHeight = 0;
    for (const int width : {240, 420, 720}) {
        for (const bool stretched : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (stretched ? " px, made taller" : " px, in a column"));
            QWidget host;
            auto *column = new QVBoxLayout(&host);
            column->setContentsMargins(0, 0, 0, 0);
            auto *banner = new ::tazu::GroupBanner(root.providers, f);
            if (stretched) {
                // Far more height than the text needs; the spare room must not push the lines
                // apart.
                banner->setFixedHeight(900);
            }
            column->addWidget(banner);
            column->addStretch();
            host.resize(width, 1000);
            host.show();
            // Applies the layout now, so the heights and positions read below are final.
            column->activate();
            if (!stretched) {
                EXPECT_EQ(banner->height(), banner->heightForWidth(width)) << "as tall as its lines";
                EXPECT_LT(banner->height(), 500);
                // Keeps the greatest height over the three widths, to be compared after the loop
                // with the height at 720.
                narrowHeight = std::max(narrowHeight, banner->height());
            }
            // QRect::bottom() is the last row inside the rectangle, so one more is the first row
            // under the avatar: with top 40 and height 100 it returns 139, and the scan starts at
            // 140.
            const int below = banner->avatarArea().geometry().bottom() + 1;
            const QList<InkRows> lines = inkRows(grabOf(*banner), below, kPadding);
            // At least four and not exactly, because the long description wraps into more lines at
            // narrow widths.
            ASSERT_GE(lines.size(), 4) << "title, description, subtitle and message";
            EXPECT_GE(lines.front().top - below, 4) << "the title clears the avatar";
            EXPECT_LE(lines.front().top - below, kLooseGap);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                // Both rows are inked, so a difference of 24 leaves 23 empty rows between them.
                EXPECT_LE(lines[i].top - lines[i - 1].bottom, kLooseGap) << "between lines " << i << " and " << i + 1;
            }
        }
    }
    EXPECT_GT(narrowHeight, ::tazu::GroupBanner(root.providers, f).heightForWidth(720)) << "wrapped lines add height";
}

TEST_F(GroupBanner, AnActionMayGiveTheBannerNewFields) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    QWidget host;
    auto *banner = new ::tazu::GroupBanner(root.providers, fields(), &host);
    banner->resize(400, 320);
    host.resize(400, 320);
    host.show();
    QStringList ran;
    int laterTaps = 0;
    // The action reads its own capture after the banner has let go of it.
    const auto renaming = [&](const std::string &who) -> std::function<void()> {
        // `who` is captured by value and lives inside the function object, which setFields
        // replaces while it is still running. The append after that call therefore works only if
        // the banner keeps the running action alive until it returns. The names are 23 characters
        // or longer, more than common libraries store inside the string object itself.
        return [banner, &ran, &laterTaps, who] {
            auto next = banner->fields();
            next.title = QStringLiteral("Переименована");
            next.onAvatar = [&laterTaps] { ++laterTaps; };
            next.onCover = next.onAvatar;
            banner->setFields(std::move(next));
            ran.append(QString::fromStdString(who));
        };
    };
    struct Case {
        // A pointer to the accessor lets one loop try the avatar and the cover in the same way.
        std::string who;
        QWidget &(::tazu::GroupBanner::*part)() const;
    };
    const QList<Case> cases{{"the avatar's own action", &::tazu::GroupBanner::avatarArea},
                            {"the cover's very own action", &::tazu::GroupBanner::coverArea}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.who);
        auto f = fields();
        f.onAvatar = renaming(c.who);
        f.onCover = renaming(c.who);
        // Also replaces the actions left by the previous case, so both parts start with the
        // renaming one.
        banner->setFields(f);
        ran.clear();
        laterTaps = 0;
        // Taken once and clicked twice, so the area's widget has to survive the change of fields
        // in between.
        QWidget &part = (banner->*c.part)();
        QTest::mouseClick(&part, Qt::LeftButton, {}, part.rect().center());
        // The entry is appended as the action's last step, so it proves that the action ran to its
        // end, and just once.
        EXPECT_EQ(ran, QStringList{QString::fromStdString(c.who)});
        EXPECT_EQ(banner->fields().title, QStringLiteral("Переименована"));
        // The first tap swapped in the counting action; this one must reach it and leave `ran` at
        // a single entry.
        QTest::mouseClick(&part, Qt::LeftButton, {}, part.rect().center());
        EXPECT_EQ(laterTaps, 1) << "the new action answers the next tap";
        EXPECT_EQ(ran.size(), 1);
    }
}

} // namespace
} // namespace tazu::test
