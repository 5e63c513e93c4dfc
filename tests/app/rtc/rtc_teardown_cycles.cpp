#include "rtc_teardown_cycles.h"

#include "rtc_test_util.h"

#include "support/run_sync.h"
#include "util/error.h"

#include <QDir>

#include <functional>

#include <gtest/gtest.h>

namespace tazu::test {

namespace {

constexpr int kCloseFromCount = 4;

int entriesOf(const char *folder) {
    return static_cast<int>(QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

} // namespace

ProcessCounts processCounts() {
    return {entriesOf("/proc/self/task"), entriesOf("/proc/self/fd")};
}

void runTeardownCycle(CloseFrom where) {
    FilePair files;
    RtcPeerConnection &closing = *files.pair.b.pc;
    int heardAfterClose = 0;
    const auto hear = [&closing, &heardAfterClose] {
        if (closing.isClosed()) {
            ++heardAfterClose;
        }
    };
    const auto closeIt = [&closing] { closing.close(); };
    QObject::connect(&closing, &RtcPeerConnection::connectionStateChanged, &closing,
                     [&](RtcConnectionState state) {
                         hear();
                         if (where == CloseFrom::stateHandler && state == RtcConnectionState::connected) {
                             closeIt();
                         }
                     });
    QObject::connect(&closing, &RtcPeerConnection::iceCandidate, &closing, hear);
    QObject::connect(&closing, &RtcPeerConnection::dataChannel, &closing,
                     [&](const std::shared_ptr<RtcDataChannel> &channel) {
                         hear();
                         files.remote = channel;
                         QObject::connect(channel.get(), &RtcDataChannel::opened, channel.get(), [&] {
                             hear();
                             if (where == CloseFrom::openHandler) {
                                 closeIt();
                             }
                         });
                         QObject::connect(channel.get(), &RtcDataChannel::textMessage, channel.get(), [&] {
                             hear();
                             if (where == CloseFrom::messageHandler) {
                                 closeIt();
                             }
                         });
                         QObject::connect(channel.get(), &RtcDataChannel::closed, channel.get(), hear);
                     });
    runSync(files.pair.negotiate(files.pair.a));
    ASSERT_TRUE(spin([&] { return files.local->isOpen() || closing.isClosed(); }));
    if (files.local->isOpen()) {
        // The peer keeps talking while this side closes.
        for (int i = 0; i < 20; ++i) {
            files.local->sendText(QStringLiteral("сообщение %1").arg(i));
        }
    }
    if (where == CloseFrom::outside) {
        closeIt();
    }
    ASSERT_TRUE(spin([&] { return closing.isClosed(); }));
    spin([] { return false; }, 100);
    EXPECT_EQ(heardAfterClose, 0);
    EXPECT_EQ(closing.signalingState(), RtcSignalingState::closed);
    EXPECT_THROW(closing.createDataChannel(QStringLiteral("late"), fileChannelInit()), StateError);
}

namespace {

void runCycles(int cycles, const std::function<void(int cycle)> &run) {
    ProcessCounts second;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        run(cycle);
        if (cycle == 1) {
            second = processCounts();
        }
    }
    // Pool threads may take a moment to settle.
    ProcessCounts last;
    spin(
        [&] {
            last = processCounts();
            return last.threads <= second.threads && last.descriptors <= second.descriptors;
        },
        20000);
    EXPECT_LE(last.threads, second.threads);
    EXPECT_LE(last.descriptors, second.descriptors);
}

} // namespace

void runTeardownCycles(int cycles) {
    runCycles(cycles, [](int cycle) { runTeardownCycle(static_cast<CloseFrom>(cycle % kCloseFromCount)); });
}

} // namespace tazu::test
