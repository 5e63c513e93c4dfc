#include "crypto/openssl_util.h"
#include "crypto/openssl_digests.h"

#include "crypto/crypto_exception.h"

#include <openssl/err.h>

namespace tazu::ossl {

void throwLibraryError(const char *operation) {
    char text[256] = {};
    const unsigned long code = ERR_peek_last_error();
    if (code != 0) {
        ERR_error_string_n(code, text, sizeof text);
    }
    ERR_clear_error();
    throw TazuCryptoException(QStringLiteral("Сбой библиотеки шифрования (%1): %2")
                        .arg(QString::fromLatin1(operation), QString::fromLatin1(text)));
}

const EVP_MD *sha256Md() {
    // Fetched from the provider once, on first use.
    static const Ptr<EVP_MD> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    if (!md) {
        throwLibraryError("SHA256");
    }
    return md.get();
}

void requireSize(QByteArrayView bytes, qsizetype size, const char *what) {
    if (bytes.size() != size) {
        throw TazuCryptoException(QStringLiteral("%1: нужно %2 байт, а не %3").arg(QString::fromUtf8(what)).arg(size).arg(bytes.size()));
    }
}

} // namespace tazu::ossl
