// Group invite links read and built, and joining through them against the
// stand-in server; the people a group can invite; a group's avatar.

#include "link_world.h"

#include "app/state/chats_model.h"
#include "app/state/groups_model.h"
#include "app/state/users_model.h"
#include "app/ui/groups/group_contacts.h"
#include "app/ui/profile/links/link_opening.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/group_chat_avatar.h"
#include "app/ui/widgets/links/group_link.h"
#include "fixtures/client_services.h"
#include "protocol/chat_dto.h"
#include "support/run_sync.h"

#include <QUrl>

namespace tazu::test {
namespace {

// Checks how group links are parsed and built, then what happens when a client opens one. In the
// live tests bobby makes a group and hands out its token, and alice opens a link to it. The
// outcome is read in the snack, in the page stack and in the server's log of join requests, so a
// refused link can be told from one that was never sent. The last two tests put made-up chats
// straight into the contact list and the avatar builder.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef");
// The log is searched for posts to this path: none for a link turned away on the client, one for a
// real join.
const QString kJoin = QStringLiteral("/api/groups/join");

TEST(GroupLinks, OnlyTwoSegmentsWithAHexTokenAreGroupLinks) {
    struct Case {
        const char *text;
        // The expected authority and token, or nothing when the text must be refused.
        std::optional<std::pair<const char *, const char *>> parts;
    };
    // The accepted texts show what is forgiven: spaces around the link, capitals in host and
    // token, doubled or trailing slashes, a query and a fragment. User name and port stay in the
    // authority. The refused ones each break one rule, such as 31 or 33 digits instead of 32, a
    // "g" among the hex digits, an extra segment, another scheme or no host.
    const std::vector<Case> cases = {
        {"https://tazu.example/g/0123456789abcdef0123456789abcdef",
         std::pair("tazu.example", "0123456789abcdef0123456789abcdef")},
        {"  https://tazu.example/g/0123456789ABCDEF0123456789ABCDEF  ",
         std::pair("tazu.example", "0123456789abcdef0123456789abcdef")},
        {"https://tazu.example/g/0123456789abcdef0123456789abcdef/",
         std::pair("tazu.example", "0123456789abcdef0123456789abcdef")},
        {"https://tazu.example//g//0123456789abcdef0123456789abcdef?from=qr#top",
         std::pair("tazu.example", "0123456789abcdef0123456789abcdef")},
        {"http://me@Tazu.Example:8443/g/0123456789abcdef0123456789abcdef",
         std::pair("me@tazu.example:8443", "0123456789abcdef0123456789abcdef")},
        {"https://tazu.example/g/0123456789abcdef0123456789abcdef/x", std::nullopt},
        {"https://tazu.example/g/0123456789abcdef0123456789abcde", std::nullopt},
        {"https://tazu.example/g/0123456789abcdef0123456789abcdef0", std::nullopt},
        {"https://tazu.example/g/0123456789abcdef0123456789abcdeg", std::nullopt},
        {"https://tazu.example/u/0123456789abcdef0123456789abcdef", std::nullopt},
        {"https://tazu.example/0123456789abcdef0123456789abcdef", std::nullopt},
        {"ftp://tazu.example/g/0123456789abcdef0123456789abcdef", std::nullopt},
        {"https:///g/0123456789abcdef0123456789abcdef", std::nullopt},
        {"/g/0123456789abcdef0123456789abcdef", std::nullopt},
        {"https://tazu example/g/0123456789abcdef0123456789abcdef", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<GroupLinkParts> parts = parseGroupLink(QString::fromUtf8(c.text));
        // Stops at a mismatch, so the block below reads the expected pair only when there is one.
        ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.text;
        if (parts) {
            EXPECT_EQ(parts->authority, QString::fromUtf8(c.parts->first)) << c.text;
            EXPECT_EQ(parts->token, QString::fromUtf8(c.parts->second)) << c.text;
        }
    }
}

TEST(GroupLinks, TheLinkReplacesThePathOfTheServerAddress) {
    EXPECT_EQ(groupLink(QStringLiteral("https://tazu.example"), kToken),
              QStringLiteral("https://tazu.example/g/") + kToken);
    // The whole path of the address is dropped, /base/api included, while the port is kept.
    EXPECT_EQ(groupLink(QStringLiteral("https://tazu.example:8443/base/api"), kToken),
              QStringLiteral("https://tazu.example:8443/g/") + kToken);
    // A built link must parse back to the same token. The scheme is not part of the authority, so
    // only host and port return.
    const std::optional<GroupLinkParts> back =
        parseGroupLink(groupLink(QStringLiteral("http://10.0.0.5:9000"), kToken));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->authority, QStringLiteral("10.0.0.5:9000"));
    EXPECT_EQ(back->token, kToken);
}

class GroupLinksLive : public LinkWorld {
protected:
    // A group of bobby's with link joining on; its token.
    QString openGroup(qint64 &chatId) {
        chatId = runSync(bobby->groups().create(QStringLiteral("Клуб"), {}));
        // A new group has no link; switching the invite on makes the server answer with a token.
        const ChatDto chat = runSync(bobby->groups().configure(chatId, Json{{"invite", true}}));
        EXPECT_TRUE(chat.invite.has_value());
        // If no token came, the failure is already recorded and an empty string goes back, so the
        // test fails on its later checks instead of crashing here.
        return chat.invite.value_or(QString());
    }

