// The group info page against the stand-in: moderation, the ban list,
// renaming, the notification switch, leaving, what each role sees, and the
// busy flag with the failures an action can end with.

#include "ui/groups/group_pages_world.h"
#include "ui/groups/picker_rows.h"
#include "ui/support/screen_checks.h"

#include "app/state/chats_model.h"
#include "app/state/groups_model.h"
#include "app/state/users_model.h"
#include "app/ui/groups/contact_picker.h"
#include "app/ui/groups/group_info_view.h"
#include "app/ui/groups/group_member_list.h"
#include "app/ui/groups/group_member_menu.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/widgets/profile/mini_profile_card.h"
#include "app/ui/widgets/section_header.h"
#include "support/run_sync.h"

#include <QDateTime>
#include <QLineEdit>
#include <QTest>

namespace tazu::test {
namespace {

class GroupInfoView : public GroupPagesWorld {
protected:
    // The clients have to meet before the group is made from them. Alice creates it, so she is its
    // owner and the page has three rows, the count loaded() waits for.
    void SetUp() override {
        GroupPagesWorld::SetUp();
        meet();
        club = group(*alice, QStringLiteral("Клуб"), {bob, carol});
        bobId = idOf(*bob);
        carolId = idOf(*carol);
    }

    // The page once the group record shows its members.
    tazu::GroupInfoView &loaded(TazuClient &client) {
        // Fits only while all three members are in the group; tests with a smaller group call
        // showInfo() and wait for their own count. The wait is an EXPECT because an ASSERT cannot
        // return from a function with a result, so after a timeout the test goes on with the page
        // as it is.
        tazu::GroupInfoView &view = showInfo(client, club);
        EXPECT_TRUE(spinUntil([&] { return view.members().rows().size() == 3; }));
        return view;
    }
    // Callers look the row up again for each check instead of keeping the pointer, because the
    // list may be filled anew between two checks.
    static const GroupMemberList::Row *rowOf(tazu::GroupInfoView &view, qint64 userId) {
        for (const GroupMemberList::Row &row : view.members().rows()) {
            if (row.user.id == userId) {
                return &row;
            }
        }
        // Null doubles as the sign that a member has left the list: the removal test waits for it.
        return nullptr;
    }
    // Chooses an entry of a member's menu.
    void act(tazu::GroupInfoView &view, qint64 userId, const QString &entry) {
        // The entry is chosen by its visible text, not by its value. A failed ASSERT here leaves
        // only this helper, so the calling test still runs on to its own checks.
        Menu *menu = openMenu(view, userId);
        ASSERT_NE(menu, nullptr);
        choose(view, *menu, userId, entry);
    }
    template<typename T>
    static T *named(tazu::GroupInfoView &view, const char *name) {
        // Matches both the widget type and the object name, and gives null when either differs.
        return view.findChild<T *>(QLatin1String(name));
    }
    // Asks through alice's client whichever client's page is open. Somebody who is not a member
    // gives an empty string, which equals neither "admin" nor "member".
    QString role(qint64 userId) {
        const std::optional<GroupMemberDto> member = memberOf(*alice, club, userId);
        return member ? member->role : QString();
    }
    // Gives 0 for a member who may write and -1 for somebody who is not in the group, so a wait
    // for 0 or for a positive time cannot be met by a missing member.
    qint64 silencedUntil(qint64 userId) {
        const std::optional<GroupMemberDto> member = memberOf(*alice, club, userId);
        return member ? member->silencedUntil : -1;
    }
    int requests(qint64 since, const QString &method, const QString &path) {
        return count(log(since), method, path);
    }

