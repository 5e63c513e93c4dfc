// A hostile server slips devices into a chat's device list: one of the
// user's own account under an identity of its own, and one of a user who is
// no member. Neither may get a message key; devices the client does accept
// show in the chat.

#include "app/state/chats/chats_world.h"

#include "app/data/chat_message.h"
#include "crypto/signal/identity_key_pair.h"
#include "crypto/signal/signed_pre_key.h"
#include "support/run_sync.h"

namespace tazu::test {
namespace {

// These ids name the planted entries. The first is planted under Alice's real user id, so only its
// device id is invented; the second invents both the user and the device. They must stay clear of
// ids the server hands out, or a planted entry would describe a real account.
constexpr qint64 kGhostOwnDevice = 990001;
constexpr qint64 kGhostUser = 990777;
constexpr qint64 kGhostUserDevice = 990002;

// A bundle that verifies, under an identity only the server holds.
Json forgedBundle(qint64 userId, qint64 deviceId) {
    // The key pair is generated anew at each call and dropped on return, so no two planted devices
    // share an identity. The pre-key is signed by that same pair, so a client cannot refuse the
    // bundle for a bad signature and has to look at whose identity it is.
    const IdentityKeyPair server = IdentityKeyPair::generate();
    const SignedPreKey signedPreKey = SignedPreKey::generate(server, 1);
    // The pre-key id repeats the 1 given to SignedPreKey::generate above; keep the two equal.
    return Json{{"userId", userId},
                {"deviceId", deviceId},
                {"identity", b64e(server.publicIdentity().bytes()).toStdString()},
                {"signedPreKey",
                 {{"id", 1},
                  {"key", b64e(signedPreKey.key().publicKey()).toStdString()},
                  {"signature", b64e(signedPreKey.sig()).toStdString()}}}};
}

class GhostDevices : public ChatsWorld {
protected:
    void meet() {
        alice = &ready(slot(), QStringLiteral("alice_g"));
        bob = &ready(slot(), QStringLiteral("bob_g"));
        chatId = direct(*alice, *bob);
        runSync(alice->chats().openThread(chatId));
        runSync(bob->chats().openThread(chatId));
    }

    // Call it after meet(), as chatId is 0 until then. Both ids go into the entry and into its
    // bundle from the same arguments, so the two always agree.
    void plant(qint64 userId, qint64 deviceId) {
        control(QStringLiteral("/control/ghosts"),
                Json{{"chatId", chatId}, {"userId", userId}, {"deviceId", deviceId},
                     {"bundle", forgedBundle(userId, deviceId)}});
    }

    // Device id -> envelopes the server received for a planted device.
    Json ghostEnvelopes() {
        const Response reply = http().control(QStringLiteral("GET"), QStringLiteral("/control/ghosts/envelopes"));
        // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that
        // returns a value. A reply without the field counts as an empty object.
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return reply.body.value("envelopes", Json::object());
    }

    // Polls, as the text reaches Bob over his own connection, some time after Alice's send has
    // finished; false means the wait ran out.
    bool bobShows(const QString &text) {
        return spinUntil([&] { return textsOf(bob->chats().thread(chatId)).contains(text); });
    }

    QStringList aliceNotices() {
        QStringList lines;
        // Notices live in the same list as ordinary messages and are told apart by the kind of
        // their content. The content is optional, so it is tested before it is read.
        for (const ChatsModel::Message &m : alice->chats().thread(chatId).messages) {
            if (m->content && m->content->kind() == QLatin1String("system")) {
                lines.append(m->content->text());
            }
        }
        return lines;
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
};

TEST_F(GhostDevices, NoKeyReachesAGhostOwnDeviceOrAGhostUser) {
    meet();
    plant(idOf(*alice), kGhostOwnDevice);
    plant(kGhostUser, kGhostUserDevice);

    runSync(alice->chats().sendText(chatId, QStringLiteral("только для Боба")));
    // Bob's copy shows that the ghosts do not block the send as a whole: the accepted device still
    // gets its key.
    EXPECT_TRUE(bobShows(QStringLiteral("только для Боба")));
    EXPECT_EQ(alice->chats().thread(chatId).messages.last()->status, MsgStatus::sent);
    EXPECT_EQ(ghostEnvelopes(), Json::object());
    EXPECT_TRUE(aliceNotices().isEmpty()) << "refused devices are not announced";
}

TEST_F(GhostDevices, ANewDeviceOfThePeerShowsInTheChat) {
    meet();
    runSync(alice->chats().sendText(chatId, QStringLiteral("раз")));
    ASSERT_TRUE(bobShows(QStringLiteral("раз")));
    EXPECT_TRUE(aliceNotices().isEmpty()) << "the first devices of a contact are no news";

    ClientSlot &second = slot();
    (void)newDevice(second, QStringLiteral("bob_g"));
    // The first send already dealt with Bob's first device, so only the second one is new to Alice
    // here.
    runSync(alice->chats().sendText(chatId, QStringLiteral("два")));
    ASSERT_TRUE(bobShows(QStringLiteral("два")));
    const QStringList notices = aliceNotices();
    // Fatal, because first() below needs a line to read.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(QStringLiteral("Ключи сообщений получает новое устройство: "))) << notices.first().toStdString();
}

} // namespace
} // namespace tazu::test
