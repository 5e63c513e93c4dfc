// Who may act on which member, and the actions menu of a member's row.

#include "app/ui/groups/group_member_menu.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace tazu {
namespace {

// Joins the values in order with commas, so one string comparison checks both which entries there
// are and their order. An empty menu gives an empty string.
QString valuesOf(const QList<GroupMemberMenu::Entry> &entries) {
    QStringList values;
    for (const GroupMemberMenu::Entry &entry : entries) {
        values.append(entry.value);
    }
    return values.join(QLatin1Char(','));
}

// The last role stands for one the group does not know; the two loops below need it beside the
// three known ones.
const QStringList kRoles = {QStringLiteral("owner"), QStringLiteral("admin"), QStringLiteral("member"),
                            QStringLiteral("moderator")};

// Checks the whole grid of roles: first the viewers who may act, owner and admin, with the exact
// entries, then the combinations that must give an empty menu.
TEST(GroupMemberMenu, EntriesFollowTheViewersAndTheMembersRoles) {
    struct Case {
        // Plain C strings, so they can be streamed straight into the failure message; they become
        // QString only for the call.
        const char *viewer;
        const char *member;
        bool silenced;
        const char *values;
    };
    // Two viewers by four member roles by silenced or not make 16 cases. Silencing swaps the three
    // durations for "voice": an owner sees "member,hour,day,forever,remove,ban" on an admin, but
    // "member,voice,remove,ban" once that admin is silenced. An admin gets no role change on
    // anyone, and nothing at all on an owner or another admin.
    const QList<Case> cases = {
        {"owner", "owner", false, ""},
        {"owner", "owner", true, ""},
        {"owner", "admin", false, "member,hour,day,forever,remove,ban"},
        {"owner", "admin", true, "member,voice,remove,ban"},
        {"owner", "member", false, "admin,hour,day,forever,remove,ban"},
        {"owner", "member", true, "admin,voice,remove,ban"},
        // A role the group does not name: moderated, but no role change is offered.
        {"owner", "moderator", false, "hour,day,forever,remove,ban"},
        {"owner", "moderator", true, "voice,remove,ban"},
        {"admin", "owner", false, ""},
        {"admin", "owner", true, ""},
        {"admin", "admin", false, ""},
        {"admin", "admin", true, ""},
        {"admin", "member", false, "hour,day,forever,remove,ban"},
        {"admin", "member", true, "voice,remove,ban"},
        {"admin", "moderator", false, "hour,day,forever,remove,ban"},
        {"admin", "moderator", true, "voice,remove,ban"},
    };
    for (const Case &c : cases) {
        // The last argument tells whether the row is the viewer's own; it is false throughout the
        // table.
        EXPECT_EQ(valuesOf(GroupMemberMenu::entries(QString::fromUtf8(c.viewer), QString::fromUtf8(c.member),
                                                    c.silenced, false)),
                  QString::fromUtf8(c.values))
            << c.viewer << " on " << c.member << (c.silenced ? " (silenced)" : "");
    }
    // Ordinary members, and viewers of unknown roles, act on no one; nobody acts on their own row.
    for (const QString &member : kRoles) {
        // Both silenced states are tried, since a silenced member must not bring a "voice" entry
        // to a viewer who may do nothing.
        for (bool silenced : {false, true}) {
            for (const QString &viewer : {QStringLiteral("member"), QStringLiteral("moderator")}) {
                EXPECT_TRUE(GroupMemberMenu::entries(viewer, member, silenced, false).isEmpty())
                    << viewer.toStdString() << " on " << member.toStdString();
            }
            // The own-row flag must win over the roles. Pairs such as an owner viewing a "member"
            // row, which would give six entries with the flag off, have to come out empty here.
            for (const QString &viewer : kRoles) {
                EXPECT_TRUE(GroupMemberMenu::entries(viewer, member, silenced, true).isEmpty())
                    << viewer.toStdString() << " own row as " << member.toStdString();
            }
        }
    }
}

TEST(GroupMemberMenu, EntriesCarryTheirTexts) {
    const QList<GroupMemberMenu::Entry> silencing =
        GroupMemberMenu::entries(QStringLiteral("owner"), QStringLiteral("member"), false, false);
    // Compared as a whole list, so a changed order fails just as a changed text or value does.
    const QList<GroupMemberMenu::Entry> expected = {
        {QStringLiteral("admin"), QStringLiteral("Сделать админом")},
        {QStringLiteral("hour"), QStringLiteral("Заглушить на час")},
        {QStringLiteral("day"), QStringLiteral("Заглушить на сутки")},
        {QStringLiteral("forever"), QStringLiteral("Заглушить навсегда")},
        {QStringLiteral("remove"), QStringLiteral("Удалить из группы")},
        {QStringLiteral("ban"), QStringLiteral("Заблокировать")},
    };
    EXPECT_EQ(silencing, expected);
    const QList<GroupMemberMenu::Entry> admin =
        GroupMemberMenu::entries(QStringLiteral("owner"), QStringLiteral("admin"), true, false);
    // An assertion that stops the test, because the next lines index into the list and would run
    // past the end of a shorter one.
    ASSERT_EQ(admin.size(), 4);
    // The four entries are member, voice, remove and ban. The value names the role to be given,
    // while the text speaks of the rights taken away.
    EXPECT_EQ(admin[0].text, QStringLiteral("Снять права админа"));
    EXPECT_EQ(admin[1].text, QStringLiteral("Вернуть голос"));
}

TEST(GroupMemberMenu, LabelsAndSilenceEnds) {
    EXPECT_EQ(GroupMemberMenu::label(QStringLiteral("owner")), QStringLiteral("создатель"));
    EXPECT_EQ(GroupMemberMenu::label(QStringLiteral("admin")), QStringLiteral("админ"));
    EXPECT_EQ(GroupMemberMenu::label(QStringLiteral("member")), QString());
    // A role outside the known ones gets no label, so its raw text, here with markup in it, is
    // never passed on for display.
    EXPECT_EQ(GroupMemberMenu::label(QStringLiteral("<b>boss</b>")), QString());

    // The time is in milliseconds: an hour adds 60 × 60 × 1000 = 3,600,000 and a day 24 times
    // that, 86,400,000.
    const qint64 now = 1'700'000'000'000;
    EXPECT_EQ(GroupMemberMenu::silenceUntil(QStringLiteral("hour"), now), now + 3'600'000);
    EXPECT_EQ(GroupMemberMenu::silenceUntil(QStringLiteral("day"), now), now + 86'400'000);
    // A fixed end that does not depend on the current time, unlike the hour and the day.
    EXPECT_EQ(GroupMemberMenu::silenceUntil(QStringLiteral("forever"), now), 253402300799000);
    // Zero and no value differ: "voice" is a silence action whose end is 0, while "ban" has
    // nothing to do with silence and so answers nullopt.
    EXPECT_EQ(GroupMemberMenu::silenceUntil(QStringLiteral("voice"), now), 0);
    EXPECT_EQ(GroupMemberMenu::silenceUntil(QStringLiteral("ban"), now), std::nullopt);
}

} // namespace
} // namespace tazu
