// SHA-256 fed in parts: the digest does not depend on where the input is cut,
// and reading it midway leaves the stream going on.

#include "crypto/sha256_stream.h"

#include "crypto_test_support.h"

#include <QList>

#include <gtest/gtest.h>

using namespace tazu;
using tazu::test::hexString;

namespace {

constexpr char kAbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The 56-byte message of the standard's examples.
constexpr char kLong[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
constexpr char kLongDigest[] = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";

QByteArray digestOf(const QList<QByteArray> &parts) {
    Sha256Stream stream;
    for (const QByteArray &part : parts) {
        stream.add(part);
    }
    return stream.result();
}

} // namespace

TEST(Sha256Stream, DigestDoesNotDependOnTheCuts) {
    struct Case {
        const char *name;
        QList<QByteArray> parts;
        const char *digest;
    };
    const Case cases[] = {
        {"nothing", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"whole", {"abc"}, kAbcDigest},
        {"byte by byte", {"a", "b", "c"}, kAbcDigest},
        {"empty parts between", {"", "ab", "", "c", ""}, kAbcDigest},
        {"cut across the 64-byte block", {QByteArray(kLong).left(50), QByteArray(kLong).mid(50)}, kLongDigest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hexString(digestOf(c.parts)), c.digest);
    }
}

TEST(Sha256Stream, ReadingMidwayGoesOn) {
    Sha256Stream stream;
    stream.add("ab");
    EXPECT_EQ(stream.result(), digestOf({"ab"}));
    stream.add("c");
    EXPECT_EQ(hexString(stream.result()), kAbcDigest);
    EXPECT_EQ(hexString(stream.result()), kAbcDigest);
}
