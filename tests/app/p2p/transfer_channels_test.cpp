// The framed TLS channel over a real link on 127.0.0.1: frames as a peer
// may cut them, the listening side's hello, pausing, and the block protocol
// on top; the replay channel over the in-memory pair.

#include "app/data/qstring_print.h"
#include "app/p2p/support/lan_test_support.h"
#include "app/p2p/support/file_trip.h"


#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Sends `total` bytes in 256 KiB messages, counting what completed.
QCoro::Task<void> sendMany(std::shared_ptr<TransferChannel> channel, qint64 total, qint64 &sent) {
    const QByteArray piece(262'144, 'x');
    while (sent < total) {
        auto sending = channel->sendBytes(piece);
        // Counted after the await, so `sent` stands still while the channel holds a send back.
        co_await std::move(sending);
        sent += piece.size();
    }
}

class TransferChannels : public ::testing::Test {
protected:
    // Lets the queued ends of closed channels run before the next test starts.
    void TearDown() override { settle(); }
};

// One stream of bytes after a valid hello: what must come out of it, and whether the listener then
// drops the connection.
struct FramingCase {
    const char *name;
    QByteArray wire;
    bool split;
    QList<TransferMessage> delivered;
    bool closes;
};

TEST_F(TransferChannels, FramesOverTls) {
    const QByteArray largest(16'777'216, 'L');
    // The header is a type byte and four length bytes, highest first. Setting the first and last
    // of them gives 0x01000001, one above the largest length allowed. No payload follows, so the
    // header alone must cause the refusal.
    QByteArray tooLong = frame(1, {});
    tooLong[1] = 0x01;
    tooLong[4] = 0x01; // 16,777,217
    const QString hello = QStringLiteral(R"({"t":"hello","token":"AAAA"})");
    // Two kinds of bad frame differ here: an unknown type ends the link, so "after" must not come
    // out, while a text that isn't UTF-8 is dropped and "next" still arrives. A hello that follows
    // the accepted one is delivered as ordinary text.
    const FramingCase cases[] = {
        {"split at every byte", frame(0, QStringLiteral("привет").toUtf8()) + frame(1, "\x01\x02\x03"), true,
            {QStringLiteral("привет"), QByteArray("\x01\x02\x03")}, false},
        {"empty text and bytes", frame(0, {}) + frame(1, {}), false, {QString(), QByteArray()}, false},
        {"largest length", frame(1, largest), false, {largest}, false},
        {"length above the limit", tooLong, false, {}, true},
        {"type 2", frame(2, "x") + frame(0, "after"), false, {}, true},
        {"second hello", frame(0, hello.toUtf8()), false, {hello}, false},
        {"text not UTF-8", frame(0, "\xff\xfe") + frame(0, "next"), false, {QStringLiteral("next")}, false},
    };
    for (const FramingCase &test : cases) {
        SCOPED_TRACE(test.name);
        auto server = startServer();
        ASSERT_TRUE(server);
        RawClient client(server->offer());
        ASSERT_TRUE(client.encrypted);
        client.socket.write(helloFrame(server->offer().token));
        if (test.split) {
            client.writeSplit(test.wire);
        } else {
            client.socket.write(test.wire);
        }
        const auto channel = runSync(acceptedBy(server));
        ASSERT_TRUE(channel);
        for (const TransferMessage &expected : test.delivered) {
            const auto got = nextOf(*channel);
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, expected);
        }
        if (test.closes) {
            // `nextOf()` also gives none after its time limit, so the client's own view of the
            // closed connection is checked as well.
            EXPECT_FALSE(nextOf(*channel));
            EXPECT_TRUE(client.waitClosed());
        }
        runSync(channel->close());
        runSync(server->close());
    }
}

