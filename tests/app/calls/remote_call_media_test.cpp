/*
 * Tests how RemoteCallMedia gathers a peer's tracks into one stream and how it closes. The
 * Collector helper supplies its two callbacks, one that makes the stream and one that is awaited
 * when the stream is ready, and counts the calls to each. Tests run add() and close() to the end
 * with runSync, or hold an add open through the gate to see what close() does meanwhile.
 */
#include "app/calls/remote_call_media.h"
#include "app/rtc/rtc_media_track.h"
#include "support/run_sync.h"
#include "util/completer.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// A collector whose stream-ready action counts and can be held open.
struct Collector {
    int made = 0;
    int ready = 0;
    // While empty, the ready action finishes at once. Once set, every ready action waits until the
    // test completes it.
    std::optional<Completer<>> gate;
    // Both callbacks capture this, so a Collector must stay where it was built and not be copied
    // or moved.
    RemoteCallMedia media{[this] {
                              ++made;
                              return std::make_shared<RtcMediaStream>(QStringLiteral("remote-c"));
                          },
                          [this](std::shared_ptr<RtcMediaStream>) { return _ready(); }};

    // Call only after an add has made the stream, since the pointer is used without a check.
    QStringList ids() const {
        QStringList out;
        for (const auto &track : media.stream()->tracks()) {
            out.append(track->id());
        }
        return out;
    }

private:
    QCoro::Task<void> _ready() {
        ++ready;
        if (gate) {
            // The copy shares its state with the gate, so completing the gate in the test resumes
            // this coroutine.
            const Completer<> wait = *gate;
            co_await wait;
        }
    }
};

TEST(RemoteCallMediaTest, KeepsTheLatestTrackOfEachKindOnce) {
    struct Case {
        QList<std::pair<RtcMediaKind, QString>> adds;
        QStringList kept;
    };
    const Case cases[] = {
        {{{RtcMediaKind::video, QStringLiteral("v1")}, {RtcMediaKind::video, QStringLiteral("v2")}},
         {QStringLiteral("v2")}},
        {{{RtcMediaKind::audio, QStringLiteral("a1")}, {RtcMediaKind::audio, QStringLiteral("a1")}},
         {QStringLiteral("a1")}},
        {{{RtcMediaKind::audio, QStringLiteral("a1")}, {RtcMediaKind::video, QStringLiteral("v1")},
          {RtcMediaKind::audio, QStringLiteral("a2")}},
         {QStringLiteral("v1"), QStringLiteral("a2")}},
    };
    for (const Case &c : cases) {
        Collector collector;
        QMap<QString, std::shared_ptr<RtcMediaTrack>> tracks;
        for (const auto &[kind, id] : c.adds) {
            // A repeated id must reuse the same track object, so that the a1, a1 row adds one
            // track twice rather than two tracks with equal ids.
            if (!tracks.contains(id)) {
                tracks.insert(id, RtcMediaTrack::makeRemote(kind, id));
            }
            runSync(collector.media.add(tracks.value(id)));
        }
        // A replaced track leaves its place and the new one goes to the end: after a1, v1, a2 the
        // stream holds v1, a2.
        EXPECT_EQ(collector.ids(), c.kept);
        EXPECT_EQ(collector.made, 1);
        EXPECT_EQ(collector.ready, c.adds.size()) << "told after every add";
    }
}

TEST(RemoteCallMediaTest, NothingAfterCloseAndCloseWaitsForAnAdd) {
    Collector closed;
    runSync(closed.media.close());
    runSync(closed.media.add(RtcMediaTrack::makeRemote(RtcMediaKind::video, QStringLiteral("v"))));
    EXPECT_EQ(closed.made, 0);
    EXPECT_FALSE(closed.media.stream());

    Collector busy;
    busy.gate = Completer<>();
    auto adding = busy.media.add(RtcMediaTrack::makeRemote(RtcMediaKind::audio, QStringLiteral("a")));
    auto closing = busy.media.close();
    // Runs the event loop for a while, so a close that did not wait would have had time to finish.
    QTest::qWait(50);
    EXPECT_FALSE(closing.isReady()) << "the close waits for the add in progress";
    EXPECT_TRUE(busy.media.stream());
    // Both tasks hang on this gate, so it has to be completed before either is waited for.
    busy.gate->complete();
    runSync(std::move(adding));
    runSync(std::move(closing));
    EXPECT_FALSE(busy.media.stream());
    EXPECT_TRUE(busy.media.closed());
}

} // namespace
} // namespace tazu::test
