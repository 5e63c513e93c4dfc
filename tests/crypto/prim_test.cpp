#include "crypto/prim.h"

#include "crypto_test_support.h"
#include "protocol/j.h"
#include "support/run_sync.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include <gtest/gtest.h>

using namespace tazu;
using tazu::test::cryptoError;
using tazu::test::hex;
using tazu::test::hexString;

namespace {

QByteArray repeat(char c, qsizetype n) {
    return QByteArray(n, c);
}

QByteArray range(int from, int to) {
    QByteArray out;
    for (int i = from; i < to; ++i) {
        out.append(static_cast<char>(i));
    }
    return out;
}

} // namespace

// FIPS 180-4 examples.
TEST(PrimKat, Sha256) {
    EXPECT_EQ(hexString(Prim::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexString(Prim::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexString(Prim::sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(PrimKat, Sha512) {
    EXPECT_EQ(hexString(Prim::sha512("abc")),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(hexString(Prim::sha512("")),
              "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
              "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
    EXPECT_EQ(hexString(Prim::sha512("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                                     "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu")),
              "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
              "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
}

// RFC 4231 test cases 1 to 7 (case 5 compares the 128-bit truncation).
TEST(PrimKat, HmacSha256) {
    struct Case {
        QByteArray key;
        QByteArray data;
        const char *mac;
    };
    const QByteArray bigKey = repeat('\xaa', 131);
    const Case cases[] = {
        {repeat('\x0b', 20), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {repeat('\xaa', 20), repeat('\xdd', 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {range(1, 26), repeat('\xcd', 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {repeat('\x0c', 20), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {bigKey, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {bigKey,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    int index = 1;
    for (const Case &c : cases) {
        const QByteArray expected = hex(c.mac);
        EXPECT_EQ(hexString(Prim::hmacSha256(c.key, c.data).first(expected.size())), hexString(expected))
            << "case " << index;
        ++index;
    }
}

// RFC 5869 A.1 to A.3.
TEST(PrimKat, Hkdf) {
    EXPECT_EQ(hexString(Prim::hkdf(repeat('\x0b', 22), range(0xf0, 0xfa), range(0x00, 0x0d), 42)),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    EXPECT_EQ(hexString(Prim::hkdf(range(0x00, 0x50), range(0xb0, 0x100), range(0x60, 0xb0), 82)),
              "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
              "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
              "cc30c58179ec3e87c14c01d5c1f3434f1d87");
    EXPECT_EQ(hexString(Prim::hkdf(repeat('\x0b', 22), {}, {}, 42)),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

// The published GCM test cases 13 to 16 (AES-256, 96-bit IV).
TEST(PrimKat, AesGcm) {
    struct Case {
        const char *key;
        const char *nonce;
        const char *plain;
        const char *aad;
        const char *sealed;
    };
    const char *key = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
    const char *nonce = "cafebabefacedbaddecaf888";
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {key, nonce,
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de"
         "657ba637b391aafd255",
         "",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0"
         "abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
        {key, nonce,
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de"
         "657ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0"
         "abcc9f66276fc6ece0f4e1768cddf8853bb2d551b"},
    };
    int index = 13;
    for (const Case &c : cases) {
        EXPECT_EQ(hexString(Prim::aesGcmSeal(hex(c.key), hex(c.nonce), hex(c.plain), hex(c.aad))), c.sealed)
            << "case " << index;
        EXPECT_EQ(hexString(Prim::aesGcmOpen(hex(c.key), hex(c.nonce), hex(c.sealed), hex(c.aad))), c.plain)
            << "case " << index;
        ++index;
    }
}

// RFC 7914 §11; PBKDF2 blocks are independent, so the first 32 bytes of the
// 64-byte vectors are ours.
TEST(PrimKat, Pbkdf2HmacSha256) {
    EXPECT_EQ(hexString(test::runSync(Prim::pbkdf2("passwd", "salt", 1))),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    EXPECT_EQ(hexString(test::runSync(Prim::pbkdf2("Password", "NaCl", 80000))),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
}

// RFC 4648 §10, through the base64 every byte field of the wire uses.
TEST(PrimKat, Base64) {
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto &[plain, encoded] : cases) {
        EXPECT_EQ(b64e(plain), QString::fromLatin1(encoded));
        EXPECT_EQ(b64d(QString::fromLatin1(encoded), QStringLiteral("x")), QByteArray(plain));
    }
}

TEST(Prim, AesGcmOpenTooShortOrEmpty) {
    const QByteArray key(32, '\x01');
    const QByteArray nonce(12, '\x02');
    EXPECT_EQ(cryptoError([&] { (void)Prim::aesGcmOpen(key, nonce, QByteArray(15, '\0')); }), "Повреждённые данные");
    const QByteArray tagOnly = Prim::aesGcmSeal(key, nonce, {});
    ASSERT_EQ(tagOnly.size(), 16);
    EXPECT_TRUE(Prim::aesGcmOpen(key, nonce, tagOnly).isEmpty());
}

TEST(Prim, AesGcmOpenRefusesAnyChange) {
    const QByteArray key(32, '\x01');
    const QByteArray nonce(12, '\x02');
    const QByteArray aad("context");
    const QByteArray sealed = Prim::aesGcmSeal(key, nonce, "seventeen bytes!!", aad);
    const char *expected = "Не расшифровывается: другой ключ или данные повреждены";
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        EXPECT_EQ(cryptoError([&] { (void)Prim::aesGcmOpen(key, nonce, test::flipped(sealed, i), aad); }), expected)
            << "byte " << i;
    }
    for (qsizetype i = 0; i < aad.size(); ++i) {
        EXPECT_EQ(cryptoError([&] { (void)Prim::aesGcmOpen(key, nonce, sealed, test::flipped(aad, i)); }), expected);
    }
    EXPECT_EQ(cryptoError([&] { (void)Prim::aesGcmOpen(QByteArray(32, '\x03'), nonce, sealed, aad); }), expected);
    EXPECT_EQ(cryptoError([&] { (void)Prim::aesGcmOpen(key, QByteArray(12, '\x04'), sealed, aad); }), expected);
}

TEST(Prim, WrongKeyOrNonceSizeIsRefusedNotRead) {
    EXPECT_THROW((void)Prim::aesGcmSeal(QByteArray(31, 'k'), QByteArray(12, 'n'), "x"), TazuError);
    EXPECT_THROW((void)Prim::aesGcmSeal(QByteArray(32, 'k'), QByteArray(11, 'n'), "x"), TazuError);
}

TEST(Prim, EmptySaltAndKeyStandForZeros) {
    const QByteArray zeros(32, '\0');
    EXPECT_EQ(Prim::hkdf("ikm", "info"), Prim::hkdf("ikm", "info", zeros));
    EXPECT_EQ(Prim::hmacSha256({}, "data"), Prim::hmacSha256(zeros, "data"));
    EXPECT_EQ(Prim::hkdf("ikm", "info").size(), 32);
}

TEST(Prim, Pbkdf2RefusesNonPositiveIterations) {
    EXPECT_THROW((void)test::runSync(Prim::pbkdf2("p", "s", 0)), TazuError);
}

// The registration's 600,000 rounds run off the event loop: a timer keeps
// firing all the while. A blocked loop would show one gap as long as the
// whole derivation; a busy machine only spreads the ticks out.
TEST(Prim, Pbkdf2KeepsTheEventLoopRunning) {
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        ++ticks;
    });
    clock.start();
    timer.start();
    const QByteArray key = test::runSync(Prim::pbkdf2("password", "0123456789abcdef", 600000));
    const qint64 elapsed = clock.elapsed();
    longestGap = std::max(longestGap, elapsed - lastTick);
    EXPECT_EQ(key.size(), 32);
    EXPECT_GE(ticks, 3) << "elapsed ms " << elapsed;
    EXPECT_LT(longestGap, std::max<qint64>(elapsed / 2, 1)) << "elapsed ms " << elapsed;
}