    // Alice opens the text as if her client were connected to the server named by the last
    // argument. True means she joined; a foreign link, a dead token or a text that is no group
    // link gives false.
    bool join(const QString &text, const QString &at) {
        return runSync(openGroupLink(text, alice->groups(), *snacks, pages, at));
    }
};

TEST_F(GroupLinksLive, AStartLinkGoesToTheJoinOrTheProfilePath) {
    // Another server's links end before any request, each with its own snack.
    const QString elsewhere = QStringLiteral("https://elsewhere.example");
    struct Case {
        QString text;
        QString snack;
    };
    // A link must be well formed before its server is looked at: 31 digits or an extra segment
    // give the "not a code" text, though the host is foreign there as well.
    const QList<Case> cases = {
        {QStringLiteral("https://tazu.example/g/") + kToken,
         QStringLiteral("Эта группа на другом сервере Tazu: tazu.example")},
        {QStringLiteral("https://tazu.example/g/") + kToken.toUpper() + QStringLiteral("/"),
         QStringLiteral("Эта группа на другом сервере Tazu: tazu.example")},
        {QStringLiteral("https://tazu.example/u/alice"),
         QStringLiteral("Это профиль на другом сервере Tazu: tazu.example")},
        {QStringLiteral("https://tazu.example/g/") + kToken.left(31), QStringLiteral("Это не QR-код профиля Tazu")},
        {QStringLiteral("https://tazu.example/g/") + kToken + QStringLiteral("/more"),
         QStringLiteral("Это не QR-код профиля Tazu")},
        {QStringLiteral("просто текст"), QStringLiteral("Это не QR-код профиля Tazu")},
    };
    const qint64 since = nextSeq();
    for (const Case &c : cases) {
        // Neighbouring cases expect the same words, so a snack left over from the last one could
        // pass for this one.
        clearSnacks();
        runSync(openStartLink(c.text, alice->groups(), *snacks, pages, elsewhere, alice->users()));
        EXPECT_TRUE(snackReads(c.snack)) << c.text.toStdString() << ": " << snack().toStdString();
    }
    // Counted once after the loop, so it covers all the cases together.
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), kJoin), 0);
    EXPECT_EQ(count(log(since), QStringLiteral("GET"), QStringLiteral("/api/users/search")), 0);
    EXPECT_TRUE(pages.pages().isEmpty());
}

TEST_F(GroupLinksLive, ALinkWithCapitalHexJoinsAndOpensTheGroupAsTheRootPage) {
    qint64 chatId = 0;
    const QString token = openGroup(chatId);
    // A page is already open, so the check below can show that the joined chat replaces the stack
    // instead of being put on top of it.
    pages.open(ProfilePage{idOf(*carol)});
    // Another scheme and capital digits: the server knows only lower-case tokens.
    const QString link = QStringLiteral("https://") + authority() + QStringLiteral("/g/") + token.toUpper();
    const qint64 since = nextSeq();
    EXPECT_TRUE(join(link, server()));
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), kJoin, idOf(*alice)), 1);
    EXPECT_EQ(pages.pages(), QList<HomePage>{ChatPage{chatId}});
    ASSERT_TRUE(alice->chats().byId(chatId).has_value());
    EXPECT_TRUE(alice->chats().byId(chatId)->memberIds.contains(idOf(*alice)));
    EXPECT_EQ(snacks->current(), nullptr) << snack().toStdString();
}

TEST_F(GroupLinksLive, ARotatedTokenGivesTheServersMessageAndChangesNothing) {
    qint64 chatId = 0;
    const QString old = openGroup(chatId);
    const ChatDto rotated = runSync(bobby->groups().configure(chatId, Json{{"invite", "rotate"}}));
    // Were the token unchanged, the join below would succeed for a good reason, so the test stops
    // here.
    ASSERT_NE(rotated.invite, std::optional(old));
    pages.open(ProfilePage{idOf(*carol)});
    // Well formed and addressed to the right server, the link passes the client's checks, and the
    // refusal comes from the server.
    EXPECT_FALSE(join(groupLink(server(), old), server()));
    EXPECT_TRUE(snackReads(QStringLiteral("Ссылка на группу не действует"))) << snack().toStdString();
    EXPECT_EQ(pages.pages(), QList<HomePage>{ProfilePage{idOf(*carol)}});
    EXPECT_FALSE(alice->chats().byId(chatId).has_value());
}

