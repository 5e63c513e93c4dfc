// What the client does with each frame the server pushes.

#include "app/support/client_world.h"

#include "app/state/e2e_model.h"
#include "app/state/stickers_model.h"
#include "app/state/users_model.h"
#include "app/update/update_model.h"
#include "crypto/signal/identity_key_pair.h"
#include "support/run_sync.h"

#include <QDateTime>

namespace tazu::test {
namespace {

using Frames = ClientWorld;

J frame(Json json) {
    return J::of(std::move(json));
}

// The fixed e-mail address lets a test see that the `me` of a hello was taken over.
Json meJson(qint64 id, const std::string &name) {
    return Json{{"user", {{"id", id}, {"username", name}, {"displayName", name}, {"bio", ""}}},
                {"email", "a@example.org"},
                {"emailVerified", true},
                {"loginCodes", true}};
}

TEST_F(Frames, HelloSetsTheClockSkewOnlyWithTheServersTime) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    const qint64 id = client.me()->user.id;
    // The skew is the local time minus the server's, so a server ten minutes behind gives about
    // +600000.
    const qint64 tenMinutesBehind = QDateTime::currentMSecsSinceEpoch() - 600000;
    runSync(client._onFrame(frame(Json{{"t", "hello"}, {"me", meJson(id, "alice")}, {"now", tenMinutesBehind}}), true));
    // The time that passes between building the frame and handling it adds to the skew. It can
    // thus only exceed 600000, and ten seconds are allowed for that.
    EXPECT_GE(client.clockSkew(), 600000);
    EXPECT_LT(client.clockSkew(), 610000);
    const qint64 skew = client.clockSkew();
    // Without `now` the earlier skew stays, while the rest of the hello is still applied, as the
    // e-mail shows.
    runSync(client._onFrame(frame(Json{{"t", "hello"}, {"me", meJson(id, "alice")}}), true));
    EXPECT_EQ(client.clockSkew(), skew);
    EXPECT_EQ(client.me()->email, QStringLiteral("a@example.org"));
}

// The server drops the connection: the socket comes back, and its hello
// resumes the engine and catches the chats up; the first hello did neither.
TEST_F(Frames, ForcedReconnectRunsResumeAndCatchUp) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    const qint64 id = client.me()->user.id;
    ASSERT_TRUE(spinUntil([&] { return client.connection() == RealtimeState::online; }));
    // The pause gives a second load, if one were wrongly started by the first hello, time to reach
    // the log before the count.
    spinFor(300);
    EXPECT_EQ(count(log(), QStringLiteral("GET"), QStringLiteral("/api/chats"), id), 1) << "only the sign-in load";

    control(QStringLiteral("/control/sockets/close"), Json{{"userId", id}});
    // Leaving the online state is awaited first, so that the online state checked below can only
    // be that of a new connection.
    ASSERT_TRUE(spinUntil([&] { return client.connection() != RealtimeState::online; }));
    // One request came from signing in, and the second is the catch-up after the reconnect.
    ASSERT_TRUE(spinUntil([&] { return count(log(), QStringLiteral("GET"), QStringLiteral("/api/chats"), id) == 2; }));
    EXPECT_EQ(client.connection(), RealtimeState::online);
    EXPECT_EQ(client.status(), AuthStatus::loggedIn);
    EXPECT_FALSE(client.lastError());
}

TEST_F(Frames, UserFrameUpdatesTheCacheAndOnlyItsOwnerTheProfile) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    const qint64 id = client.me()->user.id;
    // This hello gives the profile a known e-mail and login setting, which the user frames below
    // do not carry.
    runSync(client._onFrame(frame(Json{{"t", "hello"}, {"me", meJson(id, "alice")}}), true));

    // A frame about somebody else fills the cache of users even for an id not seen before, and
    // leaves the own profile alone.
    runSync(client._onFrame(
        frame(Json{{"t", "user"}, {"user", {{"id", 999}, {"username", "zed"}, {"displayName", "Зед"}}}}), false));
    EXPECT_EQ(client.me()->user.id, id);
    ASSERT_TRUE(client.users().cached(999));
    EXPECT_EQ(client.users().cached(999)->displayName, QStringLiteral("Зед"));

    // For the own id only the user part of the profile is replaced. The fields around it are not
    // in the frame and must not be reset by it.
    runSync(client._onFrame(
        frame(Json{{"t", "user"}, {"user", {{"id", id}, {"username", "alice"}, {"displayName", "Алиса"}}}}), false));
    EXPECT_EQ(client.me()->user.displayName, QStringLiteral("Алиса"));
    EXPECT_EQ(client.me()->email, QStringLiteral("a@example.org")) << "the account's own fields stay";
    EXPECT_TRUE(client.me()->loginCodes);
}

// The account's identity lives in its vault: a frame from the server that
// gives it another one changes nothing.
TEST_F(Frames, AUserFrameGivingTheOwnAccountAnotherIdentityIsRefused) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    // The own identity is needed for the comparison, so the test waits until the e2e model is
    // ready before reading it.
    ASSERT_TRUE(spinUntil([&] { return client.e2e().ready(); }));
    const qint64 id = client.me()->user.id;
    const std::optional<QString> own = client.me()->user.identity;
    ASSERT_TRUE(own);
    // A real, freshly generated identity, so the frame is refused for being different and not for
    // being malformed.
    const QString foreign = IdentityKeyPair::generate().publicIdentity().base64String();

    runSync(client._onFrame(frame(Json{{"t", "user"},
                                       {"user",
                                        {{"id", id},
                                         {"username", "alice"},
                                         {"displayName", "Подмена"},
                                         {"identity", foreign.toStdString()}}}}),
                            false));
    // The frame is refused whole: the display name that came with the foreign identity is not
    // taken either.
    EXPECT_EQ(client.me()->user.identity, own);
    EXPECT_NE(client.me()->user.displayName, QStringLiteral("Подмена"));
    const std::optional<UserPublic> cached = client.users().cached(id);
    // Having no cached entry is as good as having the old one; only the foreign identity would be
    // wrong.
    EXPECT_FALSE(cached && cached->identity == foreign);
}

