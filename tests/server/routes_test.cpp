/*
 * Walks a table of method and path pairs without signing in and expects the same refusal from
 * each. A 401 also shows that the route is there, because an unknown path answers 404 and a known
 * path with the wrong method answers 405, as the last checks show.
 */
#include "server/support/server_test.h"

namespace tazu::test {
namespace {

class RoutesTest : public ServerTest {};

// Every endpoint a client calls exists, and each one that needs a session
// refuses a request without a token with 401 before anything else.
TEST_F(RoutesTest, EveryEndpointExistsAndWantsASession) {
    // The ids in these paths need not exist: the request has to be refused before anything is
    // looked up. An endpoint that needs a session belongs in this table; one that works without a
    // token, such as login, would fail here.
    const std::vector<std::pair<const char *, const char *>> routes = {
        {"GET", "/api/me"},
        {"PATCH", "/api/me"},
        {"PUT", "/api/me/identity"},
        {"GET", "/api/users/1"},
        {"GET", "/api/users/search?q=ab"},
        {"GET", "/api/users/1/avatars"},
        {"GET", "/api/vault"},
        {"PUT", "/api/vault"},
        {"GET", "/api/me/blobs/chats"},
        {"PUT", "/api/me/blobs/stickers"},
        {"GET", "/api/devices/keys"},
        {"PUT", "/api/devices/keys"},
        {"GET", "/api/users/1/bundles?devices=1"},
        {"GET", "/api/chats/1/devices"},
        {"GET", "/api/chats"},
        {"POST", "/api/chats/direct"},
        {"GET", "/api/chats/1/messages?limit=50"},
        {"POST", "/api/chats/1/messages"},
        {"PUT", "/api/chats/1/messages/1"},
        {"DELETE", "/api/chats/1/messages/1"},
        {"PUT", "/api/chats/1/messages/1/reaction"},
        {"DELETE", "/api/chats/1/messages/1/reaction"},
        {"POST", "/api/chats/1/read"},
        {"POST", "/api/chats/1/mute"},
        {"GET", "/api/chats/1/messages/1/readers"},
        {"GET", "/api/groups/1"},
        {"POST", "/api/groups"},
        {"POST", "/api/groups/join"},
        {"PATCH", "/api/groups/1"},
        {"POST", "/api/groups/1/members"},
        {"DELETE", "/api/groups/1/members/2"},
        {"POST", "/api/groups/1/bans"},
        {"DELETE", "/api/groups/1/bans/2"},
        {"POST", "/api/groups/1/members/2/silence"},
        {"POST", "/api/groups/1/members/2/role"},
        {"PUT", "/api/chats/1/history"},
        {"POST", "/api/devices/no-session"},
        {"POST", "/api/media?public=1"},
        {"GET", "/api/media/0123456789abcdef0123456789abcdef?cache=2"},
        {"DELETE", "/api/media/0123456789abcdef0123456789abcdef"},
        {"POST", "/api/media/replicas"},
        {"GET", "/api/media/0123456789abcdef0123456789abcdef/sources"},
        {"POST", "/api/media/0123456789abcdef0123456789abcdef/authorize"},
        {"GET", "/api/media/usage"},
        {"GET", "/api/sessions"},
        {"DELETE", "/api/sessions/1"},
        {"POST", "/api/me/email"},
        {"POST", "/api/me/email/confirm"},
        {"DELETE", "/api/me/email"},
        {"GET", "/api/calls/turn"},
        {"GET", "/api/admin/memory"},
        {"POST", "/api/admin/clear/preview"},
        {"POST", "/api/admin/clear/confirm"},
        {"GET", "/api/admin/clear/0123"},
        {"POST", "/api/auth/logout"},
    };
    for (const auto &[method, path] : routes) {
        // Each request carries the same empty JSON object and no token. For many of these routes
        // that body lacks what the endpoint needs, so a reply of 400 in place of 401 would mean
        // the body was examined before the session.
        const auto reply = http().call(QString::fromLatin1(method), QString::fromLatin1(path), Json::object());
        // A mismatch is recorded without ending the loop, so one run reports each failing route,
        // with its method, path and raw reply.
        EXPECT_EQ(reply.status, 401) << method << ' ' << path << ": " << reply.raw.toStdString();
        EXPECT_EQ(reply.code(), "unauthorized") << method << ' ' << path;
    }
    // An unknown path gives 404 even without a token, so a misspelt entry in the table can't pass
    // as a 401.
    const auto missing = http().call(QStringLiteral("GET"), QStringLiteral("/api/nothing/here"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.message(), "Нет такого метода");
    // The path is known, since GET on it is in the table, but PATCH is not offered there, so the
    // answer is 405 and not 404.
    EXPECT_EQ(http().call(QStringLiteral("PATCH"), QStringLiteral("/api/chats")).status, 405);
}

} // namespace
} // namespace tazu::test
