// Message bodies, history records and reactions sealed under fixed keys:
// opening what arrives as it is, and a reaction whose text is the input
// under a valid seal, so the text checks behind the tag are reached too.
#include "support/fuzz_support.h"

#include "crypto/history_crypto.h"
#include "crypto/message_context.h"
#include "crypto/message_crypto.h"
#include "crypto/prim.h"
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

void message(const QByteArray &input) {
    (void)MessageCrypto::open(kKey, input, context());
}

void history(const QByteArray &input) {
    (void)HistoryCrypto::open(kHistoryKey, input, context());
}

void reaction(const QByteArray &input) {
    (void)ReactionCrypto::open(kKey, kUser, input);
}

// Any bytes as the text, sealed the way a peer would.
void reactionText(const QByteArray &input) {
    const QByteArray sealed = Prim::aesGcmSeal(ReactionCrypto::key(kKey, kUser), kNonce, input);
    (void)ReactionCrypto::open(kKey, kUser, QByteArray(1, ReactionCrypto::version) + kNonce + sealed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return fuzz::dispatch(data, size, {message, history, reaction, reactionText});
}
