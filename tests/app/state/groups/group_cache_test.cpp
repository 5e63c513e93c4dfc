// The cache of full group records: loads, chat updates, settings, invite
// links and renaming.

#include "app/state/groups/groups_world.h"

#include "app/state/users_model.h"
#include "support/run_sync.h"

namespace tazu::test {
namespace {

class GroupCache : public GroupsWorld {
protected:
    // A group of the owner's from which `banned` was banned and is gone.
    qint64 groupWithBanned(TazuClient &owner, TazuClient &banned) {
        const qint64 chatId = group(owner, QStringLiteral("Клуб"), {&banned});
        runSync(owner.groups().ban(chatId, banned.me()->user));
        // ASSERT macros work only in functions that return nothing, so this helper uses EXPECT and
        // cannot stop the test. Its callers ask HasFailure() before they go on.
        EXPECT_EQ(owner.groups().info(chatId)->bans.size(), 1);
        // The owner's cache shows the ban as soon as the call returns, but the banned client
        // learns of it separately and has to be waited for.
        EXPECT_TRUE(waitListed(banned, chatId, false));
        return chatId;
    }
};

// The task is moved into this coroutine, so the caller need not keep or await anything. An
// exception is swallowed, because only the end matters, and `finished` is set either way. It is
// held by reference and must outlive the task.
QCoro::Task<void> runDetachedForTest(QCoro::Task<void> task, bool &finished) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    finished = true;
}

TEST_F(GroupCache, LoadCachesTheRecordAndItsMembersProfiles) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    const qint64 chatId = group(alice, QStringLiteral("Клуб"), {&bob});
    // The background load must be over before the caches are cleared. A late reply would fill them
    // again or add to the count of notifications.
    ASSERT_TRUE(spinUntil([&] { return bob.groups().info(chatId).has_value(); }));

    // Both caches are emptied, so the record and Alice's profile found below can only come from
    // this load.
    bob.groups().clear();
    bob.users().clear();
    EXPECT_FALSE(bob.groups().info(chatId));
    int notified = 0;
    QObject::connect(&bob.groups(), &GroupsModel::changed, [&] { ++notified; });
    const GroupDto record = runSync(bob.groups().load(chatId));
    EXPECT_EQ(record.id, chatId);
    EXPECT_EQ(record.title, QStringLiteral("Клуб"));
    EXPECT_EQ(record.createdBy, idOf(alice));
    ASSERT_EQ(record.members.size(), 2);
    EXPECT_EQ(record.members[0].role, QStringLiteral("owner"));
    EXPECT_EQ(bob.groups().info(chatId)->members.size(), 2);
    EXPECT_EQ(bob.users().cached(idOf(alice))->displayName, QStringLiteral("alice"));
    // Storing the record and its members' profiles announces the group once, not once for each
    // member.
    EXPECT_EQ(notified, 1);
}

// A chat update changes the cached look at once; members come with the
// background reload, which is all a group never loaded gets.
TEST_F(GroupCache, ChatUpdatesReplaceTheLookAndReloadTheRest) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    const qint64 chatId = group(alice, QStringLiteral("Клуб"), {&bob});
    const ChatDto chat = runSync(alice.groups().configure(
        chatId, Json{{"invite", true}, {"about", "про всё"}, {"policy", Json{{"writers", "admins"}}}}));
    ASSERT_TRUE(chat.invite);
    EXPECT_EQ(alice.groups().info(chatId)->invite, chat.invite) << "the configure reply is taken at once";
    EXPECT_EQ(alice.groups().info(chatId)->about, QStringLiteral("про всё"));
    EXPECT_TRUE(alice.groups().info(chatId)->policy.adminsOnly());

    // This update is made up locally and never sent, so the server's record keeps its title, link
    // and description. The two absent fields are treated differently: no title means unchanged, no
    // invite means that there is no link.
    ChatDto bare = chat;
    bare.title.reset();
    bare.invite.reset();
    bare.about = QStringLiteral("другое");
    alice.groups().onChat(bare);
    // A copy taken before the event loop runs again, so the reload started by onChat cannot have
    // changed it yet.
    const GroupDto now = *alice.groups().info(chatId);
    EXPECT_EQ(now.title, QStringLiteral("Клуб")) << "no title keeps the cached one";
    EXPECT_FALSE(now.invite) << "no invite clears the cached one";
    EXPECT_EQ(now.about, QStringLiteral("другое"));
    EXPECT_EQ(now.members.size(), 2) << "members stay until the reload";
    // The link returns because the server still has it, which tells the reloaded record from the
    // made-up update.
    ASSERT_TRUE(spinUntil([&] { return alice.groups().info(chatId)->invite == chat.invite; }))
        << "the reload brings the server's record back";

    alice.groups().clear();
    alice.groups().onChat(chat);
    EXPECT_FALSE(alice.groups().info(chatId)) << "nothing cached before the reload returns";
    ASSERT_TRUE(spinUntil([&] { return alice.groups().info(chatId).has_value(); }));
    EXPECT_EQ(alice.groups().info(chatId)->members.size(), 2);

    // The same chat as a direct one, under an id not otherwise used here, so that a record found
    // for it could come only from this update.
    ChatDto direct = chat;
    direct.kind = QStringLiteral("direct");
    direct.id = chatId + 1000;
    alice.groups().onChat(direct);
    // Absence cannot be waited for, so a wrongly started load gets 200 ms to deliver its record.
    spinFor(200);
    EXPECT_FALSE(alice.groups().info(direct.id)) << "only groups are cached";
}

