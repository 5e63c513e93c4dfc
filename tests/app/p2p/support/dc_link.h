#pragma once

#include "app/p2p/support/file_trip.h"
#include "app/p2p/transfer_channels.h"
#include "app/rtc/rtc_test_util.h"
#include "support/run_sync.h"

#include <memory>

namespace tazu::test {

// Both ends of an open "file" channel between two real connections on
// 127.0.0.1, wrapped for a transfer.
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

// Each file over a data channel of its own.
inline void expectDataChannelTrips(std::initializer_list<FileTrip> trips) {
    for (const FileTrip &trip : trips) {
        SCOPED_TRACE(trip.name);
        DcLink link;
        ASSERT_TRUE(link.open());
        expectFileTrip(link.fetching, link.serving, tazu::TransferProtocol::dataChannel, trip);
    }
}

} // namespace tazu::test
