// The member list of a large group: only the rows on screen hold widgets.

#include "fixtures/offline_services.h"

#include "app/ui/groups/group_member_list.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/widgets/avatar.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Far more rows than the view can hold, so a list that built widgets for all of them would break
// the limits below at once.
constexpr int kMembers = 2000;
constexpr int kViewHeight = 640;

TEST(GroupMemberList, OnlyRowsOnScreenHoldAvatarsAndButtons) {
    OfflineServices services;
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    // Made without a parent, as setWidget() hands the list to the scroll area. The services are
    // declared first, so they outlive the list that refers to them.
    auto *list = new GroupMemberList(services.providers);
    scroll.setWidget(list);
    QList<GroupMemberList::Row> rows;
    for (int i = 0; i < kMembers; ++i) {
        GroupMemberList::Row row;
        row.user.id = 100 + i;
        row.user.displayName = QStringLiteral("Участник %1").arg(i);
        row.title = row.user.displayName;
        row.subtitle = QStringLiteral("в сети");
        row.menu = {{QStringLiteral("ban"), QStringLiteral("Заблокировать")}};
        rows.append(row);
    }
    list->setRows(rows);
    scroll.resize(480, kViewHeight);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
    // The division rounds down, so two rows are added: one cut by the top edge and one cut by the
    // bottom edge.
    const int onScreen = kViewHeight / GroupMemberList::kRowHeight + 2;
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->liveAvatars() > 0; }));
    EXPECT_LE(list->liveAvatars(), onScreen);
    // Counts the real child widgets, so the list's own counter is not the only witness.
    EXPECT_LE(list->findChildren<Avatar *>().size(), onScreen);
    EXPECT_NE(list->actionsOf(100), nullptr);
    // Ids run from 100 to 2099, so this is the last row, far below the view, and it must have no
    // button yet.
    EXPECT_EQ(list->actionsOf(100 + kMembers - 1), nullptr);

    // After the jump to the end the two rows swap parts: 2099 gains its button and 100 must have
    // lost its own.
    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->actionsOf(100 + kMembers - 1) != nullptr; }));
    EXPECT_EQ(list->actionsOf(100), nullptr);
    EXPECT_LE(list->liveAvatars(), onScreen);
    // Lets the event loop run, so widgets due for deferred deletion are gone before the children
    // are counted again.
    QTest::qWait(50);
    EXPECT_LE(list->findChildren<Avatar *>().size(), onScreen) << "the rows that left hold nothing";
}

} // namespace
} // namespace tazu::test
