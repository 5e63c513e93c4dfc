// What the groups model refuses itself and how the server's refusals reach
// the caller: with the server's own texts, and the cache left as it was.

#include "app/state/groups/groups_world.h"

#include "support/run_sync.h"
#include "util/error.h"

namespace tazu::test {
namespace {

using GroupRefusals = GroupsWorld;

// Bob and Carol stay ordinary members and Dave is banned before the table runs. Since each call in
// the table must fail, the cases share one group without disturbing each other, and the state
// afterwards can be compared with the records taken before.
TEST_F(GroupRefusals, PermissionRefusalsCarryTheServersTexts) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    ClientSlot &c = slot();
    ClientSlot &d = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    TazuClient &carol = ready(c, QStringLiteral("carol"));
    TazuClient &dave = ready(d, QStringLiteral("david"));
    const qint64 chatId = group(alice, QStringLiteral("Клуб"), {&bob, &carol, &dave});
    // Opening the invite gives the link that the banned user tries later. It is asserted here
    // because the case dereferences it.
    const ChatDto opened = runSync(alice.groups().configure(chatId, Json{{"invite", true}}));
    ASSERT_TRUE(opened.invite);
    // Dave's ban sets up two different refusals: the owner cannot add him back (409), and he
    // cannot join by the link (403).
    runSync(alice.groups().ban(chatId, dave.me()->user));
    ASSERT_TRUE(waitListed(dave, chatId, false));
    // Four people minus the banned one leaves three. Bob's record must have caught up before it is
    // copied, or a late reload would change it during the cases and look like a change made by a
    // refused call.
    ASSERT_TRUE(spinUntil([&] { return bob.groups().info(chatId) && bob.groups().info(chatId)->members.size() == 3; }));
    // Both records are copied by value, so later changes to the cache do not reach them.
    const GroupDto bobsRecord = *bob.groups().info(chatId);
    const GroupDto alicesRecord = *alice.groups().info(chatId);

    const QString noRights = QStringLiteral("Недостаточно прав в группе");
    // Each call is kept as a function and started inside the loop, where its error can be caught
    // and tied to its description.
    struct Case {
        const char *what;
        std::function<void()> call;
        int status;
        QString message;
    };
    const QList<Case> cases = {
        {"a member removes another", [&] { runSync(bob.groups().removeMember(chatId, carol.me()->user)); }, 403,
         noRights},
        {"a member bans another", [&] { runSync(bob.groups().ban(chatId, carol.me()->user)); }, 403, noRights},
        {"a member silences another", [&] { runSync(bob.groups().silence(chatId, idOf(carol), 0)); }, 403, noRights},
        {"a member changes a role",
         [&] { runSync(bob.groups().setRole(chatId, idOf(carol), QStringLiteral("admin"))); }, 403, noRights},
        {"a member renames", [&] { runSync(bob.groups().rename(chatId, QStringLiteral("Моя"))); }, 403, noRights},
        {"a member adds", [&] { runSync(bob.groups().addMembers(chatId, {dave.me()->user})); }, 403, noRights},
        {"the owner adds a banned user", [&] { runSync(alice.groups().addMembers(chatId, {dave.me()->user})); }, 409,
         QStringLiteral("Пользователь заблокирован в группе — сначала снимите блок")},
        {"the banned user joins by the link", [&] { (void)runSync(dave.groups().join(*opened.invite)); }, 403,
         QStringLiteral("Вас заблокировали в этой группе")},
        {"a link that does not exist",
         [&] { (void)runSync(carol.groups().join(QStringLiteral("0123456789abcdef0123456789abcdef"))); }, 404,
         QStringLiteral("Ссылка на группу не действует")},
    };
    // If a call succeeds, refusal() records a failure and returns status 0, so the comparisons
    // below fail as well and the trace names the case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ApiError error = refusal(c.call);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.message(), c.message);
    }
    // A cache changed ahead of the server's answer would show here: Carol missing from Bob's
    // members, or the title turned into "Моя".
    EXPECT_EQ(bob.groups().info(chatId)->members.size(), bobsRecord.members.size()) << "nothing cached on refusal";
    EXPECT_EQ(bob.groups().info(chatId)->title, bobsRecord.title);
    EXPECT_EQ(alice.groups().info(chatId)->bans.size(), alicesRecord.bans.size());
    // The failed joins leave the lists alone: Dave does not gain the group through the link, and
    // Carol keeps the one she is in after trying an unknown link.
    EXPECT_FALSE(dave.chats().byId(chatId));
    EXPECT_TRUE(carol.chats().byId(chatId));
}

