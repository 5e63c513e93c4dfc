// The profile page in a real window over signed-in clients against the
// stand-in server: the way into the direct chat, the tint of a styled
// profile and the own page.

#include "profile_world.h"

#include "app/look/argb.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/profile/user_profile_view.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/widgets/profile/profile_header.h"
#include "app/ui/widgets/profile_palette.h"
#include "support/run_sync.h"

#include <QTest>

namespace tazu::test {
namespace {

class UserProfileViewTest : public ProfileWorld {
protected:
    // The first visible profile page, or null. Pages that exist but are hidden are skipped, so the
    // answer can change while the event loop runs and has to be asked for again after a
    // navigation.
    static UserProfileView *page(Root &root) {
        for (UserProfileView *view : root.app.findChildren<UserProfileView *>()) {
            if (view->isVisible()) {
                return view;
            }
        }
        return nullptr;
    }
    // Waits for the header as well as the page, because the page appears before the person's data
    // has arrived. The wait does not compare user ids: a profile page that is already visible with
    // a header satisfies it too.
    static UserProfileView &open(Root &root, qint64 userId) {
        shellOf(root).controller().open(ProfilePage{userId}, true);
        EXPECT_TRUE(spinUntil([&] { return page(root) && page(root)->header(); }));
        return *page(root);
    }
    static void click(QWidget &widget) { QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rect().center()); }
};

TEST_F(UserProfileViewTest, WriteCreatesTheChatAndThenReadsOpenTheChat) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &carol = ready(slot(), QStringLiteral("carol"));
    Root root(alice);
    resize(root, 1000);
    UserProfileView &view = open(root, idOf(carol));
    ASSERT_NE(view.writeButton(), nullptr);
    EXPECT_TRUE(view.writeButton()->isVisible());
    EXPECT_EQ(view.writeButton()->text(), QStringLiteral("Написать"));
    EXPECT_TRUE(view.qrButton().isVisible());
    // The mark is taken after the page has loaded, so that only requests caused by the click are
    // counted.
    qint64 since = mark();
    click(*view.writeButton());
    ASSERT_TRUE(spinUntil([&] { return alice.chats().directWith(idOf(carol)).has_value(); }));
    const qint64 chatId = alice.chats().directWith(idOf(carol))->id;
    // The whole page list is compared: the chat must replace the profile page, not lie on top of
    // it.
    ASSERT_TRUE(spinUntil([&] { return shellOf(root).controller().pages() == QList<HomePage>{ChatPage{chatId}}; }));
    EXPECT_EQ(requests(since, QStringLiteral("POST"), QStringLiteral("/api/chats/direct")).size(), 1);

    // Now that the direct chat exists, the same button only leads to it: its text differs, and the
    // click must send no second POST.
    UserProfileView &again = open(root, idOf(carol));
    EXPECT_EQ(again.writeButton()->text(), QStringLiteral("Открыть переписку"));
    since = mark();
    click(*again.writeButton());
    ASSERT_TRUE(spinUntil([&] { return shellOf(root).controller().pages() == QList<HomePage>{ChatPage{chatId}}; }));
    EXPECT_TRUE(requests(since, QStringLiteral("POST"), QStringLiteral("/api/chats/direct")).isEmpty());
}

