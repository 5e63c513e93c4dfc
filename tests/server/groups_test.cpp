/*
 * Drives the group routes of a running server over HTTP and watches the sockets, to pin down who
 * may do what in a group and who hears of it. SetUp gives each test the same cast: an owner, two
 * admins, two plain members and an outsider. A test sends requests as one of them, compares
 * status, message and body, and reads the record again through read() or memberIds() to see the
 * effect. Sockets are opened shortly before the step whose frames matter, because a chat frame
 * left unread from an earlier step would be taken for the later one.
 */
#include "server/support/conversation_test.h"

#include "protocol/chat_dto.h"
#include "protocol/group_dto.h"
#include "protocol/incoming_frames.h"
#include "protocol/media_id.h"

#include <QDateTime>

namespace tazu::test {
namespace {

class GroupsTest : public ConversationTest {
protected:
    // The base set-up has to run first, since the accounts and the group are made through its
    // server. The owner grants the two admin roles, as an admin asking for the same is refused.
    // Once that is done the record lists the owner at 0, the admins at 1 and 2 and member at 3,
    // and later tests index into it by these positions.
    void SetUp() override {
        ConversationTest::SetUp();
        owner = registered(QStringLiteral("owner_1"));
        admin = registered(QStringLiteral("admin_1"));
        admin2 = registered(QStringLiteral("admin_2"));
        member = registered(QStringLiteral("member_1"));
        member2 = registered(QStringLiteral("member_2"));
        outsider = registered(QStringLiteral("outsider_1"));
        group = createGroup(owner, {admin, admin2, member, member2});
        for (const auto &a : {admin, admin2}) {
            EXPECT_EQ(call(POST, path(QStringLiteral("/members/%1/role").arg(a.userId)), owner,
                           Json{{"role", "admin"}})
                          .status,
                      200);
        }
    }
    // The id goes in before the tail is appended, so the tail is taken as it stands and must bring
    // its own leading slash. An empty tail addresses the group itself. Valid only after SetUp has
    // set group.
    QString path(const QString &tail = {}) const { return QStringLiteral("/api/groups/%1").arg(group) + tail; }
    // The record depends on who reads it: the invite and the ban list are there for managers and
    // missing for plain members, so the choice of account is part of what a test checks. A refusal
    // is reported with its raw body, but parsing still goes ahead.
    GroupDto read(const TestAccount &as) {
        const auto reply = call(GET, path(), as);
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return GroupDto::fromJson(J::of(reply.body));
    }
    // Keeps the order of the server's list, so comparing the result with a literal list checks the
    // order too. The loop runs over a data member of the temporary record, which keeps that record
    // alive until the loop ends; an accessor returning a reference would not.
    QList<qint64> memberIds(const TestAccount &as) {
        QList<qint64> ids;
        for (const auto &m : read(as).members) {
            ids.append(m.user.id);
        }
        return ids;
    }

