/*
 * Runs a live video call and checks what a renderer on the receiving side shows while its consumer
 * is slow, after a detach, and when it or its connection goes away mid-stream. Each test attaches
 * the renderer to B's stream and waits for a picture before it disturbs anything. Frames are
 * announced through the Qt event loop, so where a test sleeps without pumping events, a delivery
 * waits for the next pump.
 */
#include "rtc_test_util.h"

#include "app/rtc/rtc_sender.h"
#include "app/rtc/rtc_video_renderer.h"
#include "support/run_sync.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr quint32 kYellow = 0xffe0d020;
constexpr quint32 kPurple = 0xff8020c0;

struct Watched {
    RtcPair pair;
    std::shared_ptr<RtcMediaTrack> yellow = pair.a.colour(kYellow);
    std::shared_ptr<RtcSender> sender = pair.a.pc->addTrack(yellow);

    Watched() { runSync(pair.negotiate(pair.a)); }
};

TEST(RtcRenderer, ASlowConsumerGetsTheNewestFrameOneAtATime) {
    Watched call;
    RtcVideoRenderer renderer;
    int delivered = 0;
    QObject::connect(&renderer, &RtcVideoRenderer::frameChanged, &renderer, [&delivered] { ++delivered; });
    renderer.attach(*call.pair.b.videoStream(), std::nullopt);
    ASSERT_TRUE(waitColour(renderer, kYellow));

    call.sender->replaceTrack(call.pair.a.colour(kPurple));
    // The consumer looks once per 10 frames' time; each look delivers at
    // most the one waiting frame, and the last one is the newest colour.
    bool purple = false;
    for (int look = 0; look < 40 && !purple; ++look) {
        QThread::msleep(330);
        // Cleared before every look, so the limit of one holds for a single look and not for the
        // sum.
        delivered = 0;
        QCoreApplication::processEvents();
        EXPECT_LE(delivered, 1);
        purple = waitColour(renderer, kPurple, 0);
    }
    EXPECT_TRUE(purple);
    EXPECT_EQ(renderer.frameSize(), QSize(320, 240));
}

TEST(RtcRenderer, DetachClearsTheImage) {
    Watched call;
    RtcVideoRenderer renderer;
    renderer.attach(*call.pair.b.videoStream(), std::nullopt);
    ASSERT_TRUE(waitColour(renderer, kYellow));
    int changes = 0;
    QObject::connect(&renderer, &RtcVideoRenderer::frameChanged, &renderer, [&changes] { ++changes; });
    // No events run between the connect and this call, so the one change counted below comes from
    // the detach itself.
    renderer.detach();
    EXPECT_TRUE(renderer.frame().isNull());
    EXPECT_EQ(changes, 1);
    // The condition never holds, so this only pumps events for 300 ms and gives a late frame its
    // chance to bring the picture back.
    spin([] { return false; }, 300);
    EXPECT_TRUE(renderer.frame().isNull());
    // A stream without video, or an unknown track, shows nothing.
    renderer.attach(RtcMediaStream(QStringLiteral("empty")), std::nullopt);
    renderer.attach(*call.pair.b.videoStream(), QStringLiteral("no such track"));
    spin([] { return false; }, 300);
    EXPECT_TRUE(renderer.frame().isNull());
}

TEST(RtcRenderer, DestructionMidStreamIsSafe) {
    Watched call;
    for (int round = 0; round < 5; ++round) {
        auto renderer = std::make_unique<RtcVideoRenderer>();
        renderer->attach(*call.pair.b.videoStream(), std::nullopt);
        spin([&] { return !renderer->frame().isNull(); }, 5000);
        // Frames are in flight: one may be queued for this very renderer.
        QThread::msleep(50);
        // The sleep pumped no events, so destroying first leaves a queued delivery to find its
        // receiver gone.
        renderer.reset();
        QCoreApplication::processEvents();
    }
    // Nothing reaches a renderer after its connection closed.
    RtcVideoRenderer renderer;
    renderer.attach(*call.pair.b.videoStream(), std::nullopt);
    ASSERT_TRUE(spin([&] { return !renderer.frame().isNull(); }));
    call.pair.b.pc->close();
    // Lets what was queued before the close drain, so that the counter below sees only later
    // arrivals.
    spin([] { return false; }, 200);
    int late = 0;
    QObject::connect(&renderer, &RtcVideoRenderer::frameChanged, &renderer, [&late] { ++late; });
    spin([] { return false; }, 500);
    EXPECT_EQ(late, 0);
}

} // namespace
} // namespace tazu::test