TEST_F(GroupLinksLive, AnotherServerOrNoLinkMakesNoRequest) {
    qint64 chatId = 0;
    const QString token = openGroup(chatId);
    const QUrl own(server());
    QUrl otherPort(own);
    // Only the port differs from alice's server. Port 1 serves, unless the server itself uses it,
    // and then 2 is taken: 9000 gives 1, and 1 gives 2.
    otherPort.setPort(own.port() == 1 ? 2 : 1);
    const qint64 since = nextSeq();
    // The token is valid, so a request sent to alice's own server would succeed; only the
    // comparison of authorities, port included, holds it back.
    EXPECT_FALSE(join(groupLink(otherPort.toString(), token), server()));
    EXPECT_TRUE(snackReads(QStringLiteral("Эта группа на другом сервере Tazu: ") + otherPort.authority()))
        << snack().toStdString();
    clearSnacks();
    // Right server but a profile path: here the text says it is not a group link, where
    // openStartLink() would take the profile path.
    EXPECT_FALSE(join(QStringLiteral("https://") + authority() + QStringLiteral("/u/alice"), server()));
    EXPECT_TRUE(snackReads(QStringLiteral("Это не ссылка на группу Tazu"))) << snack().toStdString();
    EXPECT_EQ(count(log(since), QStringLiteral("POST"), kJoin), 0);
    EXPECT_TRUE(pages.pages().isEmpty());
}

TEST_F(GroupLinksLive, ContactsArePeersWithAnIdentityKeyOutsideTheExceptionsSortedByName) {
    direct(*alice, *carol);
    direct(*alice, *bobby);
    // Peers the chat list holds from older accounts: one never published a
    // key, one sorts by its lower-cased name.
    UserPublic keyless;
    keyless.id = 900001;
    keyless.username = QStringLiteral("aaron_old");
    keyless.displayName = QStringLiteral("aaron");
    UserPublic zed = keyless;
    zed.id = 900002;
    zed.username = QStringLiteral("zed_keyed");
    zed.displayName = QStringLiteral("Zed");
    // Any identity key will do, as the list asks only whether there is one; bobby's is borrowed,
    // and adam gets it with the copy of zed.
    zed.identity = bobby->me()->user.identity;
    UserPublic adam = zed;
    adam.id = 900003;
    adam.username = QStringLiteral("adam_keyed");
    adam.displayName = QStringLiteral("adam");
    qint64 fakeChat = 800001;
    for (const UserPublic &peer : {keyless, zed, adam}) {
        ChatDto chat;
        chat.id = fakeChat++;
        chat.kind = QStringLiteral("direct");
        chat.memberIds = {idOf(*alice), peer.id};
        chat.peer = peer;
        // Handed straight to alice's model as if the server had sent it; the server knows none of
        // these chats.
        alice->chats().onChat(chat);
    }
    const auto ids = [](const QList<UserPublic> &users) {
        QList<qint64> out;
        for (const UserPublic &u : users) {
            out.append(u.id);
        }
        return out;
    };
    // By name "aaron" would come first, so his absence is due to the missing key. "Zed" with its
    // capital would sort before "adam" by character code; compared in lower case it comes last.
    EXPECT_EQ(ids(groupContacts(alice->chats())), (QList<qint64>{adam.id, idOf(*bobby), idOf(*carol), zed.id}));
    EXPECT_EQ(ids(groupContacts(alice->chats(), {idOf(*carol), zed.id})), (QList<qint64>{adam.id, idOf(*bobby)}));
}

TEST_F(GroupLinksLive, AGroupWithoutTitleShowsTheInitialsOfGroup) {
    // Declared before the avatars that use its providers, so it is destroyed after them.
    ClientServices services(*alice);
    ChatDto chat;
    chat.id = 4242;
    chat.kind = QStringLiteral("group");
    chat.face.avatar = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    chat.face.avatarAnim = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    std::unique_ptr<Avatar> plain(groupChatAvatar(services.providers, chat, 48, std::nullopt));
    // The group's id is moved up by a million, 1,000,000 + 4242 = 1,004,242, which keeps it apart
    // from a user with the number 4242.
    EXPECT_EQ(plain->fields().userId, 1004242);
    EXPECT_EQ(plain->fields().name, QStringLiteral("Группа"));
    // The word that stands in for a missing title is a single word, so it yields one initial.
    EXPECT_EQ(Avatar::initials(plain->fields().name), QStringLiteral("Г"));
    EXPECT_EQ(plain->fields().size, 48);
    EXPECT_FALSE(plain->fields().online);
    EXPECT_FALSE(plain->fields().alwaysPlay);
    EXPECT_EQ(plain->fields().avatar, chat.face.avatar);
    EXPECT_EQ(plain->fields().avatarAnim, chat.face.avatarAnim);

    chat.title = QStringLiteral("Клуб книги");
    std::unique_ptr<Avatar> titled(groupChatAvatar(services.providers, chat, 48, std::nullopt));
    EXPECT_EQ(titled->fields().name, QStringLiteral("Клуб книги"));
    // A name passed in wins over the chat's title, which is still set here.
    std::unique_ptr<Avatar> named(groupChatAvatar(services.providers, chat, 48, QStringLiteral("Черновик")));
    EXPECT_EQ(named->fields().name, QStringLiteral("Черновик"));
}

} // namespace
} // namespace tazu::test
