#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/x509.h>

#include <memory>

// Small helpers shared by the units that call libcrypto; not for use
// outside src/crypto.
namespace tazu::ossl {

struct Free final {
    void operator()(EVP_CIPHER_CTX *p) const noexcept { EVP_CIPHER_CTX_free(p); }
    void operator()(EVP_CIPHER *p) const noexcept { EVP_CIPHER_free(p); }
    void operator()(EVP_MD_CTX *p) const noexcept { EVP_MD_CTX_free(p); }
    void operator()(EVP_MD *p) const noexcept { EVP_MD_free(p); }
    void operator()(EVP_MAC_CTX *p) const noexcept { EVP_MAC_CTX_free(p); }
    void operator()(EVP_MAC *p) const noexcept { EVP_MAC_free(p); }
    void operator()(EVP_KDF_CTX *p) const noexcept { EVP_KDF_CTX_free(p); }
    void operator()(EVP_KDF *p) const noexcept { EVP_KDF_free(p); }
    void operator()(EVP_PKEY *p) const noexcept { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX *p) const noexcept { EVP_PKEY_CTX_free(p); }
    void operator()(X509 *p) const noexcept { X509_free(p); }
    void operator()(X509_NAME *p) const noexcept { X509_NAME_free(p); }
    void operator()(BIGNUM *p) const noexcept { BN_free(p); }
};

template<typename T>
using Ptr = std::unique_ptr<T, Free>;

// Throws the library's own failure, with the text of its error queue, as a
// TazuCryptoException: callers that handle the crypto error handle this too.
[[noreturn]] void throwLibraryError(const char *operation);

// Key and nonce sizes are the caller's duty, but a short buffer would be
// read out of bounds by the library, so they are checked before every use;
// a wrong size is a TazuCryptoException.
void requireSize(QByteArrayView bytes, qsizetype size, const char *what);

[[nodiscard]] inline const unsigned char *u8(QByteArrayView bytes) noexcept {
    return reinterpret_cast<const unsigned char *>(bytes.data());
}
[[nodiscard]] inline unsigned char *u8(char *bytes) noexcept {
    return reinterpret_cast<unsigned char *>(bytes);
}

} // namespace tazu::ossl
