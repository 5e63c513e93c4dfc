// Writes (under Xvfb with TAZU_WRITE_SCREENS set) and checks the committed
// screenshots docs/screens/group-info-owner-*.png (an admin, a silenced
// member, a ban and the online count), group-info-member-light.png,
// new-group-members-light.png (one contact chosen) and
// new-group-title-light.png (a title typed).
//
// Exempt from the contrast check, as their colours are fixed: the texts in
// the theme's primary and error colours, the muted lines and disabled texts.

#include "ui/groups/group_pages_world.h"
#include "ui/groups/picker_rows.h"
#include "ui/home/home_screens.h"

#include "app/state/groups_model.h"
#include "app/state/users_model.h"
#include "app/ui/groups/contact_picker.h"
#include "app/ui/groups/group_info_view.h"
#include "app/ui/groups/group_member_list.h"
#include "app/ui/groups/new_group_view.h"
#include "app/ui/kit/fab.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_field.h"
#include "support/run_sync.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>

namespace tazu::test {
namespace {

// Both the window and the page take this width, so the committed pictures depend on it: a new
// value means new pictures.
constexpr int kWidth = 560;

class GroupScreens : public GroupPagesWorld {
protected:
    // A new mode need not show at once, so this waits until the current theme equals the target. A
    // picture taken earlier could hold colours between the two.
    void themed(Mode mode) {
        theme->setMode(mode == Mode::light ? ThemeMode::light : ThemeMode::dark);
        ASSERT_TRUE(QTest::qWaitFor([&] { return theme->current() == theme->target(); }, 3000));
    }

    // Alice's group with Bob as admin, Carol silenced for ever and Dave banned.
    qint64 moderatedGroup() {
        // Sets alice, bob and carol, which the lines below use. Dave is added here and has a
        // direct chat with Alice alone.
        meet();
        TazuClient &dave = ready(slot(), QStringLiteral("dave_g"));
        (void)direct(*alice, dave);
        runSync(alice->updateProfile(QStringLiteral("Алиса Смирнова"), std::nullopt));
        runSync(bob->updateProfile(QStringLiteral("Борис Петров"), std::nullopt));
        runSync(carol->updateProfile(QStringLiteral("Карина Белова"), std::nullopt));
        runSync(dave.updateProfile(QStringLiteral("Денис Орлов"), std::nullopt));
        // All three join first, as the role, the silence and the ban that follow are applied to
        // people already in the group.
        const qint64 chatId = group(*alice, QStringLiteral("Клуб любителей поездов"), {bob, carol, &dave});
        runSync(alice->groups().configure(chatId, Json{{"about", "Расписания, маршруты и фото с перронов"}}));
        runSync(alice->groups().setRole(chatId, idOf(*bob), QStringLiteral("admin")));
        // The same end that the "forever" entry of the member menu gives.
        runSync(alice->groups().silence(chatId, idOf(*carol), 253402300799000));
        runSync(alice->groups().ban(chatId, dave.me()->user));
        // Waits until the chat has left Dave's list, so the ban has reached him before a page is
        // shown. EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(waitListed(dave, chatId, false));
        return chatId;
    }

    // Waits until every member row shows its final name.
    static void settled(GroupInfoView &view, int rows) {
        ASSERT_TRUE(spinUntil([&] {
            if (view.members().rows().size() != rows) {
                return false;
            }
            for (const GroupMemberList::Row &row : view.members().rows()) {
                if (row.user.displayName.endsWith(QStringLiteral("_g"))) {
                    return false;
                }
            }
            return true;
        }));
    }

