/*
 * Closes one end of a connection again and again, from outside and from inside its own signal
 * handlers, and checks that it stays silent afterwards and that threads and descriptors do not
 * pile up. One kind of cycle carries a data channel, the other audio and video. Both build a fresh
 * pair, negotiate, close B and listen a little longer, while a shared runner repeats them and
 * compares the process counts.
 */
#include "rtc_teardown_cycles.h"

#include "rtc_test_util.h"

#include "app/rtc/rtc_sender.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <QDir>

#include <functional>

#include <gtest/gtest.h>

namespace tazu::test {

namespace {

// The cycle number modulo this count is cast to CloseFrom, so it has to match the number of
// enumerators, or some closing points would never run.
constexpr int kCloseFromCount = 4;
constexpr int kMediaCloseFromCount = 3;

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
    // Handlers call this before they close, so the signal that triggers the close is not counted,
    // while one that arrives once isClosed holds is.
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
    // B may close in a handler before A's end ever opens, so either outcome ends the wait.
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

// The baseline is taken after the second cycle, so what the first one sets up once and keeps is
// not held against later ones. With 8 cycles, numbers 2 to 7 must add nothing lasting. Fewer than
// two cycles take no baseline.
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
            // Each poll stores its sample, so the expectations below report the last counts even
            // when the wait runs out.
            last = processCounts();
            return last.threads <= second.threads && last.descriptors <= second.descriptors;
        },
        20000);
    EXPECT_LE(last.threads, second.threads);
    EXPECT_LE(last.descriptors, second.descriptors);
}

} // namespace

void runTeardownCycles(int cycles) {
    // Cycles 0 to 3 each use another closing point, and cycle 4 starts over with the first.
    runCycles(cycles, [](int cycle) { runTeardownCycle(static_cast<CloseFrom>(cycle % kCloseFromCount)); });
}

void runMediaTeardownCycle(MediaCloseFrom where) {
    RtcPair pair;
    RtcPeerConnection &closing = *pair.b.pc;
    int heardAfterClose = 0;
    const auto hear = [&closing, &heardAfterClose] {
        if (closing.isClosed()) {
            ++heardAfterClose;
        }
    };
    QObject::connect(&closing, &RtcPeerConnection::track, &closing, [&] {
        hear();
        if (where == MediaCloseFrom::trackHandler) {
            closing.close();
        }
    });
    QObject::connect(&closing, &RtcPeerConnection::connectionStateChanged, &closing, [&](RtcConnectionState state) {
        hear();
        if (where == MediaCloseFrom::stateHandler && state == RtcConnectionState::connected) {
            closing.close();
        }
    });
    for (RtcSide *side : {&pair.a, &pair.b}) {
        side->pc->addTrack(side->tone(side == &pair.a ? 440 : 660));
        side->pc->addTrack(side->colour(0xff808080));
    }
    try {
        // A close in the track handler can pull B away in the middle of this and make it throw;
        // the catch accepts that only if B is closed.
        runSync(pair.negotiate(pair.a));
    } catch (const StateError &) {
        // Closed while the offer was being taken.
        EXPECT_TRUE(closing.isClosed());
    }
    if (!closing.isClosed()) {
        // With stateHandler B closes as soon as it connects, so finding it closed ends the wait
        // too.
        spin([&] { return closing.connectionState() == RtcConnectionState::connected || closing.isClosed(); });
        // Media flows for a moment before the close.
        spin([] { return false; }, 150);
    }
    if (where == MediaCloseFrom::outside) {
        closing.close();
    }
    ASSERT_TRUE(spin([&] { return closing.isClosed(); }));
    spin([] { return false; }, 100);
    EXPECT_EQ(heardAfterClose, 0);
    EXPECT_EQ(closing.signalingState(), RtcSignalingState::closed);
    // The tracks still belong to their owners and keep capturing.
    for (const auto &sender : pair.a.pc->transceivers()) {
        EXPECT_FALSE(sender.sender->track()->isStopped());
    }
}

void runMediaTeardownCycles(int cycles) {
    runCycles(cycles, [](int cycle) { runMediaTeardownCycle(static_cast<MediaCloseFrom>(cycle % kMediaCloseFromCount)); });
}

} // namespace tazu::test
