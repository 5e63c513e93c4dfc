// Identity tracking, verification marks, safety numbers, reactions, and
// pre-key messages that claim an identity they cannot prove.

#include "e2e_world.h"

#include "crypto/crypto_exception.h"
#include "crypto/signal/pre_key_bundle.h"
#include "crypto/signal/session_cipher.h"
#include "e2e/device_state.h"
#include "protocol/user_public.h"

using namespace tazu;
using namespace tazu::test;

namespace {

// Runs devices of two accounts, alice and bob, against one server and checks what an engine does
// when a public identity is first seen, changes, is marked verified or is claimed by somebody
// else. An identity reaches an engine by two routes: noteProfile() hands it over as part of a
// user's profile, or a pre-key message proves it by opening. Many checks read the state the device
// saved as well as the running engine, so a change kept only in memory does not pass. A change
// stays marked until acknowledgeIdentity() or setVerified() accepts an identity, and messages to a
// verified contact wait for that.
const QString kIdentityBundles = QStringLiteral("/api/users/*/bundles");

// The identity is the same Base64 text that identityOf() returns, so tests can compare it directly
// with what the engine has stored as seen. Fields other than these two keep their defaults.
UserPublic profile(qint64 id, const AccountVault &vault) {
    UserPublic user;
    user.id = id;
    user.identity = vault.identity().publicIdentity().base64String();
    return user;
}

QString identityOf(const AccountVault &vault) {
    return vault.identity().publicIdentity().base64String();
}

class E2eIdentity : public E2eWorld {
protected:
    // Alice verifies Bob, then his account publishes a new identity that her device learns.
    AccountVault verifiedThenRenewed(TestDevice &a1, TestDevice &b1) {
        (void)b1.read(message(b1, chat, a1.send(chat, QStringLiteral("1")).id));
        // The mark must be set before the new identity arrives: the tests built on this helper
        // need a change that hits a verified contact.
        runSync(a1.engine().setVerified(bob.userId, identityOf(bob.vault), true));
        AccountVault renewed = AccountVault::generate();
        // Publishing changes the server's side only; a1 learns of it from the noteProfile() call
        // below. b1 still runs on the old vault, so a caller that wants Bob to read later messages
        // has to install the returned vault and restart him.
        server().publishIdentity(bob.userId, renewed);
        runSync(a1.engine().noteProfile(profile(bob.userId, renewed)));
        return renewed;
    }

    ScenarioAccount alice = account();
    ScenarioAccount bob = account();
    // Initialised from both user ids, so it must stay declared after the two accounts.
    qint64 chat = server().directChat(alice.userId, bob.userId);
};

TEST_F(E2eIdentity, FirstSightIsSilentAndAChangeIsMarked) {
    auto a1 = device(alice);
    const AccountVault other = AccountVault::generate();
    E2eEngine &engine = a1->engine();

    runSync(engine.noteProfile(profile(bob.userId, bob.vault)));
    EXPECT_EQ(storedState(*a1).seen().value(bob.userId), identityOf(bob.vault));
    EXPECT_FALSE(engine.identityChangedAt(bob.userId));
    EXPECT_TRUE(a1->identityChanges().isEmpty());

    // Comparing the save counter around a repeated profile catches a needless write that the state
    // itself would not show.
    const int saves = a1->storage().saves();
    runSync(engine.noteProfile(profile(bob.userId, bob.vault)));
    EXPECT_EQ(a1->storage().saves(), saves) << "nothing new, nothing saved";

    runSync(engine.noteProfile(profile(bob.userId, other)));
    EXPECT_TRUE(engine.identityChangedAt(bob.userId));
    EXPECT_EQ(storedState(*a1).seen().value(bob.userId), identityOf(other));
    // The second value tells whether the contact was verified before the change: false here, true
    // in the tests that set the mark first.
    EXPECT_EQ(a1->identityChanges(), (QList<std::pair<qint64, bool>>{{bob.userId, false}}));

    // The own account is tracked too; another identity than the vault's is refused.
    runSync(engine.noteProfile(profile(alice.userId, alice.vault)));
    runSync(engine.noteProfile(profile(alice.userId, other)));
    EXPECT_FALSE(engine.identityChangedAt(alice.userId));
    EXPECT_EQ(storedState(*a1).seen().value(alice.userId), identityOf(alice.vault));
    // Still the one entry from Bob's change: neither profile of the own account was reported.
    EXPECT_EQ(a1->identityChanges().size(), 1);
}

TEST_F(E2eIdentity, ChangeDropsTheVerifiedMarkAndTheOldSessions) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    (void)b1->read(message(*b1, chat, a1->send(chat, QStringLiteral("1")).id));
    runSync(a1->engine().setVerified(bob.userId, identityOf(bob.vault), true));
    EXPECT_TRUE(a1->engine().isVerified(bob.userId, identityOf(bob.vault)));
    // The mark belongs to an identity, not just to a user, so the same user with another identity,
    // or with none, is not verified.
    EXPECT_FALSE(a1->engine().isVerified(bob.userId, identityOf(alice.vault)));
    EXPECT_FALSE(a1->engine().isVerified(bob.userId, std::nullopt));