    qint64 club = 0;
    qint64 bobId = 0;
    // Kept as a number because the online count test closes carol's client and nulls its pointer,
    // after which idOf(*carol) could not be called.
    qint64 carolId = 0;
};

TEST_F(GroupInfoView, AddingMembersThroughTheDialog) {
    // A second group without carol leaves exactly one contact to offer: alice and bob are in it,
    // so the picker must hold carol alone.
    const qint64 pair = group(*alice, QStringLiteral("Двое"), {bob});
    tazu::GroupInfoView &view = showInfo(*alice, pair);
    ASSERT_TRUE(spinUntil([&] { return view.members().rows().size() == 2; }));
    ASSERT_TRUE(named<Button>(view, "addMembers")->isEnabled());
    ASSERT_TRUE(named<Button>(view, "addMembers")->isVisible());
    tap(named<Button>(view, "addMembers"));
    Dialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    auto *picker = dialog->findChild<ContactPicker *>(QStringLiteral("addMembersPicker"));
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->fields().contacts.size(), 1) << "members are not offered again";
    EXPECT_EQ(picker->fields().contacts[0].id, carolId);
    EXPECT_FALSE(tickedContact(*picker, carolId));
    // Action 1 is the confirming button; it stays off until somebody is ticked, so an empty choice
    // cannot be sent.
    EXPECT_FALSE(dialog->action(1)->isEnabled());
    clickContact(*picker, carolId);
    EXPECT_TRUE(tickedContact(*picker, carolId));
    EXPECT_TRUE(dialog->action(1)->isEnabled());
    press(QStringLiteral("Добавить"));
    ASSERT_TRUE(spinUntil([&] { return view.members().rows().size() == 3 && rowOf(view, carolId); }));
    // The new member's own client must list the group too, not only the page that added her.
    EXPECT_TRUE(waitListed(*carol, pair));
    // The add button is disabled while the page is busy, so tapping before the action has ended
    // would open no second dialog.
    ASSERT_TRUE(spinUntil([&] { return !view.busy(); }));