    TestAccount owner, admin, admin2, member, member2, outsider;
    // Zero until SetUp creates the group; path() builds on it.
    qint64 group = 0;
};

TEST_F(GroupsTest, RefusalsFollowTheRoles) {
    // Times are in milliseconds since the epoch, so this is one hour ahead and leaves the "until"
    // rows valid in all but the rights or the target they test.
    const qint64 future = QDateTime::currentMSecsSinceEpoch() + 3600000;
    const qint64 direct = directChat(owner, member);
    struct Case {
        const char *name;
        // A pointer into the fixture, so that the loop can tell the outsider apart by address.
        const TestAccount *as;
        QString method;
        QString tail;
        // Without a value the request carries no body, which differs from sending an empty object.
        std::optional<Json> body;
        int status;
    };
    const auto m = [](const TestAccount &a) { return QString::number(a.userId); };
    // The rows fall into three groups. 403 means the caller's role is too low, even for an admin
    // acting on another admin or on themself. 400 means the request itself is wrong, and this
    // holds for the owner too: their own role cannot be changed and ownership cannot be handed out
    // as a role. 404 means the person named is not in the group or does not exist.
    const std::vector<Case> cases = {
        {"a member changes the group", &member, PATCH, {}, Json{{"title", "Новое"}}, 403},
        {"a member adds people", &member, POST, "/members", Json{{"userIds", {outsider.userId}}}, 403},
        {"a member removes a member", &member, DELETE, "/members/" + m(member2), {}, 403},
        {"an admin removes an admin", &admin, DELETE, "/members/" + m(admin2), {}, 403},
        {"an admin removes the owner", &admin, DELETE, "/members/" + m(owner), {}, 403},
        {"a member bans", &member, POST, "/bans", Json{{"userId", member2.userId}}, 403},
        {"an admin bans the owner", &admin, POST, "/bans", Json{{"userId", owner.userId}}, 403},
        {"an admin bans an admin", &admin, POST, "/bans", Json{{"userId", admin2.userId}}, 403},
        {"an admin bans themself", &admin, POST, "/bans", Json{{"userId", admin.userId}}, 403},
        {"a member lifts a ban", &member, DELETE, "/bans/" + m(outsider), {}, 403},
        {"a member silences", &member, POST, "/members/" + m(member2) + "/silence", Json{{"until", future}},
         403},
        {"an admin silences the owner", &admin, POST, "/members/" + m(owner) + "/silence",
         Json{{"until", future}}, 403},
        {"an admin silences an admin", &admin, POST, "/members/" + m(admin2) + "/silence",
         Json{{"until", future}}, 403},
        {"an admin changes a role", &admin, POST, "/members/" + m(member) + "/role",
         Json{{"role", "admin"}}, 403},
        {"the owner changes their own role", &owner, POST, "/members/" + m(owner) + "/role",
         Json{{"role", "member"}}, 400},
        {"the owner hands out ownership", &owner, POST, "/members/" + m(member) + "/role",
         Json{{"role", "owner"}}, 400},
        {"an outsider reads", &outsider, GET, {}, std::nullopt, 403},
        {"an outsider changes", &outsider, PATCH, {}, Json{{"title", "Новое"}}, 403},
        {"removing a non-member", &owner, DELETE, "/members/" + m(outsider), {}, 404},
        {"silencing a non-member", &owner, POST, "/members/" + m(outsider) + "/silence",
         Json{{"until", future}}, 404},
        {"a role for a non-member", &owner, POST, "/members/" + m(outsider) + "/role",
         Json{{"role", "admin"}}, 404},
        {"silence in the past", &owner, POST, "/members/" + m(member) + "/silence",
         Json{{"until", 1000}}, 400},
        {"an unknown key", &owner, PATCH, {}, Json{{"colour", 1}}, 400},
        {"an empty title", &owner, PATCH, {}, Json{{"title", "   "}}, 400},
        {"a long about", &owner, PATCH, {}, Json{{"about", std::string(257, 'a')}}, 400},
        {"a bad policy", &owner, PATCH, {}, Json{{"policy", {{"writers", "some"}}}}, 400},
        {"a face of a private file", &owner, PATCH, {}, Json{{"face", {{"avatar", std::string(32, 'a')}}}},
         400},
        {"three face colours", &owner, PATCH, {}, Json{{"face", {{"bg", {1, 2, 3}}}}}, 400},
        {"an invite of another kind", &owner, PATCH, {}, Json{{"invite", "yes"}}, 400},
        {"adding an unknown user", &owner, POST, "/members", Json{{"userIds", {999999}}}, 404},
    };
    for (const auto &c : cases) {
        const auto reply = call(c.method, path(c.tail), *c.as, c.body);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.raw.toStdString();
        // The wording about rights is expected from people inside the group; the outsider's 403 is
        // checked by status alone.
        if (c.status == 403 && c.as != &outsider) {
            EXPECT_EQ(reply.message(), "Недостаточно прав в группе") << c.name;
        }
    }
    // The owner belongs to this chat, so the 404 comes from its kind: a direct chat is not found
    // under the group routes.
    EXPECT_EQ(call(GET, QStringLiteral("/api/groups/%1").arg(direct), owner).status, 404) << "a direct chat";
    // Still the five from SetUp, with the title unchanged: a refused request must leave no trace,
    // so a row that answered 403 after doing its work would show here.
    EXPECT_EQ(memberIds(owner).size(), 5);
    EXPECT_EQ(read(owner).title, QStringLiteral("Группа"));
}

TEST_F(GroupsTest, CreationReachesEveryDeviceAndReadsBackStrictly) {
    // A second device of the same user. Both sockets must get the frame with the role owner,
    // because the role belongs to the user and not to the device that sent the request.
    const TestAccount ownerPhone = registeredAgain(owner);
    auto o1 = connect(owner);
    auto o2 = connect(ownerPhone);
    auto m1 = connect(member);
    auto x1 = connect(outsider);
    // The list names member twice and the creator as well. The expected ids are owner and member,
    // once each with the creator first, and the title comes back without its outer spaces.
    const auto created = call(POST, QStringLiteral("/api/groups"), owner,
                              Json{{"title", "  Клуб  "}, {"memberIds", {member.userId, member.userId, owner.userId}}});
    ASSERT_EQ(created.status, 200) << created.raw.toStdString();
    const ChatDto chat = ChatDto::fromJson(J::of(created.body));
    EXPECT_EQ(chat.kind, QStringLiteral("group"));
    EXPECT_EQ(chat.title, QStringLiteral("Клуб"));
    EXPECT_EQ(chat.myRole, QStringLiteral("owner"));
    EXPECT_EQ(chat.memberIds, (QList<qint64>{owner.userId, member.userId}));
    for (auto *socket : {o1.get(), o2.get()}) {
        const auto frame = socket->next("chat");
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(ChatFrame::fromJson(J::of(*frame)).chat.myRole, QStringLiteral("owner"));
    }
    // The same event is worded for its receiver: myRole is "member" here and "owner" in the frames
    // above.
    const auto mine = m1->next("chat");
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ((*mine)["chat"]["myRole"], "member");
    EXPECT_TRUE(x1->quiet("chat"));

    // This reads the fixture's group, not the one just created, as path() still uses the id from
    // SetUp. Hence five members, with the admins ahead of the plain members.
    const GroupDto record = read(owner);
    ASSERT_EQ(record.members.size(), 5);
    EXPECT_EQ(record.members[0].role, QStringLiteral("owner"));
    EXPECT_EQ(record.members[1].role, QStringLiteral("admin"));
    EXPECT_EQ(record.members[2].role, QStringLiteral("admin"));
    EXPECT_EQ(record.members[3].user.id, member.userId);
    EXPECT_EQ(record.createdBy, owner.userId);
    EXPECT_TRUE(record.members[0].user.identity.has_value());

    EXPECT_EQ(
        call(POST, QStringLiteral("/api/groups"), owner, Json{{"title", ""}, {"memberIds", Json::array()}}).status,
        400);
    // An unknown id makes creation fail with 400, whereas adding the same id to an existing group
    // answers 404.
    EXPECT_EQ(call(POST, QStringLiteral("/api/groups"), owner, Json{{"title", "x"}, {"memberIds", {999999}}}).status,
              400);
}

TEST_F(GroupsTest, TheLinkJoinsAndOnlyManagersSeeIt) {
    // The invite field takes three values: true makes a token or keeps the present one, "rotate"
    // replaces it, and false removes it. An admin may set it, not just the owner.
    const auto on = call(PATCH, path(), admin, Json{{"invite", true}});
    ASSERT_EQ(on.status, 200);
    const QString token = QString::fromStdString(on.body["invite"].get<std::string>());
    EXPECT_TRUE(isMediaId(token));
    EXPECT_EQ(call(PATCH, path(), admin, Json{{"invite", true}}).body["invite"], on.body["invite"]) << "kept";
    EXPECT_FALSE(read(member).invite.has_value());
    EXPECT_EQ(read(owner).invite, token);
    const auto rows = call(GET, QStringLiteral("/api/chats"), member).body["chats"];
    EXPECT_FALSE(rows[0].contains("invite"));

    // Opened after the invite was switched on, so the first chat frame on either socket is the one
    // caused by the join.
    auto m1 = connect(member);
    auto x1 = connect(outsider);
    const auto joined = call(POST, QStringLiteral("/api/groups/join"), outsider, Json{{"token", token.toStdString()}});
    ASSERT_EQ(joined.status, 200) << joined.raw.toStdString();
    EXPECT_EQ(joined.body["id"], group);
    EXPECT_EQ(joined.body["myRole"], "member");
    EXPECT_TRUE(x1->next("chat").has_value());
    EXPECT_TRUE(m1->next("chat").has_value());
    EXPECT_EQ(call(POST, QStringLiteral("/api/groups/join"), outsider, Json{{"token", token.toStdString()}}).status,
              200)
        << "already in";
    // The frame of the first join was taken above, so silence now shows that joining again changes
    // nothing and is not announced.
    EXPECT_TRUE(m1->quiet("chat"));

    const auto rotated = call(PATCH, path(), owner, Json{{"invite", "rotate"}});
    EXPECT_NE(rotated.body["invite"], on.body["invite"]);
    const TestAccount late = registered(QStringLiteral("late_1"));
    const auto stale = call(POST, QStringLiteral("/api/groups/join"), late, Json{{"token", token.toStdString()}});
    EXPECT_EQ(stale.status, 404);
    EXPECT_EQ(stale.message(), "Ссылка на группу не действует");
    // A ban may name someone who never was in the group. From then on a valid token gives 403
    // instead of letting them in.
    ASSERT_EQ(call(POST, path(QStringLiteral("/bans")), owner, Json{{"userId", late.userId}}).status, 200);
    const auto banned = call(POST, QStringLiteral("/api/groups/join"), late, Json{{"token", rotated.body["invite"]}});
    EXPECT_EQ(banned.status, 403);
    EXPECT_EQ(banned.message(), "Вас заблокировали в этой группе");
    const auto off = call(PATCH, path(), owner, Json{{"invite", false}});
    EXPECT_FALSE(off.body.contains("invite"));
    // The user is still banned, yet the answer is 404 and not 403: once the link is off the token
    // matches no group, and the ban does not come into play.
    EXPECT_EQ(call(POST, QStringLiteral("/api/groups/join"), late, Json{{"token", rotated.body["invite"]}}).status,
              404);
}

TEST_F(GroupsTest, LeavingHandsTheGroupOnAndTheLastOneDissolvesIt) {
    auto o1 = connect(owner);
    auto a1 = connect(admin);
    // Leaving is the removal route with one's own id, open to any role. The owner may go without
    // naming an heir.
    ASSERT_EQ(call(DELETE, path(QStringLiteral("/members/%1").arg(owner.userId)), owner).status, 200);
    const auto gone = o1->next("chat_gone");
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(*gone, (Json{{"t", "chat_gone"}, {"chatId", group}}));
    const auto changed = a1->next("chat");
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ((*changed)["chat"]["myRole"], "owner") << "the oldest admin takes over";
    // A former owner is treated like any outsider.
    EXPECT_EQ(call(GET, path(), owner).status, 403);

    // The admin who inherited the group goes last, so that the removal after this loop is the one
    // that empties it.
    for (const auto &who : {member, member2, admin2}) {
        ASSERT_EQ(call(DELETE, path(QStringLiteral("/members/%1").arg(who.userId)), who).status, 200);
    }
    ASSERT_EQ(call(DELETE, path(QStringLiteral("/members/%1").arg(admin.userId)), admin).status, 200);
    EXPECT_TRUE(call(GET, QStringLiteral("/api/chats"), admin).body["chats"].empty());
    EXPECT_EQ(call(GET, path(), admin).status, 403);
}

TEST_F(GroupsTest, BansTakeMembersOutAndKeepThemOut) {
    auto m1 = connect(member);
    auto a1 = connect(admin);
    // A ban removes and blocks in one step: the answer already holds the ban, the member list no
    // longer has the user, their socket gets chat_gone, and those who stay get a fresh chat.
    const auto banned = call(POST, path(QStringLiteral("/bans")), admin, Json{{"userId", member.userId}});
    ASSERT_EQ(banned.status, 200) << banned.raw.toStdString();
    const GroupDto record = GroupDto::fromJson(J::of(banned.body));
    ASSERT_EQ(record.bans.size(), 1);
    EXPECT_EQ(record.bans[0].id, member.userId);
    EXPECT_FALSE(memberIds(owner).contains(member.userId));
    EXPECT_TRUE(m1->next("chat_gone").has_value());
    EXPECT_TRUE(a1->next("chat").has_value());
    EXPECT_TRUE(read(member2).bans.isEmpty()) << "only managers see the ban list";

    const auto again = call(POST, path(QStringLiteral("/members")), owner, Json{{"userIds", {member.userId}}});
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.message(), "Пользователь заблокирован в группе — сначала снимите блок");
    // Banning someone outside the group only reaches the managers.
    auto mm = connect(member2);
    ASSERT_EQ(call(POST, path(QStringLiteral("/bans")), owner, Json{{"userId", outsider.userId}}).status, 200);
    // The frame of the first ban was taken earlier, so this one belongs to the second. The plain
    // member's socket was opened between the two and must stay silent.
    EXPECT_TRUE(a1->next("chat").has_value());
    EXPECT_TRUE(mm->quiet("chat"));

