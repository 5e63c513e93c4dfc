// The data-channel transfer channel between two real connections on
// 127.0.0.1: its closed state, and the block protocol over it.

#include "app/data/qstring_print.h"
#include "app/p2p/file_source.h"
#include "app/p2p/receive_sink.h"
#include "app/p2p/support/transfer_test_support.h"
#include "app/p2p/transfer_channels.h"
#include "app/rtc/rtc_test_util.h"
#include "app/support/test_files.h"
#include "support/run_sync.h"
#include "util/error.h"
#include "util/with_timeout.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

std::optional<TransferMessage> nextOf(TransferChannel &channel) {
    auto result = runSync(firstOfWithTimeout(channel.next(), std::chrono::milliseconds(10'000)));
    return result ? *result : std::nullopt;
}

// Both ends of an open "file" channel wrapped for a transfer.
struct DcLink {
    FilePair files;
    int activity = 0;
    std::shared_ptr<DcChannel> fetching;
    std::shared_ptr<DcChannel> serving;

    bool open() {
        runSync(files.pair.negotiate(files.pair.a));
        if (!files.open()) {
            return false;
        }
        fetching = std::make_shared<DcChannel>(files.local, [this] { ++activity; }, TransferTimings());
        serving = std::make_shared<DcChannel>(files.remote, [] {}, TransferTimings());
        return true;
    }
    ~DcLink() { files.pair.closeBoth(); }
};

TEST(TransferChannels, DataChannelCarriesBothKindsAndEndsOnClose) {
    DcLink link;
    ASSERT_TRUE(link.open());
    runSync(link.fetching->sendText(QStringLiteral("{\"t\":\"get\"}")));
    runSync(link.fetching->sendBytes(QByteArray("bytes")));
    EXPECT_EQ(nextOf(*link.serving), TransferMessage(QStringLiteral("{\"t\":\"get\"}")));
    EXPECT_EQ(nextOf(*link.serving), TransferMessage(QByteArray("bytes")));
    EXPECT_EQ(link.activity, 1) << "a sent block counts as activity, a text does not";
    runSync(link.serving->sendBytes(QByteArray("back")));
    EXPECT_EQ(nextOf(*link.fetching), TransferMessage(QByteArray("back")));
    EXPECT_EQ(link.activity, 2) << "so does an arriving message";

    runSync(link.serving->close());
    EXPECT_FALSE(nextOf(*link.fetching)) << "the peer's close ends the messages";
    try {
        runSync(link.fetching->sendBytes(QByteArray("late")));
        ADD_FAILURE() << "a closed channel took bytes";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("канал закрыт"));
    }
}

struct Trip {
    const char *name;
    bool text;
    qint64 size;
};

TEST(TransferChannels, FilesArriveWholeOverTheDataChannel) {
    const Trip trips[] = {{"random.bin", false, 20'000'000}, {"journal.txt", true, 6 * 1024 * 1024}};
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("received"));
    for (const Trip &trip : trips) {
        SCOPED_TRACE(trip.name);
        const QByteArray bytes = trip.text ? textBytes(trip.size) : randomBytes(trip.size, 57);
        const QString path = dir.filePath(QString::fromLatin1(trip.name));
        ASSERT_TRUE(writeFile(path, bytes));
        DcLink link;
        ASSERT_TRUE(link.open());
        auto source = runSync(openShare(path, trip.size));
        auto sink = runSync(receiveSink(folder, QString::fromLatin1(trip.name), [](const ResumeRecord &) {}, std::nullopt));
        FileSender sender(link.serving, source, tazu::TransferProtocol::dataChannel, [](qint64) {}, true,
            [](qint64, qint64) {});
        FileReceiver receiver(link.fetching, sink, trip.size, true, [](qint64) {}, [](qint64, qint64) {});
        const auto [receiverError, senderError] = runSync(runPair(link.fetching, receiver.run(), sender.run()));
        runSync(link.serving->close());
        runSync(source->close());
        ASSERT_FALSE(failureOf(receiverError));
        ASSERT_FALSE(failureOf(senderError)) << failureOf(senderError)->message.toStdString();
        ASSERT_TRUE(sink->savedPath());
        EXPECT_EQ(sha256(readFile(*sink->savedPath())), sha256(bytes));
    }
}

} // namespace
} // namespace tazu::test
