// A group's life against the stand-in server: created, members added,
// removed and banned, a member silenced and promoted, the group left; what
// every member's devices learn, the notes the others read, and the next
// message after each change of membership.

#include "app/state/groups/groups_world.h"

#include "app/data/chat_message.h"
#include "support/run_sync.h"

#include <QDateTime>

#include <algorithm>

namespace tazu::test {
namespace {

using GroupMembership = GroupsWorld;

// Gives the exact path that answered() compares with the request log, so it has to carry the real
// chat id: chat 5 gives "/api/chats/5/messages".
QString messagesPath(qint64 chatId) {
    return QStringLiteral("/api/chats/%1/messages").arg(chatId);
}

// One group goes through the whole test, so each step relies on the membership the step before it
// left: three members at creation, four with Dave, three without Carol, two after the ban of Dave
// and one once Bob leaves. Moving a step changes the sizes and the receivers that later checks
// expect.
TEST_F(GroupMembership, EveryChangeReachesTheRightDevicesWithItsNote) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    ClientSlot &c = slot();
    ClientSlot &d = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    TazuClient &carol = ready(c, QStringLiteral("carol"));
    TazuClient &dave = ready(d, QStringLiteral("david"));

    // group() returns after both members list the chat and Alice's record holds three people,
    // which is why info() and byId() are dereferenced below without another wait.
    const qint64 chatId = group(alice, QStringLiteral("  Клуб  "), {&bob, &carol});
    EXPECT_EQ(alice.groups().info(chatId)->title, QStringLiteral("Клуб")) << "the title is trimmed";
    EXPECT_EQ(bob.chats().byId(chatId)->title, QStringLiteral("Клуб"));
    EXPECT_TRUE(waitText(bob, chatId, QStringLiteral("alice создаёт группу «Клуб»")));

    // Added: the newcomer lists the group and the next message reaches him
    // without the server refusing a stale device list.
    const qint64 since = requestMark();
    // The request mark above is taken before the add, so the count of 409 answers further down
    // covers both the add and the message that follows it.
    runSync(alice.groups().addMembers(chatId, {dave.me()->user}));
    // Read without waiting: when addMembers finishes, Alice's own record must already hold the
    // newcomer. The other clients learn of it by a push and are polled instead.
    EXPECT_EQ(alice.groups().info(chatId)->members.size(), 4);
    EXPECT_TRUE(waitListed(dave, chatId));
    EXPECT_TRUE(waitText(bob, chatId, QStringLiteral("alice добавляет в группу: david")));
    // Connected before the send, so the message cannot slip past. Dave's thread is not opened in
    // this test, and the signal is how his copy is seen.
    QList<ChatsModel::Message> toDave;
    QObject::connect(&dave.chats(), &ChatsModel::incoming,
                     [&](const ChatsModel::Message &m) { toDave.append(m); });
    runSync(alice.chats().sendText(chatId, QStringLiteral("всем привет")));
    EXPECT_EQ(alice.chats().thread(chatId).messages.last()->status, MsgStatus::sent);
    ASSERT_TRUE(spinUntil([&] {
        return std::any_of(toDave.begin(), toDave.end(),
                           [](const ChatsModel::Message &m) { return textOf(m) == QStringLiteral("всем привет"); });
    }));
    // The sent status alone would not show a first try answered with 409 and then repeated with
    // success; the log does.
    EXPECT_EQ(answered(log(since), QStringLiteral("POST"), messagesPath(chatId), 409), 0);

