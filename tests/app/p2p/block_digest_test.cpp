/*
 * Checks that pieces fed to a BlockDigest with add and closed with finish give the Base64 text of
 * the SHA-256 over the joined bytes, however they were cut. Small coroutines turn the awaited
 * results into tasks that runSync can wait for.
 */
#include "app/p2p/block_digest.h"
#include "app/p2p/support/transfer_test_support.h"
#include "support/run_sync.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

QCoro::Task<QString> digestOf(QList<QByteArray> pieces) {
    BlockDigest digest;
    for (const QByteArray &piece : pieces) {
        digest.add(piece);
    }
    co_return co_await digest.finish();
}

QCoro::Task<QString> awaited(Completer<QString>::Awaiter done) {
    co_return co_await done;
}

TEST(BlockDigest, IsTheSha256OfThePiecesInOrder) {
    // The cuts below cover these 3,145,745 bytes without gap or overlap: 1 + 262,144 + 1,048,576
    // end at 1,310,721, where the last piece of 1,835,024 bytes begins.
    const QByteArray whole = randomBytes(3 * 1024 * 1024 + 17, 21);
    const struct {
        const char *name;
        QList<QByteArray> pieces;
    } cases[] = {
        {"nothing", {}},
        {"one piece", {whole}},
        {"many pieces of many sizes", {whole.left(1), whole.mid(1, 262'144), whole.mid(262'145, 1'048'576),
                                          whole.mid(1'310'721)}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        QByteArray joined;
        for (const QByteArray &piece : entry.pieces) {
            joined += piece;
        }
        EXPECT_EQ(runSync(digestOf(entry.pieces)), QString::fromLatin1(sha256(joined).toBase64()));
    }
}

TEST(BlockDigest, BlocksDigestSideBySideAndEachKeepsItsOwn) {
    const QByteArray a = randomBytes(2'000'000, 1);
    const QByteArray b = randomBytes(2'000'000, 2);
    BlockDigest first;
    BlockDigest second;
    for (qsizetype at = 0; at < a.size(); at += 100'000) {
        first.add(a.mid(at, 100'000));
        second.add(b.mid(at, 100'000));
    }
    // Both digests are finished before either result is awaited, and the results are read in
    // reverse order, so an answer delivered to the wrong digest would show.
    auto firstDone = first.finish();
    auto secondDone = second.finish();
    EXPECT_EQ(runSync(awaited(secondDone)), QString::fromLatin1(sha256(b).toBase64()));
    EXPECT_EQ(runSync(awaited(firstDone)), QString::fromLatin1(sha256(a).toBase64()));
}

} // namespace
} // namespace tazu::test
