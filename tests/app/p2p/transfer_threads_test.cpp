// The two ends of a transfer on threads of their own, each with its own
// event loop, as on two devices.

#include "app/p2p/receive_sink.h"
#include "app/p2p/support/threaded_lan_trip.h"
#include "app/p2p/transfer_wire.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

TEST(TransferThreads, FilesArriveWholeWithEachEndOnItsOwnThread) {
    for (const FileTrip &trip : {FileTrip{"random.bin", false, 20'000'000}, FileTrip{"journal.txt", true, 6 * 1024 * 1024}}) {
        SCOPED_TRACE(trip.name);
        const qint64 saved = expectThreadedLanTrip(trip).saved;
        if (trip.text) {
            EXPECT_GT(saved, 0);
        }
    }
}

// A block under a wrong digest, and then nothing: the sender waits for word.
QCoro::Task<void> sendDamagedBlock(std::shared_ptr<TransferChannel> sender, QByteArray bytes) {
    auto sending = sender->sendBytes(std::move(bytes));
    co_await std::move(sending);
    Json block = Json::object();
    block["t"] = "h";
    block["o"] = 0;
    block["h"] = std::string(64, '0');
    auto telling = sender->sendText(wire::wireText(block));
    co_await std::move(telling);
}

// The read cut short by the damage ends with its receiver: a thread that
// ends without closing its channel leaves nothing waiting in it.
TEST(TransferThreads, ReadCutShortEndsWithItsReceiver) {
    QTemporaryDir dir;
    std::weak_ptr<TransferChannel> channel;
    std::optional<Failure> failure;
    std::unique_ptr<QThread> receiving(QThread::create([&] {
        MemoryPair pair;
        channel = pair.end(1);
        const auto sink = runSync(receiveSink(dir.path(), QStringLiteral("a.bin"), [](const ResumeRecord &) {}, std::nullopt));
        const QByteArray bytes = randomBytes(1000, 5);
        runSync(sendDamagedBlock(pair.end(0), bytes));
        FileReceiver receiver(pair.end(1), sink, bytes.size(), true, [](qint64) {}, [](qint64, qint64) {});
        failure = failureOf(runSync(outcomeOf(receiver.run())).error);
        // What is queued runs; the channel is never closed.
        settle();
    }));
    receiving->start();
    receiving->wait();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, QStringLiteral("Файл пришёл повреждённым — скачайте заново"));
    EXPECT_TRUE(channel.expired()) << "a read of the receiver still holds its channel";
}

} // namespace
} // namespace tazu::test
