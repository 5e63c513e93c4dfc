#include "crypto/media_crypto.h"

#include "crypto/bytes.h"
#include "crypto_test_support.h"

#include <QList>

#include <gtest/gtest.h>

using namespace tazu;
using tazu::test::cryptoError;
using tazu::test::flipped;

namespace {

const char *kMediaCannotDecrypt = "Не расшифровывается: другой ключ или данные повреждены";
const char *kMediaCorrupt = "Файл повреждён";
const char *kTruncated = "Файл обрезан";
const char *kCorruptOrNewer = "Файл повреждён или создан более новой версией Tazu";

QByteArray pattern(qsizetype n) {
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        out[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    }
    return out;
}

QByteArray withChunkSize(QByteArray file, quint32 chunk) {
    const QByteArray size = u32be(chunk);
    std::copy(size.cbegin(), size.cend(), file.begin() + 5);
    return file;
}

} // namespace

TEST(MediaCrypto, SizesRoundTripAndProgress) {
    const QByteArray key = MediaCrypto::newKey();
    ASSERT_EQ(key.size(), 32);
    struct Case {
        qsizetype plain;
        qsizetype chunks;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{65535, 1}, Case{65536, 1}, Case{65537, 2}, Case{200000, 4}}) {
        const QByteArray plain = pattern(c.plain);
        QList<double> progress;
        const QByteArray file = MediaCrypto::encrypt(plain, key, [&progress](double f) { progress.append(f); });
        EXPECT_EQ(file.size(), 9 + c.plain + 16 * c.chunks) << c.plain;
        EXPECT_EQ(file.first(9), QByteArray("TMED\x01\x00\x01\x00\x00", 9)) << c.plain;
        EXPECT_EQ(progress.size(), c.chunks);
        EXPECT_EQ(progress.last(), 1.0);
        EXPECT_EQ(MediaCrypto::decrypt(file, key), plain) << c.plain;
    }
    QList<double> progress;
    (void)MediaCrypto::encrypt(pattern(65537), key, [&progress](double f) { progress.append(f); });
    EXPECT_EQ(progress, (QList<double>{0.5, 1.0}));
}

TEST(MediaCrypto, OtherChunkSizesAreRead) {
    const QByteArray key = MediaCrypto::newKey();
    const QByteArray plain = pattern(1000);
    for (quint32 chunk : {1u, 7u, 999u, 1000u, 1001u, MediaCrypto::maxChunkSize}) {
        EXPECT_EQ(MediaCrypto::decrypt(MediaCrypto::_encrypt(plain, key, chunk), key), plain) << chunk;
    }
}

TEST(MediaCrypto, TamperTable) {
    const QByteArray key = MediaCrypto::newKey();
    // Small chunks keep the table short while covering several chunks.
    const QByteArray file = MediaCrypto::_encrypt(pattern(40), key, 16);
    ASSERT_EQ(file.size(), 9 + 40 + 3 * 16);
    for (qsizetype i = 0; i < file.size(); ++i) {
        // Magic and version; then the chunk size, where a flip in its top
        // byte leaves the allowed range and any other frames the data anew
        // so that the first tag fails; then the sealed chunks.
        const char *expected = i < 5 ? kCorruptOrNewer : i == 5 ? kMediaCorrupt : kMediaCannotDecrypt;
        EXPECT_EQ(cryptoError([&] { (void)MediaCrypto::decrypt(flipped(file, i), key); }), expected) << "byte " << i;
    }
    EXPECT_EQ(cryptoError([&] { (void)MediaCrypto::decrypt(file, MediaCrypto::newKey()); }), kMediaCannotDecrypt);
}

TEST(MediaCrypto, TruncatedFiles) {
    const QByteArray key = MediaCrypto::newKey();
    const QByteArray file = MediaCrypto::encrypt(pattern(65537), key);
    const qsizetype firstChunkEnd = 9 + 65536 + 16;
    ASSERT_EQ(file.size(), firstChunkEnd + 17);
    // Dropping the last whole chunk makes the first one the last.
    EXPECT_EQ(cryptoError([&] { (void)MediaCrypto::decrypt(file.first(firstChunkEnd), key); }), kMediaCannotDecrypt);
    EXPECT_EQ(cryptoError([&] { (void)MediaCrypto::decrypt(file.first(firstChunkEnd + 10), key); }), kTruncated);
    EXPECT_EQ(cryptoError([&] { (void)MediaCrypto::decrypt(file.first(firstChunkEnd + 16), key); }), kMediaCannotDecrypt);
    EXPECT_EQ(cryptoError([&] { (void)MediaCrypto::decrypt(file.first(file.size() - 1), key); }), kMediaCannotDecrypt);
    // Cut inside the first chunk: one short last chunk whose tag fails.
    EXPECT_EQ(cryptoError([&] { (void)MediaCrypto::decrypt(file.first(9 + 100), key); }), kMediaCannotDecrypt);
    EXPECT_EQ(cryptoError([&] { (void)MediaCrypto::decrypt(file.first(24), key); }), kCorruptOrNewer);
    EXPECT_EQ(cryptoError([&] { (void)MediaCrypto::decrypt(file + QByteArray(5, 'x'), key); }), kMediaCannotDecrypt);
    // Bytes after a full last chunk make it a middle chunk, which fails
    // before the short one behind it is reached.
    const QByteArray full = MediaCrypto::encrypt(pattern(65536), key);
    EXPECT_EQ(cryptoError([&] { (void)MediaCrypto::decrypt(full + QByteArray(5, 'x'), key); }), kMediaCannotDecrypt);
}

TEST(MediaCrypto, HeaderChecks) {
    const QByteArray key = MediaCrypto::newKey();
    const QByteArray file = MediaCrypto::encrypt({}, key);
    ASSERT_EQ(file.size(), 25);
    EXPECT_TRUE(MediaCrypto::decrypt(file, key).isEmpty());
    QByteArray version2 = file;
    version2[4] = 2;
    QByteArray magic = file;
    magic[0] = 'X';
    const std::pair<QByteArray, const char *> cases[] = {
        {withChunkSize(file, 0), kMediaCorrupt},
        {withChunkSize(file, MediaCrypto::maxChunkSize + 1), kMediaCorrupt},
        {withChunkSize(file, 0xFFFFFFFFu), kMediaCorrupt},
        {version2, kCorruptOrNewer},
        {magic, kCorruptOrNewer},
        {QByteArray(24, 'T'), kCorruptOrNewer},
        {QByteArray(), kCorruptOrNewer},
    };
    for (const auto &[data, expected] : cases) {
        EXPECT_EQ(cryptoError([&] { (void)MediaCrypto::decrypt(data, key); }), expected);
    }
}
