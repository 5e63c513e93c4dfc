// The sender's choice of which pieces to compress: it tries every piece
// while compressing pays, rests after a run of pieces that did not shrink,
// and still finds where a file turns compressible again.

#include "app/p2p/zip_choice.h"

#include <QList>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr int kRest = ZipChoice::missesBeforeRest;
constexpr int kEvery = ZipChoice::retryEvery;

// The pieces of a file in order: 'r' random (never pays), 't' text (pays).
QString pieces(int random, int text) {
    return QString(random, QLatin1Char('r')) + QString(text, QLatin1Char('t'));
}

// The indexes of the pieces the sender tried, with each tried piece's
// outcome recorded before the next is chosen.
QList<int> triedPieces(const QString &file) {
    ZipChoice choice;
    QList<int> tried;
    for (int at = 0; at < file.size(); ++at) {
        if (choice.tryNext()) {
            tried.append(at);
            choice.record(file[at] == QLatin1Char('t'));
        }
    }
    return tried;
}

QList<int> range(int from, int to) {
    QList<int> all;
    for (int at = from; at < to; ++at) {
        all.append(at);
    }
    return all;
}

// The first pieces in a row, then one in every `kEvery` after them.
QList<int> restingFrom(int start, int count, int end) {
    QList<int> tried = range(start, start + count);
    for (int at = start + count - 1 + kEvery; at < end; at += kEvery) {
        tried.append(at);
    }
    return tried;
}

struct Case {
    const char *name;
    QString file;
    QList<int> tried;
};

TEST(ZipChoice, TriesWherePiecesShrink) {
    const int n = 4 * kEvery;
    // Random then text: the text is found at the next retry and tried whole.
    const int firstRetry = kRest - 1 + kEvery;
    const QList<int> mixed = range(0, kRest) + range(firstRetry, n);
    // Text, then random, then text again: the second retry lands in the
    // text, and from there every piece is tried.
    const int randomFrom = kEvery;
    const int textAgainFrom = 3 * kEvery;
    const int foundAt = randomFrom + kRest - 1 + 2 * kEvery;
    ASSERT_GE(foundAt, textAgainFrom);
    const QList<int> wave = range(0, randomFrom) + restingFrom(randomFrom, kRest, foundAt + 1) + range(foundAt + 1, n);
    const Case cases[] = {
        {"random", pieces(n, 0), restingFrom(0, kRest, n)},
        {"text", pieces(0, n), range(0, n)},
        {"random then text", pieces(kRest + 1, n - kRest - 1), mixed},
        {"text, random, text", pieces(0, randomFrom) + pieces(textAgainFrom - randomFrom, n - textAgainFrom), wave},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(triedPieces(c.file), c.tried);
    }
}

// The sender queues pieces before the earlier ones are done, so outcomes
// come in late; a piece that paid still brings the choice back at once.
TEST(ZipChoice, LateOutcomesStillRest) {
    ZipChoice choice;
    for (int at = 0; at < kRest; ++at) {
        EXPECT_TRUE(choice.tryNext());
    }
    for (int at = 0; at < kRest; ++at) {
        choice.record(false);
    }
    int tried = 0;
    for (int at = 0; at < kEvery; ++at) {
        tried += choice.tryNext() ? 1 : 0;
    }
    EXPECT_EQ(tried, 1);
    choice.record(true);
    EXPECT_TRUE(choice.tryNext());
    EXPECT_TRUE(choice.tryNext());
}

} // namespace
} // namespace tazu::test
