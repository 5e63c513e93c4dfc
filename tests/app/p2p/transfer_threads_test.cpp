// The two ends of a transfer on threads of their own, each with its own
// event loop, as on two devices.

#include "app/p2p/support/threaded_lan_trip.h"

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

} // namespace
} // namespace tazu::test