    const AccountVault other = AccountVault::generate();
    runSync(a1->engine().noteProfile(profile(bob.userId, other)));
    EXPECT_FALSE(a1->engine().isVerified(bob.userId, identityOf(bob.vault)));
    EXPECT_EQ(a1->identityChanges(), (QList<std::pair<qint64, bool>>{{bob.userId, true}}));
    // noteProfile() alone removes the session from the saved state, before anything is sent. A
    // session left here would still belong to the old identity.
    EXPECT_FALSE(storedState(*a1).sessions().contains(DeviceState::sessionKey(bob.userId, b1->deviceId())));

    // Once the change is understood, the next message asks for a new bundle.
    runSync(a1->engine().acknowledgeIdentity(bob.userId));
    // The acknowledgement has to come before the send: Bob was verified, so a message to him would
    // otherwise be held and the call below would not finish. Clearing the log leaves only that
    // send's requests to count.
    control().clearLog();
    (void)a1->send(chat, QStringLiteral("2"));
    // The new identity was shown to a1 but not published, so the test counts bundle requests and
    // does not have b1 read the message.
    EXPECT_EQ(matching(control().log(), QStringLiteral("GET"), kIdentityBundles).size(), 1);
}

TEST_F(E2eIdentity, VerificationMarksAndAcknowledgements) {
    auto a1 = device(alice);
    E2eEngine &engine = a1->engine();
    runSync(engine.noteProfile(profile(bob.userId, bob.vault)));
    // It takes two profiles to raise the mark: the first is only recorded, the second differs from
    // it.
    runSync(engine.noteProfile(profile(bob.userId, AccountVault::generate())));
    ASSERT_TRUE(engine.identityChangedAt(bob.userId));

    // Marking the shown identity verified also accepts it.
    runSync(engine.setVerified(bob.userId, identityOf(bob.vault), true));
    EXPECT_FALSE(engine.identityChangedAt(bob.userId));
    // The identity seen last was the generated one, yet Bob's first identity is stored again:
    // setVerified() makes the identity it is given the seen one.
    EXPECT_EQ(storedState(*a1).seen().value(bob.userId), identityOf(bob.vault));
    EXPECT_TRUE(a1->identityChanges().size() == 1) << "setting the mark calls nobody";
    runSync(engine.setVerified(bob.userId, identityOf(bob.vault), false));
    EXPECT_FALSE(engine.isVerified(bob.userId, identityOf(bob.vault)));
    // Four Base64 characters hold three bytes, too few for a key, so marking it must throw and not
    // store it.
    EXPECT_THROW(runSync(engine.setVerified(bob.userId, QStringLiteral("AQID"), true)), TazuCryptoException);

    int saves = a1->storage().saves();
    // setVerified() has already cleared the change, so this acknowledgement finds nothing to do.
    runSync(engine.acknowledgeIdentity(bob.userId));
    EXPECT_EQ(a1->storage().saves(), saves) << "no mark, nothing saved";
    runSync(engine.noteProfile(profile(bob.userId, AccountVault::generate())));
    // Taken again after the new change, whose own save must not be counted: the one extra save
    // expected below is the acknowledgement's.
    saves = a1->storage().saves();
    runSync(engine.acknowledgeIdentity(bob.userId));
    EXPECT_FALSE(engine.identityChangedAt(bob.userId));
    EXPECT_EQ(a1->storage().saves(), saves + 1);
}

