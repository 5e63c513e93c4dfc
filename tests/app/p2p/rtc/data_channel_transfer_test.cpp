// The data-channel transfer channel between two real connections on
// 127.0.0.1: its closed state, and the block protocol over it.

#include "app/data/qstring_print.h"
#include "app/p2p/support/dc_link.h"
#include "support/run_sync.h"
#include "util/error.h"
#include "util/with_timeout.h"


#include <gtest/gtest.h>

namespace tazu::test {
namespace {

std::optional<TransferMessage> nextOf(TransferChannel &channel) {
    auto result = runSync(firstOfWithTimeout(channel.next(), std::chrono::milliseconds(10'000)));
    return result ? *result : std::nullopt;
}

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

// A download that breaks or is cancelled closes its side while the sharing
// device still streams into it. The engine's stop must not trip over the
// data still arriving, and the sharing side, whose sends then wait for room
// the gone peer never makes, must still stop when its link is dropped.
TEST(TransferChannels, BothSidesStopWhileThePeerStillSends) {
    constexpr int kCycles = 12;
    constexpr int kFrames = 512;
    const QByteArray frame(65'536, 'x');
    const auto stopped = [] { return RtcPeerConnection::stopping() == 0; };
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        FilePair files;
        runSync(files.pair.negotiate(files.pair.a));
        ASSERT_TRUE(files.open());
        int arrived = 0;
        QObject::connect(files.local.get(), &RtcDataChannel::binaryMessage, files.local.get(),
                         [&arrived] { ++arrived; });
        for (int sent = 0; sent < kFrames; ++sent) {
            files.remote->sendBinary(frame);
        }
        ASSERT_TRUE(spin([&] { return arrived > 0; }));
        files.local->close();
        files.pair.a.pc->close();
        ASSERT_TRUE(spin(stopped)) << "the receiving side stops";
        files.pair.b.pc->close();
        ASSERT_TRUE(spin(stopped)) << "the sending side stops";
    }
}

TEST(TransferChannels, FilesArriveWholeOverTheDataChannel) {
    expectDataChannelTrips({{"random.bin", false, 20'000'000}, {"journal.txt", true, 6 * 1024 * 1024}});
}

} // namespace
} // namespace tazu::test