    ASSERT_EQ(call(DELETE, path(QStringLiteral("/bans/%1").arg(member.userId)), admin).status, 200);
    EXPECT_FALSE(memberIds(owner).contains(member.userId)) << "lifting a ban does not add back";
    const auto added = call(POST, path(QStringLiteral("/members")), admin, Json{{"userIds", {member.userId}}});
    ASSERT_EQ(added.status, 200);
    // This socket has been open since before the ban, so one connection sees the chat go and come
    // back.
    EXPECT_TRUE(m1->next("chat").has_value());
    EXPECT_TRUE(memberIds(owner).contains(member.userId));
}

TEST_F(GroupsTest, PostingBansAndTheAdminsOnlyPolicy) {
    // The devices of the other four people, for which a message from member carries keys. A
    // message from admin2 needs its own list, with member's device in and admin2's out.
    const QList<qint64> allButMember{owner.deviceId, admin.deviceId, admin2.deviceId, member2.deviceId};
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + 3600000;
    auto m1 = connect(member);
    ASSERT_EQ(call(POST, path(QStringLiteral("/members/%1/silence").arg(member.userId)), admin, Json{{"until", until}})
                  .status,
              200);
    const auto frame = m1->next("chat");
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ((*frame)["chat"]["silencedUntil"], until);
    EXPECT_EQ(read(owner).members[3].silencedUntil, until);
    // The same keys go through once the silence is lifted, so this 403 comes from the silence and
    // not from the keys.
    const auto refused = send(member, group, keysFor(allButMember));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.message(), "Сейчас вы не можете писать в эту группу");
    // Zero lifts a silence, while another time in the past, such as 1000 in the table of refusals,
    // is answered with 400.
    ASSERT_EQ(
        call(POST, path(QStringLiteral("/members/%1/silence").arg(member.userId)), owner, Json{{"until", 0}}).status,
        200);
    EXPECT_EQ(send(member, group, keysFor(allButMember)).status, 200);

