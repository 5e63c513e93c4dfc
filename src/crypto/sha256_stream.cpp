#include "crypto/sha256_stream.h"

#include "crypto/openssl_digests.h"
#include "crypto/openssl_util.h"

namespace tazu {

namespace {

constexpr qsizetype kDigestSize = 32;

} // namespace

void Sha256Stream::Free::operator()(evp_md_ctx_st *context) const noexcept {
    EVP_MD_CTX_free(context);
}

Sha256Stream::Sha256Stream() : _context(EVP_MD_CTX_new()) {
    if (!_context || EVP_DigestInit_ex(_context.get(), ossl::sha256Md(), nullptr) != 1) {
        ossl::throwLibraryError("SHA256");
    }
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(QByteArrayView bytes) {
    if (EVP_DigestUpdate(_context.get(), bytes.data(), static_cast<size_t>(bytes.size())) != 1) {
        ossl::throwLibraryError("SHA256");
    }
}

QByteArray Sha256Stream::result() const {
    // Finishing ends a context, so a copy is finished and this one goes on.
    const ossl::Ptr<EVP_MD_CTX> copy(EVP_MD_CTX_new());
    QByteArray out(kDigestSize, Qt::Uninitialized);
    unsigned int written = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), _context.get()) != 1
        || EVP_DigestFinal_ex(copy.get(), ossl::u8(out.data()), &written) != 1 || written != kDigestSize) {
        ossl::throwLibraryError("SHA256");
    }
    return out;
}

} // namespace tazu