TEST_F(E2eIdentity, MalformedProfileIdentityFailsTheCall) {
    auto a1 = device(alice);
    UserPublic user;
    user.id = bob.userId;
    user.identity = QStringLiteral("AQID");
    // This text decodes but is too short for a key, hence the crypto error. The next one is not
    // Base64 at all and fails earlier, in decoding, with FormatError.
    EXPECT_THROW(runSync(a1->engine().noteProfile(user)), TazuCryptoException);
    user.identity = QStringLiteral("не base64");
    EXPECT_THROW(runSync(a1->engine().noteProfile(user)), FormatError);
    // The identity is optional in a profile: a user without one is accepted, unlike a user with a
    // broken one.
    user.identity.reset();
    EXPECT_NO_THROW(runSync(a1->engine().noteProfile(user)));
}

// Bob's account gets a new identity; his first message under it is proved by
// opening, then it drops every session of the old one, also those kept as
// earlier sessions of his device's record.
TEST_F(E2eIdentity, NewIdentityProvedByAPreKeyMessageDropsTheOldSessions) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    auto b2 = device(bob);
    (void)b1->read(message(*b1, chat, a1->send(chat, QStringLiteral("1")).id));
    (void)b2->read(message(*b2, chat, a1->send(chat, QStringLiteral("2")).id));
    (void)a1->read(message(*a1, chat, b1->send(chat, QStringLiteral("3")).id));
    // By now a1 holds sessions with both of Bob's devices, and the mark makes the coming change
    // one of a verified contact.
    runSync(a1->engine().setVerified(bob.userId, identityOf(bob.vault), true));

    const AccountVault renewed = AccountVault::generate();
    // The new identity is published before the devices restart, because a restart with another
    // vault replaces the stored state and uploads fresh keys for it. Nothing calls noteProfile()
    // on a1 here, so the message itself has to bring the change.
    server().publishIdentity(bob.userId, renewed);
    b1->setVault(renewed);
    b1->restart();
    b2->setVault(renewed);
    b2->restart();
    const MessageDto sent = b1->send(chat, QStringLiteral("новый ключ"));
    const MessageDto got = message(*a1, chat, sent.id);
    // The restarted b1 has no old sessions, so its first message must be a pre-key message, type
    // 2. With another type the checks below would not test the proof by opening.
    ASSERT_EQ(envelopeType(*got.key), 2);
    EXPECT_EQ(a1->read(got), QStringLiteral("новый ключ"));

    EXPECT_EQ(a1->identityChanges(), (QList<std::pair<qint64, bool>>{{bob.userId, true}}));
    EXPECT_TRUE(a1->engine().identityChangedAt(bob.userId));
    EXPECT_FALSE(a1->engine().isVerified(bob.userId, identityOf(bob.vault)));
    const DeviceState state = storedState(*a1);
    EXPECT_EQ(state.seen().value(bob.userId), identityOf(renewed));
    const SessionRecord record = state.sessions().value(DeviceState::sessionKey(bob.userId, b1->deviceId()));
    ASSERT_TRUE(record.current());
    EXPECT_EQ(record.current()->identity(), renewed.identity().publicIdentity());
    EXPECT_TRUE(record.previous().isEmpty());
    // b2 has sent nothing under the new identity. Its session goes because it belongs to the same
    // user, so the clean-up covers the whole account and not just the sending device.
    EXPECT_FALSE(state.sessions().contains(DeviceState::sessionKey(bob.userId, b2->deviceId())));
    // Once Alice understood the change, her answer reaches both of Bob's renewed devices.
    runSync(a1->engine().acknowledgeIdentity(bob.userId));
    const MessageDto reply = a1->send(chat, QStringLiteral("вижу"));
    EXPECT_EQ(b1->read(message(*b1, chat, reply.id)), QStringLiteral("вижу"));
    EXPECT_EQ(b2->read(message(*b2, chat, reply.id)), QStringLiteral("вижу"));
}