// Creating and renaming share the same title rules, so each bad title is given to both and must
// bring the same error from either.
TEST_F(GroupRefusals, BadTitlesAreRefusedBeforeAnyRequest) {
    ClientSlot &a = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    const qint64 chatId = runSync(alice.groups().create(QStringLiteral("Клуб"), {}));
    // Taken after the setup has created its group, so that this one POST is not counted against
    // the refused calls.
    const qint64 since = requestMark();
    // The blank title has three characters but trims to nothing, so it counts as empty. The long
    // one has 65 characters, one over the limit of 64.
    const struct {
        QString title;
        QString message;
    } cases[] = {
        {QString(), QStringLiteral("Название не может быть пустым")},
        {QStringLiteral(" \t "), QStringLiteral("Название не может быть пустым")},
        {QString(65, QLatin1Char('x')), QStringLiteral("Название — не длиннее 64 знаков")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        for (const ApiError &error : {refusal([&] { (void)runSync(alice.groups().create(c.title, {})); }),
                                      refusal([&] { runSync(alice.groups().rename(chatId, c.title)); })}) {
            // The error has the form of a server refusal, with status and code, although no
            // request was made. Callers can handle both in one way.
            EXPECT_EQ(error.status(), 400);
            EXPECT_EQ(error.code(), QStringLiteral("bad_request"));
            EXPECT_EQ(error.message(), c.message);
        }
    }
    // The log proves that the refusals were made locally: neither a POST to create nor a PATCH to
    // rename was heard since the mark.
    const Json requests = log(since);
    EXPECT_EQ(count(requests, QStringLiteral("POST"), QStringLiteral("/api/groups")), 0);
    EXPECT_EQ(count(requests, QStringLiteral("PATCH"), QStringLiteral("/api/groups/%1").arg(chatId)), 0);
    // 64 units after trimming are fine.
    runSync(alice.groups().rename(chatId, QStringLiteral("  ") + QString(64, QLatin1Char('y')) + QStringLiteral(" ")));
    // The title was given with 67 characters, two spaces before and one after the 64, so the
    // length must be measured after trimming.
    EXPECT_EQ(alice.groups().info(chatId)->title, QString(64, QLatin1Char('y')));
}

// The ids 5 and 7 need not exist, because no call gets as far as a server. The title and the link
// are well formed, so the missing connection is what stops them and not a check of the arguments.
TEST_F(GroupRefusals, WithoutAServerNothingIsSent) {
    ClientSlot &s = slot();
    TazuClient &client = open(s);
    // Filled in by hand, as there is no server to look a user up.
    UserPublic someone;
    someone.id = 7;
    someone.displayName = QStringLiteral("Кто-то");
    const std::function<void()> calls[] = {
        [&] { (void)runSync(client.groups().load(5)); },
        [&] { (void)runSync(client.groups().create(QStringLiteral("Клуб"), {someone})); },
        [&] { (void)runSync(client.groups().join(QStringLiteral("0123456789abcdef0123456789abcdef"))); },
        [&] { runSync(client.groups().leave(5)); },
        [&] { runSync(client.groups().removeMember(5, someone)); },
        [&] { runSync(client.groups().ban(5, someone)); },
    };
    for (const auto &call : calls) {
        // A StateError is expected, not an ApiError, since no server answered. An exception of
        // another type is not caught here and fails the test.
        try {
            call();
            ADD_FAILURE() << "the call succeeded";
        } catch (const StateError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Нет соединения с сервером"));
        }
    }
}

} // namespace
} // namespace tazu::test
