// Large files over both real channels: the LAN link and a data channel.

#include "app/p2p/support/dc_link.h"
#include "app/p2p/support/file_trip.h"
#include "app/p2p/support/lan_test_support.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

const FileTrip kLargeTrips[] = {{"random.bin", false, 64 * 1024 * 1024}, {"journal.txt", true, 40 * 1024 * 1024}};

TEST(TransferChannelsHeavy, LargeFilesOverTheLanLink) {
    for (const FileTrip &trip : kLargeTrips) {
        SCOPED_TRACE(trip.name);
        const LanPair link = lanPair();
        ASSERT_TRUE(link.serving);
        expectFileTrip(link.fetching, link.serving, tazu::TransferProtocol::lan, trip);
    }
}

TEST(TransferChannelsHeavy, LargeFilesOverTheDataChannel) {
    expectDataChannelTrips({kLargeTrips[0], kLargeTrips[1]});
}

} // namespace
} // namespace tazu::test