// Somebody who only holds Bob's device's published keys makes a pre-key
// message under an identity of their own, claimed to come from Alice.
TEST_F(E2eIdentity, ForgedPreKeyMessageChangesNothing) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    (void)b1->read(message(*b1, chat, a1->send(chat, QStringLiteral("1")).id));
    (void)a1->read(message(*a1, chat, b1->send(chat, QStringLiteral("2")).id));
    // The mark gives the forged message something to damage: a wrongly accepted identity would
    // also remove it.
    runSync(b1->engine().setVerified(alice.userId, identityOf(alice.vault), true));

    const DeviceState bobState = storedState(*b1);
    // Taken from the saved state, so the key is still unspent at this point; the later check that
    // it is still stored depends on that.
    const OneTimePreKey &oneTime = bobState.oneTime().last();
    const PreKeyBundle bundle{bob.vault.identity().publicIdentity(), bobState.signedPreKey().id(),
                              bobState.signedPreKey().key().publicKey(), bobState.signedPreKey().sig(),
                              oneTime.id(), oneTime.key().publicKey()};
    const IdentityKeyPair mallory = IdentityKeyPair::generate();
    DeviceSession session = SessionCipher::start(bundle, mallory);
    QByteArray forged = SessionCipher::encrypt(session, mallory.publicIdentity(), "подмена");
    // Flipping one bit of the last byte leaves everything before it intact, Mallory's identity
    // included. The message can be parsed but does not open, so the engine must not record an
    // identity before opening succeeds.
    forged[forged.size() - 1] = static_cast<char>(forged.at(forged.size() - 1) ^ 1);

    // A message that does not open gives an empty result here, not an exception.
    EXPECT_FALSE(runSync(b1->engine().openSignal(alice.userId, a1->deviceId(), forged)));
    EXPECT_TRUE(b1->identityChanges().isEmpty());
    EXPECT_TRUE(b1->engine().isVerified(alice.userId, identityOf(alice.vault)));
    EXPECT_FALSE(b1->engine().identityChangedAt(alice.userId));
    // The real session still works, and its state holds Alice's identity.
    const MessageDto next = a1->send(chat, QStringLiteral("3"));
    EXPECT_EQ(b1->read(message(*b1, chat, next.id)), QStringLiteral("3"));
    // Read after a genuine message has gone through, so that anything the forged one had altered
    // in memory would have been saved along with it.
    const DeviceState after = storedState(*b1);
    EXPECT_EQ(after.seen().value(alice.userId), identityOf(alice.vault));
    // A message that fails to open must not spend the one-time key. The unaltered message below
    // names the same key and could not be opened without it.
    EXPECT_TRUE(after.oneTime().contains(oneTime.id()));

    // The same message unaltered does prove Mallory's identity: that one is
    // a change, which the owner sees.
    DeviceSession again = SessionCipher::start(bundle, mallory);
    const QByteArray genuine = SessionCipher::encrypt(again, mallory.publicIdentity(), "подмена");
    EXPECT_EQ(runSync(b1->engine().openSignal(alice.userId, a1->deviceId(), genuine)), QByteArray("подмена"));
    // This is the first entry in the list, so the altered message reported nothing; the value is
    // true because Alice was verified on b1.
    EXPECT_EQ(b1->identityChanges(), (QList<std::pair<qint64, bool>>{{alice.userId, true}}));
}

