/*
 * Runs user search, lookup by id, profile edits and direct-chat creation against the HTTP API of a
 * test server, and uses sockets to see which clients hear about a new chat. Each test registers
 * its own accounts and passes their tokens with the calls, so the expected status and body depend
 * on who is asking. Sockets have to be authenticated before the request whose announcement they
 * should catch. Some replies are compared as whole JSON objects, so an extra field fails those
 * checks just as a missing one does.
 */
#include "server/support/server_test.h"
#include "server/support/test_socket.h"

#include "crypto/bytes.h"

namespace tazu::test {
namespace {

class ProfileTest : public ServerTest {};

// Keeps the order of the reply, so comparing the result checks ranking as well as membership. The
// reply is const and its key lookup can't insert anything, so it must already hold "users"; an
// empty list there gives an empty vector.
std::vector<std::string> usernames(const Response &reply) {
    std::vector<std::string> out;
    for (const auto &user : reply.body["users"]) {
        out.push_back(user["username"].get<std::string>());
    }
    return out;
}

// The accounts are registered as annab_k, annabel, Annab, yet the query ANNAB must return Annab
// first: matching ignores case, and an exact name outranks the prefixes even though it was
// registered last.
TEST_F(ProfileTest, SearchPutsTheExactNameFirstThenPrefixesThenDisplayNames) {
    const TestAccount anna = registerUser(QStringLiteral("annab_k"));
    registerUser(QStringLiteral("annabel"));
    registerUser(QStringLiteral("Annab"));
    const TestAccount boris = registerUser(QStringLiteral("boris_1"));
    // The username boris_1 shares nothing with the later query "анны", so that hit can come only
    // from the display name. It also shows that a later word counts and that Cyrillic case is
    // ignored.
    ASSERT_EQ(http().call(PATCH, QStringLiteral("/api/me"), Json{{"displayName", "Друг Анны"}}, boris.token).status,
              200);

    EXPECT_EQ(usernames(http().call(GET, QStringLiteral("/api/users/search?q=ANNAB"), std::nullopt, anna.token)),
              (std::vector<std::string>{"Annab", "annab_k", "annabel"}));
    EXPECT_EQ(usernames(http().call(GET, QStringLiteral("/api/users/search?q=%1").arg(QStringLiteral("анны")),
                                    std::nullopt, anna.token)),
              (std::vector<std::string>{"boris_1"}));
    // Three usernames start with this letter, so the empty result comes from the query being a
    // single character, not from a lack of matches.
    EXPECT_EQ(usernames(http().call(GET, QStringLiteral("/api/users/search?q=a"), std::nullopt, anna.token)),
              std::vector<std::string>{});
    const auto found = http().call(GET, QStringLiteral("/api/users/search?q=boris_1"), std::nullopt, anna.token);
    // This has to be an ASSERT: the lines below read element 0, which must exist.
    ASSERT_EQ(found.body["users"].size(), 1u);
    EXPECT_EQ(found.body["users"][0]["id"], boris.userId);
    EXPECT_TRUE(found.body["users"][0].contains("identity"));
    EXPECT_EQ(found.body["users"][0]["online"], false);
    EXPECT_EQ(http().call(GET, QStringLiteral("/api/users/search?q=anna")).status, 401);
}

TEST_F(ProfileTest, UsersByIdAndTheirAvatarHistory) {
    const TestAccount anna = registerUser(QStringLiteral("anna_k"));
    const TestAccount boris = registerUser(QStringLiteral("boris_1"));
    const auto user = http().call(GET, QStringLiteral("/api/users/%1").arg(boris.userId), std::nullopt, anna.token);
    ASSERT_EQ(user.status, 200);
    // The whole object is compared, so a user who never connected and set no picture or style must
    // come back without lastSeenAt, avatar or style fields, and without an email.
    EXPECT_EQ(user.body, (Json{{"id", boris.userId},
                               {"username", "boris_1"},
                               {"displayName", "Тест"},
                               {"bio", ""},
                               {"identity", b64(boris.identity)},
                               {"online", false}}));
    // A malformed id gets the same 404 as a number nobody has. The avatar history separates an
    // unknown user, 404, from a known one without pictures, who gets an empty list below.
    for (const auto &path : {QStringLiteral("/api/users/999"), QStringLiteral("/api/users/0"),
                             QStringLiteral("/api/users/x"), QStringLiteral("/api/users/999/avatars")}) {
        EXPECT_EQ(http().call(GET, path, std::nullopt, anna.token).status, 404) << path.toStdString();
    }
    EXPECT_EQ(
        http().call(GET, QStringLiteral("/api/users/%1/avatars").arg(boris.userId), std::nullopt, anna.token).body,
        (Json{{"items", Json::array()}}));
}

// The refused requests all go to one account and its profile is read once afterwards, so a partial
// write by an earlier case would still show at the end.
TEST_F(ProfileTest, ProfileChangesAreCheckedBeforeAnythingIsStored) {
    const TestAccount anna = registerUser(QStringLiteral("anna_k"));
    struct Case {
        const char *name;
        Json body;
        std::string message; // empty: not checked
    };
    // Limits are probed one step outside: 141 characters against 140, and 16777216 against the
    // largest 24-bit value 16777215. The last case pairs an acceptable bio with an unknown key, so
    // a server that stored fields while still checking the rest would leave "ok" behind.
    const std::vector<Case> refused = {
        {"long bio", {{"bio", std::string(141, 'x')}}, "О себе — не длиннее 140 знаков"},
        {"blank name", {{"displayName", " "}}, "Укажите имя"},
        {"name null", {{"displayName", nullptr}}, ""},
        {"unknown picture", {{"avatar", std::string(32, 'a')}}, "Неверный запрос: avatar"},
        {"picture id of another form", {{"cover", "ABC"}}, ""},
        {"three background colours", {{"style", {{"bg", {1, 2, 3}}}}}, "Неверный запрос: style"},
        {"colour out of range", {{"style", {{"name", {16777216}}}}}, ""},
        {"colour as a real", {{"style", {{"bg", {1.5}}}}}, ""},
        {"frame of another form", {{"style", {{"frame", "Gold"}}}}, ""},
        {"unknown style key", {{"style", {{"glow", true}}}}, ""},
        {"style of another type", {{"style", "fancy"}}, ""},
        {"login codes as text", {{"loginCodes", "yes"}}, ""},
        {"valid bio with a bad key", {{"bio", "ok"}, {"email", "x@y.z"}}, "Неверный запрос: email"},
    };
    for (const auto &c : refused) {
        const auto reply = http().call(PATCH, QStringLiteral("/api/me"), c.body, anna.token);
        EXPECT_EQ(reply.status, 400) << c.name;
        EXPECT_EQ(reply.code(), "bad_request") << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(reply.message(), c.message) << c.name;
        }
    }
    const auto me = http().call(GET, QStringLiteral("/api/me"), std::nullopt, anna.token);
    // Still empty only if the request carrying bio "ok" was refused as a whole.
    EXPECT_EQ(me.body["user"]["bio"], "");
    EXPECT_EQ(me.body["user"]["displayName"], "Тест");