TEST_F(Frames, PresenceNeedsItsOnlineField) {
    ClientSlot &a = slot();
    TazuClient &client = open(a);
    UserPublic bob;
    bob.id = 5;
    bob.username = QStringLiteral("bob");
    // Bob is put into the cache by hand, so that the presence frames have an entry to change.
    client.users().put(bob);
    // A missing `online` is an error and is not read as false. The frame fails before the cached
    // user is touched.
    EXPECT_THROW(runSync(client._onFrame(frame(Json{{"t", "presence"}, {"userId", 5}}), false)), FormatError);
    EXPECT_FALSE(client.users().cached(5)->online);
    runSync(client._onFrame(frame(Json{{"t", "presence"}, {"userId", 5}, {"online", true}}), false));
    EXPECT_TRUE(client.users().cached(5)->online);
}

TEST_F(Frames, UnknownOrUntypedFramesAreIgnoredAndAMistypedTypeFails) {
    ClientSlot &a = slot();
    TazuClient &client = open(a);
    int notified = 0;
    QObject::connect(&client, &TazuClient::changed, [&] { ++notified; });
    // An unknown type, no type and a null type all end quietly. A type that is a number is a
    // format error.
    runSync(client._onFrame(frame(Json{{"t", "notification"}, {"x", 1}}), false));
    runSync(client._onFrame(frame(Json{{"x", 1}}), false));
    runSync(client._onFrame(frame(Json{{"t", nullptr}}), false));
    EXPECT_THROW(runSync(client._onFrame(frame(Json{{"t", 5}}), false)), FormatError);
    // None of the four frames, the failing one included, may announce a change.
    EXPECT_EQ(notified, 0);
}

TEST_F(Frames, ReleaseAndUserBlobRows) {
    ClientSlot &a = slot();
    TazuClient &client = registered(a, QStringLiteral("alice"));
    // The sticker load that belongs to signing in must be over, or its request could fall into the
    // count taken further down.
    ASSERT_TRUE(spinUntil([&] { return client.stickers().loaded(); }));

    // A release frame may lack its version without being a format error, unlike the frames in the
    // last test.
    runSync(client._onFrame(frame(Json{{"t", "release"}}), false));
    // The event loop is given a moment for whatever the frame sets going after _onFrame has
    // returned.
    spinFor(20);
    EXPECT_EQ(client.updates().announced(), QString()) << "announced as the empty version";
    runSync(client._onFrame(frame(Json{{"t", "release"}, {"version", "0.40.0"}}), false));
    spinFor(20);
    EXPECT_EQ(client.updates().announced(), QStringLiteral("0.40.0"));

    const qint64 id = client.me()->user.id;
    // Reads of the two documents are added together, so one fresh read of each raises the sum by
    // two.
    const auto blobGets = [&] {
        return count(log(), QStringLiteral("GET"), QStringLiteral("/api/me/blobs/stickers"), id) +
               count(log(), QStringLiteral("GET"), QStringLiteral("/api/me/blobs/chats"), id);
    };
    const int before = blobGets();
    // Neither another document's name nor a missing one may cause a read of the two counted here.
    runSync(client._onFrame(frame(Json{{"t", "user_blob"}, {"name", "themes"}}), false));
    runSync(client._onFrame(frame(Json{{"t", "user_blob"}}), false));
    EXPECT_EQ(blobGets(), before);
    runSync(client._onFrame(frame(Json{{"t", "user_blob"}, {"name", "stickers"}}), false));
    runSync(client._onFrame(frame(Json{{"t", "user_blob"}, {"name", "chats"}}), false));
    EXPECT_EQ(blobGets(), before + 2);
}

// Frames are read whole before anything acts on them.
TEST_F(Frames, AMissingFieldEndsTheFrame) {
    ClientSlot &a = slot();
    TazuClient &client = open(a);
    // Each type is known, so none of these is ignored as unknown. All but one lack a field that
    // their type needs; media_deleted has its id, but in a form that is refused.
    const QList<Json> broken{
        Json{{"t", "message"}},
        Json{{"t", "message_delete"}, {"chatId", 1}},
        Json{{"t", "read"}, {"chatId", 1}, {"userId", 2}},
        Json{{"t", "typing"}, {"chatId", 1}},
        Json{{"t", "chat"}},
        Json{{"t", "chat_gone"}},
        Json{{"t", "reaction"}, {"chatId", 1}, {"messageId", 2}},
        Json{{"t", "signal"}, {"chatId", 1}, {"from", 2}, {"fromDevice", 3}},
        Json{{"t", "media_deleted"}, {"id", "../x"}},
        Json{{"t", "user"}},
        Json{{"t", "hello"}},
    };
    for (const Json &json : broken) {
        EXPECT_THROW(runSync(client._onFrame(frame(json), false)), FormatError) << json.dump();
    }
}

} // namespace
} // namespace tazu::test