    // Removed: the note reaches the member before the removal; then the
    // group leaves only his devices' lists.
    QList<ChatsModel::Message> toCarol;
    // Carol's messages are collected from the signal because the group disappears from her client
    // during this step.
    QObject::connect(&carol.chats(), &ChatsModel::incoming,
                     [&](const ChatsModel::Message &m) { toCarol.append(m); });
    // Marks the log after the creation and the adding of Dave, whose frames would otherwise be
    // counted with those of the removal.
    const qint64 frames = frameMark();
    runSync(alice.groups().removeMember(chatId, carol.me()->user));
    EXPECT_FALSE(memberOf(alice, chatId, idOf(carol))) << "the record was reloaded";
    EXPECT_TRUE(waitListed(carol, chatId, false));
    // Polled first because the counts below are read once. A zero count means little until the
    // server has begun telling the remaining members.
    EXPECT_TRUE(spinUntil([&] { return framesTo(QStringLiteral("chat"), idOf(dave), frames) > 0; }));
    EXPECT_GE(framesTo(QStringLiteral("chat_gone"), idOf(carol), frames), 1);
    // The two kinds of frame exclude each other here: the removed member gets `chat_gone` and no
    // `chat`, a remaining member gets `chat` and no `chat_gone`.
    EXPECT_EQ(framesTo(QStringLiteral("chat"), idOf(carol), frames), 0);
    EXPECT_EQ(framesTo(QStringLiteral("chat_gone"), idOf(bob), frames), 0);
    EXPECT_GE(framesTo(QStringLiteral("chat"), idOf(bob), frames), 1);
    // Not polled on purpose: Carol's client has already dropped the chat, so a note that came
    // after the removal could be missing here. The assertion also guards last() against an empty
    // list.
    ASSERT_FALSE(toCarol.isEmpty());
    EXPECT_EQ(textOf(toCarol.last()), QStringLiteral("alice удаляет из группы: carol"));
    EXPECT_TRUE(waitText(bob, chatId, QStringLiteral("alice удаляет из группы: carol")));
    // A fresh mark, so that this count belongs to the first message after the removal, the one
    // that would show a device list still including Carol.
    const qint64 afterRemove = requestMark();
    runSync(alice.chats().sendText(chatId, QStringLiteral("без Кэрол")));
    EXPECT_EQ(alice.chats().thread(chatId).messages.last()->status, MsgStatus::sent);
    EXPECT_EQ(answered(log(afterRemove), QStringLiteral("POST"), messagesPath(chatId), 409), 0);

    // Banned: gone like a removal, and listed among the bans.
    const qint64 beforeBan = frameMark();
    runSync(alice.groups().ban(chatId, dave.me()->user));
    EXPECT_TRUE(waitListed(dave, chatId, false));
    EXPECT_GE(framesTo(QStringLiteral("chat_gone"), idOf(dave), beforeBan), 1);
    // The size has to be asserted before bans[0] is read. Together with the next two checks it
    // shows that a banned user moves from the members to the bans and is not kept in both.
    ASSERT_EQ(alice.groups().info(chatId)->bans.size(), 1);
    EXPECT_EQ(alice.groups().info(chatId)->bans[0].id, idOf(dave));
    EXPECT_FALSE(memberOf(alice, chatId, idOf(dave)));
    EXPECT_TRUE(waitText(bob, chatId, QStringLiteral("alice блокирует в группе: david")));
    const qint64 afterBan = requestMark();
    runSync(alice.chats().sendText(chatId, QStringLiteral("без Дэйва")));
    EXPECT_EQ(alice.chats().thread(chatId).messages.last()->status, MsgStatus::sent);
    EXPECT_EQ(answered(log(afterBan), QStringLiteral("POST"), messagesPath(chatId), 409), 0);

