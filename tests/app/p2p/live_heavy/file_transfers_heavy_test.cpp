// A large shared file between two clients, over the LAN link and over a
// data channel.

#include "app/p2p/live/transfer_world.h"

#include "app/support/test_files.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// 50,331,648 bytes; the product still fits in an int before it is widened.
constexpr qint64 kLargeSize = 48 * 1024 * 1024;

class FileTransfersHeavy : public TransferWorld {
protected:
    void expectLargeTrip(TransferOptions alice, bool viaLan) {
        TazuClient &a = ready(slot(), QStringLiteral("alice"));
        TazuClient &b = ready(slot(), QStringLiteral("bobby"));
        const qint64 chat = direct(a, b);
        TransferSide &sharing = side(a, std::move(alice));
        // Uses the default LAN options in both tests, so the sharing side's options alone decide
        // the route.
        TransferSide &fetching = side(b);
        const QString source = sourceFile(QStringLiteral("большой.bin"), kLargeSize);
        const ChatMessage message = shareInto(sharing, fetching, chat, source);
        start(fetching, message);
        // Four minutes instead of the default one. It must be fatal, since savedPath is
        // dereferenced below.
        ASSERT_TRUE(reaches(fetching, message, DownloadStatus::done, 240000));
        const auto state = fetching.transfers->stateOf(message);
        EXPECT_EQ(state->viaLan, viaLan);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both 48 MiB buffers.
        EXPECT_TRUE(readFile(*state->savedPath) == readFile(source));
    }
};

TEST_F(FileTransfersHeavy, LargeFileOverTheLanLink) {
    expectLargeTrip(lanOptions(), true);
}

TEST_F(FileTransfersHeavy, LargeFileOverTheDataChannel) {
    expectLargeTrip(dataChannelOptions(), false);
}

} // namespace
} // namespace tazu::test