    // Only the writers rule comes back; photos set to true is not kept in the policy. With nothing
    // left to keep, as after the empty object further down, the policy key is missing altogether.
    const auto policy = call(PATCH, path(), owner, Json{{"policy", {{"writers", "admins"}, {"photos", true}}}});
    ASSERT_EQ(policy.status, 200);
    EXPECT_EQ(policy.body["policy"], (Json{{"writers", "admins"}}));
    EXPECT_EQ(send(member, group, keysFor(allButMember)).status, 403);
    EXPECT_EQ(send(admin2, group,
                   keysFor({owner.deviceId, admin.deviceId, member.deviceId, member2.deviceId}))
                  .status,
              200);
    const auto reset = call(PATCH, path(), owner, Json{{"policy", Json::object()}});
    EXPECT_FALSE(reset.body.contains("policy"));
    EXPECT_EQ(send(member, group, keysFor(allButMember)).status, 200);
}

TEST_F(GroupsTest, TheOwnerPromotesAndModeratorsRemove) {
    ASSERT_EQ(call(POST, path(QStringLiteral("/members/%1/role").arg(member.userId)), owner, Json{{"role", "admin"}})
                  .status,
              200);
    // Plain members may not change the group, so a 200 here proves that the new role counts at
    // once, on the token the user already had.
    EXPECT_EQ(call(PATCH, path(), member, Json{{"about", "Описание"}}).status, 200) << "now an admin";
    EXPECT_EQ(read(owner).about, QStringLiteral("Описание"));
    ASSERT_EQ(call(POST, path(QStringLiteral("/members/%1/role").arg(member.userId)), owner, Json{{"role", "member"}})
                  .status,
              200);
    auto m2 = connect(member2);
    // The permitted side of the refusals: an admin may remove a plain member, and the owner may
    // remove an admin.
    ASSERT_EQ(call(DELETE, path(QStringLiteral("/members/%1").arg(member2.userId)), admin).status, 200);
    EXPECT_TRUE(m2->next("chat_gone").has_value());
    ASSERT_EQ(call(DELETE, path(QStringLiteral("/members/%1").arg(admin2.userId)), owner).status, 200);
    EXPECT_EQ(memberIds(owner), (QList<qint64>{owner.userId, admin.userId, member.userId}));
}

} // namespace
} // namespace tazu::test