// The server (or whoever holds a device's published keys) writes as a new
// device of the user's own account, under an identity of its own.
TEST_F(E2eIdentity, AForgedFirstMessageOfAnOwnDeviceIsRefused) {
    auto a1 = device(alice);
    const DeviceState before = storedState(*a1);
    const OneTimePreKey &oneTime = before.oneTime().last();
    const PreKeyBundle bundle{alice.vault.identity().publicIdentity(), before.signedPreKey().id(),
                              before.signedPreKey().key().publicKey(), before.signedPreKey().sig(),
                              oneTime.id(), oneTime.key().publicKey()};
    const IdentityKeyPair forger = IdentityKeyPair::generate();
    constexpr qint64 kForgedDevice = 990001;
    // Each call starts a new session, so both forged messages are first messages. They share one
    // bundle and thus name the same one-time key, which the refusal must leave in place.
    const auto forge = [&](const QByteArray &plain) {
        DeviceSession session = SessionCipher::start(bundle, forger);
        return SessionCipher::encrypt(session, forger.publicIdentity(), plain);
    };

    // The same forgery is tried through two entry points: openSignal() answers with an empty
    // result, messageKey() below with an exception.
    EXPECT_FALSE(runSync(a1->engine().openSignal(alice.userId, kForgedDevice, forge("позвони мне"))));
    MessageDto dto;
    dto.id = 77;
    dto.chatId = chat;
    dto.senderId = alice.userId;
    dto.senderDevice = kForgedDevice;
    dto.clientId = QStringLiteral("forged");
    dto.body = "sealed body";
    dto.key = forge(QByteArray(65, 'k'));
    try {
        (void)runSync(a1->engine().messageKey(dto));
        // Reached only if messageKey() returns. An exception of another type is not caught below
        // and fails the test as well.
        ADD_FAILURE() << "the forged key was taken";
    } catch (const TazuCryptoException &e) {
        // The whole text is compared, so rewording it in the engine breaks this test.
        EXPECT_EQ(e.message(), QStringLiteral("Чужой ключ личности у вашей учётной записи — сообщение отклонено"));
    }
    // Nothing was opened or spent, and the own identity stays the vault's.
    (void)a1->send(chat, QStringLiteral("сохранить"));
    // The send above makes the engine save, so a session or a spent key held only in memory would
    // show up in this state.
    const DeviceState after = storedState(*a1);
    EXPECT_FALSE(after.sessions().contains(DeviceState::sessionKey(alice.userId, kForgedDevice)));
    EXPECT_TRUE(after.oneTime().contains(oneTime.id()));
    EXPECT_NE(after.seen().value(alice.userId), forger.publicIdentity().base64String());
    EXPECT_TRUE(a1->identityChanges().isEmpty());
}

// Bob's identity changes after Alice verified it: her message waits until
// she understands the change, and only then is sealed for his new keys.
TEST_F(E2eIdentity, AVerifiedContactsNewIdentityHoldsTheMessageUntilConfirmed) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    // b1 needs the renewed vault, and the restart that publishes its keys, to read what Alice
    // sends once she has confirmed.
    b1->setVault(verifiedThenRenewed(*a1, *b1));
    b1->restart();
    EXPECT_TRUE(a1->engine().isHeld(bob.userId));

    control().clearLog();
    bool sent = false;
    // The lambda captures nothing on purpose: a coroutine's parameters live in its frame, while
    // captures would be gone with the temporary lambda at the end of this statement. The flag is
    // passed by reference, so it must outlive the task.
    auto sending = [](QCoro::Task<MessageDto> task, bool &done) -> QCoro::Task<MessageDto> {
        MessageDto dto = co_await std::move(task);
        done = true;
        co_return dto;
    }(a1->engine().send(chat, QStringLiteral("held"), {}, "после смены ключа"), sent);
    // Gives a message that is wrongly let through the time to finish. The log check below also
    // catches one that was posted while its task was still running.
    spinFor(300);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(matching(fromDevice(control().log(), a1->deviceId()), QStringLiteral("POST"),
                         QStringLiteral("/api/chats/*/messages"))
                    .isEmpty());

    // The waiting send goes on by itself: send() is not called again, and the same task yields the
    // message.
    runSync(a1->engine().acknowledgeIdentity(bob.userId));
    EXPECT_FALSE(a1->engine().isHeld(bob.userId));
    const MessageDto dto = runSync(std::move(sending));
    EXPECT_TRUE(sent);
    EXPECT_EQ(b1->read(message(*b1, chat, dto.id)), QStringLiteral("после смены ключа"));
}

