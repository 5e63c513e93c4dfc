// Checks the committed screenshots of the reaction menus (docs/screens/
// reaction-strip-*.png and reaction-sheet-*.png, written by this test under
// Xvfb when TAZU_WRITE_SCREENS is set), each in the light and the dark
// theme: the quick strip in a menu with the current reaction tinted, and
// the sheet with the whole emoji picker. No text is cut.
//
// Exempt, because reactions fix them: the strip's 38 px circles with 22 px
// emoji and its 18 % tint, and the picker's muted icons.

#include "feed_world.h"

#include "app/ui/chat/reactions/pick_reaction_emoji.h"
#include "app/ui/chat/reactions/reaction_menu_bar.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/emoji/emoji_picker.h"
#include "app/ui/widgets/emoji/emoji_picker_config.h"
#include "ui/support/backdrop.h"
#include "ui/support/screen_checks.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

class ReactionScreens : public ::testing::TestWithParam<bool> {
protected:
    ReactionScreens() : theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }) {
        Animation::setReducedMotion(true);
        theme.setMode(GetParam() ? ThemeMode::dark : ThemeMode::light);
        theme.attach(root);
        root.resize(480, 620);
    }
    ~ReactionScreens() override {
        Animation::setReducedMotion(false);
    }

    [[nodiscard]] static QString path(const char *name) {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/reaction-%1-%2.png")
            .arg(QLatin1String(name), GetParam() ? QStringLiteral("dark") : QStringLiteral("light"));
    }

    void check(const char *name) {
        QApplication::processEvents();
        checkScreen(root.grab().toImage(), path(name));
        for (const DrawnText &t : recordTexts(root)) {
            const QRectF clip = t.clip.adjusted(-0.5, -0.5, 0.5, 0.5);
            if (t.text == QStringLiteral("\uFE0F")) {
                continue; // the heart's selector, recorded apart from it
            }
            if (t.font.families().contains(EmojiPickerConfig().family)) {
                // The picker's last row may be scrolled half out; sideways nothing is cut.
                EXPECT_TRUE(t.box.left() >= clip.left() && t.box.right() <= clip.right()) << t.text.toStdString();
                continue;
            }
            EXPECT_TRUE(clip.contains(t.box)) << "cut: " << t.text.toStdString();
        }
    }

    ThemeManager theme;
    OfflineClient offline;
    Backdrop root;
};

TEST_P(ReactionScreens, TheStripInAMenuWithTheCurrentReactionTinted) {
    root.show();
    auto *menu = new Menu(&root, {Menu::Row(new ReactionMenuBar(QStringLiteral("🔥"))),
                                  Menu::Row(Icon(), QStringLiteral("Ответить"), false, QStringLiteral("reply")),
                                  Menu::Row(Icon(), QStringLiteral("Копировать"), false, QStringLiteral("copy"))});
    menu->setAnchorPoint(QPoint(40, 120));
    auto value = menu->openValue();
    check("strip");
    menu->dismiss();
    ASSERT_TRUE(QTest::qWaitFor([&value] { return value.isReady(); }, 2000));
    EXPECT_EQ(QCoro::waitFor(value), std::nullopt);
}

TEST_P(ReactionScreens, TheSheetWithTheWholePicker) {
    root.show();
    auto picked = pickReactionEmoji(&root, offline.client.prefs());
    auto *picker = root.findChild<EmojiPicker *>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([picker] { return picker->isReady(); }, 60000));
    QApplication::processEvents();
    check("sheet");
    root.findChild<BottomSheet *>()->dismiss();
    ASSERT_TRUE(QTest::qWaitFor([&picked] { return picked.isReady(); }, 2000));
    EXPECT_EQ(QCoro::waitFor(picked), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Themes, ReactionScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("dark") : std::string("light"); });

} // namespace
} // namespace tazu::test