    // The page at its whole height (or `height`), checked against the committed picture.
    void shoot(const char *name, Mode mode, int height = 0) {
        // A height of 0 asks for the whole page. The page is laid out at a trial height of 600,
        // and what lies outside the scroll area is kept while the viewport is replaced by the full
        // content. With a viewport of 540 and content of 900, that makes 600 − 540 + 900 = 960.
        if (height == 0) {
            page->resize(kWidth, 600);
            window->resize(kWidth, 600);
            // The resize has to be laid out before the viewport is measured, or the sum would use
            // the old sizes.
            QCoreApplication::processEvents();
            auto *scroll = page->findChild<QScrollArea *>();
            height = page->height() - scroll->viewport()->height() + scroll->widget()->sizeHint().height();
        }
        const QImage now = restingShot(*window, *page, QSize(kWidth, height));
        const AppTheme &colours = ThemeManager::of(page.get());
        // The colours listed are the exempt ones; the two disabled texts are worked out with the
        // kit's opacity, so they follow the theme in use.
        expectReadable(*page, now,
                       {colours.scheme.primary, colours.scheme.error, colours.colors.muted,
                        kit::colour(colours.scheme.onSurface, kit::kDisabledOpacity).rgba(),
                        kit::colour(colours.scheme.onSurfaceVariant, kit::kDisabledOpacity).rgba()});
        checkScreen(now, screenPath(name, mode));
    }
};

// Runs its test once for each mode, and GetParam() picks both the theme and the picture to compare
// with.
class GroupInfoScreens : public GroupScreens, public ::testing::WithParamInterface<Mode> {};

TEST_P(GroupInfoScreens, Owner) {
    const qint64 chatId = moderatedGroup();
    themed(GetParam());
    GroupInfoView &view = showInfo(*alice, chatId);
    // Three rows and not four: Alice, Bob and Carol, as Dave is banned.
    settled(view, 3);
    ASSERT_TRUE(spinUntil([&] { return view.subtitle() == QStringLiteral("3 участника, 2 в сети"); }));
    // The bans are waited for separately, since neither the member rows nor the subtitle shows
    // that they have arrived.
    ASSERT_TRUE(spinUntil([&] { return !alice->groups().info(chatId)->bans.isEmpty(); }));
    shoot("group-info-owner", GetParam());
}

// The last argument makes the test names end in "light" or "dark" instead of a number.
INSTANTIATE_TEST_SUITE_P(Modes, GroupInfoScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto &info) { return info.param == Mode::light ? "light" : "dark"; });

// The same group seen by Carol, who is an ordinary member and silenced, so the page is shown
// without an owner's rights.
TEST_F(GroupScreens, Member) {
    const qint64 chatId = moderatedGroup();
    themed(Mode::light);
    GroupInfoView &view = showInfo(*carol, chatId);
    settled(view, 3);
    ASSERT_TRUE(spinUntil([&] { return view.subtitle() == QStringLiteral("3 участника, 2 в сети"); }));
    shoot("group-info-member", Mode::light);
}

TEST_F(GroupScreens, NewGroupSteps) {
    meet();
    runSync(bob->updateProfile(QStringLiteral("Борис Петров"), std::nullopt));
    runSync(carol->updateProfile(QStringLiteral("Карина Белова"), std::nullopt));
    // The chat list carries the peers' new names.
    runSync(alice->chats().load());
    themed(Mode::light);
    NewGroupView &view = showNewGroup(*alice);
    ContactPicker &picker = *view.findChild<ContactPicker *>();
    // Waits for both contacts and for the new name in the first row, which is the one chosen next.
    ASSERT_TRUE(spinUntil([&] {
        const QList<UserPublic> &rows = picker.fields().contacts;
        return rows.size() == 2 && rows[0].displayName == QStringLiteral("Борис Петров");
    }));
    clickContact(picker, picker.fields().contacts[0].id);
    // A fixed height, so the page is not stretched to its content as the group info page is.
    shoot("new-group-members", Mode::light, 640);
    // Goes on to the title step within the same page; the contact chosen above stays the one
    // picked for the group.
    view.fab()->click();
    view.titleField().setText(QStringLiteral("Поход в горы"));
    shoot("new-group-title", Mode::light, 640);
}

} // namespace
} // namespace tazu::test