// A message held for a contact ends with the engine that holds it.
TEST_F(E2eIdentity, AHeldMessageEndsWithTheEngine) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    (void)verifiedThenRenewed(*a1, *b1);
    auto sending = a1->engine().send(chat, QStringLiteral("held"), {}, "x");
    // Gives the send time to reach its waiting point, so that shutdown() meets a held message.
    spinFor(50);
    a1->engine().shutdown();
    // Nobody will confirm the change any more, so without this error the task would stay
    // unfinished and its caller would wait for good.
    EXPECT_THROW((void)runSync(std::move(sending)), StateError);
}

TEST_F(E2eIdentity, SafetyNumbersAgreeOnBothSides) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    const QString fromAlice = runSync(a1->engine().safetyNumber(bob.userId, identityOf(bob.vault)));
    const QString fromBob = runSync(b1->engine().safetyNumber(alice.userId, identityOf(alice.vault)));
    EXPECT_EQ(fromAlice.size(), 60);
    // Each side passes the other's identity and adds its own, so equality shows that the result
    // does not depend on who computes it.
    EXPECT_EQ(fromAlice, fromBob);
    const QByteArray qrAlice = runSync(a1->engine().safetyQr(bob.userId, identityOf(bob.vault)));
    const QByteArray qrBob = runSync(b1->engine().safetyQr(alice.userId, identityOf(alice.vault)));
    ASSERT_EQ(qrAlice.size(), 65);
    // The layout is one leading byte, then 32 bytes at offset 1 and 32 at offset 33: 1 + 32 + 32 =
    // 65. The two parts are swapped between the sides, so unlike the number the codes must be
    // compared crosswise.
    EXPECT_EQ(qrAlice.sliced(1, 32), qrBob.sliced(33, 32));
    EXPECT_EQ(qrAlice.sliced(33, 32), qrBob.sliced(1, 32));
    try {
        (void)runSync(a1->engine().safetyNumber(bob.userId, QStringLiteral("AQID")));
        ADD_FAILURE() << "malformed identity accepted";
    } catch (const TazuCryptoException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Повреждённый ключ личности"));
    }
}

TEST_F(E2eIdentity, ReactionOpensOnlyUnderTheUserItWasMadeFor) {
    auto a1 = device(alice);
    auto b1 = device(bob);
    const MessageDto sent = a1->send(chat, QStringLiteral("x"));
    // Bob gets the key from his own copy of the message, the way a reacting recipient would.
    const QByteArray key = *runSync(b1->engine().messageKey(message(*b1, chat, sent.id)));
    const QByteArray envelope = E2eEngine::sealReaction(key, bob.userId, QStringLiteral("👍"));
    EXPECT_EQ(E2eEngine::openReaction(key, bob.userId, envelope), QStringLiteral("👍"));
    // Key and envelope are unchanged and only the user id differs. The id goes into the derived
    // key, as the next check shows, so a reaction cannot be shown under somebody else's name.
    EXPECT_THROW((void)E2eEngine::openReaction(key, alice.userId, envelope), TazuCryptoException);
    EXPECT_NE(E2eEngine::_reactionKey(key, bob.userId), E2eEngine::_reactionKey(key, alice.userId));
}

} // namespace
