#include "crypto/message_key_payload.h"
#include "crypto/openssl_util.h"
#include "crypto/prim.h"
#include "crypto/signal/dh_key_pair.h"

#include "crypto_test_support.h"

#include <openssl/err.h>

#include <functional>

#include <gtest/gtest.h>

using namespace tazu;
using tazu::test::cryptoError;

namespace {

// A wrong key size or a failure of the library reaches callers that handle
// the crypto error, as every other crypto failure does.
TEST(OpensslUtil, SizeAndLibraryFailuresAreCryptoErrors) {
    struct Case {
        const char *name;
        std::function<void()> run;
        const char *text;
    };
    const Case cases[] = {
        {"short AES key", [] { (void)Prim::aesGcmSeal(QByteArray(31, 'k'), QByteArray(12, 'n'), "x"); },
         "ключ AES-256-GCM: нужно 32 байт, а не 31"},
        {"short nonce", [] { (void)Prim::aesGcmSeal(QByteArray(32, 'k'), QByteArray(11, 'n'), "x"); },
         "нонс AES-GCM: нужно 12 байт, а не 11"},
        {"short X25519 key", [] { (void)DhKeyPair::fromPrivate(QByteArray(33, 'k')); },
         "закрытый ключ X25519: нужно 32 байт, а не 33"},
        {"short message key", [] { (void)MessageKeyPayload(QByteArray(16, 'k'), QByteArray(32, 'h')); },
         "ключ сообщения: нужно 32 байт, а не 16"},
        {"library failure", [] {
             ERR_raise(ERR_LIB_EVP, EVP_R_BAD_DECRYPT);
             ossl::throwLibraryError("AES-GCM");
         },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = cryptoError(c.run);
        if (c.text != nullptr) {
            EXPECT_EQ(error, c.text);
        } else {
            EXPECT_TRUE(error.starts_with("Сбой библиотеки шифрования (AES-GCM): ")) << error;
            EXPECT_NE(error.find("bad decrypt"), std::string::npos) << error;
        }
    }
    EXPECT_EQ(ERR_peek_error(), 0UL);
}

} // namespace