TEST_F(TransferChannels, RefusedHellosDeliverNothing) {
    const QByteArray shortToken(31, 'k');
    // Each opening fails for a reason of its own: the first carries the right token but in a
    // binary frame, and the wrong token differs from the short one in having 32 bytes.
    const struct {
        const char *name;
        std::function<QByteArray(const LanOffer &)> opening;
    } cases[] = {
        {"binary first frame", [](const LanOffer &offer) { return frame(1, offer.token); }},
        {"token of 31 bytes", [&](const LanOffer &) { return helloFrame(shortToken); }},
        {"wrong token", [](const LanOffer &) { return helloFrame(QByteArray(32, 'w')); }},
        {"not JSON", [](const LanOffer &) { return frame(0, "hello"); }},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        auto server = startServer();
        ASSERT_TRUE(server);
        RawClient client(server->offer());
        ASSERT_TRUE(client.encrypted);
        // A well-formed frame follows the bad opening in the same write, so a listener that merely
        // skipped the opening would be caught.
        client.socket.write(test.opening(server->offer()) + frame(0, "payload"));
        EXPECT_TRUE(client.waitClosed());
        const auto accepted = runSync(firstOfWithTimeout(acceptedBy(server), std::chrono::milliseconds(200)));
        EXPECT_FALSE(accepted) << "nothing is accepted before a valid hello";
        runSync(server->close());
    }
}

TEST_F(TransferChannels, AReaderThatPullsNothingPausesTheSender) {
    const LanPair link = lanPair();
    ASSERT_TRUE(link.serving);
    // 256 messages of 256 KiB.
    constexpr qint64 kTotal = 64 * 1024 * 1024;
    qint64 sent = 0;
    // The task starts at once and runs until a send has to wait. It holds a reference to `sent`
    // and is kept to be awaited at the end.
    auto sending = sendMany(link.fetching, kTotal, sent);
    // A loaded machine fills the buffers later: the count is read once it
    // held still, and without pausing it would run to the end.
    qint64 stalled = -1;
    // Starting from -1 guarantees a first pass; the loop ends after a 500 ms turn in which no send
    // completed.
    while (stalled != sent) {
        stalled = sent;
        (void)waitUntil([] { return false; }, 500);
    }
    EXPECT_LT(stalled, kTotal / 2) << "sends stop completing while nobody reads";

    qint64 received = 0;
    // Reading makes room again, so the paused task goes on while `nextOf()` runs the event loop.
    while (received < kTotal) {
        const auto message = nextOf(*link.serving);
        ASSERT_TRUE(message);
        received += std::get<QByteArray>(*message).size();
    }
    EXPECT_TRUE(waitUntil([&sent] { return sent == kTotal; }, 10'000));
    // Brings out an exception the sending task may have ended with, which the count alone would
    // not show.
    runSync(std::move(sending));
    runSync(link.fetching->close());
    EXPECT_FALSE(nextOf(*link.serving)) << "the peer's close ends the channel";
    runSync(link.serving->close());
}

TEST_F(TransferChannels, ReplayGivesTheHeldMessageFirst) {
    MemoryPair pair;
    auto serving = pair.end(1);
    runSync(pair.end(0)->sendText(QStringLiteral(R"({"t":"get","o":0})")));
    runSync(pair.end(0)->sendText(QStringLiteral("second")));
    // Takes the message off the inner channel, so the replay has to supply it from its own copy
    // and then go on to "second".
    const auto first = nextOf(*serving);
    ASSERT_TRUE(first);
    Replay replay(serving, *first);
    EXPECT_EQ(nextOf(replay), TransferMessage(QStringLiteral(R"({"t":"get","o":0})")));
    EXPECT_EQ(nextOf(replay), TransferMessage(QStringLiteral("second")));
    runSync(replay.sendText(QStringLiteral("back")));
    EXPECT_EQ(nextOf(*pair.end(0)), TransferMessage(QStringLiteral("back")));
    runSync(replay.close());
    EXPECT_FALSE(nextOf(*pair.end(0))) << "closing the replay closes the inner channel";
}

TEST_F(TransferChannels, FilesArriveWholeOverTheLanLink) {
    // The random file is larger than 16,777,216 bytes and so needs a second block; the text one
    // fits in a single block.
    for (const FileTrip &trip : {FileTrip{"random.bin", false, 20'000'000}, FileTrip{"journal.txt", true, 6 * 1024 * 1024}}) {
        SCOPED_TRACE(trip.name);
        // A link serves one trip, because `expectFileTrip()` closes both of its channels.
        const LanPair link = lanPair();
        ASSERT_TRUE(link.serving);
        const qint64 saved = expectFileTrip(link.fetching, link.serving, tazu::TransferProtocol::lan, trip).saved;
        if (trip.text) {
            EXPECT_GT(saved, 0);
        }
    }
}

} // namespace
} // namespace tazu::test
