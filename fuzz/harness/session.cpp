// Session messages between two devices with fixed keys: pre-key messages
// opened by a device that has no session yet, normal messages opened on an
// established session (so mutated counters and ratchet keys reach the
// skipping and stepping behind the header), the ratchet header alone, and
// the message-key payload that a valid step yields.
#include "session_test_support.h"
#include "support/fuzz_support.h"

#include "crypto/message_key_payload.h"
#include "crypto/signal/ratchet_header.h"
#include "crypto/signal/signing_key_pair.h"

using namespace tazu;

namespace {

QByteArray counting(int from) {
    QByteArray out(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i) {
        out[i] = static_cast<char>(from + i);
    }
    return out;
}

IdentityKeyPair fixedIdentity(int signFrom, int dhFrom) {
    return IdentityKeyPair(SigningKeyPair::fromSeed(counting(signFrom)), DhKeyPair::fromPrivate(counting(dhFrom)));
}

// Bob, who receives, and his record after opening Alice's first message.
struct Receiver {
    test::TestDevice device{fixedIdentity(0x60, 0x70)};
    SessionRecord established;

    Receiver() {
        device.spk = SignedPreKey::_generate(device.identity, 1, DhKeyPair::fromPrivate(counting(0x20)), 1);
        device.oneTimeKeys.clear();
        device.oneTimeKeys.insert(9, OneTimePreKey(9, DhKeyPair::fromPrivate(counting(0x30))));
        const IdentityKeyPair alice = fixedIdentity(0xc0, 0xe0);
        DeviceSession session = SessionCipher::_start(device.bundle(), alice, DhKeyPair::fromPrivate(counting(0x50)),
                                                      DhKeyPair::fromPrivate(counting(0x90)));
        const QByteArray first = SessionCipher::encrypt(session, alice.publicIdentity(), QByteArray("first"));
        (void)SessionCipher::decrypt(device.identity, established, device, first);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const Receiver bob;
    if (size == 0) {
        return 0;
    }
    const QByteArray input = fuzz::bytesOf(data + 1, size - 1);
    return fuzz::guarded([&] {
        switch (data[0] % 4) {
        case 0: {
            (void)SessionCipher::senderIdentity(input);
            SessionRecord fresh;
            (void)SessionCipher::decrypt(bob.device.identity, fresh, bob.device, input);
            break;
        }
        case 1: {
            SessionRecord record = bob.established;
            (void)SessionCipher::decrypt(bob.device.identity, record, bob.device, input);
            break;
        }
        case 2: (void)RatchetHeader::parse(input).bytes(); break;
        default: (void)MessageKeyPayload::parse(input).bytes(); break;
        }
    });
}