    // Silenced, then promoted: the owner's record and the member's own chat agree.
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
    // The time lies one hour ahead (3,600,000 ms), so the silence cannot run out during the test.
    // The same number is compared on both sides, which also shows that it travels without
    // rounding.
    runSync(alice.groups().silence(chatId, idOf(bob), until));
    EXPECT_EQ(memberOf(alice, chatId, idOf(bob))->silencedUntil, until);
    // Bob did not make the call, so his chat changes when the server's news arrives and has to be
    // polled before canPost() is asked.
    EXPECT_TRUE(spinUntil([&] { return bob.chats().byId(chatId)->silencedUntil == until; }));
    EXPECT_FALSE(bob.chats().byId(chatId)->canPost());
    // A refused message does not throw here. It stays as the last one in Bob's thread with the
    // failed status and the reason, so the refusal is read from the message.
    runSync(bob.chats().sendText(chatId, QStringLiteral("можно?")));
    const ChatsModel::Message refused = bob.chats().thread(chatId).messages.last();
    EXPECT_EQ(refused->status, MsgStatus::failed);
    EXPECT_EQ(refused->error, QStringLiteral("Сейчас вы не можете писать в эту группу"));
    runSync(alice.groups().setRole(chatId, idOf(bob), QStringLiteral("admin")));
    EXPECT_EQ(memberOf(alice, chatId, idOf(bob))->role, QStringLiteral("admin"));
    EXPECT_TRUE(spinUntil([&] { return bob.chats().byId(chatId)->myRole == QStringLiteral("admin"); }));

    // Left: the note first, then the group is gone from his devices only.
    const qint64 beforeLeave = frameMark();
    // Bob's list and record are checked straight after the call, without polling, so leave() must
    // have dropped both by the time it completes.
    runSync(bob.groups().leave(chatId));
    EXPECT_FALSE(bob.chats().byId(chatId));
    EXPECT_FALSE(bob.groups().info(chatId));
    EXPECT_TRUE(waitText(alice, chatId, QStringLiteral("bobby выходит из группы")));
    EXPECT_TRUE(spinUntil([&] { return !memberOf(alice, chatId, idOf(bob)); })) << "the owner reloads on `chat`";
    // Checked after Alice's record has lost Bob, so the frames that announce his leaving have gone
    // out before the zero is read. She stays a member and must not be told that the group is gone.
    EXPECT_EQ(framesTo(QStringLiteral("chat_gone"), idOf(alice), beforeLeave), 0);
    EXPECT_GE(framesTo(QStringLiteral("chat"), idOf(alice), beforeLeave), 1);
}

// Leaving sends its note before the request and drops the chat only once
// the server accepted.
TEST_F(GroupMembership, LeavingKeepsTheGroupWhenTheServerRefuses) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    const qint64 chatId = group(alice, QStringLiteral("Клуб"), {&bob});
    // group() waits for the owner's record but not for Bob's. Without this wait the later check
    // that his record survived could fail because it had never been loaded.
    ASSERT_TRUE(spinUntil([&] { return bob.groups().info(chatId).has_value(); }));

    // The rule answers one matching DELETE with 500 and is then used up, so the first leave()
    // fails and the second reaches the real handler.
    control(QStringLiteral("/control/fail"),
            Json{{"method", "DELETE"},
                 {"path", "/api/groups/*/members/*"},
                 {"count", 1},
                 {"status", 500},
                 {"code", "server_error"},
                 {"message", "Ошибка сервера"}});
    // refusal() turns the exception into a value, so the test can go on and look at the state that
    // the failed call left behind.
    const ApiError error = refusal([&] { runSync(bob.groups().leave(chatId)); });
    EXPECT_EQ(error.status(), 500);
    EXPECT_EQ(error.message(), QStringLiteral("Ошибка сервера"));
    // The list entry and the group record are kept separately, so both have to survive the
    // refusal.
    EXPECT_TRUE(bob.chats().byId(chatId));
    EXPECT_TRUE(bob.groups().info(chatId));
    EXPECT_TRUE(waitText(alice, chatId, QStringLiteral("bobby выходит из группы"))) << "sent before the request";

    // The same call works once the failure rule is spent, which shows that the refused attempt
    // left nothing behind that blocks another one.
    runSync(bob.groups().leave(chatId));
    EXPECT_FALSE(bob.chats().byId(chatId));
    EXPECT_TRUE(spinUntil([&] { return !memberOf(alice, chatId, idOf(bob)); }));
}

} // namespace
} // namespace tazu::test
