#include "crypto/self_signed_certificate.h"

#include "crypto/bytes.h"
#include "crypto/openssl_util.h"

#include <openssl/bn.h>
#include <openssl/ec.h>

namespace tazu {

namespace {

template<typename Writer, typename Object>
QByteArray derOf(Writer write, Object *object, const char *what) {
    const int size = write(object, nullptr);
    if (size <= 0) {
        ossl::throwLibraryError(what);
    }
    QByteArray der(size, Qt::Uninitialized);
    auto *out = ossl::u8(der.data());
    if (write(object, &out) != size) {
        ossl::throwLibraryError(what);
    }
    return der;
}

void require(int result, const char *what) {
    if (result != 1) {
        ossl::throwLibraryError(what);
    }
}

// 16 random bytes with the top bit cleared, so the number is positive.
void setSerial(X509 *certificate) {
    QByteArray serial = randomBytes(16);
    serial[0] = static_cast<char>(serial[0] & 0x7f);
    ossl::Ptr<BIGNUM> number(BN_bin2bn(ossl::u8(serial), static_cast<int>(serial.size()), nullptr));
    if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate))) {
        ossl::throwLibraryError("serial");
    }
}

} // namespace

SelfSignedCertificate SelfSignedCertificate::generate(const QString &commonName) {
    ossl::Ptr<EVP_PKEY> key(EVP_EC_gen("P-256"));
    ossl::Ptr<X509> certificate(X509_new());
    ossl::Ptr<X509_NAME> name(X509_NAME_new());
    if (!key || !certificate || !name) {
        ossl::throwLibraryError("certificate key");
    }
    require(X509_set_version(certificate.get(), X509_VERSION_3), "version");
    setSerial(certificate.get());
    const QByteArray common = utf8Bytes(commonName);
    require(X509_NAME_add_entry_by_NID(name.get(), NID_commonName, MBSTRING_UTF8, ossl::u8(common),
                static_cast<int>(common.size()), -1, 0),
        "name");
    require(X509_set_issuer_name(certificate.get(), name.get()), "issuer");
    require(X509_set_subject_name(certificate.get(), name.get()), "subject");
    if (!X509_time_adj_ex(X509_getm_notBefore(certificate.get()), -1, 0, nullptr) ||
        !X509_time_adj_ex(X509_getm_notAfter(certificate.get()), 2, 0, nullptr)) {
        ossl::throwLibraryError("validity");
    }
    require(X509_set_pubkey(certificate.get(), key.get()), "public key");
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) {
        ossl::throwLibraryError("signature");
    }
    SelfSignedCertificate made;
    made.certificateDer = derOf(i2d_X509, certificate.get(), "certificate");
    made.keyDer = derOf(i2d_PrivateKey, key.get(), "private key");
    return made;
}

} // namespace tazu
