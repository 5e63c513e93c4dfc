// The transfer records kept in the settings, the time left of a download,
// and the ordered signal sender of a link.

#include "app/p2p/transfer_records.h"
#include "app/p2p/transfer_signals.h"
#include "app/p2p/transfer_timings.h"
#include "app/prefs.h"
#include "support/run_sync.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Each test gets its own temporary directory and ini file, so records stored by one test are not
// seen by the next. The order of the fields matters: `prefs` builds its path from `dir`, and being
// declared later it is also destroyed first, before the directory is removed.
class TransferRecords : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Prefs prefs{std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)};
    // Ends the settings keys the tests touch directly, "shares-abc" and "partial-abc", which is
    // how the records of different accounts stay apart.
    const QString scope = QStringLiteral("abc");
};

TEST_F(TransferRecords, ShareListReadsWholeOrEmpty) {
    const P2pShare share{QStringLiteral("id-1"), 5, 9, QStringLiteral("/x/a.bin"), QStringLiteral("a.bin"), 12,
                         QStringLiteral("text/plain")};
    writeShares(prefs, scope, {share});
    // Compares the stored text itself, so a renamed or reordered JSON field fails here even if
    // writing and reading still agree with each other.
    EXPECT_EQ(prefs.downloadRecords(QStringLiteral("shares-abc")).value_or(QString()),
              QStringLiteral(R"([{"id":"id-1","chat":5,"dev":9,"at":"/x/a.bin","name":"a.bin","size":12,)"
                             R"("mime":"text/plain"}])"));
    ASSERT_EQ(readShares(prefs, scope).size(), 1);
    EXPECT_TRUE(readShares(prefs, QStringLiteral("other")).isEmpty()) << "another account sees nothing";

    // A missing or null `mime` falls back to the default type, but other damage empties the whole
    // list. In the third case the first entry is complete, yet the second has a string for `chat`
    // and lacks fields, so the count is 0 and not 1. The size in the fourth case is beyond the
    // range of a 64-bit integer.
    const struct {
        const char *stored;
        int count;
        const char *mime;
    } cases[] = {
        {R"([{"id":"a","chat":1,"dev":2,"at":"/p","name":"n","size":3}])", 1, "application/octet-stream"},
        {R"([{"id":"a","chat":1,"dev":2,"at":"/p","name":"n","size":3,"mime":null}])", 1, "application/octet-stream"},
        {R"([{"id":"a","chat":1,"dev":2,"at":"/p","name":"n","size":3},{"id":"b","chat":"1"}])", 0, ""},
        {R"([{"id":"a","chat":1,"dev":2,"at":"/p","name":"n","size":99999999999999999999}])", 0, ""},
        {R"({"id":"a"})", 0, ""},
        {"not json", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        prefs.setDownloadRecords(QStringLiteral("shares-abc"), QString::fromUtf8(c.stored));
        const QList<P2pShare> shares = readShares(prefs, scope);
        // Must stop the test on a mismatch, because `shares[0]` below would index an empty list.
        ASSERT_EQ(shares.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(shares[0].mime, QString::fromUtf8(c.mime));
        }
    }
}

TEST_F(TransferRecords, ResumeRecordsSetAndRemoveOneEntry) {
    EXPECT_EQ(readResumeRecords(prefs, scope), Json::object());
    saveResumeRecord(prefs, scope, QStringLiteral("s1"), Json{{"target", "/d/a"}, {"verified", 16}, {"name", "a"},
                                                               {"size", 20}});
    saveResumeRecord(prefs, scope, QStringLiteral("s2"), Json{{"target", "/d/b"}, {"verified", 0}, {"name", "b"},
                                                               {"size", 1}});
    // An empty optional removes the entry under that key and leaves the others, so only "s2"
    // remains.
    saveResumeRecord(prefs, scope, QStringLiteral("s1"), std::nullopt);
    EXPECT_EQ(readResumeRecords(prefs, scope),
              Json::parse(R"({"s2":{"target":"/d/b","verified":0,"name":"b","size":1}})"));
    prefs.setDownloadRecords(QStringLiteral("partial-abc"), QStringLiteral("[1,2]"));
    EXPECT_EQ(readResumeRecords(prefs, scope), Json::object()) << "a record that is not an object reads empty";
}

// A record stored under the bare share id is accepted only if its name and size match the file
// asked for, and is then kept under the full download key.
TEST_F(TransferRecords, AnOlderRecordByShareIdMovesToTheCardOfItsNameAndSize) {
    P2pFileInfo file;
    file.id = QStringLiteral("s1");
    file.name = QStringLiteral("a.bin");
    file.size = 20;
    file.dev = 9;
    const QString key = downloadKey(5, 7, file);
    EXPECT_EQ(key, QStringLiteral("5:7:9:s1"));
    const Json older{{"target", "/d/a.bin"}, {"verified", 16}, {"name", "a.bin"}, {"size", 20}};
    saveResumeRecord(prefs, scope, file.id, older);

    P2pFileInfo renamed = file;
    renamed.name = QStringLiteral("b.bin");
    // Has to run before the matching lookup: once the record has moved, this call would find
    // nothing whatever the name, and would prove nothing about the comparison.
    EXPECT_EQ(takeResumeRecord(prefs, scope, downloadKey(5, 8, renamed), renamed), std::nullopt)
        << "another card with the same id and another name";
    EXPECT_EQ(takeResumeRecord(prefs, scope, key, file), older);
    // The bare "s1" entry is gone, so the record was moved and not copied. The extra parentheses
    // keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(readResumeRecords(prefs, scope), (Json{{"5:7:9:s1", older}}));
    EXPECT_EQ(takeResumeRecord(prefs, scope, downloadKey(6, 7, file), file), std::nullopt)
        << "once moved, the card of another chat finds nothing";
    // The record is now found under its own key, which shows that taking it does not remove it
    // from the settings.
    EXPECT_EQ(takeResumeRecord(prefs, scope, key, file), older);
}

TEST_F(TransferRecords, EtaOnlyWhileReceivingAtSomeSpeed) {
    P2pFileInfo file;
    file.size = 1000;
    // Seconds are rounded up: 1000 bytes at 300 per second is 3.33, giving 4, while the 600 left
    // after 400 give exactly 2. A finished download has 0 seconds left, not an empty value. A
    // speed of 0.5 counts as too slow for an estimate.
    const struct {
        DownloadStatus status;
        qint64 received;
        double speed;
        std::optional<qint64> seconds;
    } cases[] = {
        {DownloadStatus::receiving, 0, 300, 4},    {DownloadStatus::receiving, 400, 300, 2},
        {DownloadStatus::receiving, 1000, 300, 0}, {DownloadStatus::receiving, 0, 0.5, std::nullopt},
        {DownloadStatus::paused, 0, 300, std::nullopt},
    };
    for (const auto &c : cases) {
        DownloadState state(file, 1, 2);
        state.status = c.status;
        state.received = c.received;
        state.speed = c.speed;
        const auto eta = state.eta();
        // Guards the dereference of `c.seconds` below, which is valid only when both optionals
        // agree.
        ASSERT_EQ(eta.has_value(), c.seconds.has_value()) << c.received << " " << c.speed;
        if (eta) {
            EXPECT_EQ(eta->count(), *c.seconds);
        }
    }
    EXPECT_EQ(downloadStatusText(DownloadStatus::waiting), QStringLiteral("DownloadStatus.waiting"));
}

// Pins the defaults of a plainly constructed `TransferTimings`. The raw counts are compared, so a
// changed unit fails as well as a changed value.
TEST_F(TransferRecords, TimingsOfProduction) {
    const TransferTimings timings;
    EXPECT_EQ(timings.answerLimit.count(), 25'000);
    EXPECT_EQ(timings.watchdogTick.count(), 5'000);
    EXPECT_EQ(timings.silenceLimit.count(), 45'000);
    EXPECT_EQ(timings.transferRetryStep.count(), 2'000);
    EXPECT_EQ(timings.connectRetryStep.count(), 3'000);
    EXPECT_EQ(timings.progressNotify.count(), 250);
    EXPECT_EQ(timings.chatListWait.count(), 5'000);
    EXPECT_EQ(timings.replicaReauthorise.count(), 15'000);
}

// A sender whose deliveries the test answers one by one.
struct Wire {
    QList<Json> sent;
    bool deliver = true;

    TransferSignals::Send send() {
        // The sender keeps a pointer to this `Wire`, so the tests declare the wire before the
        // queue and it outlives it.
        return [this](Json signal) { return take(this, std::move(signal)); };
    }
    // A static coroutine with its arguments by value: they live in the coroutine frame, whereas
    // captures of a coroutine lambda would die with the lambda object.
    static QCoro::Task<bool> take(Wire *wire, Json signal) {
        // Recorded before the answer is given, so `sent` also holds signals reported as
        // undelivered.
        wire->sent.append(signal);
        co_return wire->deliver;
    }
};

// The number tells candidates apart, which lets the tests check their order.
Json numbered(int n) {
    return Json{{"k", "fx-ice"}, {"n", n}};
}

TEST_F(TransferRecords, CandidatesLeaveAfterTheDescriptionInOrder) {
    Wire wire;
    auto queue = std::make_shared<TransferSignals>(wire.send());
    // This finishes although nothing is sent, so an early candidate is held by the queue and its
    // caller does not wait for the description.
    runSync(queue->candidate(numbered(1)));
    runSync(queue->candidate(numbered(2)));
    EXPECT_TRUE(wire.sent.isEmpty()) << "no candidate before the description";
    EXPECT_TRUE(runSync(queue->description(Json{{"k", "fx-offer"}})));
    runSync(queue->candidate(numbered(3)));
    // The held candidates 1 and 2 follow the offer in the order they came, ahead of 3, which was
    // added later.
    const QList<Json> expected{Json{{"k", "fx-offer"}}, numbered(1), numbered(2), numbered(3)};
    EXPECT_EQ(wire.sent, expected);

    queue->close();
    runSync(queue->candidate(numbered(4)));
    // `deliver` is still true, so the false result comes from the closed queue and not from the
    // wire.
    EXPECT_FALSE(runSync(queue->description(Json{{"k", "fx-answer"}})));
    EXPECT_EQ(wire.sent, expected) << "a closed sequencer sends nothing";
}

TEST_F(TransferRecords, NoCandidateLeavesAfterAnUndeliverableDescription) {
    Wire wire;
    wire.deliver = false;
    auto queue = std::make_shared<TransferSignals>(wire.send());
    runSync(queue->candidate(numbered(1)));
    EXPECT_FALSE(runSync(queue->description(Json{{"k", "fx-offer"}})));
    runSync(queue->candidate(numbered(2)));
    // Only the failed offer reached the wire: candidate 1, held before it, and candidate 2, added
    // after it, are both withheld.
    EXPECT_EQ(wire.sent, (QList<Json>{Json{{"k", "fx-offer"}}}));
}

} // namespace
} // namespace tazu::test
