/*
 * Covers two properties of the received-audio output: a call survives an output that cannot open,
 * and each engine has an echo probe of its own. The first test runs a whole call with a failing
 * sink, capturing stderr from before the engines are made, so that both the media and the number
 * of complaints can be checked. The second needs no negotiation, as making a track is enough to
 * look the probe up.
 */
#include "rtc_test_util.h"

#include "app/rtc/rtc_video_renderer.h"
#include "support/run_sync.h"
#include "support/stderr_capture.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr quint32 kWhite = 0xfff0f0f0;

TEST(RtcOutput, AnOutputThatCannotOpenDropsTheAudioInOneLine) {
    StderrCapture stderrText;
    RtcEngineOptions options = loopbackOptions();
    // The element itself can be created; it is opening the file that fails, because the folder
    // does not exist.
    options.audioSink = QStringLiteral("filesink location=/nonexistent-folder/heard.raw");
    RtcPair pair(Json::array(), options);
    pair.a.pc->addTrack(pair.a.tone(440));
    pair.a.pc->addTrack(pair.a.colour(kWhite));
    // Side b sends sound too, so that a also has audio to play and tries its output; the count of
    // two lines below depends on it.
    pair.b.pc->addTrack(pair.b.tone(660));
    runSync(pair.negotiate(pair.a));
    ASSERT_TRUE(pair.waitConnected());
    RtcVideoRenderer renderer;
    renderer.attach(*pair.b.videoStream(), std::nullopt);
    EXPECT_TRUE(waitColour(renderer, kWhite));
    // Audio keeps flowing on the wire, and the watchdog hears it.
    const RtcStats first = runSync(pair.b.pc->stats());
    // Longer than the watchdog's 1 s of silence plus one 0.2 s poll, so a connection judged silent
    // would have had time to leave the connected state.
    spin([] { return false; }, 1500);
    const RtcStats later = runSync(pair.b.pc->stats());
    EXPECT_GT(later.audio.bytesIn, first.audio.bytesIn);
    EXPECT_EQ(pair.b.pc->connectionState(), RtcConnectionState::connected);
    // One line per engine that opened its output: both sides heard audio.
    const QString text = QString::fromUtf8(stderrText.text());
    // An exact count also catches a complaint repeated for later buffers.
    EXPECT_EQ(text.count(QStringLiteral("Звук собеседника не выводится")), 2) << text.toStdString();
}

TEST(RtcOutput, EachEngineHasItsOwnEchoProbe) {
    RtcPair pair;
    const auto toneA = pair.a.tone(440);
    const auto toneB = pair.b.tone(660);
    const QByteArray probeA = pair.a.engine.echoProbeName();
    const QByteArray probeB = pair.b.engine.echoProbeName();
    EXPECT_FALSE(probeA.isEmpty());
    EXPECT_NE(probeA, probeB);
    // An echo canceller finds the probe by its name and starts.
    const auto cancelled = runSync(pair.a.engine.makeTrack(
        RtcMediaKind::audio, QStringLiteral("audiotestsrc is-live=true ! audioconvert ! audioresample ! "
                                            "audio/x-raw,rate=48000,channels=1,format=S16LE ! webrtcdsp probe=%1 "
                                            "echo-cancel=true")
                                 .arg(QString::fromUtf8(probeA))));
    EXPECT_FALSE(cancelled->isStopped());
}

} // namespace
} // namespace tazu::test
