// A call on the devices of a private PulseAudio server, with no device
// provider of the tests: the system's microphone is the server's sine.
#include "app/calls/support/call_bus_test.h"
#include "app/calls/support/call_ear.h"
#include "app/rtc/rtc_media_track.h"
#include "fixtures/pulse_audio/pulse_audio.h"

namespace tazu::test {
namespace {

class CallPulseDevices : public CallBusTest {};

TEST_F(CallPulseDevices, ACallWithNoStoredDevicesOpensTheSystemsMicrophone) {
    ASSERT_TRUE(startPulseAudio());
    Phone *alice = nullptr;
    Phone *bob = nullptr;
    connectCall(alice, bob, false);
    ASSERT_TRUE(waitFor([&] { return alice->session()->micTrack && !alice->session()->micBusy; }));
    EXPECT_FALSE(alice->session()->micProblem);
    EXPECT_EQ(alice->session()->micId, std::nullopt);
    CallEar bobHears([&] { return bob->engine.audioSink(); });
    EXPECT_TRUE(bobHears.hears(kPulseSineHz));
    runSync(alice->calls->hangup());
}

} // namespace
} // namespace tazu::test
