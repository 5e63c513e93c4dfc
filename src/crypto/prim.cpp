#include "crypto/prim.h"

#include "crypto/aes_gcm_context.h"
#include "crypto/crypto_exception.h"
#include "crypto/openssl_digests.h"
#include "crypto/openssl_util.h"
#include "util/error.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <utility>

namespace tazu {

namespace {

// Every algorithm is fetched from the provider once, on first use.

const EVP_MD *sha512Md() {
    static const ossl::Ptr<EVP_MD> md(EVP_MD_fetch(nullptr, "SHA512", nullptr));
    if (!md) {
        ossl::throwLibraryError("SHA512");
    }
    return md.get();
}

OSSL_PARAM sha256Param(const char *key) {
    static char sha256Name[] = "SHA256";
    return OSSL_PARAM_construct_utf8_string(key, sha256Name, 0);
}

// An HMAC-SHA256 context without a key; each call works on a copy, so the
// digest is never looked up by name again.
const EVP_MAC_CTX *hmacPrototype() {
    static const ossl::Ptr<EVP_MAC_CTX> prototype = [] {
        const ossl::Ptr<EVP_MAC> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
        ossl::Ptr<EVP_MAC_CTX> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
        const OSSL_PARAM params[] = {sha256Param(OSSL_MAC_PARAM_DIGEST), OSSL_PARAM_construct_end()};
        if (!ctx || EVP_MAC_CTX_set_params(ctx.get(), params) != 1) {
            ctx.reset();
        }
        return ctx;
    }();
    if (!prototype) {
        ossl::throwLibraryError("HMAC");
    }
    return prototype.get();
}

// HMAC-SHA256 over the concatenation of `parts`.
QByteArray hmac(QByteArrayView key, std::initializer_list<QByteArrayView> parts) {
    const ossl::Ptr<EVP_MAC_CTX> ctx(EVP_MAC_CTX_dup(hmacPrototype()));
    if (!ctx || EVP_MAC_init(ctx.get(), ossl::u8(key), static_cast<size_t>(key.size()), nullptr) != 1) {
        ossl::throwLibraryError("HMAC-SHA256");
    }
    for (QByteArrayView part : parts) {
        if (EVP_MAC_update(ctx.get(), ossl::u8(part), static_cast<size_t>(part.size())) != 1) {
            ossl::throwLibraryError("HMAC-SHA256");
        }
    }
    QByteArray out(32, Qt::Uninitialized);
    size_t written = 0;
    if (EVP_MAC_final(ctx.get(), ossl::u8(out.data()), &written, static_cast<size_t>(out.size())) != 1
        || written != 32) {
        ossl::throwLibraryError("HMAC-SHA256");
    }
    return out;
}

// OpenSSL 3.0 cannot copy a KDF context, so PBKDF2 gets a fresh one from the
// algorithm fetched once; it runs rarely and long, which hides the set-up.
ossl::Ptr<EVP_KDF_CTX> pbkdf2Context() {
    static const ossl::Ptr<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, "PBKDF2", nullptr));
    ossl::Ptr<EVP_KDF_CTX> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!ctx) {
        ossl::throwLibraryError("PBKDF2");
    }
    return ctx;
}

OSSL_PARAM octets(const char *key, const QByteArray &bytes) {
    // The library only reads these; the cast drops a const it does not need.
    return OSSL_PARAM_construct_octet_string(key, const_cast<char *>(bytes.constData()),
                                             static_cast<size_t>(bytes.size()));
}

QByteArray pbkdf2Blocking(const QByteArray &password, const QByteArray &salt, uint64_t iterations) {
    auto ctx = pbkdf2Context();
    const OSSL_PARAM params[] = {sha256Param(OSSL_KDF_PARAM_DIGEST), octets(OSSL_KDF_PARAM_PASSWORD, password),
                                 octets(OSSL_KDF_PARAM_SALT, salt),
                                 OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterations),
                                 OSSL_PARAM_construct_end()};
    QByteArray out(32, Qt::Uninitialized);
    if (EVP_KDF_derive(ctx.get(), ossl::u8(out.data()), static_cast<size_t>(out.size()), params) != 1) {
        ossl::throwLibraryError("PBKDF2");
    }
    return out;
}

