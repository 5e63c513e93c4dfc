// Session messages between two devices with fixed keys: pre-key messages
// opened by a device that has no session yet, normal messages opened on an
// established session (so mutated counters and ratchet keys reach the
// skipping and stepping behind the header), the ratchet header alone, and
// the message-key payload that a valid step yields.
#include "golden_keys.h"
#include "session_test_support.h"
#include "support/fuzz_support.h"

#include "crypto/message_key_payload.h"
#include "crypto/signal/ratchet_header.h"

using namespace tazu;
using tazu::test::counting;

namespace {

// Bob, who receives, and his record after opening Alice's first message.
struct Receiver {
    test::TestDevice device{test::goldenBob()};
    SessionRecord established;

    Receiver() {
        device.spk = SignedPreKey::_generate(device.identity, 1, DhKeyPair::fromPrivate(counting(0x20)), 1);
        device.oneTimeKeys.clear();
        device.oneTimeKeys.insert(9, OneTimePreKey(9, DhKeyPair::fromPrivate(counting(0x30))));
        const IdentityKeyPair alice = test::goldenAlice();
        DeviceSession session = SessionCipher::_start(device.bundle(), alice, DhKeyPair::fromPrivate(counting(0x50)),
                                                      DhKeyPair::fromPrivate(counting(0x90)));
        const QByteArray first = SessionCipher::encrypt(session, alice.publicIdentity(), QByteArray("first"));
        (void)SessionCipher::decrypt(device.identity, established, device, first);
    }
};

const Receiver &bob() {
    static const Receiver receiver;
    return receiver;
}

void preKeyMessage(const QByteArray &input) {
    (void)SessionCipher::senderIdentity(input);
    SessionRecord fresh;
    (void)SessionCipher::decrypt(bob().device.identity, fresh, bob().device, input);
}

void sessionMessage(const QByteArray &input) {
    SessionRecord record = bob().established;
    (void)SessionCipher::decrypt(bob().device.identity, record, bob().device, input);
}

void header(const QByteArray &input) {
    (void)RatchetHeader::parse(input).bytes();
}

void keyPayload(const QByteArray &input) {
    (void)MessageKeyPayload::parse(input).bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return fuzz::dispatch(data, size, {preKeyMessage, sessionMessage, header, keyPayload});
}
