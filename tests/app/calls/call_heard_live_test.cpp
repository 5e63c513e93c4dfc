// A call heard for its whole length: two clients through the stand-in
// server, each engine playing what it hears into its own sink of the
// private sound server, as the program plays into the desktop's.
#include "app/calls/support/live_phone.h"
#include "app/prefs.h"
#include "fixtures/pulse_audio/sink_recording.h"
#include "fixtures/test_devices/test_devices.h"
#include "support/run_sync.h"

#include <optional>

namespace tazu::test {
namespace {

constexpr double kAliceHz = 440;
constexpr double kBobHz = 660;
constexpr int kHeldSeconds = 21;
constexpr int kAfterUnmuteSeconds = 4;
// Sound this long without a break is the other side heard for good.
constexpr double kSteady = 0.5;

RtcEngineOptions playingInto(const QString &sink) {
    RtcEngineOptions options = callEngineOptions();
    options.audioSink = QStringLiteral("pulsesink device=") + sink;
    return options;
}

class CallHeardLiveTest : public LiveCallWorld {};

TEST_F(CallHeardLiveTest, EachSideHearsTheOtherEverySecondOfTheCallAndAgainAfterAMute) {
    ASSERT_TRUE(startPulseAudio());
    const QString aliceSink = QStringLiteral("alice_speakers");
    const QString bobSink = QStringLiteral("bob_speakers");
    ASSERT_TRUE(addPulseSink(aliceSink));
    ASSERT_TRUE(addPulseSink(bobSink));
    TazuClient &a = ready(slot(), QStringLiteral("alice_1"));
    TazuClient &b = ready(slot(), QStringLiteral("bobby_1"));
    const qint64 chat = direct(a, b);
    a.prefs().setCallMicId(kTestMicLow);
    b.prefs().setCallMicId(kTestMicHigh);
    LivePhone &alice = phone(a, playingInto(aliceSink));
    LivePhone &bob = phone(b, playingInto(bobSink));
    runSync(alice.calls->start(chat, b.me()->user, false));
    ASSERT_TRUE(spinUntil([&] { return bob.is(CallPhase::incoming); }));
    runSync(bob.calls->accept(false));
    ASSERT_TRUE(spinUntil([&] { return alice.is(CallPhase::active) && bob.is(CallPhase::active); }));
    ASSERT_TRUE(spinUntil([&] { return alice.session()->micTrack && bob.session()->micTrack; }));

    // Each second after the first from when the other side is heard without
    // a break, both ways. A call's first sound may come as a short burst and
    // a pause while the connection settles.
    const auto heardFor = [&](SinkRecording &aliceHears, SinkRecording &bobHears, int seconds) {
        const std::optional<qint64> aliceFrom = aliceHears.onset(0, kSteady);
        const std::optional<qint64> bobFrom = bobHears.onset(0, kSteady);
        ASSERT_TRUE(aliceFrom && bobFrom) << "heard at all";
        for (int s = 1; s < seconds && !testing::Test::HasFailure(); ++s) {
            EXPECT_TRUE(toneHeldIn(aliceHears.windows(*aliceFrom, s, s + 1), kBobHz)) << "Alice, second " << s;
            EXPECT_TRUE(toneHeldIn(bobHears.windows(*bobFrom, s, s + 1), kAliceHz)) << "Bob, second " << s;
        }
    };
    {
        SinkRecording aliceHears(aliceSink);
        SinkRecording bobHears(bobSink);
        ASSERT_TRUE(aliceHears.running() && bobHears.running());
        heardFor(aliceHears, bobHears, kHeldSeconds);
    }
    ASSERT_FALSE(HasFailure());

    runSync(alice.calls->toggleMic());
    {
        SinkRecording bobHears(bobSink);
        ASSERT_TRUE(bobHears.running());
        EXPECT_TRUE(spinUntil([&] {
            const QList<SinkRecording::Window> last = bobHears.windows(bobHears.size() - 44100 / 2, 0, 0.5);
            return !last.isEmpty() && allSilent(last);
        }));
    }
    runSync(alice.calls->toggleMic());
    SinkRecording aliceHears(aliceSink);
    SinkRecording bobHears(bobSink);
    ASSERT_TRUE(aliceHears.running() && bobHears.running());
    heardFor(aliceHears, bobHears, kAfterUnmuteSeconds);

    runSync(alice.calls->hangup());
    EXPECT_TRUE(spinUntil([&] { return !bob.is(CallPhase::active); }));
}

} // namespace
} // namespace tazu::test