    // A bio of exactly 140 units, an emptied style, cleared pictures.
    const auto ok = http().call(
        PATCH, QStringLiteral("/api/me"),
        Json{{"bio", std::string(140, 'x')}, {"style", {{"bg", Json::array()}}}, {"avatar", nullptr}}, anna.token);
    ASSERT_EQ(ok.status, 200) << ok.raw.toStdString();
    // With an empty bg nothing remains in the style, so the key is left out of the reply. A null
    // avatar is accepted even though none was set, and is likewise omitted rather than returned as
    // null.
    EXPECT_FALSE(ok.body["user"].contains("style"));
    EXPECT_FALSE(ok.body["user"].contains("avatar"));
    EXPECT_EQ(ok.body["user"]["bio"].get<std::string>().size(), 140u);
}

TEST_F(ProfileTest, DirectChatsAndSavedMessages) {
    const TestAccount anna = registerUser(QStringLiteral("anna_k"));
    const TestAccount annaLaptop = signInAgain(anna);
    const TestAccount boris = registerUser(QStringLiteral("boris_1"));
    TestSocket annaOther;
    ASSERT_TRUE(annaOther.open(port()));
    ASSERT_TRUE(annaOther.auth(annaLaptop.token).has_value());
    TestSocket borisSocket;
    ASSERT_TRUE(borisSocket.open(port()));
    ASSERT_TRUE(borisSocket.auth(boris.token).has_value());

    const auto created =
        http().call(POST, QStringLiteral("/api/chats/direct"), Json{{"peerId", boris.userId}}, anna.token);
    ASSERT_EQ(created.status, 200);
    EXPECT_EQ(created.body["kind"], "direct");
    EXPECT_EQ(created.body["memberIds"], (Json{anna.userId, boris.userId}));
    EXPECT_EQ(created.body["peer"]["id"], boris.userId);
    // Online because borisSocket was authenticated before the chat was created.
    EXPECT_EQ(created.body["peer"]["online"], true);
    EXPECT_EQ(created.body["unread"], 0);
    EXPECT_EQ(created.body["lastReadId"], 0);
    EXPECT_EQ(created.body["peerLastReadId"], 0);
    const auto toBoris = borisSocket.next("chat");
    ASSERT_TRUE(toBoris.has_value());
    EXPECT_EQ((*toBoris)["chat"]["id"], created.body["id"]);
    // Each member gets the chat from their own side: Boris sees Anna as the peer, while the HTTP
    // reply to Anna names Boris.
    EXPECT_EQ((*toBoris)["chat"]["peer"]["id"], anna.userId);
    EXPECT_TRUE(annaOther.next("chat").has_value());

    // The same chat again, from either side, with no new announcement.
    EXPECT_EQ(
        http().call(POST, QStringLiteral("/api/chats/direct"), Json{{"peerId", anna.userId}}, boris.token).body["id"],
        created.body["id"]);
    EXPECT_TRUE(borisSocket.quiet("chat"));

    const auto saved =
        http().call(POST, QStringLiteral("/api/chats/direct"), Json{{"peerId", anna.userId}}, anna.token);
    ASSERT_EQ(saved.status, 200);
    // A chat with oneself lists its owner once, not twice, and the owner is also its peer.
    EXPECT_EQ(saved.body["memberIds"], (Json{anna.userId}));
    EXPECT_EQ(saved.body["peer"]["id"], anna.userId);
    EXPECT_NE(saved.body["id"], created.body["id"]);
    // Asking from the laptop returns the same id, so the saved chat belongs to the account and not
    // to the device that created it.
    EXPECT_EQ(http()
                  .call(POST, QStringLiteral("/api/chats/direct"), Json{{"peerId", anna.userId}}, annaLaptop.token)
                  .body["id"],
              saved.body["id"]);
    EXPECT_TRUE(borisSocket.quiet("chat", 0));

    EXPECT_EQ(http().call(POST, QStringLiteral("/api/chats/direct"), Json{{"peerId", 999}}, anna.token).status, 404);
    // An id sent as a string is refused with 400 even when it holds digits; a number that matches
    // nobody is 404.
    EXPECT_EQ(http().call(POST, QStringLiteral("/api/chats/direct"), Json{{"peerId", "2"}}, anna.token).status, 400);
}

} // namespace
} // namespace tazu::test