TEST_F(GroupCache, JoinByLinkRenameAndClosingTheLink) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    ClientSlot &c = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    TazuClient &carol = ready(c, QStringLiteral("carol"));
    const qint64 chatId = group(alice, QStringLiteral("Клуб"), {&bob});
    const ChatDto opened = runSync(alice.groups().configure(chatId, Json{{"invite", true}}));
    ASSERT_TRUE(opened.invite);

    // Carol's own chat list is filled from the reply, without waiting. Alice's member list and
    // Carol's full record follow later, so those two are polled.
    EXPECT_EQ(runSync(carol.groups().join(*opened.invite)), chatId);
    EXPECT_TRUE(carol.chats().byId(chatId)) << "the reply goes to the chat list at once";
    EXPECT_TRUE(spinUntil([&] { return memberOf(alice, chatId, idOf(carol)).has_value(); }));
    EXPECT_TRUE(spinUntil([&] { return carol.groups().info(chatId).has_value(); }));

    // The spaces around the new name are dropped before it is stored. The renaming client has the
    // name in both its group and chat caches on return, while Carol gets it from the server,
    // together with a message about the change.
    runSync(alice.groups().rename(chatId, QStringLiteral(" Новый клуб ")));
    EXPECT_EQ(alice.groups().info(chatId)->title, QStringLiteral("Новый клуб"));
    EXPECT_EQ(alice.chats().byId(chatId)->title, QStringLiteral("Новый клуб"));
    EXPECT_TRUE(spinUntil([&] { return carol.chats().byId(chatId)->title == QStringLiteral("Новый клуб"); }));
    EXPECT_TRUE(waitText(carol, chatId, QStringLiteral("alice меняет название группы на «Новый клуб»")));

    const ChatDto closed = runSync(alice.groups().configure(chatId, Json{{"invite", false}}));
    EXPECT_FALSE(closed.invite);
    EXPECT_FALSE(alice.groups().info(chatId)->invite);
    // `opened` still holds the link from before it was closed, and Carol has been a member since
    // joining by it.
    const ApiError error = refusal([&] { (void)runSync(carol.groups().join(*opened.invite)); });
    EXPECT_EQ(error.status(), 404) << "a closed link no longer works, even for a member";
}

TEST_F(GroupCache, UnbanLiftsTheBanButAddsNobodyBack) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 chatId = groupWithBanned(alice, bob);
    ASSERT_FALSE(HasFailure()) << "the ban did not take";
    runSync(alice.groups().unban(chatId, idOf(bob)));
    EXPECT_TRUE(alice.groups().info(chatId)->bans.isEmpty());
    // Lifting the ban only empties the list of bans. Membership comes back through addMembers,
    // which would otherwise have nothing to show below.
    EXPECT_FALSE(bob.chats().byId(chatId)) << "an unban does not add the user back";
    runSync(alice.groups().addMembers(chatId, {bob.me()->user}));
    EXPECT_TRUE(waitListed(bob, chatId));
    EXPECT_TRUE(memberOf(alice, chatId, idOf(bob)));
}

// A record read before a change but answered after it must not undo the
// change in the cache.
TEST_F(GroupCache, ARecordAnsweredLateDoesNotUndoALaterChange) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 chatId = groupWithBanned(alice, bob);
    ASSERT_FALSE(HasFailure()) << "the ban did not take";

    const QString path = QStringLiteral("/api/groups/%1").arg(chatId);
    // With replyOnly the record is read at once and just its answer is held back for 1500 ms, so
    // that it still lists the ban.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", path.toStdString()}, {"ms", 1500}, {"count", 1}, {"replyOnly", true}});
    // Only requests after this mark are searched, since the same record may have been loaded
    // before.
    const qint64 since = requestMark();
    QCoro::Task<GroupDto> slowLoad = alice.groups().load(chatId);
    // The log shows that the server has read the record before the unban is sent. Without this
    // wait the load might read the record after the unban, and the test would prove nothing.
    ASSERT_TRUE(spinUntil([&] { return answered(log(since), QStringLiteral("GET"), path, 200) > 0; }));
    runSync(alice.groups().unban(chatId, idOf(bob)));
    ASSERT_TRUE(alice.groups().info(chatId)->bans.isEmpty());

    (void)runSync(std::move(slowLoad));
    // The late answer lists one ban, but the cache must keep the empty list that the unban left.
    EXPECT_TRUE(alice.groups().info(chatId)->bans.isEmpty());
}

// A reply that arrives after the account was signed out belongs to nobody.
TEST_F(GroupCache, AReplyAfterSignOutIsNotCached) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &alice = ready(a, QStringLiteral("alice"));
    TazuClient &bob = ready(b, QStringLiteral("bobby"));
    const qint64 chatId = group(alice, QStringLiteral("Клуб"), {&bob});
    // The request for the role is held for 600 ms. The stars stand for the group and member ids.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "POST"}, {"path", "/api/groups/*/members/*/role"}, {"ms", 600}, {"count", 1}});
    bool finished = false;
    // Started without waiting, so that signing out can overtake it. Whether it then ends with a
    // result or an error does not matter here.
    runDetachedForTest(alice.groups().setRole(chatId, idOf(bob), QStringLiteral("admin")), finished);
    // 100 ms let the request go out and are well short of the 600 ms delay, so the sign-out comes
    // while the reply is pending.
    spinFor(100);
    runSync(alice.logout(false));
    // The checks mean something only once the late call has ended, because until then it could
    // still write to the caches.
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_FALSE(alice.groups().info(chatId));
    EXPECT_FALSE(alice.chats().byId(chatId));
}

} // namespace
} // namespace tazu::test
