#include "crypto/message_crypto.h"

#include "crypto/bytes.h"
#include "crypto/crypto_exception.h"
#include "crypto/labels.h"
#include "crypto/message_context.h"
#include "crypto/prim.h"

namespace tazu {

namespace {

QByteArray bodyAssociatedData(const MessageContext &context) {
    return labels::bytes(labels::messageBody) + context.bytes();
}

} // namespace

QByteArray MessageCrypto::seal(const QByteArray &key, const QByteArray &body, const MessageContext &context) {
    return _seal(key, body, context, randomBytes(Prim::nonceSize));
}

QByteArray MessageCrypto::_seal(const QByteArray &key, const QByteArray &body, const MessageContext &context,
                                const QByteArray &nonce) {
    return concat({QByteArray(1, version), nonce, Prim::aesGcmSeal(key, nonce, body, bodyAssociatedData(context))});
}

QByteArray MessageCrypto::open(const QByteArray &key, const QByteArray &sealed, const MessageContext &context) {
    if (sealed.size() < minSize || sealed.at(0) != version) {
        throw TazuCryptoException(cryptoText::corruptMessageOrNewer);
    }
    return Prim::aesGcmOpen(key, sealed.mid(1, Prim::nonceSize), sealed.mid(1 + Prim::nonceSize),
                            bodyAssociatedData(context));
}

} // namespace tazu
