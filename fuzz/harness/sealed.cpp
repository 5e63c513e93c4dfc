// Message bodies, history records and reactions sealed under fixed keys:
// opening what arrives as it is, and, for history records and reactions,
// what a valid seal carries, so the checks behind the tag are reached too.
#include "support/fuzz_support.h"

#include "crypto/history_crypto.h"
#include "crypto/message_context.h"
#include "crypto/message_crypto.h"
#include "crypto/reaction_crypto.h"

using namespace tazu;

namespace {

const QByteArray kKey(32, '\x11');
const QByteArray kHistoryKey(32, '\x22');
const QByteArray kNonce(12, '\x33');
constexpr qint64 kUser = 8;

const MessageContext &context() {
    static const MessageContext fixed{44, kUser, QStringLiteral("c-1")};
    return fixed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray input = fuzz::bytesOf(data + 1, size - 1);
    return fuzz::guarded([&] {
        switch (data[0] % 5) {
        case 0: (void)MessageCrypto::open(kKey, input, context()); break;
        case 1: (void)HistoryCrypto::open(kHistoryKey, input, context()); break;
        case 2: (void)ReactionCrypto::open(kKey, kUser, input); break;
        case 3: {
            const QByteArray record = HistoryCrypto::_seal(kHistoryKey, input, context(), kNonce);
            (void)HistoryCrypto::open(kHistoryKey, record, context());
            break;
        }
        default: {
            const QByteArray envelope = ReactionCrypto::_seal(kKey, kUser, QString::fromUtf8(input), kNonce);
            (void)ReactionCrypto::open(kKey, kUser, envelope);
            break;
        }
        }
    });
}
