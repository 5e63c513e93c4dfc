// The microphone's echo canceller against a real echo: side b plays what it
// hears into a loudspeaker of the private sound server that its own
// microphone hears, and side a, which sends a tone, must not hear it come
// back.

#include "rtc_test_util.h"

#include "fixtures/pulse_audio/sink_recording.h"
#include "support/run_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace tazu::test {
namespace {

const QString kSpeakers = QStringLiteral("echo_speakers");
const QString kEars = QStringLiteral("echo_ears");
constexpr int kToneHz = 440;
constexpr qint64 kHalfSecond = kTapRate / 2;
// Cancelled, the tone comes back at least this much quieter than without;
// here it measured at least 33 dB once settled, on a loaded machine too.
constexpr double kCancelledDb = 20;
// The canceller settles within this many half seconds from when the tone
// is played, and holds for the next ones.
constexpr int kSettleHalves = 6;
constexpr int kHeldHalves = 10;
// On a loaded machine it may lose the echo's delay once and find it again
// within a half second; that half still comes back at least this much
// quieter (17 dB in the one CI run where it happened).
constexpr double kRefindingDb = 10;

double decibels(double level) {
    return 20 * std::log10(std::max(level, 1e-6));
}

std::string listed(const std::vector<double> &levels) {
    std::ostringstream text;
    for (const double level : levels) {
        text << ' ' << std::lround(level);
    }
    return text.str();
}

// The levels (dB of full scale) of the half seconds side a hears from when
// side b plays a's tone on; fewer when the call stops short. Noise
// suppression and gain control stay off: they would lower a steady tone on
// their own.
std::vector<double> echoHeard(bool cancel, int halves) {
    RtcPair pair;
    RtcCaptureRequest request;
    request.audio = RtcAudioRequest{kEars, cancel, false, false};
    const std::shared_ptr<RtcMediaStream> microphone = runSync(pair.b.engine.capture(request));
    runSync(pair.b.engine.routeOutput(kSpeakers));
    pair.a.pc->addTrack(pair.a.tone(kToneHz));
    pair.b.pc->addTrack(microphone->tracks().first());
    SinkRecording played(kSpeakers);
    runSync(pair.negotiate(pair.a));
    std::vector<double> levels;
    if (!pair.waitConnected() || !played.running() || !played.onset(0, 0.5)) {
        return levels;
    }
    AudioTap &heard = pair.a.heard();
    for (qint64 next = heard.received() + kHalfSecond; std::ssize(levels) < halves; next += kHalfSecond) {
        if (!spin([&] { return heard.received() >= next; })) {
            return levels;
        }
        levels.push_back(decibels(rms(heard.newest(500))));
    }
    return levels;
}

TEST(RtcEchoCancel, APeersToneFromTheLoudspeakerDoesNotGoBackThroughTheMicrophone) {
    ASSERT_TRUE(startPulseAudio());
    ASSERT_TRUE(addPulseSink(kSpeakers));
    ASSERT_TRUE(addPulseMicrophone(kEars, kSpeakers));

    // Uncancelled, the tone comes back about as loud as it went.
    const std::vector<double> open = echoHeard(false, 4);
    ASSERT_EQ(std::ssize(open), 4) << listed(open);
    const double echo = std::min(open[2], open[3]);
    ASSERT_GT(echo, decibels(kSinkSounding)) << listed(open);

    const std::vector<double> cancelled = echoHeard(true, kSettleHalves + kHeldHalves);
    ASSERT_EQ(std::ssize(cancelled), kSettleHalves + kHeldHalves) << listed(cancelled);
    const auto held = cancelled.begin() + kSettleHalves;
    const double bar = echo - kCancelledDb;
    EXPECT_LE(std::count_if(held, cancelled.end(), [bar](double level) { return level > bar; }), 1)
        << "echo at " << echo << " dB, then" << listed(cancelled);
    EXPECT_TRUE(std::all_of(held, cancelled.end(), [&](double level) { return level <= echo - kRefindingDb; }))
        << "echo at " << echo << " dB, then" << listed(cancelled);
}

} // namespace
} // namespace tazu::test