TEST_F(UserProfileViewTest, AStyleWithColoursTintsThePageAndItsBar) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    direct(alice, bob);
    Root root(alice);
    resize(root, 1000);
    UserProfileView &view = open(root, idOf(bob));
    // The untinted surface is kept, both as the base of the expected mixes and to notice the theme
    // change later.
    const QRgb surface = ThemeManager::of(&view).scheme.surface;
    EXPECT_EQ(view.background(), QColor::fromRgba(surface));
    EXPECT_FALSE(view.bar().background().has_value());
    ProfileStyle style;
    style.colors = {0x2B3A55, 0xE35D9B};
    runSync(bob.setProfileStyle(style));
    ASSERT_TRUE(spinUntil([&] { return view.bar().background().has_value(); }));
    // The page mixes in 16% of the second colour and the bar 22% of the first. On a white surface
    // the bar's red channel, for example, would be 255 + (0x2B - 255) * 0.22, about 208. The
    // style's colours carry no alpha, so the expected values add 0xFF.
    EXPECT_EQ(view.background(), QColor::fromRgba(argb::lerp(surface, 0xFFE35D9B, 0.16)));
    EXPECT_EQ(*view.bar().background(), QColor::fromRgba(argb::lerp(surface, 0xFF2B3A55, 0.22)));
    // The page draws it.
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(view.width() - 2, view.height() - 2)).rgb() & 0xFFFFFF,
              view.background().rgb() & 0xFFFFFF);
    // Another theme mixes the tint with its own surface.
    const bool dark = ThemeManager::of(&view).brightness == Brightness::dark;
    // Switching to the opposite of the current brightness makes sure that the surface really
    // changes, whichever theme the test started in.
    alice.setThemeMode(dark ? ThemeMode::light : ThemeMode::dark);
    // The new colours fade in; the bar follows every step.
    ASSERT_TRUE(spinUntil([&] { return ThemeManager::of(&view).scheme.surface != surface; }));
    // The wait above ends at the first step of the fade; this one lets the fade run out, so that
    // the surface read next is the final one.
    spinFor(400);
    const QRgb next = ThemeManager::of(&view).scheme.surface;
    // Comparing optionals makes a bar that has lost its tint fail the check instead of being
    // dereferenced.
    EXPECT_EQ(view.bar().background(), std::optional<QColor>(QColor::fromRgba(argb::lerp(next, 0xFF2B3A55, 0.22))));
}

TEST_F(UserProfileViewTest, TheOwnPageHasNoWriteButton) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    resize(root, 1000);
    UserProfileView &view = open(root, idOf(alice));
    // The button exists on the own page too and is merely hidden, so callers see a non-null
    // pointer here.
    ASSERT_NE(view.writeButton(), nullptr);
    EXPECT_FALSE(view.writeButton()->isVisible());
    EXPECT_FALSE(view.safetyRow()->isVisible());
}

TEST_F(UserProfileViewTest, ThePageOfAPersonWithADirectChatLeadsToTheSafetyCode) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    TazuClient &carol = ready(slot(), QStringLiteral("carol"));
    direct(alice, bob);
    Root root(alice);
    resize(root, 1000);
    UserProfileView &stranger = open(root, idOf(carol));
    EXPECT_FALSE(stranger.safetyRow()->isVisible()) << "no chat, nothing to compare yet";
    shellOf(root).controller().open(ProfilePage{idOf(bob)}, true);
    UserProfileView *view = nullptr;
    // The helper open() would not do here: the stranger's page, already visible with a header,
    // could end its wait at once. The visible safety row tells the two pages apart, since only the
    // person with a direct chat has one.
    ASSERT_TRUE(spinUntil([&] {
        for (UserProfileView *shown : root.app.findChildren<UserProfileView *>()) {
            view = shown->isVisible() && shown->safetyRow() && shown->safetyRow()->isVisible() ? shown : view;
        }
        return view != nullptr;
    }));
    EXPECT_EQ(view->safetyRow()->text(), QStringLiteral("Код безопасности"));
    click(*view->safetyRow());
    // The list is read without spinning, so the click has to add the page synchronously.
    const QList<HomePage> pages = shellOf(root).controller().pages();
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_EQ(pages.last(), HomePage(SafetyNumberPage{idOf(bob)}));
}

TEST_F(UserProfileViewTest, AnUnknownUserKeepsTheProgress) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    resize(root, 1000);
    shellOf(root).controller().open(ProfilePage{987654}, true);
    // Waits for the page alone, since the header that open() waits for never comes for this id.
    ASSERT_TRUE(spinUntil([&] { return page(root) != nullptr; }));
    // Leaves time for the server's answer, so that the checks below describe the lasting state and
    // not just the first moment of loading.
    spinFor(300);
    EXPECT_TRUE(page(root)->spinner().isVisible());
    EXPECT_FALSE(page(root)->qrButton().isVisible());
    EXPECT_EQ(page(root)->header(), nullptr);
}

} // namespace
} // namespace tazu::test
