#include "crypto/media_crypto.h"

#include "crypto/aes_gcm_context.h"
#include "crypto/bytes.h"
#include "crypto/crypto_exception.h"
#include "util/error.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace tazu {

namespace {

constexpr char kMediaMagic[] = "TMED";
constexpr qsizetype kMagicSize = 4;
constexpr char kVersion = 1;
constexpr qsizetype kTag = AesGcmContext::tagSize;
// The header and the tag of an empty file's one chunk.
constexpr qsizetype kMinFileSize = MediaCrypto::headerSize + kTag;

// Nonce and associated data of one chunk, built in place without allocating.
struct ChunkParams {
    std::array<char, 12> nonce{};
    std::array<char, 13> aad{};

    ChunkParams(quint64 index, bool last) {
        qToBigEndian(index, nonce.data() + 4);
        std::copy_n(kMediaMagic, kMagicSize, aad.data());
        qToBigEndian(index, aad.data() + kMagicSize);
        aad[12] = last ? 1 : 0;
    }
    [[nodiscard]] QByteArrayView nonceView() const { return {nonce.data(), qsizetype(nonce.size())}; }
    [[nodiscard]] QByteArrayView aadView() const { return {aad.data(), qsizetype(aad.size())}; }
};

} // namespace

QByteArray MediaCrypto::newKey() {
    return randomBytes(32);
}

QByteArray MediaCrypto::encrypt(const QByteArray &data, const QByteArray &key,
                                const std::function<void(double)> &onProgress) {
    return _encrypt(data, key, chunkSize, onProgress);
}

QByteArray MediaCrypto::_encrypt(const QByteArray &data, const QByteArray &key, quint32 chunk,
                                 const std::function<void(double)> &onProgress) {
    if (chunk < 1 || chunk > maxChunkSize) {
        throw TazuError(QStringLiteral("MediaCrypto: недопустимый размер куска"));
    }
    AesGcmContext context(key, AesGcmContext::Direction::seal);
    const qsizetype n = data.size();
    const qsizetype chunks = std::max<qsizetype>(1, (n + chunk - 1) / chunk);
    QByteArray out(headerSize + n + kTag * chunks, Qt::Uninitialized);
    char *header = out.data();
    std::copy_n(kMediaMagic, kMagicSize, header);
    header[kMagicSize] = kVersion;
    qToBigEndian(chunk, header + kMagicSize + 1);

    char *write = header + headerSize;
    for (qsizetype i = 0; i < chunks; ++i) {
        const qsizetype begin = i * chunk;
        const qsizetype length = std::min<qsizetype>(chunk, n - begin);
        const ChunkParams params(static_cast<quint64>(i), i == chunks - 1);
        context.seal(params.nonceView(), params.aadView(), QByteArrayView(data).sliced(begin, length), write);
        write += length + kTag;
        if (onProgress) {
            onProgress(static_cast<double>(i + 1) / static_cast<double>(chunks));
        }
    }
    return out;
}

QByteArray MediaCrypto::decrypt(const QByteArray &data, const QByteArray &key) {
    if (data.size() < kMinFileSize || !data.startsWith(kMediaMagic) || data.at(kMagicSize) != kVersion) {
        throw TazuCryptoException(cryptoText::fileCorruptOrNewer);
    }
    const quint32 chunk = readU32be(data, kMagicSize + 1);
    if (chunk < 1 || chunk > maxChunkSize) {
        throw TazuCryptoException(cryptoText::fileCorrupt);
    }
    const qsizetype sealedChunk = qsizetype(chunk) + kTag;
    const qsizetype body = data.size() - headerSize;
    const qsizetype chunks = (body + sealedChunk - 1) / sealedChunk;
    const qsizetype lastSpan = body - (chunks - 1) * sealedChunk;

    AesGcmContext context(key, AesGcmContext::Direction::open);
    QByteArray out((chunks - 1) * qsizetype(chunk) + std::max<qsizetype>(0, lastSpan - kTag), Qt::Uninitialized);
    const QByteArrayView sealed = QByteArrayView(data).sliced(headerSize);
    char *write = out.data();
    for (qsizetype j = 0; j < chunks; ++j) {
        const qsizetype begin = j * sealedChunk;
        const qsizetype span = std::min(sealedChunk, body - begin);
        if (span < kTag) {
            throw TazuCryptoException(cryptoText::fileTruncated);
        }
        const ChunkParams params(static_cast<quint64>(j), j == chunks - 1);
        if (!context.open(params.nonceView(), params.aadView(), sealed.sliced(begin, span), write)) {
            throw TazuCryptoException(cryptoText::cannotDecrypt);
        }
        write += span - kTag;
    }
    return out;
}

} // namespace tazu