    // Everyone is in: the dialog says so, and cancelling sends nothing.
    tap(named<Button>(view, "addMembers"));
    dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    picker = dialog->findChild<ContactPicker *>(QStringLiteral("addMembersPicker"));
    EXPECT_TRUE(picker->fields().contacts.isEmpty());
    EXPECT_EQ(picker->emptyText(), QStringLiteral("Некого добавить: все, с кем у вас есть переписка, уже в группе."));
    press(QStringLiteral("Отмена"));
}

TEST_F(GroupInfoView, ABannedContactIsNotOfferedUntilTheBanIsLifted) {
    const qint64 pair = group(*alice, QStringLiteral("Двое"), {bob});
    // Carol was never in this group: a ban does not need membership, and her absence from the rows
    // alone would still leave her on offer.
    runSync(alice->groups().ban(pair, carol->me()->user));
    tazu::GroupInfoView &view = showInfo(*alice, pair);
    // The row count is not enough to go on, since a tap on a button that is still disabled opens
    // nothing.
    ASSERT_TRUE(spinUntil([&] { return view.members().rows().size() == 2 && named<Button>(view, "addMembers")->isEnabled(); }));
    tap(named<Button>(view, "addMembers"));
    Dialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    auto *picker = dialog->findChild<ContactPicker *>(QStringLiteral("addMembersPicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->fields().contacts.isEmpty()) << "the server would refuse the banned contact";
    press(QStringLiteral("Отмена"));

    // Lifted through the model rather than the page's own button, so the open page has to follow a
    // change it did not start. The dialog is then opened afresh to get a new list of contacts.
    runSync(alice->groups().unban(pair, carolId));
    ASSERT_TRUE(spinUntil([&] { return !view.busy() && named<Button>(view, "addMembers")->isEnabled(); }));
    tap(named<Button>(view, "addMembers"));
    dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    picker = dialog->findChild<ContactPicker *>(QStringLiteral("addMembersPicker"));
    ASSERT_EQ(picker->fields().contacts.size(), 1);
    EXPECT_EQ(picker->fields().contacts[0].id, carolId);
    press(QStringLiteral("Отмена"));
}

TEST_F(GroupInfoView, TheOwnerPromotesAndDemotes) {
    tazu::GroupInfoView &view = loaded(*alice);
    EXPECT_EQ(rowOf(view, idOf(*alice))->label, QStringLiteral("создатель"));
    EXPECT_EQ(rowOf(view, idOf(*alice))->title, QStringLiteral("alice_g (вы)"));
    EXPECT_EQ(rowOf(view, idOf(*alice))->subtitle, QStringLiteral("@alice_g"));
    EXPECT_EQ(view.members().actionsOf(idOf(*alice)), nullptr) << "no menu on the own row";

    // A tap on another's row opens their card; the own row takes no tap.
    const auto tapRow = [&](qint64 userId) {
        // The rows have no widgets of their own to click, so the click goes to the list at the
        // centre of the row's rectangle. An id without a row clicks nothing.
        for (int i = 0; i < view.members().rows().size(); ++i) {
            if (view.members().rows()[i].user.id == userId) {
                QTest::mouseClick(&view.members(), Qt::LeftButton, {}, view.members().rowRect(i).center());
            }
        }
    };
    tapRow(idOf(*alice));
    EXPECT_EQ(window->findChild<MiniProfileCard *>(), nullptr);
    tapRow(carolId);
    ASSERT_TRUE(spinUntil([&] { return window->findChild<MiniProfileCard *>() != nullptr; }));
    // The card's layer (popup or sheet) is the window's child that holds it.
    QWidget *layer = window->findChild<MiniProfileCard *>();
    // The card was found inside the window, so climbing from parent to parent must reach the
    // window's direct child. Deleting that child takes the card with it and uncovers the page for
    // the menu actions below.
    while (layer->parentWidget() != window.get()) {
        layer = layer->parentWidget();
    }
    delete layer;

    act(view, bobId, QStringLiteral("Сделать админом"));
    ASSERT_TRUE(spinUntil([&] { return rowOf(view, bobId)->label == QStringLiteral("админ"); }));
    EXPECT_EQ(role(bobId), QStringLiteral("admin"));

    act(view, bobId, QStringLiteral("Снять права админа"));
    // An ordinary member has an empty label, not a word for the role, so demoting shows as the
    // label disappearing.
    ASSERT_TRUE(spinUntil([&] { return rowOf(view, bobId)->label.isEmpty(); }));
    EXPECT_EQ(role(bobId), QStringLiteral("member"));
}

TEST_F(GroupInfoView, SilencingForAnHourADayAndForEverAndGivingTheVoiceBack) {
    tazu::GroupInfoView &view = loaded(*alice);
    struct Case {
        QString entry;
        qint64 span; // 0: for ever
    };
    // The spans are in milliseconds: 60 * 60 * 1000 = 3,600,000 for the hour and 24 times that,
    // 86,400,000, for the day.
    for (const Case &c : {Case{QStringLiteral("Заглушить на час"), 3'600'000},
                          Case{QStringLiteral("Заглушить на сутки"), 86'400'000},
                          Case{QStringLiteral("Заглушить навсегда"), 0}}) {
        // Taken before the action so the end time can be bracketed. If this reads 1,000, the
        // silence is set at 1,200 and the check runs at 1,500, an hour's silence ends at
        // 3,601,200, between 3,601,000 and 3,601,500. This relies on the server and the test
        // reading the same clock.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        act(view, carolId, c.entry);
        ASSERT_TRUE(spinUntil([&] { return rowOf(view, carolId)->subtitle == QStringLiteral("не может писать"); }))
            << c.entry.toStdString();
        const qint64 until = silencedUntil(carolId);
        if (c.span == 0) {
            // Silence without end is stored as one fixed value, so it is compared exactly and not
            // worked out from the current time.
            EXPECT_EQ(until, GroupMemberMenu::kForever);
        } else {
            EXPECT_GE(until, before + c.span);
            EXPECT_LE(until, QDateTime::currentMSecsSinceEpoch() + c.span);
        }
        // Carol is still connected here; being silenced alone takes the lively look from her row.
        EXPECT_FALSE(rowOf(view, carolId)->lively);
        // A silenced member's menu gives the voice back instead.
        QStringList values;
        for (const GroupMemberMenu::Entry &e : rowOf(view, carolId)->menu) {
            values << e.value;
        }
        // The list is compared whole, so order counts: "voice" stands where the silencing entries
        // were, and no silencing entry remains beside it.
        EXPECT_EQ(values, (QStringList{QStringLiteral("admin"), QStringLiteral("voice"), QStringLiteral("remove"),
                                       QStringLiteral("ban")}));
        act(view, carolId, QStringLiteral("Вернуть голос"));
        // Both the server's value and the row must be back before the next pass. With the old
        // subtitle still showing, the next pass would find its silenced line at once and read an
        // end time not yet set.
        ASSERT_TRUE(spinUntil([&] { return silencedUntil(carolId) == 0; }));
        ASSERT_TRUE(spinUntil([&] { return rowOf(view, carolId)->subtitle != QStringLiteral("не может писать"); }));
    }
}

TEST_F(GroupInfoView, RemovingAndBanningAskFirstAndUnbanningDoesNot) {
    tazu::GroupInfoView &view = loaded(*alice);
    // Only the lowest marker is filled here and %2 stays for a member's id later: group 7 gives
    // /api/groups/7/members/%2, and arg(12) then completes it with 12.
    const QString members = QStringLiteral("/api/groups/%1/members/%2").arg(club);
    const QString bans = QStringLiteral("/api/groups/%1/bans").arg(club);

    qint64 mark = requestMark();
    act(view, carolId, QStringLiteral("Удалить из группы"));
    Dialog *ask = shownDialog();
    ASSERT_NE(ask, nullptr);
    press(QStringLiteral("Отмена"));
    act(view, bobId, QStringLiteral("Заблокировать"));
    ASSERT_NE(shownDialog(), nullptr);
    press(QStringLiteral("Отмена"));
    // A request sent in spite of the cancel needs time to reach the log; counting at once would
    // find zero either way.
    spinFor(200);
    EXPECT_EQ(requests(mark, QStringLiteral("DELETE"), members.arg(carolId)), 0);
    EXPECT_EQ(requests(mark, QStringLiteral("POST"), bans), 0);
    EXPECT_EQ(view.members().rows().size(), 3);

    act(view, carolId, QStringLiteral("Удалить из группы"));
    press(QStringLiteral("Удалить"));
    ASSERT_TRUE(spinUntil([&] { return view.members().rows().size() == 2 && !rowOf(view, carolId); }));
    // The false turns the wait round: carol's own client must stop listing the group.
    EXPECT_TRUE(waitListed(*carol, club, false));

    act(view, bobId, QStringLiteral("Заблокировать"));
    // The menu entry and the dialog's confirming button carry the same words, so act() opens the
    // question and this press answers it.
    press(QStringLiteral("Заблокировать"));
    ASSERT_TRUE(spinUntil([&] { return view.members().rows().size() == 1; }));
    // The ban list's header is the last section header on the page. The pointer stays good through
    // the unban because the header is hidden and shown, not made anew.
    auto *bansHeader = view.findChildren<SectionHeader *>().last();
    ASSERT_TRUE(spinUntil([&] { return bansHeader->isVisible(); }));
    EXPECT_EQ(bansHeader->title(), QStringLiteral("Не пускать обратно"));
    EXPECT_EQ(named<SectionHeader>(view, "")->title(), QStringLiteral("Участники (1)"));

    mark = requestMark();
    Button *unban = named<Button>(view, "unban");
    ASSERT_NE(unban, nullptr);
    tap(unban);
    // No dialog is answered between the tap and this wait: the header can only vanish if the unban
    // went out on the tap itself.
    ASSERT_TRUE(spinUntil([&] { return !bansHeader->isVisible(); }));
    EXPECT_EQ(requests(mark, QStringLiteral("DELETE"), bans + QStringLiteral("/%1").arg(bobId)), 1);
    EXPECT_TRUE(alice->groups().info(club)->bans.isEmpty());
}

TEST_F(GroupInfoView, RenamingToTheSameTitleWithSpacesSendsNothing) {
    tazu::GroupInfoView &view = loaded(*alice);
    const QString path = QStringLiteral("/api/groups/%1").arg(club);
    // Expects the field to start with the first title, so it can be called only while the group
    // still has that title. The first call below changes nothing, which is what lets the second
    // one pass.
    auto rename = [&](const QString &text) {
        tap(named<IconButton>(view, "renameGroup"));
        Dialog *dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        auto *field = dialog->findChild<TextField *>(QStringLiteral("renameField"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("Клуб"));
        // The field must take the focus by itself, so that typing can begin as soon as the dialog
        // opens.
        EXPECT_TRUE(spinUntil([&] { return field->input()->hasFocus(); }));
        field->setText(text);
        press(QStringLiteral("Сохранить"));
    };
    const qint64 mark = requestMark();
    // The spaces are cut before the comparison, so this equals the current title and no PATCH goes
    // out.
    rename(QStringLiteral("  Клуб  "));
    spinFor(200);
    EXPECT_EQ(requests(mark, QStringLiteral("PATCH"), path), 0);

    rename(QStringLiteral(" Клуб поездов "));
    ASSERT_TRUE(spinUntil([&] { return alice->chats().byId(club)->title == QStringLiteral("Клуб поездов"); }));
    // Counted from the mark set before both renames, so the single request belongs to the second
    // one.
    EXPECT_EQ(requests(mark, QStringLiteral("PATCH"), path), 1);
}

TEST_F(GroupInfoView, TheSwitchMutesWithoutEndAndUnmutes) {
    tazu::GroupInfoView &view = loaded(*alice);
    auto *notify = named<SwitchRow>(view, "groupNotify");
    ASSERT_NE(notify, nullptr);
    // The switch shows notifications as on, so checked means not muted.
    EXPECT_TRUE(notify->isChecked());
    const QString path = QStringLiteral("/api/chats/%1/mute").arg(club);
    const qint64 mark = requestMark();

    tap(notify);
    ASSERT_TRUE(spinUntil([&] { return alice->chats().byId(club)->isMuted(); }));
    // Sent as -1, which the server keeps as the last second of 9999.
    EXPECT_EQ(alice->chats().byId(club)->mutedUntil, GroupMemberMenu::kForever);
    // The switch is disabled while its request runs; without this wait the next tap could be lost
    // and the chat would stay muted.
    ASSERT_TRUE(spinUntil([&] { return !view.busy(); }));
    EXPECT_FALSE(notify->isChecked());

    tap(notify);
    ASSERT_TRUE(spinUntil([&] { return alice->chats().byId(club)->mutedUntil == 0; }));
    EXPECT_TRUE(notify->isChecked());
    // Muting and unmuting post to the same path, one request for each tap.
    EXPECT_EQ(requests(mark, QStringLiteral("POST"), path), 2);
}

TEST_F(GroupInfoView, LeavingReturnsToTheChatList) {
    controller.open(ChatPage{club}, true);
    // Two pages of the same group are stacked before leaving. Both must go, because going back one
    // step would land on the chat of a group bob is no longer in.
    controller.open(GroupInfoPage{club});
    tazu::GroupInfoView &view = loaded(*bob);
    tap(named<Button>(view, "leaveGroup"));
    Dialog *ask = shownDialog();
    ASSERT_NE(ask, nullptr);
    press(QStringLiteral("Выйти"));
    ASSERT_TRUE(spinUntil([&] { return controller.pages().isEmpty(); }));
    EXPECT_FALSE(bob->chats().byId(club).has_value());
    // Alice's side is checked in two ways. If her client does not drop bob within the wait, the
    // group is loaded afresh, and three members less one must give two.
    EXPECT_TRUE(spinUntil([&] { return memberOf(*alice, club, bobId) == std::nullopt; }) ||
                runSync(alice->groups().load(club)).members.size() == 2);
}

TEST_F(GroupInfoView, AMemberRemovedElsewhereSeesTheGroupIsGone) {
    tazu::GroupInfoView &view = loaded(*carol);
    auto *gone = named<TextLabel>(view, "groupGone");
    EXPECT_FALSE(gone->isVisible());
    // Removed through alice's client, so carol's open page has to learn of it from the server
    // without any action of its own.
    runSync(alice->groups().removeMember(club, carol->me()->user));
    ASSERT_TRUE(spinUntil([&] { return gone->isVisible(); }));
    EXPECT_EQ(gone->text(), QStringLiteral("Группы больше нет"));
    EXPECT_EQ(view.findChild<AppBar *>()->title(), QString());
    EXPECT_FALSE(named<IconButton>(view, "renameGroup")->isVisible());
    EXPECT_FALSE(view.members().isVisible());
}

TEST_F(GroupInfoView, WhatAnAdminAndAnOrdinaryMemberSee) {
    // Bob is made admin before his page opens; carol is promoted later, while it is open, to show
    // that her menu goes away.
    runSync(alice->groups().setRole(club, bobId, QStringLiteral("admin")));
    {
        tazu::GroupInfoView &view = loaded(*bob);
        ASSERT_TRUE(spinUntil([&] { return rowOf(view, bobId)->label == QStringLiteral("админ"); }));
        runSync(alice->groups().setRole(club, carolId, QStringLiteral("admin")));
        ASSERT_TRUE(spinUntil([&] { return rowOf(view, carolId)->label == QStringLiteral("админ"); }));
        // The label may change before the rest of the row has settled, and a missing menu can only
        // be judged once the page is at rest.
        spinFor(50);
        EXPECT_EQ(view.members().actionsOf(carolId), nullptr) << "only the owner acts on admins";
        EXPECT_EQ(view.members().actionsOf(idOf(*alice)), nullptr) << "nobody acts on the owner";
        EXPECT_TRUE(named<IconButton>(view, "groupStudio")->isVisible());
        EXPECT_TRUE(named<Button>(view, "addMembers")->isVisible());
        tap(named<IconButton>(view, "groupStudio"));
        EXPECT_EQ(controller.top(), HomePage(GroupStudioPage{club}));
        // Taking the role back does two jobs: bob's page must offer carol's menu again, and carol
        // must be an ordinary member for the second half of the test.
        runSync(alice->groups().setRole(club, carolId, QStringLiteral("member")));
        ASSERT_TRUE(spinUntil([&] { return view.members().actionsOf(carolId) != nullptr; }));
    }
    tazu::GroupInfoView &view = loaded(*carol);
    EXPECT_FALSE(named<IconButton>(view, "groupStudio")->isVisible());
    EXPECT_FALSE(named<IconButton>(view, "renameGroup")->isVisible());
    EXPECT_FALSE(named<Button>(view, "addMembers")->isVisible());
    EXPECT_TRUE(named<SwitchRow>(view, "groupNotify")->isVisible());
    EXPECT_TRUE(named<Button>(view, "leaveGroup")->isVisible());
    EXPECT_TRUE(view.members().isVisible());
    // Checked both in the row's data and in the button drawn from it, for all rows including
    // carol's own.
    for (const GroupMemberList::Row &row : view.members().rows()) {
        EXPECT_TRUE(row.menu.isEmpty());
        EXPECT_EQ(view.members().actionsOf(row.user.id), nullptr);
    }
    EXPECT_EQ(view.findChildren<SectionHeader *>().last()->isVisible(), false) << "no ban list";
}

TEST_F(GroupInfoView, TheOnlineCountFollowsPresence) {
    tazu::GroupInfoView &view = loaded(*alice);
    // Alice is not in the online count: bob and carol make 2, and losing either one gives 1.
    ASSERT_TRUE(spinUntil([&] { return view.subtitle() == QStringLiteral("3 участника, 2 в сети"); }))
        << view.subtitle().toStdString();
    // Slots follow the order in which the clients were made, and carol's is the third.
    ClientSlot *carolSlot = _slots[2].get();
    close(*carolSlot);
    // Her client is closed, so the pointer is cleared; from here on only carolId may be used.
    carol = nullptr;
    ASSERT_TRUE(spinUntil([&] { return view.subtitle() == QStringLiteral("3 участника, 1 в сети"); }))
        << view.subtitle().toStdString();
    EXPECT_TRUE(spinUntil([&] { return !rowOf(view, carolId)->lively; }));
}

TEST_F(GroupInfoView, APresenceChangeUpdatesOnlyItsRow) {
    tazu::GroupInfoView &view = loaded(*alice);
    ASSERT_TRUE(spinUntil([&] { return view.subtitle() == QStringLiteral("3 участника, 2 в сети"); }))
        << view.subtitle().toStdString();
    // This counter moves when the whole list is set. An equal value after the presence change
    // shows that only bob's row was touched.
    const int allSet = view.members().allSet();
    const QString carolLine = rowOf(view, carolId)->subtitle;
    // As a presence frame would.
    alice->users().onPresence(bobId, false, QDateTime::currentMSecsSinceEpoch());
    EXPECT_EQ(view.members().allSet(), allSet) << "the other rows stay as they are";
    EXPECT_EQ(view.subtitle(), QStringLiteral("3 участника, 1 в сети"));
    EXPECT_FALSE(rowOf(view, bobId)->lively);
    // The offline line depends on when bob was last seen, so the test only rules out the online
    // text.
    EXPECT_NE(rowOf(view, bobId)->subtitle, QStringLiteral("в сети"));
    EXPECT_EQ(rowOf(view, carolId)->subtitle, carolLine);
    alice->users().onPresence(bobId, true, std::nullopt);
    EXPECT_EQ(view.subtitle(), QStringLiteral("3 участника, 2 в сети"));
    EXPECT_TRUE(rowOf(view, bobId)->lively);

    // A changed profile still shows everywhere on the page.
    std::optional<UserPublic> renamed = alice->users().cached(bobId);
    ASSERT_TRUE(renamed);
    renamed->displayName = QStringLiteral("Боб Новый");
    alice->users().onUser(*renamed);
    EXPECT_TRUE(rowOf(view, bobId)->title.startsWith(QStringLiteral("Боб Новый")));
}

TEST_F(GroupInfoView, WhileAnActionIsHeldOnlyTheNamedControlsAreDisabled) {
    // Banning a member also takes her out of the group, which leaves two rows and puts an unban
    // button on the page to check.
    runSync(alice->groups().ban(club, carol->me()->user));
    tazu::GroupInfoView &view = showInfo(*alice, club);
    ASSERT_TRUE(spinUntil([&] { return view.members().rows().size() == 2 && named<Button>(view, "unban"); }));
    // Holds the first role request for three seconds, whichever member it names. Without the delay
    // the action could end before the disabled controls were read.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "POST"}, {"path", QStringLiteral("/api/groups/%1/members/*/role").arg(club).toStdString()},
                 {"ms", 3000}, {"count", 1}});
    act(view, bobId, QStringLiteral("Сделать админом"));
    ASSERT_TRUE(spinUntil([&] { return view.busy(); }));
    EXPECT_TRUE(view.findChild<LinearProgress *>()->isVisible());
    EXPECT_FALSE(named<IconButton>(view, "renameGroup")->isEnabled());
    EXPECT_FALSE(named<SwitchRow>(view, "groupNotify")->isEnabled());
    EXPECT_FALSE(named<Button>(view, "addMembers")->isEnabled());
    EXPECT_FALSE(named<Button>(view, "unban")->isEnabled());
    EXPECT_FALSE(named<Button>(view, "leaveGroup")->isEnabled());
    EXPECT_TRUE(named<IconButton>(view, "groupStudio")->isEnabled());
    // The member menus stay live: a second action goes ahead on its own.
    act(view, bobId, QStringLiteral("Заглушить на час"));
    ASSERT_TRUE(spinUntil([&] { return silencedUntil(bobId) > 0; }));
    // The longer limit of 10 seconds leaves room for the 3-second hold. The page is free again
    // only when both actions have ended.
    ASSERT_TRUE(spinUntil([&] { return role(bobId) == QStringLiteral("admin") && !view.busy(); }, 10000));
    EXPECT_TRUE(named<Button>(view, "leaveGroup")->isEnabled());
    EXPECT_FALSE(view.findChild<LinearProgress *>()->isVisible());
}

TEST_F(GroupInfoView, FailuresShowTheServersMessageOrTheScreensOwnText) {
    tazu::GroupInfoView &view = loaded(*alice);
    // Only one silencing request is refused, with a message of the server's own, which must reach
    // the snack word for word.
    control(QStringLiteral("/control/fail"),
            Json{{"method", "POST"},
                 {"path", QStringLiteral("/api/groups/%1/members/*/silence").arg(club).toStdString()},
                 {"count", 1},
                 {"status", 403},
                 {"code", "forbidden"},
                 {"message", "Нельзя глушить"}});
    act(view, carolId, QStringLiteral("Заглушить на час"));
    EXPECT_TRUE(snackShows(QStringLiteral("Нельзя глушить")));
    EXPECT_EQ(silencedUntil(carolId), 0) << "a refusal leaves the models as they were";
    EXPECT_EQ(rowOf(view, carolId)->subtitle, QStringLiteral("в сети"));

    // With the connection closed no server message can come, so the page must supply its own text.
    // This has to stay the last step: the check after it reads only the page, as alice can no
    // longer ask the server.
    alice->api().close();
    act(view, carolId, QStringLiteral("Удалить из группы"));
    press(QStringLiteral("Удалить"));
    EXPECT_TRUE(snackShows(QStringLiteral("Не получилось: Нет соединения с сервером"))) << test::snackText(*window).toStdString();
    EXPECT_EQ(view.members().rows().size(), 3);
}

} // namespace
} // namespace tazu::test