QByteArray digest(const QByteArray &data, const EVP_MD *md, qsizetype size) {
    QByteArray out(size, Qt::Uninitialized);
    unsigned int written = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), ossl::u8(out.data()), &written, md, nullptr)
            != 1
        || written != static_cast<unsigned int>(size)) {
        ossl::throwLibraryError("SHA");
    }
    return out;
}

QByteArray orZeros(const QByteArray &bytes) {
    return bytes.isEmpty() ? QByteArray(32, '\0') : bytes;
}

struct Pbkdf2Outcome {
    QByteArray key;
    std::exception_ptr error;
};

} // namespace

QByteArray Prim::aesGcmSeal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plain,
                            const QByteArray &aad) {
    AesGcmContext context(key, AesGcmContext::Direction::seal);
    QByteArray out(plain.size() + tagSize, Qt::Uninitialized);
    context.seal(nonce, aad, plain, out.data());
    return out;
}

QByteArray Prim::aesGcmOpen(const QByteArray &key, const QByteArray &nonce, const QByteArray &data,
                            const QByteArray &aad) {
    if (data.size() < tagSize) {
        throw TazuCryptoException(cryptoText::corruptData);
    }
    AesGcmContext context(key, AesGcmContext::Direction::open);
    QByteArray out(data.size() - tagSize, Qt::Uninitialized);
    if (!context.open(nonce, aad, data, out.data())) {
        throw TazuCryptoException(cryptoText::cannotDecrypt);
    }
    return out;
}

// RFC 5869 over the prepared HMAC context: extract, then expand block by block.
QByteArray Prim::hkdf(const QByteArray &ikm, const QByteArray &info, const QByteArray &salt, qsizetype length) {
    if (length < 0 || length > 255 * 32) {
        throw TazuError(QStringLiteral("HKDF: недопустимая длина %1").arg(length));
    }
    const QByteArray prk = hmac(orZeros(salt), {ikm});
    QByteArray out;
    out.reserve(length + 32);
    QByteArray block;
    for (int counter = 1; out.size() < length; ++counter) {
        const char counterByte = static_cast<char>(counter);
        block = hmac(prk, {block, info, QByteArrayView(&counterByte, 1)});
        out += block;
    }
    out.truncate(length);
    return out;
}

QByteArray Prim::hmacSha256(const QByteArray &key, const QByteArray &data) {
    return hmac(orZeros(key), {data});
}

QByteArray Prim::sha256(const QByteArray &data) {
    return digest(data, ossl::sha256Md(), 32);
}

QByteArray Prim::sha512(const QByteArray &data) {
    return digest(data, sha512Md(), 64);
}

QCoro::Task<QByteArray> Prim::pbkdf2(QByteArray password, QByteArray salt, qint64 iterations) {
    if (iterations < 1) {
        throw TazuError(QStringLiteral("PBKDF2: число повторов должно быть положительным"));
    }
    // The worker hands its failure back as a value: QFuture would only carry
    // QException types across threads.
    auto future = QtConcurrent::run([password, salt, count = static_cast<uint64_t>(iterations)] {
        Pbkdf2Outcome outcome;
        try {
            outcome.key = pbkdf2Blocking(password, salt, count);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        // Pooled threads outlive OpenSSL's own exit handler; freeing this
        // thread's OpenSSL state now keeps its exit from freeing it twice.
        OPENSSL_thread_stop();
        return outcome;
    });
    Pbkdf2Outcome outcome = co_await std::move(future);
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(outcome.key);
}

} // namespace tazu
